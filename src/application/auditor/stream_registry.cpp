#include "application/auditor/stream_registry.hpp"

#include "application/app_error.hpp"

namespace qx::app {

std::pair<std::string, std::shared_ptr<std::atomic<bool>>> register_stream(
    Guarded<StreamRegistry>& registry, std::optional<std::int64_t> company_id) {
  auto id = new_correlation_id();
  auto running = std::make_shared<std::atomic<bool>>(true);
  registry.with([&](StreamRegistry& r) { r.insert(id, {running, company_id}); });
  return {std::move(id), std::move(running)};
}

void stop_all_streams(Guarded<StreamRegistry>& registry) {
  auto entries = registry.with([](StreamRegistry& r) { return r.take_all(); });
  for (auto& e : entries)
    if (e.running) e.running->store(false);
}

}  // namespace qx::app
