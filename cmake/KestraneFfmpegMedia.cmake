# Media made at build time with Debian's ffmpeg program, for the tool's
# sample and the tests' inputs, so that nobody needs a media file of their
# own; and ffprobe, which the tests use to judge the tool's output. Without
# them the build goes on, and what needs them says so.

find_program(KESTRANE_FFMPEG_PROGRAM ffmpeg)
find_program(KESTRANE_FFPROBE_PROGRAM ffprobe)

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
