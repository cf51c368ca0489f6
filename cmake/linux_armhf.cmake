# Linux armhf (32-bit ARMv7 boards with hardware floating point):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux_armhf.cmake
set(TIDELOOM_CROSS_TRIPLET arm-linux-gnueabihf)
set(TIDELOOM_CROSS_PROCESSOR armv7l)
set(TIDELOOM_CROSS_QEMU qemu-arm-static)
set(TIDELOOM_CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
