# Sample media for `kestrane play` and the demo, made at build time with
# Debian's ffmpeg program, so that nobody needs a media file of their own.
# Without ffmpeg the build goes on without the sample; the demo says so.

find_program(KESTRANE_FFMPEG_PROGRAM ffmpeg)

# kestrane_ffmpeg_media(OUTPUT DEPENDS ARGS...): a build rule that runs
# ffmpeg with ARGS into OUTPUT. ffmpeg writes a scratch file next to it that
# is renamed only once complete, so that a failed or interrupted run never
# leaves a half-made output that looks up to date.
function(kestrane_ffmpeg_media output depends)
  get_filename_component(name "${output}" NAME)
  get_filename_component(dir "${output}" DIRECTORY)
  set(scratch "${dir}/partial-${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${KESTRANE_FFMPEG_PROGRAM}" -nostdin -hide_banner -loglevel error -y ${ARGN}
            -fflags +bitexact "${scratch}"
    COMMAND "${CMAKE_COMMAND}" -E rename "${scratch}" "${output}"
    DEPENDS ${depends}
    COMMENT "Making ${name} with ffmpeg"
    VERBATIM)
endfunction()

# The subtitle text of the samples; its cues carry real-looking markup.
set(KESTRANE_SAMPLE_SRT "${PROJECT_SOURCE_DIR}/tests/data/sample.srt")

if(KESTRANE_FFMPEG_PROGRAM)
  # 20 s of H.264 test picture, an AAC tone and the SubRip track. -c:s copy
  # stores each cue exactly as written (an encoder would rewrite the markup);
  # the AAC priming keeps its negative time, so the cues stay on their times.
  set(KESTRANE_SAMPLE_MEDIA "${CMAKE_CURRENT_BINARY_DIR}/sample.mkv")
  kestrane_ffmpeg_media("${KESTRANE_SAMPLE_MEDIA}" "${KESTRANE_SAMPLE_SRT}"
    -f lavfi -i testsrc2=size=320x240:rate=25:duration=20
    -f lavfi -i sine=frequency=440:duration=20
    -i "${KESTRANE_SAMPLE_SRT}"
    -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a aac -c:s copy
    -metadata:s:s:0 language=eng -avoid_negative_ts disabled)
  add_custom_target(kestrane_sample ALL DEPENDS "${KESTRANE_SAMPLE_MEDIA}")
  set_target_properties(kestrane_sample PROPERTIES KESTRANE_MEDIA_FILE "${KESTRANE_SAMPLE_MEDIA}")
  # The demo plays it from the build tree.
  add_dependencies(kestrane kestrane_sample)
  set_property(SOURCE cmd_play.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "KESTRANE_SAMPLE_MEDIA=\"${KESTRANE_SAMPLE_MEDIA}\"")
else()
  message(STATUS "ffmpeg not found: the sample media for `kestrane play` and the demo is not made "
                 "(install Debian's ffmpeg; scripts/bootstrap does)")
endif()
