// Windows has no systemd: the notifier is always quiet.
#include "service/systemd_notify.hpp"

namespace tideloom::service {

SystemdNotifier SystemdNotifier::fromEnvironment() { return {}; }

void SystemdNotifier::send(std::string_view /*state*/) const {}

}  // namespace tideloom::service
