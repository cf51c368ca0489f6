#pragma once
// Whether journald reads a descriptor: systemd names the stream it connects to a service's
// standard output in JOURNAL_STREAM as "DEV:INODE". Output that was redirected elsewhere no
// longer matches, so a shell started from a service logs with time stamps again.
#include <string_view>

namespace tideloom::service {

// True when `journalStream` (the variable's value; empty when unset) names the file behind `fd`.
bool journaldReads(int fd, std::string_view journalStream);

}  // namespace tideloom::service
