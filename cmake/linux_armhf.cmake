# Linux armhf (32-bit ARMv7 boards with hardware floating point):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux_armhf.cmake
set(TIDELOOM_CROSS_TRIPLET arm-linux-gnueabihf)
set(TIDELOOM_CROSS_PROCESSOR armv7l)
set(TIDELOOM_CROSS_QEMU qemu-arm-static)
set(TIDELOOM_CROSS_DEB_ARCH armhf)
# g++ notes on every std::map member that its argument passing changed in GCC 7.1: everything here
# is built by one compiler, so the old ABI never meets the new one.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
