# Shared by the Linux cross toolchains: Debian's cross compiler for TIDELOOM_CROSS_TRIPLET, the
# target's libraries from its multiarch directory (the -dev:ARCH packages), and qemu-user to run
# what is built (CTest's tests, the build's own generated files).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TIDELOOM_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER ${TIDELOOM_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TIDELOOM_CROSS_TRIPLET})

# pkg-config reads only the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TIDELOOM_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# qemu-user runs what is built: the tests, and the build's own generated files. The target's
# dynamic loader and libraries come from the multiarch packages (libc6:ARCH and the rest), where
# the loader finds them as on the board. (With -L /usr/TRIPLET, Debian's cross C library, qemu 7.2
# hangs in the first thread that a program starts.)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${TIDELOOM_CROSS_QEMU})

# dpkg-shlibdeps and the package's Architecture field: the target's, not the build machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TIDELOOM_CROSS_DEB_ARCH})
