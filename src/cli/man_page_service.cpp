/*
 * Holds three ready-made roff sections as raw string literals and joins them for the manual page.
 * Because manPage() adds them without escaping, the texts spell out their own roff: \- for hyphens
 * that must print as typed, \[uXXXX] for characters beyond ASCII. They are prose kept by hand, so
 * a change to a signal's effect, a time limit, a log level or a metric needs the same change here.
 */
#include "cli/man_page_service.hpp"

#include <string_view>

namespace tideloom::cli {

namespace {

// In a raw literal a backslash is a roff escape, not one of C++. A line that starts with a dot or
// an apostrophe is a request, so wrapped prose must not begin a line with either. The text starts
// with .SH right after the opening parenthesis, which keeps an empty line out of the page.
constexpr std::string_view kSignals = R"(.SH SIGNALS
These apply to \fBrun\fR; the dashboard quits on SIGINT and SIGTERM as on \fBq\fR, and the
other commands end at once.
.TP
.B SIGTERM, SIGINT
Stop after the cycle in progress: \fBrun\fR logs the signal, lets the current heartbeat or job
end, logs that it stopped and exits with status 0. A cycle can wait up to 120 s on a silent
server, so the wait is bounded: a second signal, or 10 s without the cycle ending, ends the
node at once, still with status 0. Under systemd it reports STOPPING=1 first.
.TP
.B SIGHUP
Read the settings again, between cycles: the configuration file and the environment. A changed
server URL, token, name or interval applies from the next cycle, and one INFO line says what
changed (never the token). A file that no longer reads keeps the settings in use, with one WARN
line. \fBsystemctl reload tideloom\fR sends it.
)";

// The middle dot is written as \[u00B7], the form withFallbacks() looks for; the character itself
// would get no plain fallback. .nf and .fi switch filling off and on around the sample, so that
// the log line is not rewrapped like prose.
constexpr std::string_view kLogFormat = R"(.SH LOG FORMAT
\fBrun\fR writes one line per event on standard output, in the form
.PP
.RS
\fITIME LEVEL MESSAGE\fR
.RE
.PP
with the time in RFC 3339 with the local UTC offset, for example
.PP
.RS
.nf
2026\-12\-16T05:48:08+01:00 INFO job 1f96af0e done \[u00B7] +0.011953 credits \[u00B7] 2.00 MiB verified
.fi
.RE
.PP
Messages never hold control characters or line breaks, whatever the server sends, and never the
node token. The levels:
.TP
.B ERROR
The node did not reach the server: a failed heartbeat (the network counts the node offline
until one succeeds), the profile that could not be read at start, the reason \fBrun\fR ends
with a failure; or the server refused it in a way only its operator mends: the token refused
(401) on any call to the server, the job list refused with a 4xx other than 408 and 429.
.TP
.B WARN
One call or one job went wrong and the node goes on: pending jobs not fetched (a time-out, a
5xx, a reply that does not read), a failed download or upload, a report the server refused, a
job of an unknown type, the resume request at start, settings that did not reload; a stop that
could not wait for the cycle.
.TP
.B INFO
Everything else: start and stop, the profile, jobs started and done, a pause set on the server.
.PP
Under systemd, when JOURNAL_STREAM names the file that standard output writes to, each line
starts with its syslog priority instead of the time and the level word: \fB<3>\fR (ERROR),
\fB<4>\fR (WARN), \fB<6>\fR (INFO); \fBjournalctl \-p warning \-u tideloom\fR shows the problems.
.PP
With \fB\-\-log\-format json\fR each line is one JSON object with the keys \fBtime\fR,
\fBlevel\fR and \fBmsg\fR; lines about a job add \fBjob\fR (its full id), and a job done adds
\fBcredits\fR and \fBverified_bytes\fR. Under journald the priority prefix comes before the
object.
.PP
Writing a line never holds up the node or a stop: a line that cannot be written at once (a full
pipe, say) is dropped and counted in \fBtideloom_log_lines_dropped_total\fR.
)";

constexpr std::string_view kMetrics = R"(.SH METRICS
With \fB\-\-metrics\fR \fIADDR:PORT\fR, \fBrun\fR serves \fBGET /metrics\fR on that address only,
in the Prometheus text format; other paths answer 404. Port 0 picks a free port, which the log
names.
.TP
.B tideloom_jobs_done_total
Counter: jobs whose success report the server accepted.
.TP
.B tideloom_jobs_failed_total
Counter: jobs whose transfer failed or whose report was refused.
.TP
.B tideloom_verified_bytes_total
Counter: bytes the server verified.
.TP
.B tideloom_credits_earned_total
Counter: credits the server booked.
.TP
.B tideloom_heartbeats_total{result=\(dqok\(dq|\(dqerror\(dq}
Counter: heartbeats by result.
.TP
.B tideloom_request_failures_total{kind}
Counter: the loop's failed requests (heartbeats, job lists, transfers, reports) by what went
wrong: \fBnetwork\fR (no reply), \fBtoken_refused\fR (401), \fBhttp_4xx\fR, \fBhttp_5xx\fR,
\fBhttp_other\fR (another status), \fBdecode\fR (a reply that does not read), \fBrefused\fR
(our own rules: another origin, a size cap), \fBlocal\fR (this machine).
.TP
.B tideloom_last_heartbeat_timestamp_seconds
Gauge: Unix time of the last accepted heartbeat (0 before one).
.TP
.B tideloom_sharing_enabled
Gauge: 1 while the server has sharing enabled for the node.
.TP
.B tideloom_log_lines_dropped_total
Counter: log lines that could not be written without blocking.
.TP
.B tideloom_build_info{version}
Gauge: always 1, labelled with the version.
)";

}  // namespace

// The list gives the order on the page. Each section begins with .SH and ends with a line break,
// so plain joining is enough.
std::string serviceSections() {
  std::string out;
  for (const std::string_view section : {kSignals, kLogFormat, kMetrics}) out.append(section);
  return out;
}

}  // namespace tideloom::cli
