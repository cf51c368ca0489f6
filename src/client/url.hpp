#pragma once
// URLs as the client sends them: which ones may go out, how they read in error texts, how their
// paths are written on the wire, and which origin they belong to.
#include <string>
#include <string_view>

namespace tideloom::client::detail {

// Why the URL must not be sent ("unsupported URL scheme ...", a control character), or "".
std::string urlProblem(std::string_view url);
// The URL for error texts: user name and password dropped, control characters escaped.
std::string shownUrl(std::string_view url);
// The URL as it goes on the wire: every byte of its path, query and fragment that may not stand
// there raw is percent-encoded in upper-case hex; "%XX" escapes already present, "?" and "#"
// keep their meaning, and dot segments stay. Scheme and authority are left as they are.
std::string encodeUrl(std::string_view url);
// Whether both URLs belong to one origin: the same scheme, host and port (the scheme's default
// port when none is written). The node token stays within its server's origin.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace tideloom::client::detail
