# Cross build for 32-bit ARM Linux (arm-linux-gnueabihf) with Debian's cross
# compiler, against Debian's multiarch armhf packages (liblog, GoogleTest).
# Test programs run under user-mode QEMU with the cross toolchain's loader and
# C/C++ runtime; liblog and our own libraries are found through the binaries'
# run paths.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KESTRANE_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KESTRANE_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRANE_ARMHF_TRIPLET}-g++)
# The multiarch folders (/usr/lib/arm-linux-gnueabihf, its cmake/ and
# android/ subfolders) are named after this.
set(CMAKE_LIBRARY_ARCHITECTURE ${KESTRANE_ARMHF_TRIPLET})
# GCC notes wherever the passing of a C++ argument changed in GCC 7.1; nothing
# built here is mixed with code from an older compiler.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

find_program(KESTRANE_QEMU_ARM qemu-arm)
if(NOT KESTRANE_QEMU_ARM)
  message(FATAL_ERROR "qemu-arm not found: install Debian's qemu-user (scripts/bootstrap does)")
endif()
# The ARM loader comes from the cross toolchain's folder (-L), but it reads the
# host's loader cache, which also lists the multiarch armhf C library
# (libc6:armhf, pulled in by liblog). That one is often a different build of
# glibc than the cross toolchain's loader, and the pair crashes at the first
# thread, so the guest's library path pins the C and C++ runtime to the
# toolchain's own copies, the ones the tests were linked against.
set(KESTRANE_ARMHF_RUNTIME /usr/${KESTRANE_ARMHF_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${KESTRANE_QEMU_ARM};-L;${KESTRANE_ARMHF_RUNTIME};-E;LD_LIBRARY_PATH=${KESTRANE_ARMHF_RUNTIME}/lib")
