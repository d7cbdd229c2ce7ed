# Shared settings for the project's own targets.

# Warnings are errors for our own code only, and only where asked for: every
# preset (and so CI) turns this on, while a plain `cmake` by someone on a
# newer compiler, whose new warnings we have not seen, still builds.
# Third-party headers come in as system includes.
option(KESTRANE_WERROR "Make the compiler's warnings errors in the project's own code" OFF)

function(kestrane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${KESTRANE_WERROR}>:-Werror>)
endfunction()

# The stricter set on top: shadowing, implicit narrowing and sign changes,
# C-style casts in C++, and format strings that are not literals.
function(kestrane_strict_warnings target)
  kestrane_warnings(${target})
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion -Wformat=2
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
endfunction()

# A shared library with a SONAME and a version script that exports exactly the
# names listed there. Semantic interposition stays on so that calls between
# exported functions go through the exported names.
function(kestrane_shared_library target map_file)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_options(${target} PRIVATE -fsemantic-interposition)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${map_file}"
    "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map_file}")
  kestrane_warnings(${target})
endfunction()

# The Android log. On a device build the NDK provides liblog; on a Debian host
# it is android-liblog-dev, which lives outside the loader's search path, so
# linking it by full path makes CMake record its folder in the run path.
if(ANDROID)
  add_library(kestrane_liblog INTERFACE)
  target_link_libraries(kestrane_liblog INTERFACE log)
else()
  find_path(KESTRANE_LIBLOG_INCLUDE_DIR android/log.h PATHS /usr/include/android NO_DEFAULT_PATH)
  find_library(KESTRANE_LIBLOG_LIBRARY NAMES log
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
  if(NOT KESTRANE_LIBLOG_INCLUDE_DIR OR NOT KESTRANE_LIBLOG_LIBRARY)
    message(FATAL_ERROR "liblog not found in /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android: install Debian's "
      "android-liblog-dev for that architecture (android-liblog-dev:armhf for the armhf build; scripts/bootstrap does)")
  endif()
  get_filename_component(KESTRANE_LIBLOG_DIR "${KESTRANE_LIBLOG_LIBRARY}" DIRECTORY)
  add_library(kestrane_liblog INTERFACE)
  target_include_directories(kestrane_liblog SYSTEM INTERFACE "${KESTRANE_LIBLOG_INCLUDE_DIR}")
  target_link_libraries(kestrane_liblog INTERFACE "${KESTRANE_LIBLOG_LIBRARY}")
endif()
