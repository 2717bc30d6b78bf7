# Cross compiling for 64-bit ARM Linux with Debian's GCC (package g++-aarch64-linux-gnu).
#   cmake --preset arm64 && cmake --build --preset arm64
# The programs and test programs then run on this machine under qemu-aarch64 (package
# qemu-user), .ci/arm64.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TONECAST_ARM64_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TONECAST_ARM64_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TONECAST_ARM64_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TONECAST_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program linked statically, the test programs as well as tonecast (which links so on
# every Linux): qemu then runs them without the target's loader and shared libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets ctest (and gtest_discover_tests) run the ARM programs on this machine.
find_program(TONECAST_QEMU_AARCH64 qemu-aarch64)
if(TONECAST_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TONECAST_QEMU_AARCH64})
endif()
