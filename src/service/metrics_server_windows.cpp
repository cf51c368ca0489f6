/*
 * Metrics are not served on Windows: start() fails at once with a LocalIo error that names the
 * address, opening no socket, starting no thread and leaving `render` uncalled.
 */
#include "service/metrics_server.hpp"

namespace tideloom::service {

support::Result<std::unique_ptr<MetricsServer>> MetricsServer::start(std::string_view address,
                                                                     std::function<std::string()> /*render*/,
                                                                     MetricsLimits /*limits*/) {
  return support::fail(support::ErrorKind::LocalIo,
                       "cannot serve metrics on " + std::string(address) + ": not available on Windows");
}

MetricsServer::~MetricsServer() = default;

}  // namespace tideloom::service
