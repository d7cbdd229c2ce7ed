# What `cmake --install` puts under the prefix:
#   lib/libkestrane_utils.so*        the library, with its SONAME link
#   lib/libkestrane_bounds.so.1*     helper libraries it needs at run time
#   lib/libkestrane_props.so.1*      (host builds only: the property store)
#   include/kestrane/                the public headers (PUBLIC_HEADER of kestrane_utils)
#   lib/pkgconfig/kestrane_utils.pc
#   lib/cmake/kestrane_utils/        find_package(kestrane_utils) -> kestrane::utils
# (lib is CMAKE_INSTALL_LIBDIR, lib/<triplet> for a /usr prefix on Debian.)

include(CMakePackageConfigHelpers)

set(KESTRANE_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kestrane_utils")

set_target_properties(kestrane_utils PROPERTIES EXPORT_NAME utils)
# On a Linux host the helper libraries sit next to the library, and liblog is
# in a folder of its own outside the loader's search path (Debian:
# /usr/lib/<triplet>/android). A device finds both in the app's library folder.
if(NOT ANDROID)
  set_target_properties(kestrane_utils PROPERTIES INSTALL_RPATH "$ORIGIN;${KESTRANE_LIBLOG_DIR}")
endif()

install(TARGETS kestrane_utils EXPORT kestrane_utils_targets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime NAMELINK_COMPONENT Development
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kestrane" COMPONENT Development)

# The helpers are run-time dependencies only: their headers stay internal and
# nothing links them directly, so they get no link-time name either. They are
# in the export set so that a consumer's link finds them behind the library.
set(KESTRANE_HELPER_LIBRARIES kestrane_bounds)
set_target_properties(kestrane_bounds PROPERTIES EXPORT_NAME bounds)
if(TARGET kestrane_props)
  list(APPEND KESTRANE_HELPER_LIBRARIES kestrane_props)
  set_target_properties(kestrane_props PROPERTIES EXPORT_NAME props)
endif()
install(TARGETS ${KESTRANE_HELPER_LIBRARIES} EXPORT kestrane_utils_targets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime NAMELINK_SKIP)

install(EXPORT kestrane_utils_targets
  NAMESPACE kestrane::
  FILE kestrane_utils-targets.cmake
  DESTINATION "${KESTRANE_CMAKE_PACKAGE_DIR}"
  COMPONENT Development)
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/kestrane_utils-config.cmake.in"
  "${PROJECT_BINARY_DIR}/kestrane_utils-config.cmake"
  INSTALL_DESTINATION "${KESTRANE_CMAKE_PACKAGE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/kestrane_utils-config-version.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/kestrane_utils-config.cmake"
    "${PROJECT_BINARY_DIR}/kestrane_utils-config-version.cmake"
  DESTINATION "${KESTRANE_CMAKE_PACKAGE_DIR}"
  COMPONENT Development)

# The .pc file locates everything from its own folder, so an install made with
# `cmake --install --prefix DIR` (or moved afterwards) stays usable. Its Libs
# carry a run path to that folder: the library is rarely on the loader's
# search path, and a program linked by pkg-config alone would not start.
file(RELATIVE_PATH KESTRANE_PC_TO_PREFIX
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
file(RELATIVE_PATH KESTRANE_PC_TO_INCLUDEDIR
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
string(REGEX REPLACE "/$" "" KESTRANE_PC_TO_PREFIX "${KESTRANE_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/kestrane_utils.pc.in"
  "${PROJECT_BINARY_DIR}/kestrane_utils.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kestrane_utils.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  COMPONENT Development)
