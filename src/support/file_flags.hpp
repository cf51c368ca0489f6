#pragma once
// Open flags that not every C library has. Where one is missing it has nothing to do (Windows:
// no controlling terminals, handles are not inherited unless asked for), so it is 0 there;
// O_BINARY, Windows's way out of its text mode, is 0 everywhere else.
#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif
