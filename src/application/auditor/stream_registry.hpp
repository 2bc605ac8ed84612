// StreamRegistry: the running auditor streams (chat turns and schedule streams) by key, each
// with the shared flag that stops it. The application state holds one behind one lock
// (Guarded<StreamRegistry>); sign-out takes every entry out.
//
//   state->streams->with([&](StreamRegistry& r) { r.insert(id, entry); });
#pragma once

#include <atomic>
#include <chrono>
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
  // cancelled: the stream's task handle: once set, the task sends nothing more and ends at
  // its next wake, which drops its open request. Absent until the task is attached.
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// ChatTurn: a chat turn started from this desktop that may still run on the service.
struct ChatTurn {
  std::string turn_id;
  std::int64_t company_id = 0;
  std::chrono::steady_clock::time_point started{};
};

class StreamRegistry {
 public:
  // At most this many chat turns are remembered; a new one pushes out the oldest.
  static constexpr std::size_t kMaxChatTurns = 256;

  // Chat turns, kept apart from the streams: sign-out asks the service to stop each.
  // add_chat_turn: adds the turn, or replaces the company and start of one with its id.
  void add_chat_turn(ChatTurn turn) {
    if (!chat_turns_.count(turn.turn_id) && chat_turns_.size() >= kMaxChatTurns) {
      auto oldest = chat_turns_.begin();
      for (auto it = chat_turns_.begin(); it != chat_turns_.end(); ++it)
        if (it->second.started < oldest->second.started) oldest = it;
      chat_turns_.erase(oldest);
    }
    chat_turns_[turn.turn_id] = std::move(turn);
  }
  // find_chat_turn: the company the turn was started for.
  std::optional<std::int64_t> find_chat_turn(const std::string& turn_id) const {
    const auto it = chat_turns_.find(turn_id);
    if (it == chat_turns_.end()) return std::nullopt;
    return it->second.company_id;
  }
  std::size_t chat_turn_count() const { return chat_turns_.size(); }
  void remove_chat_turn(const std::string& turn_id) { chat_turns_.erase(turn_id); }
  // drain_streams: every running chat turn, leaving none.
  std::vector<ChatTurn> drain_streams() {
    std::vector<ChatTurn> out;
    out.reserve(chat_turns_.size());
    for (auto& [id, turn] : chat_turns_) out.push_back(std::move(turn));
    chat_turns_.clear();
    return out;
  }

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
  std::unordered_map<std::string, ChatTurn> chat_turns_;
};

// stop_all_streams: takes every stream out of the registry, clears its running flag and
// cancels its task.
void stop_all_streams(Guarded<StreamRegistry>& registry);

// attach_stream_task: stores the task's cancel flag in the entry; an entry already gone (the
// stream was stopped in between) cancels the task at once.
void attach_stream_task(Guarded<StreamRegistry>& registry, const std::string& id,
                        std::shared_ptr<std::atomic<bool>> cancelled);
// stop_schedule_stream: removes the stream when it is the company's, clearing its flag and
// cancelling its task; false when no such stream of that company runs.
bool stop_schedule_stream(Guarded<StreamRegistry>& registry, std::int64_t company_id,
                          const std::string& id);
// forget_stream: removes the entry without cancelling (the task is ending).
void forget_stream(Guarded<StreamRegistry>& registry, const std::string& id);

// register_stream: a new schedule stream under a fresh id (a correlation-id-shaped UUID v7)
// with a running flag set to true; gives the id and the flag.
std::pair<std::string, std::shared_ptr<std::atomic<bool>>> register_stream(
    Guarded<StreamRegistry>& registry, std::optional<std::int64_t> company_id);

}  // namespace qx::app
