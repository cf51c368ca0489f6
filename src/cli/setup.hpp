#pragma once
// First-run setup, the token file of login and the client of the one-shot commands.
#include <string>

#include "cli/config.hpp"
#include "cli/settings.hpp"
#include "client/client.hpp"

namespace tideloom::cli {

// The settings to open the dashboard with; asks for a token on standard input when none is
// configured, saves it and confirms it with the server.
support::Result<Settings> ensureConfigured(Settings settings);

// The first line of the file ("-": standard input) without surrounding white space. Fails with
// one line naming the file when it cannot be read or holds no token.
support::Result<std::string> readTokenFile(const std::string& path);

// The client of the loaded settings, or the "no node token" failure.
support::Result<client::Client> mustClient(const Settings& settings);

}  // namespace tideloom::cli
