#pragma once
// The signal numbers the program names. Windows's C library knows only SIGINT, SIGTERM and the
// crash signals; the others get their Linux numbers there, so that code which names them builds
// alike. Nothing raises them on Windows: its console's control events arrive as SIGINT and
// SIGTERM (signals_windows.cpp).
#include <csignal>

#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT 3
#endif
#ifndef SIGBUS
#define SIGBUS 7
#endif
#ifndef SIGUSR1
#define SIGUSR1 10
#endif
#ifndef SIGUSR2
#define SIGUSR2 12
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGCONT
#define SIGCONT 18
#endif
#ifndef SIGTSTP
#define SIGTSTP 20
#endif
#ifndef SIGWINCH
#define SIGWINCH 28
#endif
