/*
 * Keeps one process-wide atomic count that scopes raise and lower; the main thread is added on
 * reading, not stored.
 */
#include "support/live_tasks.hpp"

#include <atomic>

namespace tideloom::support {

namespace {

std::atomic<int> started{0};

}  // namespace

TaskScope::TaskScope() { started.fetch_add(1, std::memory_order_relaxed); }

TaskScope::~TaskScope() { started.fetch_sub(1, std::memory_order_relaxed); }

int liveTasks() { return 1 + started.load(std::memory_order_relaxed); }

}  // namespace tideloom::support
