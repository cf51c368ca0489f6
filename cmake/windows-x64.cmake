# Cross build for Windows x64 with Debian's mingw-w64 (the POSIX threads flavour, which gives
# std::thread and std::mutex); the tests run under wine through CTest's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TIDELOOM_TARGET_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TIDELOOM_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIDELOOM_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TIDELOOM_TARGET_TRIPLE}-windres)
set(CMAKE_AR ${TIDELOOM_TARGET_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${TIDELOOM_TARGET_TRIPLE}-gcc-ranlib-posix)

# The libraries built for the target by scripts/build-windows-deps, then the compiler's own.
set(TIDELOOM_WINDOWS_DEPS "" CACHE PATH "prefix of the libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${TIDELOOM_TARGET_TRIPLE} ${TIDELOOM_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine with a prefix of the build's own (made at the first run) and without its debug chatter.
find_program(TIDELOOM_WINE NAMES wine wine64)
if(TIDELOOM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${TIDELOOM_WINE})
endif()
