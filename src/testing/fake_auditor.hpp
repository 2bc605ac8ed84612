// FakeAuditor: the auditor service on 127.0.0.1: REST JSON under "/api/v1/" without an
// envelope (refusals as {"error": {"code", "message"}}), a bearer token and "X-Company-Id" on
// every request, and the chat turn as a server-sent event stream ("data: {json}" lines).
//
// Stateful by default: upload lanes, conversations with their messages, stopped turns, draft
// attachments, artifacts and schedules with their runs live in the fake. Chat turns stream a
// script: the next queued one (`queue_chat`), else a short answer. A script writes its steps
// in order, each after its delay, optionally holding at a step until `release()`; it then ends
// by closing the body, dropping the connection mid-body, or falling silent until the client
// goes away.
//
//   qx::testing::FakeAuditor auditor;
//   auditor.queue_chat(FakeAuditor::every_frame_script());
//   auditor.script("GET", "/api/v1/conversations/c1", {{.status = 429, .headers = ...}});
//   ... client with base URL auditor.base_url() ...
//   EXPECT_EQ(auditor.requests().back().header("x-company-id"), "7");
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "testing/loopback_http_server.hpp"

namespace httplib {
class Server;
}

namespace qx::testing {

struct FakeAuditorState;

class FakeAuditor {
 public:
  struct StreamStep {
    std::string bytes;                   // written as they are (one or more lines)
    std::chrono::milliseconds delay{0};  // before writing
    bool hold = false;                   // wait for release() before writing
  };
  enum class StreamEnd { Close, Drop, Silent };
  struct ChatScript {
    std::vector<StreamStep> steps;
    StreamEnd end = StreamEnd::Close;
    int status = 200;  // another status answers `error_body` instead of a stream
    std::string error_body;
  };

  // Call: one request as a route handler sees it.
  struct Call {
    const RecordedRequest& request;
    FakeAuditorState& state;
    std::map<std::string, std::string> params;  // ":name" segments, percent-decoded
    std::map<std::string, std::string> query;   // form-decoded
    Json body;                                  // null when absent or not JSON
    std::int64_t company_id = 0;
  };
  using Handler = std::function<ScriptedReply(Call&)>;

  FakeAuditor();
  ~FakeAuditor();
  FakeAuditor(const FakeAuditor&) = delete;
  FakeAuditor& operator=(const FakeAuditor&) = delete;

  std::string base_url() const;
  void stop();

  // script: replies for (method, path) used once each, in order, before the stateful route.
  void script(const std::string& method, const std::string& path,
              std::vector<ScriptedReply> replies);
  // queue_chat: the script of the next chat turn (turns use the queue in order).
  void queue_chat(ChatScript script);
  // queue_stream: the script of the next event stream at (method, path): the schedule events
  // ("/api/v1/schedules/events", else ": connected" and silence) or a run's stream (a run made
  // by "run now" queues its own: hydrate, activity, completed).
  void queue_stream(const std::string& method, const std::string& path, ChatScript script);
  // release: lets every stream held at a `hold` step go on (a chat stop does the same). A hold not
  // released within 10 s drops its stream and is counted in `hold_timeouts`.
  void release();
  int hold_timeouts() const;
  // require_token: only this bearer token is accepted (any non-empty one by default).
  void require_token(std::string token);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method,
                                           const std::string& path) const;
  // with_state: runs `f` under the fake's lock (seed or inspect the stored records).
  void with_state(const std::function<void(FakeAuditorState&)>& f);

  // sse: one event as a data line followed by a blank line.
  static std::string sse(const Json& event);
  // every_frame_script: events giving each of the frames a stream can carry, ending in "done".
  static ChatScript every_frame_script();
  // answer_script: a short answer (thinking, two content deltas, done) for a conversation.
  static ChatScript answer_script(const std::string& conversation_id, const std::string& text);

  // route: a stateful endpoint; ":name" matches one path segment.
  void route(const std::string& method, const std::string& pattern, Handler handler);

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  ScriptedReply answer(const RecordedRequest& rec);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable released_cv_;
  std::uint64_t release_generation_ = 0;
  std::atomic<bool> stopping_{false};
  int hold_timeouts_ = 0;
  std::vector<Route> routes_;
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> scripts_;
  std::deque<ChatScript> chats_;
  std::set<std::string> live_turns_;  // turn ids whose streams are still being answered
  std::optional<std::string> token_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<FakeAuditorState> state_;

  friend void install_auditor_routes(FakeAuditor&);
  bool wait_release(std::uint64_t seen);
};

// FakeAuditorState: what the stateful routes keep.
struct FakeAuditorState {
  std::int64_t next_id = 1;
  std::map<std::int64_t, std::string> lanes;          // vasp upload id -> conversation id
  std::map<std::string, Json> conversations;          // id -> conversation object
  std::map<std::string, std::vector<Json>> messages;  // conversation id -> messages
  std::map<std::string, Json> pending_cards;          // conversation id -> docked card
  std::vector<std::string> stopped_turns;
  std::map<std::string, Json> attachments;
  std::map<std::string, Json> artifacts;
  std::map<std::string, std::string> artifact_files;  // artifact id -> file bytes
  // large_files: request path ("/files/attachments/<id>", "/api/v1/artifacts/<id>/file", ...)
  // -> a size: a 200 reply of that path carries that many bytes, streamed as they are sent
  // rather than held, for files near the download limit.
  std::map<std::string, std::uint64_t> large_files;
  // on_file_served: called (under the fake's lock) as a stored file is served, with its path.
  std::function<void(const std::string& path)> on_file_served;
  std::map<std::string, Json> schedules;
  std::map<std::string, std::vector<Json>> runs;  // schedule id -> runs
  std::map<std::string, Json> bookmarks;
  std::map<std::string, std::vector<Json>> feedback;  // message id -> feedback
  Json prefs = Json::object();
  std::map<std::pair<std::string, std::string>, std::deque<FakeAuditor::ChatScript>> streams;
  // The next chat the default turn makes starts untitled (the service names it later).
  bool next_untitled = false;
  // What the default turn answers a plain message with.
  std::string reply_text = "All good.";
  // reply_beat: above zero, the default turn writes its answer a few words at a time, this far
  // apart, as the service writes a long answer.
  std::chrono::milliseconds reply_beat{0};

  std::string new_id(const std::string& prefix) { return prefix + std::to_string(next_id++); }
  // add_conversation: a web conversation, optionally bound to an upload.
  Json& add_conversation(const std::string& id, std::optional<std::int64_t> vasp_upload_id,
                         std::string title = "Chat");
};

}  // namespace qx::testing
