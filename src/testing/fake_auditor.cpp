/*
 * Runs an HTTP server on a loopback port, where one handler takes every registered method. It
 * records the request, then decides under `mu_` whether a stream script answers it; if none does,
 * `answer` looks for a scripted reply, checks the token and tries the routes. Streams are written
 * later, step by step and outside the lock, and `release` and `stop` reach them through a
 * generation counter and a flag. `mu_` is not recursive, so code running under it, such as a route
 * handler or a `with_state` callback, must not call members that lock it.
 */
#include "testing/fake_auditor.hpp"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "common/text/ascii.hpp"
#include "ports/text_helpers.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {

void install_auditor_routes(FakeAuditor& fake);

namespace {

// Keeps empty segments: "/a/" gives "", "a", "", while "/a" gives "", "a". As routes must agree in
// segment count, a trailing slash makes a different path.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// A later duplicate of a key replaces the earlier one, and a key without "=" gets an empty value.
std::map<std::string, std::string> parse_query(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    auto eq = pair.find('=');
    std::string k = pair.substr(0, eq);
    std::string v = eq == std::string::npos ? "" : pair.substr(eq + 1);
    // Plus signs become spaces before percent-decoding, so that an encoded plus survives:
    // "a+b%2Bc" ends as "a b+c".
    for (auto& c : v)
      if (c == '+') c = ' ';
    out[ports::percent_decode(k)] = ports::percent_decode(v);
    start = amp + 1;
  }
  return out;
}

ScriptedReply refusal(int status, const std::string& code, const std::string& message) {
  return {.status = status,
          .body = to_compact(Json{{"error", {{"code", code}, {"message", message}}}})};
}

// chat_turn_refusal: what the service refuses of a chat turn before it streams, as it words it
// (a code and no message of its own); none when the turn is taken.
std::optional<FakeAuditor::ChatScript> chat_turn_refusal(const FakeAuditorState& state,
                                                         const Json& body,
                                                         const std::string& company_header) {
  auto refused = [](int status, const std::string& code) {
    return FakeAuditor::ChatScript{.status = status,
                                   .error_body = to_compact(Json{{"error", {{"code", code}}}})};
  };
  std::int64_t company = 0;
  const auto [end, ec] = std::from_chars(company_header.data(),
                                         company_header.data() + company_header.size(), company);
  // The number must fill the header: "7" passes, while "7a" stops the parse before its end and is
  // refused, as is an empty header.
  if (company_header.empty() || ec != std::errc() ||
      end != company_header.data() + company_header.size())
    return refused(403, "company_not_accessible");
  // A missing message counts as an empty string; one that is not a string skips the length check.
  const Json message = body.is_object() && body.contains("message") ? body["message"] : Json("");
  if (message.is_string()) {
    std::size_t chars = 0;
    // Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "é" is two
    // bytes and counts once. Exactly 10,000 characters pass, 10,001 are refused.
    for (unsigned char ch : message.get_ref<const std::string&>())
      if ((ch & 0xC0) != 0x80) ++chars;
    if (chars > 10'000) return refused(422, "message_too_long");
  }
  if (body.is_object() && body.contains("attachment_ids") && body["attachment_ids"].is_array())
    for (const auto& id : body["attachment_ids"])
      if (!id.is_string() || !state.attachments.count(id.get<std::string>()))
        return refused(404, "attachment_not_found");
  const Json conv_id =
      body.is_object() && body.contains("conversation_id") ? body["conversation_id"] : Json();
  const Json upload =
      body.is_object() && body.contains("vasp_upload_id") ? body["vasp_upload_id"] : Json();
  // A turn about an upload has to name its conversation; the default turn's habit of making one up
  // does not apply here.
  if (!upload.is_null() && !conv_id.is_string()) return refused(409, "lane_not_open");
  if (!conv_id.is_string()) return std::nullopt;
  auto conv = state.conversations.find(conv_id.get<std::string>());
  // An unknown conversation id is no refusal: the default turn creates a conversation under that
  // id.
  if (conv == state.conversations.end()) return std::nullopt;
  if (row_value(conv->second, "is_archived", false)) return refused(409, "conversation_archived");
  // A conversation without an upload stores null here, which differs from any upload id, so it is
  // refused like one bound to another file.
  if (!upload.is_null() && row_value(conv->second, "bound_vasp_upload_id", Json()) != upload)
    return refused(409, "lane_other_file");
  return std::nullopt;
}

}  // namespace

