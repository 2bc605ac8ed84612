// The stateful routes of the fake auditor service, one group per area.
#include <algorithm>
#include <cctype>

#include "testing/fake_auditor.hpp"
#include "testing/fake_storage.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {

namespace {

// Turns a JSON value into a reply and leaves the content type at the default of ScriptedReply. The
// 204 answers and the raw file bytes do not pass through here; their handlers fill in a
// ScriptedReply by hand.
ScriptedReply json_reply(int status, const Json& body) {
  return {.status = status, .body = to_compact(body)};
}
ScriptedReply ok(const Json& body) { return json_reply(200, body); }

// page_of: `limit` items from `offset` (the query's, else 30 from 0).
Json page_of(const std::vector<Json>& all, FakeAuditor::Call& c) {
  // The query holds text, so both numbers go through std::stoul, which throws on text that does
  // not start with a number. The default applies only when the key is absent, not when its value
  // is malformed.
  const std::size_t offset = c.query.count("offset") ? std::stoul(c.query["offset"]) : 0;
  const std::size_t limit = c.query.count("limit") ? std::stoul(c.query["limit"]) : 30;
  Json items = Json::array();
  // Testing both bounds at each step makes an offset past the end give an empty array instead of
  // an error. With 45 items, offset 30 and limit 30, the loop covers 30 to 44 and returns 15
  // items.
  for (std::size_t i = offset; i < all.size() && i < offset + limit; ++i) items.push_back(all[i]);
  return items;
}
// `what` starts the message, so "Card" gives "Card not found." Handlers return this in one branch
// and ok() in another; both give a ScriptedReply, which lets the lambdas deduce a single return
// type.
ScriptedReply not_found(const std::string& what) {
  return json_reply(404, {{"error", {{"code", "not_found"}, {"message", what + " not found."}}}});
}

// A lane ties one upload id to one conversation id in state.lanes. The GET only looks it up, while
// the POST creates the conversation or hands back the one already tied.
void install_lane_routes(FakeAuditor& f) {
  f.route("GET", "/api/v1/vasp-upload-lanes/:id", [](FakeAuditor::Call& c) {
    const auto id = std::stoll(c.params["id"]);
    auto it = c.state.lanes.find(id);
    // An upload without a lane is a normal case here: the answer is 200 with a null
    // conversation_id, not a 404.
    if (it == c.state.lanes.end()) return ok(Json{{"conversation_id", nullptr}});
    return ok(Json{{"conversation_id", it->second}});
  });
  f.route("POST", "/api/v1/vasp-upload-lanes", [](FakeAuditor::Call& c) {
    // The object test must come first, because indexing an array or a string by key throws. A
    // missing vasp_upload_id is inserted as null by the index, fails the integer test and is
    // refused too.
    if (!c.body.is_object() || !c.body["vasp_upload_id"].is_number_integer())
      return json_reply(422, {{"error", {{"code", "refused"}}}});
    const auto id = c.body["vasp_upload_id"].get<std::int64_t>();
    const bool new_chat = row_value(c.body, "new_chat", false);
    auto it = c.state.lanes.find(id);
    // Posting the same upload twice gives the same conversation, the second time with created
    // false. With new_chat true the lane is pointed at a fresh conversation instead, and the
    // earlier one stays in the state under its own id.
    if (it != c.state.lanes.end() && !new_chat)
      return ok(Json{{"conversation_id", it->second}, {"created", false}});
    const std::string conv = c.state.new_id("lane-");
    c.state.add_conversation(conv, id, "File chat");
    c.state.lanes[id] = conv;
    return ok(Json{{"conversation_id", conv}, {"created", true}});
  });
  f.route("POST", "/api/v1/chat/:turn/stop", [](FakeAuditor::Call& c) {
    // The stop is only recorded. The handler ends no stream and does not check that the turn
    // exists, so repeated stops add repeated entries.
    c.state.stopped_turns.push_back(c.params["turn"]);
    return ok(Json{{"status", "stopping"}});
  });
  f.route("PATCH", "/api/v1/conversations/:id/pending-docked-cards/:card",
          [](FakeAuditor::Call& c) {
            // A conversation has at most one pending card, keyed by conversation id. The card id
            // in the path must match the stored one, so a call for an outdated card gets 404 and
            // leaves the current card in place. The request body is not read.
            auto it = c.state.pending_cards.find(c.params["id"]);
            if (it == c.state.pending_cards.end() ||
                row_value(it->second, "id", "") != c.params["card"])
              return not_found("Card");
            c.state.pending_cards.erase(it);
            return ok(Json{{"ok", true}});
          });
}

// listed: a conversation as the service lists it, with its count and the card it waits on.
Json listed(const FakeAuditorState& s, const Json& c) {
  // Works on a copy, so that the count and the card added below appear in the answer without being
  // written into the stored conversation.
  Json out = c;
  const std::string id = c["id"].get<std::string>();
  auto it = s.messages.find(id);
  out["message_count"] = it == s.messages.end() ? 0 : it->second.size();
  // The key is left out altogether when no card is waiting, so a reader tests for its presence and
  // not for null.
  if (auto card = s.pending_cards.find(id); card != s.pending_cards.end())
    out["pending_docked_card"] = card->second;
  return out;
}

// Conversations and their messages live in two maps under the same conversation id. The handlers
// below look up the conversation first where they need both, and the delete route removes from
// both.
void install_conversation_routes(FakeAuditor& f) {
  f.route("POST", "/api/v1/conversations/", [](FakeAuditor::Call& c) {
    const std::string id = c.state.new_id("conv-");
    // nullopt leaves the chat unbound to an upload. The stored object itself is the answer,
    // without the message_count that listed() adds for the list and single-conversation routes.
    Json& conv = c.state.add_conversation(id, std::nullopt, row_value(c.body, "title", "New chat"));
    return ok(conv);
  });
  // One handler serves both the plain list and the search route, so filters, sorting and paging
  // are the same on each, and `q` works on either.
  auto list = [](FakeAuditor::Call& c) {
    auto lower = [](std::string t) {
      // std::tolower is undefined for negative values other than EOF, and bytes of non-ASCII text
      // can be negative as plain char, hence the cast to unsigned char first.
      for (auto& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return t;
    };
    std::vector<Json> found;
    const std::string q = lower(c.query.count("q") ? c.query["q"] : "");
    for (const auto& [id, conv] : c.state.conversations) {
      // A filter counts only when the query names it; without `archived`, both archived and active
      // chats are listed. The value is compared with the exact text "true", so archived=1 selects
      // the chats that are not archived.
      if (c.query.count("archived") &&
          row_value(conv, "is_archived", false) != (c.query["archived"] == "true"))
        continue;
      if (c.query.count("pinned") &&
          row_value(conv, "is_pinned", false) != (c.query["pinned"] == "true"))
        continue;
      if (c.query.count("channel") && row_value(conv, "channel", "web") != c.query["channel"])
        continue;
      // An unbound conversation yields null here, which equals no number, so it drops out as soon
      // as this filter is used.
      if (c.query.count("vasp_upload_id") &&
          conv.value("bound_vasp_upload_id", Json()) != Json(std::stoll(c.query["vasp_upload_id"])))
        continue;
      // The title is fetched as raw JSON because it may be missing or null. Either becomes an
      // empty string, which cannot contain a non-empty `q`, so untitled chats fall out of a search
      // but stay in a plain list.
      const Json title_value = conv.value("title", Json());
      const std::string title = title_value.is_string() ? title_value.get<std::string>() : "";
      if (!q.empty() && lower(title).find(q) == std::string::npos) continue;
      found.push_back(listed(c.state, conv));
    }
    // Sorted by the asked key (a leading "-" for descending), newest change first by default.
    std::string sort = c.query.count("sort") ? c.query["sort"] : "-updated_at";
    // The sign is taken off before the key is used: "-updated_at" sorts descending by
    // "updated_at", and "title" sorts ascending by "title".
    const bool desc = sort.starts_with('-');
    if (desc) sort.erase(0, 1);
    // Descending order swaps the operands instead of reversing the result, so chats with equal
    // keys keep the order in which the map was walked, in both directions. This keeps pages
    // repeatable while the state is unchanged.
    std::stable_sort(found.begin(), found.end(), [&](const Json& a, const Json& b) {
      // A chat without the sort key compares as null, which the JSON ordering puts before the
      // other types: first when ascending, last when descending. The const reference keeps the
      // temporary alive through the comparison.
      const Json& x = a.contains(sort) ? a[sort] : Json();
      const Json& y = b.contains(sort) ? b[sort] : Json();
      return desc ? y < x : x < y;
    });
    const std::size_t offset = c.query.count("offset") ? std::stoul(c.query["offset"]) : 0;
    const std::size_t limit = c.query.count("limit") ? std::stoul(c.query["limit"]) : 30;
    Json items = Json::array();
    for (std::size_t i = offset; i < found.size() && i < offset + limit; ++i)
      items.push_back(found[i]);
    // The total counts the matches before paging, so a reader can tell that more pages exist: 45
    // matches with limit 30 give 30 items and a total of 45.
    return ok(Json{{"conversations", items}, {"total", found.size()}});
  };
  f.route("GET", "/api/v1/conversations/", list);
  f.route("GET", "/api/v1/conversations/search", list);
  f.route("GET", "/api/v1/conversations/summary", [](FakeAuditor::Call& c) {
    int active = 0, archived = 0;
    // The conditional picks one of the two counters as an lvalue and the increment applies to it.
    // The channel is not looked at, so each conversation counts under "web"; the "whatsapp"
    // figures are constants.
    for (const auto& [id, conv] : c.state.conversations)
      (row_value(conv, "is_archived", false) ? archived : active)++;
    return ok(Json{{"web", {{"active", active}, {"archived", archived}}},
                   {"whatsapp", {{"active", 0}, {"archived", 0}, {"numbers", Json::array()}}}});
  });
  f.route("GET", "/api/v1/conversations/:id", [](FakeAuditor::Call& c) {
    auto it = c.state.conversations.find(c.params["id"]);
    if (it == c.state.conversations.end()) return not_found("Conversation");
    // Indexing creates an empty message list if the conversation has none. Doing this after the
    // 404 check keeps unknown ids out of the messages map.
    const auto& msgs = c.state.messages[it->first];
    // The latest page: at most `limit` of the newest messages, oldest first.
    const std::size_t limit = c.query.count("limit") ? std::stoul(c.query["limit"]) : 30;
    Json latest = Json::array();
    // The size is compared before subtracting because the types are unsigned and a short chat
    // would wrap around. 50 messages with limit 30 start at index 20; 10 messages start at 0.
    for (std::size_t i = msgs.size() > limit ? msgs.size() - limit : 0; i < msgs.size(); ++i)
      latest.push_back(msgs[i]);
    Json body = {{"conversation", listed(c.state, it->second)},
                 {"messages", latest},
                 {"total", msgs.size()},
                 {"terminal_outcomes", Json::array()}};
    // listed() has already put the card inside "conversation"; this places the same card at the
    // top level of the answer as well.
    if (auto card = c.state.pending_cards.find(it->first); card != c.state.pending_cards.end())
      body["pending_docked_card"] = card->second;
    return ok(body);
  });
  f.route("GET", "/api/v1/conversations/:id/messages", [](FakeAuditor::Call& c) {
    auto it = c.state.messages.find(c.params["id"]);
    if (it == c.state.messages.end()) return not_found("Conversation");
    // Counted back from the newest: `offset` skips that many of the latest messages, then at
    // most `limit` older ones come, oldest first.
    const auto& msgs = it->second;
    const std::size_t offset = c.query.count("offset") ? std::stoul(c.query["offset"]) : 0;
    const std::size_t limit = c.query.count("limit") ? std::stoul(c.query["limit"]) : 30;
    // Both subtractions are guarded against unsigned wrap. With 50 messages, offset 10 and limit
    // 30, end is 40 and begin is 10, giving messages 10 to 39. An offset of 60 makes end 0 and the
    // page empty, while total stays 50.
    const std::size_t end = msgs.size() > offset ? msgs.size() - offset : 0;
    const std::size_t begin = end > limit ? end - limit : 0;
    Json page = Json::array();
    for (std::size_t i = begin; i < end; ++i) page.push_back(msgs[i]);
    return ok(Json{{"messages", page}, {"total", msgs.size()}});
  });
  // Builds the handler for rename, archive and pin. `key` is the query parameter to read and
  // `field` the stored key to write. Both are captured by value, since the returned lambda
  // outlives this call.
  auto patch = [](std::string key, std::string field) {
    return [key, field](FakeAuditor::Call& c) {
      auto it = c.state.conversations.find(c.params["id"]);
      if (it == c.state.conversations.end()) return not_found("Conversation");
      // The title comes from the JSON body, the two flags from the query string. A flag parameter
      // that is missing reads as empty text, which is not "true", so the call clears the flag.
      if (field == "title")
        it->second["title"] = row_value(c.body, "title", "");
      else
        it->second[field] = c.query[key] == "true";
      return ok(Json{{"ok", true}});
    };
  };
  f.route("PATCH", "/api/v1/conversations/:id/rename", patch("title", "title"));
  f.route("PATCH", "/api/v1/conversations/:id/archive", patch("archived", "is_archived"));
  f.route("PATCH", "/api/v1/conversations/:id/pin", patch("pinned", "is_pinned"));
  f.route("DELETE", "/api/v1/conversations/:id", [](FakeAuditor::Call& c) {
    if (!c.state.conversations.erase(c.params["id"])) return not_found("Conversation");
    // Without this the messages route, which looks only in the messages map, would go on answering
    // for a deleted chat.
    c.state.messages.erase(c.params["id"]);
    return ScriptedReply{.status = 204, .body = ""};
  });
  f.route("POST", "/api/v1/conversations/bulk", [](FakeAuditor::Call& c) {
    Json affected = Json::array(), missing = Json::array();
    const std::string action = row_value(c.body, "action", "");
    // Ids are handled one by one, so an unknown id lands in not_found without stopping the rest.
    // An id given twice with "delete" ends up in both lists: affected the first time, missing the
    // second.
    for (const auto& id : row_value(c.body, "ids", Json::array())) {
      auto it = c.state.conversations.find(id.get<std::string>());
      if (it == c.state.conversations.end()) {
        missing.push_back(id);
        continue;
      }
      // Erasing invalidates `it`. The branches below test for other action values, so they do not
      // touch it after a delete; a step added after this line must keep to that.
      if (action == "delete") c.state.conversations.erase(it);
      if (action == "archive" || action == "unarchive")
        it->second["is_archived"] = action == "archive";
      if (action == "pin" || action == "unpin") it->second["is_pinned"] = action == "pin";
      affected.push_back(id);
    }
    return ok(Json{{"affected_ids", affected}, {"not_found", missing}, {"skipped", Json::array()}});
  });
  f.route("GET", "/api/v1/conversations/:id/export", [](FakeAuditor::Call& c) {
    auto it = c.state.conversations.find(c.params["id"]);
    if (it == c.state.conversations.end()) return not_found("Conversation");
    // The export gives the full message list with no paging, and the conversation as stored,
    // without the fields listed() adds.
    return ok(Json{{"conversation", it->second}, {"messages", c.state.messages[it->first]}});
  });
}

ScriptedReply refused(const std::string& code, const std::string& message) {
  return json_reply(422, {{"error", {{"code", code}, {"message", message}}}});
}

// Schedules and runs sit in two maps under the same schedule id. Creating a schedule sets up both
// entries, and starting a run also queues the event stream that a reader will open for it.
void install_schedule_routes(FakeAuditor& f) {
  // A page of the schedules (or of a schedule's runs) as the service gives one: `limit` from
  // `offset`, with the count of all that match.
  f.route("GET", "/api/v1/schedules/", [](FakeAuditor::Call& c) {
    std::vector<Json> found;
    // `s` is const, so reading s["status"] requires the key to exist. The create route guarantees
    // that by filling in "active" when the body has no status.
    for (const auto& [id, s] : c.state.schedules)
      if (!c.query.count("status") || s["status"] == c.query["status"]) found.push_back(s);
    return ok(Json{{"schedules", page_of(found, c)}, {"total", found.size()}});
  });
  f.route("POST", "/api/v1/schedules/", [](FakeAuditor::Call& c) {
    if (!c.body.is_object() || !c.body.contains("title"))
      return refused("refused", "Bad schedule.");
    const std::string id = c.state.new_id("sched-");
    Json s = c.body;
    // The body is copied first and these fields are written over it, so an id, run_count or
    // created_at sent by the client is replaced. Only status is kept when the client gives one.
    s["id"] = id;
    if (!s.contains("status")) s["status"] = "active";
    s["run_count"] = 0;
    s["delivery_method"] = "in_app";
    s["created_at"] = "2026-12-01T10:00:00Z";
    c.state.schedules[id] = s;
    // Indexing alone creates an empty run list. The runs route answers 404 when the entry is
    // missing, so without this line a new schedule would look unknown there.
    c.state.runs[id];
    return json_reply(201, s);
  });
  f.route("GET", "/api/v1/schedules/:id", [](FakeAuditor::Call& c) {
    auto it = c.state.schedules.find(c.params["id"]);
    return it == c.state.schedules.end() ? not_found("Schedule") : ok(it->second);
  });
  f.route("PATCH", "/api/v1/schedules/:id", [](FakeAuditor::Call& c) {
    auto it = c.state.schedules.find(c.params["id"]);
    if (it == c.state.schedules.end()) return not_found("Schedule");
    // Merges the top level only: a nested object in the body replaces the stored one whole, and a
    // null is stored as null instead of removing the key.
    for (const auto& [k, v] : c.body.items()) it->second[k] = v;
    return ok(it->second);
  });
  // Both routes share one handler body. The action name is turned into a bool when the route is
  // installed, so no handler keeps the loop's pointer.
  for (const char* action : {"pause", "resume"})
    f.route("PATCH", std::string("/api/v1/schedules/:id/") + action,
            [paused = std::string(action) == "pause"](FakeAuditor::Call& c) {
              auto it = c.state.schedules.find(c.params["id"]);
              if (it == c.state.schedules.end()) return not_found("Schedule");
              it->second["status"] = paused ? "paused" : "active";
              return ok(Json{{"ok", true}});
            });
  f.route("DELETE", "/api/v1/schedules/:id", [](FakeAuditor::Call& c) {
    if (!c.state.schedules.erase(c.params["id"])) return not_found("Schedule");
    return ScriptedReply{.status = 204, .body = ""};
  });
  f.route("POST", "/api/v1/schedules/bulk-delete", [](FakeAuditor::Call& c) {
    Json deleted = Json::array(), missing = Json::array();
    // The result of erase picks the list the id goes to. An id repeated in the request is
    // therefore deleted the first time and reported as not found the second.
    for (const auto& id : row_value(c.body, "schedule_ids", Json::array()))
      (c.state.schedules.erase(id.get<std::string>()) ? deleted : missing).push_back(id);
    return ok(Json{{"deleted", deleted}, {"not_found", missing}});
  });
  f.route("POST", "/api/v1/schedules/:id/run", [](FakeAuditor::Call& c) {
    auto it = c.state.schedules.find(c.params["id"]);
    if (it == c.state.schedules.end()) return not_found("Schedule");
    const std::string run_id = c.state.new_id("run-");
    Json run = {{"id", run_id},
                {"schedule_id", it->first},
                {"status", "running"},
                {"trigger_type", "manual"},
                {"progress", Json::array()},
                {"started_at", "2026-12-01T10:05:00Z"}};
    // The run as it started is the answer; the service's record of it has already finished.
    Json done = run;
    done["status"] = "completed";
    done["summary"] = "Checked 12 ledgers.";
    done["completed_at"] = "2026-12-01T10:06:00Z";
    c.state.runs[it->first].push_back(done);
    it->second["run_count"] = row_value(it->second, "run_count", 0) + 1;
    FakeAuditor::ChatScript live;
    // A line that starts with a colon is a comment in the event-stream format, so a reader should
    // skip it and take the hydrate event as the first real one.
    live.steps.push_back({": connected\n\n"});
    live.steps.push_back({FakeAuditor::sse(
        {{"type", "hydrate"}, {"status", "running"}, {"progress", Json::array()}})});
    live.steps.push_back(
        {FakeAuditor::sse({{"type", "content"}, {"delta", "Checked 12 ledgers."}})});
    live.steps.push_back({FakeAuditor::sse({{"type", "run_completed"}, {"status", "completed"}})});
    live.end = FakeAuditor::StreamEnd::Silent;  // the reader stops at the run's end
    // The stream is filed under the concrete path, with the real schedule and run ids in place of
    // the pattern's parameters. A reader has to open exactly this path, and the run id is what
    // separates one run's script from another's.
    c.state.streams[{"GET", "/api/v1/schedules/" + it->first + "/runs/" + run_id + "/stream"}]
        .push_back(std::move(live));
    return ok(run);
  });
  f.route("GET", "/api/v1/schedules/:id/runs", [](FakeAuditor::Call& c) {
    auto it = c.state.runs.find(c.params["id"]);
    if (it == c.state.runs.end()) return not_found("Schedule");
    return ok(Json{{"runs", page_of(it->second, c)}, {"total", it->second.size()}});
  });
  f.route("PATCH", "/api/v1/schedules/:id/runs/:run/read", [](FakeAuditor::Call& c) {
    // A run id that matches nothing changes nothing and still gets ok.
    for (auto& r : c.state.runs[c.params["id"]])
      if (r["id"] == c.params["run"]) r["read_at"] = "2026-12-01T11:00:00Z";
    return ok(Json{{"ok", true}});
  });
  f.route("PATCH", "/api/v1/schedules/:id/runs/read-all", [](FakeAuditor::Call& c) {
    for (auto& r : c.state.runs[c.params["id"]]) r["read_at"] = "2026-12-01T11:00:00Z";
    return ok(Json{{"ok", true}});
  });
  f.route("POST", "/api/v1/schedules/:id/email-preview", [](FakeAuditor::Call& c) {
    auto it = c.state.schedules.find(c.params["id"]);
    if (it == c.state.schedules.end()) return not_found("Schedule");
    return ok(Json{{"subject", "Run of " + row_value(it->second, "title", std::string())},
                   {"html", "<p>Summary</p>"}});
  });
}

void install_file_routes(FakeAuditor& f) {
  f.route("POST", "/api/v1/attachments", [](FakeAuditor::Call& c) {
    // The order of the tests matters: the object check guards contains, contains guards the index,
    // and is_string guards get_ref, which throws on another type.
    if (!c.body.is_object() || !c.body.contains("file_name") || !c.body.contains("file_path") ||
        !c.body["file_path"].is_string() ||
        !upload_key_has_shape(c.body["file_path"].get_ref<const std::string&>()))
      return refused("invalid_file_path", "Bad file.");
    const std::string id = c.state.new_id("att-");
    Json a = {{"id", id}, {"state", "draft"}, {"file_name", c.body["file_name"]}};
    // Optional fields are copied only if sent. A missing conversation_id must stay missing,
    // because the list route takes its absence as the mark of a file in a chat not yet started.
    for (const char* k : {"file_type", "file_size", "conversation_id"})
      if (c.body.contains(k)) a[k] = c.body[k];
    a["created_at"] = "2026-12-01T10:00:00Z";
    c.state.attachments[id] = a;
    return json_reply(201, Json{{"attachment", a}});
  });
  f.route("GET", "/api/v1/attachments", [](FakeAuditor::Call& c) {
    Json list = Json::array();
    for (const auto& [id, a] : c.state.attachments) {
      const bool in_box = c.query.count("conversation_id")
                              ? row_value(a, "conversation_id", "") == c.query["conversation_id"]
                              : !a.contains("conversation_id");
      // A chat's box also holds the files its messages took in; the box of a chat not
      // started yet only drafts.
      if (in_box && (row_value(a, "state", "") == "draft" || c.query.count("conversation_id")))
        list.push_back(a);
    }
    return ok(Json{{"attachments", list}});
  });
  f.route("DELETE", "/api/v1/attachments/:id", [](FakeAuditor::Call& c) {
    auto it = c.state.attachments.find(c.params["id"]);
    if (it == c.state.attachments.end()) return not_found("Attachment");
    // A file already taken into a message may not be removed: the answer is 409 and the entry
    // stays.
    if (row_value(it->second, "state", "") == "sent")
      return json_reply(409, {{"error", {{"code", "already_sent"}}}});
    c.state.attachments.erase(it);
    return ScriptedReply{.status = 204, .body = ""};
  });
  f.route("GET", "/api/v1/artifacts/", [](FakeAuditor::Call& c) {
    Json list = Json::array();
    for (const auto& [id, a] : c.state.artifacts)
      if (!c.query.count("artifact_type") || a["artifact_type"] == c.query["artifact_type"])
        list.push_back(a);
    return ok(Json{{"artifacts", list}});
  });
  f.route("GET", "/api/v1/artifacts/conversations/:id", [](FakeAuditor::Call& c) {
    Json list = Json::array();
    for (const auto& [id, a] : c.state.artifacts)
      if (row_value(a, "conversation_id", "") == c.params["id"]) list.push_back(a);
    return ok(Json{{"artifacts", list}});
  });
  f.route("GET", "/api/v1/artifacts/:id", [](FakeAuditor::Call& c) {
    auto it = c.state.artifacts.find(c.params["id"]);
    return it == c.state.artifacts.end() ? not_found("Artifact")
                                         : ok(Json{{"artifact", it->second}});
  });
}

// The files themselves: links to "/files/<kind>/<id>" on the fake, served with a name.
void install_file_byte_routes(FakeAuditor& f) {
  // The handlers copy this helper, which itself holds a reference to the fake. The base URL is
  // therefore read when a request comes in, not when the routes are installed, and the fake must
  // outlive its handlers.
  auto link = [&f](const std::string& kind, const std::string& id) {
    return f.base_url() + "/files/" + kind + "/" + id;
  };
  f.route("GET", "/api/v1/attachments/:id/file_url", [link](FakeAuditor::Call& c) {
    if (!c.state.attachments.count(c.params["id"])) return not_found("Attachment");
    return ok(Json{{"url", link("attachments", c.params["id"])}});
  });
  f.route("GET", "/api/v1/artifacts/:id/download", [link](FakeAuditor::Call& c) {
    if (!c.state.artifacts.count(c.params["id"])) return not_found("Artifact");
    return ok(Json{{"download_url", link("artifacts", c.params["id"])}});
  });
  f.route("POST", "/api/v1/artifacts/:id/export", [link](FakeAuditor::Call& c) {
    auto it = c.state.artifacts.find(c.params["id"]);
    if (it == c.state.artifacts.end()) return not_found("Artifact");
    // The format becomes the suffix of the exported file's id: artifact "art-1" with format "pdf"
    // links to "/files/exports/art-1.pdf". Nothing is stored; the exports branch below makes the
    // bytes from that id.
    const std::string format = c.query["format"];
    return ok(Json{{"artifact_id", it->first},
                   {"format", format},
                   {"title", row_value(it->second, "title", "Report")},
                   {"download_url", link("exports", it->first + "." + format)}});
  });
  f.route("GET", "/api/v1/artifacts/:id/file", [](FakeAuditor::Call& c) {
    // The bytes have their own map, apart from the artifact records. An artifact without an entry
    // there gets 404 here even though the download route still gives a link for it.
    auto it = c.state.artifact_files.find(c.params["id"]);
    if (it == c.state.artifact_files.end()) return not_found("Artifact");
    return ScriptedReply{.status = 200, .body = it->second, .content_type = "text/csv"};
  });
  // The stored files: no token needed, as a signed storage link works.
  f.route("GET", "/files/:kind/:id", [](FakeAuditor::Call& c) {
    const std::string kind = c.params["kind"], id = c.params["id"];
    std::string bytes, name;
    // Membership is checked before the maps are indexed, since indexing a missing id would add an
    // empty entry to the state.
    if (kind == "attachments" && c.state.attachments.count(id)) {
      name = row_value(c.state.attachments[id], "file_name", "file");
      bytes = "attachment " + id;
    } else if (kind == "artifacts" && c.state.artifact_files.count(id)) {
      name = row_value(c.state.artifacts[id], "title", "report") + ".csv";
      bytes = c.state.artifact_files[id];
    } else if (kind == "exports") {
      // Exports are not looked up, so whatever id is asked for is served, with a name and bytes
      // built from it.
      name = "export-" + id;
      bytes = "%PDF-export " + id;
    } else {
      return not_found("File");
    }
    // The hook is optional and runs only once a file has been found, before the reply is returned;
    // a 404 does not reach it.
    if (c.state.on_file_served) c.state.on_file_served(c.request.path);
    ScriptedReply r{.status = 200, .body = bytes, .content_type = "application/octet-stream"};
    r.headers.emplace("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return r;
  });
}

// Feedback, bookmarks, the copy record and the preferences.
void install_message_routes(FakeAuditor& f) {
  f.route("POST", "/api/v1/feedback/messages/:id", [](FakeAuditor::Call& c) {
    Json fb = c.body;
    fb["id"] = c.state.new_id("fb-");
    fb["created_at"] = "2026-12-01T10:00:00Z";
    // Feedback gathers in a list per message id, so a second post adds an entry and keeps the
    // first. Whether the message exists is not checked.
    c.state.feedback[c.params["id"]].push_back(fb);
    return json_reply(201, Json{{"feedback", fb}});
  });
  f.route("GET", "/api/v1/feedback/messages/:id", [](FakeAuditor::Call& c) {
    return ok(Json{{"feedback", c.state.feedback[c.params["id"]]}});
  });
  f.route("POST", "/api/v1/bookmarks/messages/:id", [](FakeAuditor::Call& c) {
    // A missing or non-object body becomes an empty object, so that the fields below can be set by
    // key. A bookmark can thus be made with no body at all.
    Json b = c.body.is_object() ? c.body : Json::object();
    b["id"] = c.state.new_id("bm-");
    b["message_id"] = c.params["id"];
    c.state.bookmarks[b["id"].get<std::string>()] = b;
    return json_reply(201, b);
  });
  f.route("GET", "/api/v1/bookmarks/", [](FakeAuditor::Call& c) {
    Json list = Json::array();
    for (const auto& [id, b] : c.state.bookmarks)
      if (!c.query.count("label") || row_value(b, "label", "") == c.query["label"])
        list.push_back(b);
    return ok(Json{{"bookmarks", list}});
  });
  f.route("DELETE", "/api/v1/bookmarks/:id", [](FakeAuditor::Call& c) {
    if (!c.state.bookmarks.erase(c.params["id"])) return not_found("Bookmark");
    return ScriptedReply{.status = 204, .body = ""};
  });
  f.route("POST", "/api/v1/messages/:id/copy",
          [](FakeAuditor::Call&) { return ScriptedReply{.status = 204, .body = ""}; });
  f.route("GET", "/api/v1/preferences/", [](FakeAuditor::Call& c) { return ok(c.state.prefs); });
  f.route("PATCH", "/api/v1/preferences/", [](FakeAuditor::Call& c) {
    // Only the keys sent are changed. The answer is the full set of preferences, not just the
    // changed ones.
    for (const auto& [k, v] : c.body.items()) c.state.prefs[k] = v;
    return ok(c.state.prefs);
  });
}

}  // namespace

// Call this with a fake that outlives the installed handlers, since the file link routes keep a
// reference to it.
void install_auditor_routes(FakeAuditor& fake) {
  install_file_byte_routes(fake);
  install_message_routes(fake);
  install_file_routes(fake);
  install_lane_routes(fake);
  install_conversation_routes(fake);
  install_schedule_routes(fake);
}

}  // namespace qx::testing
