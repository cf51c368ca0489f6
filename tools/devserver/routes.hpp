#pragma once
// The HTTP face of the ledger: the node API, the job transfers, errors and the request log.
#include <httplib.h>

#include "ledger.hpp"

namespace tideloom::devserver {

void installRoutes(httplib::Server& server, Ledger& ledger);

}  // namespace tideloom::devserver
