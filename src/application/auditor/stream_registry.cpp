/*
 * Changes the stream registry under its lock and signals the streams through their shared flags.
 * Entries to be stopped are taken out under the lock and their flags set after it is released, the
 * cancel flag before the run flag.
 */
#include "application/auditor/stream_registry.hpp"

#include "application/app_error.hpp"
#include "common/uuid.hpp"

namespace qx::app {

std::pair<std::string, std::shared_ptr<std::atomic<bool>>> register_stream(
    Guarded<StreamRegistry>& registry, std::optional<std::int64_t> company_id) {
  auto id = Uuid::new_v7().to_string();
  auto running = std::make_shared<std::atomic<bool>>(true);
  registry.with([&](StreamRegistry& r) { r.insert(id, {running, company_id}); });
  return {std::move(id), std::move(running)};
}

void stop_all_streams(Guarded<StreamRegistry>& registry) {
  auto entries = registry.with([](StreamRegistry& r) { return r.take_all(); });
  // Cancelled first: a stream that finds its run flag cleared while it is not cancelled takes
  // it for a change of company and says so.
  for (auto& e : entries) {
    if (e.cancelled) e.cancelled->store(true);
    if (e.running) e.running->store(false);
  }
}

void attach_stream_task(Guarded<StreamRegistry>& registry, const std::string& id,
                        std::shared_ptr<std::atomic<bool>> cancelled) {
  const bool attached = registry.with([&](StreamRegistry& r) {
    // find gives a copy, so the changed entry has to be inserted again under the same lock.
    auto entry = r.find(id);
    if (!entry) return false;
    entry->cancelled = cancelled;
    r.insert(id, std::move(*entry));
    return true;
  });
  // A stop that came before this call found no cancel flag to set and could only clear the run
  // flag; setting it here completes that stop.
  if (!attached) cancelled->store(true);
}

bool stop_schedule_stream(Guarded<StreamRegistry>& registry, std::int64_t company_id,
                          const std::string& id) {
  auto entry = registry.with([&](StreamRegistry& r) -> std::optional<StreamEntry> {
    auto e = r.find(id);
    // An entry without a company matches no company id, so this call never stops it.
    if (!e || e->company_id != company_id) return std::nullopt;
    return r.remove(id);
  });
  if (!entry) return false;
  if (entry->cancelled) entry->cancelled->store(true);  // before the run flag, as above
  if (entry->running) entry->running->store(false);
  return true;
}

void forget_stream(Guarded<StreamRegistry>& registry, const std::string& id) {
  // Removing an id that a stop already took out does nothing, so an ending task may call this in
  // every case.
  registry.with([&](StreamRegistry& r) { r.remove(id); });
}

}  // namespace qx::app
