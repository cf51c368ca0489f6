// Windows has no journald: standard output is never its stream.
#include "service/journald.hpp"

namespace tideloom::service {

bool journaldReads(int /*fd*/, std::string_view /*journalStream*/) { return false; }

}  // namespace tideloom::service
