# Linux arm64 (64-bit boards): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux_arm64.cmake
set(TIDELOOM_CROSS_TRIPLET aarch64-linux-gnu)
set(TIDELOOM_CROSS_PROCESSOR aarch64)
set(TIDELOOM_CROSS_QEMU qemu-aarch64-static)
set(TIDELOOM_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
