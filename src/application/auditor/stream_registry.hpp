// StreamRegistry: the running auditor streams (chat turns and schedule streams) by key, each
// with the shared flag that stops it. The application state holds one behind one lock
// (Guarded<StreamRegistry>); sign-out takes every entry out.
//
//   state->streams->with([&](StreamRegistry& r) { r.insert(id, entry); });
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/guarded.hpp"

namespace qx::app {

struct StreamEntry {
  // running: true while the stream may go on; the stream task stops once it reads false.
  std::shared_ptr<std::atomic<bool>> running;
  std::optional<std::int64_t> company_id;
};

class StreamRegistry {
 public:
  // insert: stores the entry under the key, replacing (and releasing) any entry there.
  void insert(std::string key, StreamEntry entry) { entries_[std::move(key)] = std::move(entry); }
  std::optional<StreamEntry> find(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<StreamEntry> remove(const std::string& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    StreamEntry e = std::move(it->second);
    entries_.erase(it);
    return e;
  }
  // take_all: every entry, leaving the registry empty.
  std::vector<StreamEntry> take_all() {
    std::vector<StreamEntry> out;
    out.reserve(entries_.size());
    for (auto& [key, e] : entries_) out.push_back(std::move(e));
    entries_.clear();
    return out;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, StreamEntry> entries_;
};

// register_stream: a new schedule stream under a fresh id (a correlation-id-shaped UUID v7)
// with a running flag set to true; gives the id and the flag.
std::pair<std::string, std::shared_ptr<std::atomic<bool>>> register_stream(
    Guarded<StreamRegistry>& registry, std::optional<std::int64_t> company_id);

}  // namespace qx::app