// Replaces a conversation already stored under `id` but keeps its messages. The returned reference
// points into the map and holds until that entry is erased.
Json& FakeAuditorState::add_conversation(const std::string& id,
                                         std::optional<std::int64_t> vasp_upload_id,
                                         std::string title) {
  Json c = {{"id", id},
            {"title", std::move(title)},
            {"channel", "web"},
            {"is_archived", false},
            {"is_pinned", false},
            {"message_count", 0},
            {"created_at", "2026-12-01T10:00:00Z"},
            {"updated_at", "2026-12-01T10:00:00Z"},
            {"bound_vasp_upload_id", vasp_upload_id ? Json(*vasp_upload_id) : Json(nullptr)}};
  if (vasp_upload_id) c["surface"] = "vasp_upload";
  // Indexing alone creates the empty message list, so the conversation has one before its first
  // turn.
  messages[id];
  return conversations[id] = std::move(c);
}

FakeAuditor::FakeAuditor()
    : server_(std::make_unique<httplib::Server>()), state_(std::make_unique<FakeAuditorState>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    // Names are stored in lower case because the lookups here ask for "authorization" and
    // "x-company-id", however the client wrote them.
    for (const auto& [k, v] : req.headers) rec.headers.emplace(text::ascii_lower(k), v);
    rec.body = req.body;
    {
      // Recorded before anything is decided, so refused requests show up in `requests()` too.
      std::lock_guard lk(mu_);
      requests_.push_back(rec);
    }
    // The chat stream, unless a script stands in for it.
    std::optional<ChatScript> chat;
    std::string live_turn;  // the turn this stream answers, while it runs
    {
      std::lock_guard lk(mu_);
      // A reply queued with `script` wins over any stream: the block below is skipped and `answer`
      // takes the reply. `count` comes first so that merely asking adds no empty queue to the map.
      const bool scripted =
          scripts_.count({rec.method, rec.path}) && !scripts_[{rec.method, rec.path}].empty();
      const std::string auth = rec.header("authorization");
      // "Bearer " is seven characters long, so a longer header is one that carries a token.
      const bool token_ok = auth.starts_with("Bearer ") && auth.size() > 7 &&
                            (!token_ || auth == "Bearer " + *token_);
      auto queued = state_->streams.find({rec.method, rec.path});
      const bool is_chat = rec.method == "POST" && rec.path == "/api/v1/chat/stream";
      const bool is_events = rec.method == "GET" && rec.path == "/api/v1/schedules/events";
      const bool has_queued = queued != state_->streams.end() && !queued->second.empty();
      std::string turn_id;
      if (is_chat) {
        // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
        // object, and the turn id stays empty.
        const Json sent = Json::parse(rec.body, nullptr, false);
        if (sent.is_object() && sent.contains("turn_id") && sent["turn_id"].is_string())
          turn_id = sent["turn_id"].get<std::string>();
      }
      // The order of the branches is the order of precedence: token, turn id in use, stream queued
      // for this path, schedule events, queued chat, refusal, default turn.
      if (!scripted && (is_chat || is_events || has_queued)) {
        if (!token_ok) {
          chat = ChatScript{.status = 401, .error_body = R"({"error":{"code":"auth_error"}})"};
        } else if (!turn_id.empty() && live_turns_.count(turn_id)) {
          chat = ChatScript{.status = 409, .error_body = R"({"error":{"code":"turn_id_in_use"}})"};
        } else if (has_queued) {
          // A stream queued for this very path is used before `chats_`, even on the chat path.
          chat = std::move(queued->second.front());
          queued->second.pop_front();
        } else if (is_events) {
          chat = ChatScript{.steps = {{": connected\n\n"}}, .end = StreamEnd::Silent};
        } else if (!chats_.empty()) {
          // A queued chat script skips both the refusal checks and the default turn, so it stores
          // no conversation and no messages.
          chat = std::move(chats_.front());
          chats_.pop_front();
        } else if (auto refused = chat_turn_refusal(*state_, Json::parse(rec.body, nullptr, false),
                                                    rec.header("x-company-id"))) {
          chat = std::move(*refused);
        } else {
          Json body = Json::parse(rec.body, nullptr, false);
          if (!body.is_object()) body = Json::object();
          std::string conv = row_value(body, "conversation_id", Json()).is_string()
                                 ? body["conversation_id"].get<std::string>()
                                 : state_->new_id("conv-");
          // `next_untitled` is used up only when a conversation is really made; a turn in a known
          // one leaves it set for later.
          if (!state_->conversations.count(conv)) {
            auto& made = state_->add_conversation(conv, std::nullopt);
            if (state_->next_untitled) made["title"] = nullptr;
            state_->next_untitled = false;
          }
          // The id counter doubles as a clock, so later turns get later stamps without real time:
          // at `next_id` 75 the stamp reads 11:01:15. It wraps after 3600 ids.
          char stamp[32];
          std::snprintf(stamp, sizeof stamp, "2026-12-01T11:%02lld:%02lldZ",
                        static_cast<long long>(state_->next_id / 60 % 60),
                        static_cast<long long>(state_->next_id % 60));
          state_->conversations[conv]["updated_at"] = stamp;
          auto& msgs = state_->messages[conv];
          std::string text = state_->reply_text;
          Json user = {{"id", state_->new_id("msg-")},
                       {"role", "user"},
                       {"content", row_value(body, "message", "")}};
          // Files sent with a message are read at once: each becomes an upload whose follow-up
          // turn is owed; the follow-up turn (an "attachment_ready" event) settles them.
          Json taken = Json::array();
          for (const auto& id : row_value(body, "attachment_ids", Json::array())) {
            auto a = state_->attachments.find(id.is_string() ? id.get<std::string>() : "");
            if (a == state_->attachments.end()) continue;
            a->second["state"] = "sent";
            a->second["conversation_id"] = conv;
            // Upload ids draw on the same counter as the other ids, which keeps them distinct:
            // with `next_id` at 4 the file gets 9004 and the counter moves to 5.
            a->second["vasp_upload_id"] = 9000 + state_->next_id++;
            a->second["parser_status"] = "parsed";
            a->second["outcome"] = "other_document";
            a->second["awaiting_followup"] = true;
            taken.push_back(a->second);
          }
          if (!taken.empty()) user["attachments"] = taken;
          const Json event = row_value(body, "event", Json());
          if (event.is_object()) {
            std::vector<std::string> names;
            for (auto& [aid, a] : state_->attachments)
              for (const auto& up : row_value(event, "vasp_upload_ids", Json::array()))
                if (row_value(a, "vasp_upload_id", Json()) == up &&
                    row_value(a, "awaiting_followup", false)) {
                  a["awaiting_followup"] = false;
                  names.push_back(row_value(a, "file_name", "file"));
                }
            text = "I read ";
            for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
            text += names.empty() ? "nothing new." : ".";
            user["kind"] = "attachment_event";
            user["event"] = event;
          }
          const Json mentions = row_value(body, "mentions", Json::array());
          // Mentions are handled last, so their text replaces both the plain reply and the one for
          // an event.
          if (!mentions.empty()) {
            text = "Looked at ";
            for (std::size_t i = 0; i < mentions.size(); ++i)
              text += (i ? ", " : "") + row_value(mentions[i], "label", std::string("?"));
            text += ".";
            user["mentions"] = mentions;
          }
          // Both messages are stored before the first byte is streamed, so the history holds the
          // full answer even if the client leaves or the stream is stopped midway.
          msgs.push_back(std::move(user));
          msgs.push_back(
              {{"id", state_->new_id("msg-")}, {"role", "assistant"}, {"content", text}});
          chat = answer_script(conv, text);
          if (state_->reply_beat.count() > 0) {
            // Thinking, then six words a piece, then done: each a beat after the one before.
            ChatScript paced;
            // The thinking frame keeps its zero delay; the beats start with the first piece of
            // text.
            paced.steps.push_back(chat->steps.front());
            std::string piece;
            int words = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
              piece += text[i];
              // A piece ends at every sixth space and at the last character, so 13 words go out as
              // 6, 6 and 1. Pieces keep their spaces, and joined together they give `text`
              // exactly.
              if ((text[i] == ' ' && ++words % 6 == 0) || i + 1 == text.size()) {
                paced.steps.push_back(
                    {sse({{"type", "content"}, {"delta", piece}}), state_->reply_beat});
                piece.clear();
              }
            }
            // Reuses the "done" frame, which `answer_script` puts last and which carries the whole
            // text.
            paced.steps.push_back({chat->steps.back().bytes, state_->reply_beat});
            chat = std::move(paced);
          }
        }
        // Marked under the same lock that checked for the id, so of two simultaneous requests with
        // one turn id only one gets a stream. Error replies mark nothing, as no stream would clear
        // the mark.
        if (chat && chat->status == 200 && !turn_id.empty()) {
          live_turns_.insert(turn_id);
          live_turn = turn_id;
        }
      }
    }
    if (chat) {
      if (chat->status != 200) {
        res.status = chat->status;
        res.set_content(chat->error_body, "application/json");
        return;
      }
      // The provider runs after this handler has returned, so the script and its position live on
      // the heap, shared by copies of the lambda.
      auto script = std::make_shared<ChatScript>(std::move(*chat));
      auto index = std::make_shared<std::size_t>(0);
      std::uint64_t seen;
      {
        std::lock_guard lk(mu_);
        // Taken before the first step is written, so a `release` that comes before the stream
        // reaches its hold still counts.
        seen = release_generation_;
      }
      auto gen = std::make_shared<std::uint64_t>(seen);
      res.status = 200;
      res.set_header("Cache-Control", "no-cache");
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, script, index, gen](std::size_t, httplib::DataSink& sink) {
            while (*index < script->steps.size()) {
              const StreamStep& step = script->steps[(*index)++];
              if (step.hold) {
                // Each hold uses up one release. A stream that began at generation 3 passes its
                // first hold at 4 and its second at 5, so one release does not open both.
                if (!wait_release(*gen)) return false;
                ++*gen;
              }
              if (step.delay.count() > 0) std::this_thread::sleep_for(step.delay);
              // Checked again after the sleep, as the server may have been stopped meanwhile.
              if (stopping_) return false;
              if (!sink.write(step.bytes.data(), step.bytes.size())) return false;
              return true;  // one step per call, so each goes out as its own chunk
            }
            switch (script->end) {
              case StreamEnd::Close:
                // Sends the closing chunk, which tells the client that the body is complete.
                sink.done();
                return true;
              case StreamEnd::Drop:
                return false;  // the connection closes without the last chunk
              case StreamEnd::Silent:
                // Nothing is written, so the loop has to poll to notice that the client has gone
                // or the server is stopping.
                while (!stopping_ && sink.is_writable())
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return false;
            }
            return false;
          },
          [this, live_turn](bool) {
            // Runs when the response is over, whether it completed or broke off, and frees the
            // turn id for another request.
            if (live_turn.empty()) return;
            std::lock_guard lk(mu_);
            live_turns_.erase(live_turn);
          });
      return;
    }
    // Called without the lock, since `answer` takes it itself. The `release` and the delay below
    // also come after it is freed, so a slow reply does not hold up other requests.
    ScriptedReply reply = answer(rec);
    // The service ends a stopped turn: a stream held mid-turn goes on to its end.
    if (rec.method == "POST" && rec.path.starts_with("/api/v1/chat/") &&
        rec.path.ends_with("/stop") && reply.status == 200)
      release();
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // Only the size is read under the lock. The reply keeps its content type, but its body gives
    // way to filler bytes.
    std::optional<std::uint64_t> large;
    if (reply.status == 200) {
      std::lock_guard lk(mu_);
      if (auto it = state_->large_files.find(rec.path); it != state_->large_files.end())
        large = it->second;
    }
    if (large) {
      res.set_content_provider(static_cast<std::size_t>(*large), reply.content_type,
                               [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 // Called repeatedly with the length still to send, and gives at
                                 // most one block a time: 200,000 bytes go out as three blocks of
                                 // 65,536 and a rest of 3,392. The block is shared, so size costs
                                 // no memory.
                                 static const std::string block(65'536, 'q');
                                 return sink.write(block.data(), std::min(length, block.size()));
                               });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  };
  // One request per connection: a client has to connect anew for the next one.
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  // Has to come before the thread starts, because `route` appends to `routes_` without a lock and
  // requests read it.
  install_auditor_routes(*this);

  // Binding here rather than in the thread means that the port is known, and a failure thrown,
  // before the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeAuditor: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAuditor::~FakeAuditor() { stop(); }

void FakeAuditor::stop() {
  // The flag is set and the waiters woken before the join, which otherwise would wait on held or
  // silent streams. A second call, as from the destructor after an explicit `stop`, finds no
  // thread to join and does nothing more.
  stopping_ = true;
  released_cv_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeAuditor::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// True only when a release newer than `seen` arrived. A timeout or a stop gives false, which makes
// the stream drop its connection; only the timeout is counted. The limit turns a forgotten
// `release` into a failure instead of a hang.
bool FakeAuditor::wait_release(std::uint64_t seen) {
  std::unique_lock lk(mu_);
  const bool released = released_cv_.wait_for(
      lk, std::chrono::seconds(10), [&] { return stopping_ || release_generation_ > seen; });
  if (!released) ++hold_timeouts_;
  return released && !stopping_;
}

int FakeAuditor::hold_timeouts() const {
  std::lock_guard lk(mu_);
  return hold_timeouts_;
}

void FakeAuditor::release() {
  {
    std::lock_guard lk(mu_);
    // A counter rather than a flag: nothing has to be reset, and each stream compares it with the
    // generation it last saw.
    ++release_generation_;
  }
  released_cv_.notify_all();
}

// Appends to replies still queued for the same method and path, so repeated calls add up.
void FakeAuditor::script(const std::string& method, const std::string& path,
                         std::vector<ScriptedReply> replies) {
  std::lock_guard lk(mu_);
  auto& q = scripts_[{method, path}];
  for (auto& r : replies) q.push_back(std::move(r));
}

void FakeAuditor::queue_chat(ChatScript script) {
  std::lock_guard lk(mu_);
  chats_.push_back(std::move(script));
}

void FakeAuditor::queue_stream(const std::string& method, const std::string& path,
                               ChatScript script) {
  std::lock_guard lk(mu_);
  // Kept in the shared state rather than beside `chats_`, so that a route handler, which already
  // holds the lock, can queue a stream directly.
  state_->streams[{method, path}].push_back(std::move(script));
}

void FakeAuditor::require_token(std::string token) {
  std::lock_guard lk(mu_);
  token_ = std::move(token);
}

// Returns a copy, so a test can walk through it while further requests arrive.
std::vector<RecordedRequest> FakeAuditor::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

std::vector<RecordedRequest> FakeAuditor::requests_to(const std::string& method,
                                                      const std::string& path) const {
  std::lock_guard lk(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

void FakeAuditor::with_state(const std::function<void(FakeAuditorState&)>& f) {
  std::lock_guard lk(mu_);
  f(*state_);
}

void FakeAuditor::route(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, split_path(pattern), std::move(handler)});
}

// Holds the lock throughout, the handler's run included, so stateful requests are served one at a
// time and each sees whole records.
ScriptedReply FakeAuditor::answer(const RecordedRequest& rec) {
  std::lock_guard lk(mu_);
  // Scripted replies come before the token check, so they answer requests without credentials too.
  if (auto it = scripts_.find({rec.method, rec.path});
      it != scripts_.end() && !it->second.empty()) {
    ScriptedReply r = std::move(it->second.front());
    it->second.pop_front();
    return r;
  }
  const std::string auth = rec.header("authorization");
  // Stored files ("/files/...") are signed links: they need no token.
  const bool signed_link = rec.path.starts_with("/files/");
  if (!signed_link &&
      (!auth.starts_with("Bearer ") || auth.size() <= 7 || (token_ && auth != "Bearer " + *token_)))
    return refusal(401, "auth_error", "Please sign in again.");
  const auto segments = split_path(rec.path);
  // The first registered match wins: a pattern ending in ":id" placed before one ending in "new"
  // would take "new" as an id.
  for (auto& r : routes_) {
    if (r.method != rec.method || r.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (r.segments[i].starts_with(':'))
        params[r.segments[i].substr(1)] = ports::percent_decode(segments[i]);
      else
        match = r.segments[i] == segments[i];
    }
    if (!match) continue;
    // Refers to the request and the state rather than copying them, so a handler must not keep the
    // `Call` after it returns.
    Call call{rec,
              *state_,
              std::move(params),
              parse_query(rec.query),
              Json::parse(rec.body, nullptr, false),
              0};
    if (call.body.is_discarded()) call.body = nullptr;
    try {
      // `std::stoll` throws when the header does not start with a number or the number is too
      // large, and that becomes the 403. Signed links skip this and keep company 0.
      if (!signed_link) call.company_id = std::stoll(rec.header("x-company-id"));
    } catch (...) {
      return refusal(403, "company_not_accessible", "Pick a company.");
    }
    return r.handler(call);
  }
  // Reached only after the token check, so an unknown path without a valid token gets 401, not
  // 404.
  return refusal(404, "not_found", "No such route.");
}

// The blank line ends the event; without it a client would go on collecting lines.
std::string FakeAuditor::sse(const Json& event) { return "data: " + to_compact(event) + "\n\n"; }

// The default turn's paced version takes the first step as "thinking" and the last as "done", so
// both must keep their places.
FakeAuditor::ChatScript FakeAuditor::answer_script(const std::string& conversation_id,
                                                   const std::string& text) {
  ChatScript s;
  s.steps.push_back({sse({{"type", "thinking"}, {"content", "Reading the books"}})});
  // "All good." has 9 bytes, so half is 4 and the deltas are "All " and "good."
  const auto half = text.size() / 2;
  s.steps.push_back({sse({{"type", "content"}, {"delta", text.substr(0, half)}})});
  s.steps.push_back({sse({{"type", "content"}, {"delta", text.substr(half)}})});
  s.steps.push_back({sse({{"type", "done"},
                          {"conversation_id", conversation_id},
                          {"message_id", "msg-1"},
                          {"content", text},
                          {"finish_reason", "stop"}})});
  return s;
}

FakeAuditor::ChatScript FakeAuditor::every_frame_script() {
  ChatScript s;
  auto add = [&](Json e) { s.steps.push_back({sse(e)}); };
  add({{"type", "thinking"}, {"content", "Looking at the ledgers"}});
  add({{"type", "status"}, {"text", "Reading"}, {"scope", "ledgers"}});
  add({{"type", "content"}, {"delta", "Sales are "}});
  add({{"type", "tool_start"},
       {"tool", "ledger_search"},
       {"step_id", "s1"},
       {"seq", 1},
       {"ts", 1.5}});
  add({{"type", "tool_result"},
       {"tool", "ledger_search"},
       {"step_id", "s1"},
       {"seq", 2},
       {"data", {{"rows", 3}}}});
  add({{"type", "tool_result"},
       {"tool", "invoice_check"},
       {"step_id", "s2"},
       {"data", {{"interactive", "invoice_review"}, {"invoice_id", 9}}}});
  add({{"type", "agent_status"}, {"subagent_id", "a1"}, {"content", "Checking GST"}});
  add({{"type", "tool_result"},
       {"tool", "drafts"},
       {"step_id", "s3"},
       {"data", {{"widget_type", "staged_draft"}, {"kind", "bill"}, {"drafts", Json::array()}}}});
  Json option = {{"value", "nov"}, {"label", "November"}};
  // `Json::array` keeps the single option a list; braces alone leave the JSON library to choose
  // the shape.
  Json block = {{"type", "mcq"}, {"question", "Which month?"}, {"options", Json::array({option})}};
  Json card = {{"id", "card-1"}, {"block", block}};
  add({{"type", "awaiting_user"}, {"pending_docked_card", card}});
  add({{"type", "agent_start"}, {"subagent_id", "a1"}, {"display_name", "GST"}, {"seq", 3}});
  add({{"type", "agent_end"}, {"subagent_id", "a1"}, {"status", "ok"}, {"seq", 4}});
  add({{"type", "title"}, {"conversation_id", "conv-all"}, {"title", "Sales review"}});
  add({{"type", "error"}, {"error", {{"code", "tool_failed"}, {"message", "One tool failed."}}}});
  // "done" follows the error frame, so a client has to read on past an error. The end stays at its
  // default, which closes the body normally.
  add({{"type", "done"},
       {"conversation_id", "conv-all"},
       {"message_id", "m9"},
       {"content", "Sales are up."}});
  return s;
}

}  // namespace qx::testing
