/*
 * Answers the Tally and Busy link's HTTP calls from integration records kept in memory, and adds
 * the link endpoints to the fake cloud. A request enters the fallback handler, which may hold it
 * or count it, and then route, which checks the token, scripted failures and batch refusals before
 * looking for a path. The test thread and the server's handlers share that state under mu_, while
 * the timing figures have their own lock, cost_mu_. The endpoints added by install_link_routes
 * keep their rows apart, in the cloud's CloudLinkArea.
 */
#include "testing/fake_cloud_link.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

using nlohmann::json;

ScriptedReply ok(const json& body, int status = 200) {
  return {.status = status, .body = body.dump()};
}

ScriptedReply refusal(int status, const std::string& code, const std::string& detail) {
  return {.status = status, .body = json{{"code", code}, {"detail", detail}}.dump()};
}

ScriptedReply not_found() { return refusal(404, "not_found", "Integration not found"); }

// Finds a parameter in a raw query string and decodes its value; gives an empty string when the
// parameter is absent, so a caller cannot tell absent from empty.
std::string query_value(const std::string& query, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = query.find(key, at)) != std::string::npos) {
    // A match counts only at the start or right after '&', so looking for "skip" in
    // "noskip=1&skip=5" passes over the first and gives "5".
    if (at == 0 || query[at - 1] == '&') {
      const std::size_t start = at + key.size();
      // For the last parameter find gives npos, and the huge count that results is cut by substr
      // to the end of the query.
      std::string raw = query.substr(start, query.find('&', start) - start);
      std::string out;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
          out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size()) {
          // "%41" becomes 'A'. An escape cut short at the end of the value, such as "%4", fails
          // the length test above and is kept as it stands.
          out += static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        } else {
          out += raw[i];
        }
      }
      return out;
    }
    at += key.size();
  }
  return {};
}

// "/api/<side>/<id>/<rest>" split into its parts; false for any other shape.
bool split_side_path(const std::string& path, std::string& side, std::int64_t& id,
                     std::string& rest) {
  // "/api/tally/104/bind" gives side "tally", id 104 and rest "bind"; "/api/tally/104" gives an
  // empty rest. The output arguments are written only once the id has proved to be digits, so a
  // false return leaves them as they were.
  for (std::string s : {"tally", "busy"}) {
    const std::string prefix = "/api/" + s + "/";
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string tail = path.substr(prefix.size());
    const auto slash = tail.find('/');
    const std::string digits = tail.substr(0, slash);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    side = s;
    id = std::atoll(digits.c_str());
    rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    return true;
  }
  return false;
}

}  // namespace

FakeCloudLink::FakeCloudLink() {
  // Runs on the server's side for requests with no other route. The waits below happen before
  // route is called because route takes mu_ itself and keeps it until its reply is built.
  server_.fallback([this](const RecordedRequest& req) {
    // Record posts are held for their latency here, outside the lock, and counted while held.
    const bool post = req.method == "POST" && req.path.size() > 8 && req.path.ends_with("/records");
    const bool session =
        req.method == "POST" && (req.path.ends_with("/sessions") || req.path.ends_with("/finish"));
    if (session) {
      std::unique_lock lk(mu_);
      // The wait gives up mu_ while it sleeps, so hold_sessions(false) can take the lock and other
      // requests go on being answered.
      stall_cv_.wait(lk, [&] { return !hold_sessions_; });
    }
    if (req.method == "POST" && req.path.ends_with("/heartbeat")) {
      std::unique_lock lk(mu_);
      stall_cv_.wait(lk, [&] { return !hold_heartbeats_; });
    }
    if (!post) return route(req);
    const int now = ++records_in_flight_;
    // Raises the maximum without a lock. If another post stores 5 while this one tries to store 4,
    // the exchange fails, seen becomes 5 and the loop ends with the higher figure kept.
    for (int seen = max_records_in_flight_.load();
         now > seen && !max_records_in_flight_.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lk(cost_mu_);
      // The first post to overlap nothing starts the busy clock, and the one that brings
      // answering_ back to 0 stops it. Two posts that each take 2 s and overlap by 1 s add 4 to
      // seconds and 3 to busy_seconds.
      if (answering_++ == 0) busy_since_ = std::chrono::steady_clock::now();
      if (!cost_.first_post_at) cost_.first_post_at = std::chrono::system_clock::now();
    }
    const auto started = std::chrono::steady_clock::now();
    const RecordsPost read = read_records_post(req.body);
    bool held_before = false;
    {
      std::unique_lock lk(mu_);
      // Checked before route, since route could accept the batch. A post that finds the stall
      // already on waits here and then gets the 503 below without reaching route.
      if (stall_tripped_) {
        held_before = true;
        stall_cv_.wait(lk, [&] { return !stall_tripped_; });
      }
    }
    ScriptedReply reply =
        held_before
            ? ScriptedReply{.status = 503,
                            .body = json{{"code", "unavailable"}, {"detail", "try later"}}.dump()}
            : route(req, &read);
    {
      std::unique_lock lk(mu_);
      // This post went through route, so its reply is already decided; it is only kept back until
      // end_stall, and the sender then gets the real answer.
      if (!held_before && stall_tripped_) stall_cv_.wait(lk, [&] { return !stall_tripped_; });
    }
    {
      // Taken before cost_mu_ is locked, so waiting for that lock is not measured. Time spent in a
      // stall is, because both stall waits lie between started and done.
      const auto done = std::chrono::steady_clock::now();
      std::lock_guard lk(cost_mu_);
      ++cost_.posts;
      cost_.bytes += req.body.size();
      cost_.seconds += std::chrono::duration<double>(done - started).count();
      if (--answering_ == 0)
        cost_.busy_seconds += std::chrono::duration<double>(done - busy_since_).count();
    }
    // Slept here with no lock held and before records_in_flight_ drops, so a delayed post still
    // counts as in flight but adds nothing to the measured cost. The delay is then cleared because
    // it has been served.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    reply.delay = std::chrono::milliseconds(0);
    --records_in_flight_;
    return reply;
  });
  server_.start();
}

// Each gate has its own flag, so all three must be opened: a handler still waiting on one of them
// would never return.
FakeCloudLink::~FakeCloudLink() {
  hold_sessions(false);
  hold_heartbeats(false);
  end_stall();
}

void FakeCloudLink::hold_sessions(bool on) {
  {
    std::lock_guard lk(mu_);
    hold_sessions_ = on;
  }
  // Session, heartbeat and stall waits share one condition variable, so all waiters are woken and
  // each tests its own flag again; waking a single one could pick a waiter whose gate is still
  // closed.
  stall_cv_.notify_all();
}

void FakeCloudLink::hold_heartbeats(bool on) {
  {
    std::lock_guard lk(mu_);
    hold_heartbeats_ = on;
  }
  stall_cv_.notify_all();
}

void FakeCloudLink::stall_after(std::size_t n) {
  std::lock_guard lk(mu_);
  fresh_batches_ = 0;
  stall_at_ = n;
  stall_tripped_ = false;
  stalled_key_.clear();
}

bool FakeCloudLink::stalled() const {
  std::lock_guard lk(mu_);
  return stall_tripped_;
}

std::string FakeCloudLink::stalled_batch_key() const {
  std::lock_guard lk(mu_);
  return stalled_key_;
}

// Disarms the count as well as releasing the waiters. The stalled key is left in place, so
// stalled_batch_key still answers afterwards, until the next stall_after.
void FakeCloudLink::end_stall() {
  {
    std::lock_guard lk(mu_);
    stall_at_.reset();
    stall_tripped_ = false;
  }
  stall_cv_.notify_all();
}

std::size_t FakeCloudLink::count(const std::string& method, const std::string& path_prefix) const {
  const auto reqs = server_.requests();
  return static_cast<std::size_t>(
      std::count_if(reqs.begin(), reqs.end(), [&](const RecordedRequest& r) {
        return r.method == method && r.path.rfind(path_prefix, 0) == 0;
      }));
}

// Ids come from the same counter as those created over HTTP, starting at 100. Unlike the POST
// route, this does not refuse a second Tally integration for a company, so a test can set up that
// state.
std::int64_t FakeCloudLink::add_integration(std::int64_t company_id, const std::string& type,
                                            std::optional<std::string> guid,
                                            std::optional<std::string> company_name) {
  std::lock_guard lk(mu_);
  const std::int64_t id = next_id_++;
  // Braced members are evaluated in order, so the name is copied from company_name before the last
  // member moves it away.
  integrations_[id] = Integration{id,
                                  company_id,
                                  type,
                                  company_name.value_or("Tally"),
                                  std::move(guid),
                                  std::move(company_name)};
  return id;
}

// The record itself stays live: integrations_of and holders_of still list it, and only route
// consults this list.
void FakeCloudLink::unlink_by_admin(std::int64_t integration_id) {
  std::lock_guard lk(mu_);
  admin_unlinked_.push_back(integration_id);
}

void FakeCloudLink::set_books_from(std::int64_t integration_id, std::optional<std::string> day) {
  std::lock_guard lk(mu_);
  if (auto it = integrations_.find(integration_id); it != integrations_.end())
    it->second.books_from = std::move(day);
}

// Marks the record instead of erasing it, so integration() can still show it while the listings
// and routes treat it as gone. An unknown id is ignored.
void FakeCloudLink::remove(std::int64_t integration_id) {
  std::lock_guard lk(mu_);
  if (auto it = integrations_.find(integration_id); it != integrations_.end())
    it->second.deleted = true;
}

std::optional<FakeCloudLink::Integration> FakeCloudLink::integration(std::int64_t id) const {
  std::lock_guard lk(mu_);
  auto it = integrations_.find(id);
  if (it == integrations_.end()) return std::nullopt;
  return it->second;
}

std::vector<FakeCloudLink::Integration> FakeCloudLink::integrations_of(
    std::int64_t company_id) const {
  std::lock_guard lk(mu_);
  std::vector<Integration> out;
  for (const auto& [id, i] : integrations_)
    if (i.company_id == company_id && !i.deleted) out.push_back(i);
  return out;
}

std::vector<std::int64_t> FakeCloudLink::holders_of(const std::string& guid) const {
  std::lock_guard lk(mu_);
  std::vector<std::int64_t> out;
  // An unset GUID never equals a string, so unbound integrations are left out. A company with two
  // live integrations bound to the file appears twice.
  for (const auto& [id, i] : integrations_)
    if (!i.deleted && i.type == "tally" && i.guid == guid) out.push_back(i.company_id);
  return out;
}

void FakeCloudLink::refuse_resource_type(const std::string& resource_type,
                                         const std::string& detail) {
  std::lock_guard lk(mu_);
  refused_types_[resource_type] = detail;
}

void FakeCloudLink::refuse_batches_over(std::size_t records) {
  std::lock_guard lk(mu_);
  refuse_over_ = records;
}

// The path must match exactly, without its query. Entries for the same route are used up in the
// order they were added, and each fails at least one request, because the count is tested after it
// is lowered.
void FakeCloudLink::fail_next(const std::string& method, const std::string& path, int status,
                              const std::string& code, const std::string& detail, int times) {
  std::lock_guard lk(mu_);
  failures_.push_back({method, path, code, detail, status, times});
}

// Reads the record without locking, so the caller must hold mu_. Unset keys, names and watermarks
// are sent as null, whereas an unset books_from is left out.
ScriptedReply FakeCloudLink::config_reply(const Integration& i) const {
  json cfg = {{"integration_id", i.id}, {"sync_enabled", true}};
  if (i.type == "busy") {
    // Only the Busy configuration says where the linked books start.
    if (i.books_from) cfg["books_from"] = *i.books_from;
    cfg["busy_company_key"] = i.guid ? json(*i.guid) : json(nullptr);
    cfg["busy_company_name"] = i.company_name ? json(*i.company_name) : json(nullptr);
  } else {
    cfg["tally_company_guid"] = i.guid ? json(*i.guid) : json(nullptr);
    cfg["tally_company_name"] = i.company_name ? json(*i.company_name) : json(nullptr);
    cfg["last_synced_alterid_master"] =
        i.watermark_master ? json(*i.watermark_master) : json(nullptr);
    cfg["last_synced_alterid_voucher"] =
        i.watermark_voucher ? json(*i.watermark_voucher) : json(nullptr);
  }
  return ok(cfg);
}

// The order of the checks matters: a request without a token uses up no scripted failure, and a
// scripted failure wins over the batch refusals. The handler passes post only for record posts; it
// is null for other requests.
ScriptedReply FakeCloudLink::route(const RecordedRequest& req, const RecordsPost* post) {
  // The service answers nothing without a bearer token (the client sends the signed-in one).
  const std::string auth = req.header("authorization");
  if (!auth.starts_with("Bearer ") ||
      auth.find_first_not_of(" \t", std::string_view("Bearer ").size()) == std::string::npos)
    return {.status = 401, .body = json{{"detail", "Not authenticated"}}.dump()};
  std::lock_guard lk(mu_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->method != req.method || it->path != req.path) continue;
    // The reply is built before the erase, which invalidates the iterator, and the loop is left at
    // once for the same reason.
    auto reply = refusal(it->status, it->code, it->detail);
    if (--it->times <= 0) failures_.erase(it);
    return reply;
  }
  if (post && refuse_over_ > 0 && post->records.size() > refuse_over_)
    return refusal(413, "payload_too_large", "The request body is too large");
  if (post)
    if (auto it = refused_types_.find(post->resource_type); it != refused_types_.end())
      return refusal(422, "invalid", it->second);
  // Text that is not a number, or is empty, reads as company 0.
  const std::int64_t company = std::atoll(req.header("x-company-id").c_str());

  if (req.path == "/api/integrations" && req.method == "GET") {
    // One page of the company's integrations: `limit` of them after the first `skip`.
    const std::string skip_text = query_value(req.query, "skip");
    const std::string limit_text = query_value(req.query, "limit");
    const long long skip = skip_text.empty() ? 0 : std::atoll(skip_text.c_str());
    const long long limit = limit_text.empty() ? 100 : std::atoll(limit_text.c_str());
    json page = json::array();
    long long seen = 0;
    for (const auto& [id, i] : integrations_) {
      if (i.company_id != company || i.deleted) continue;
      // Other companies' and deleted records are passed over before this count, so they use up no
      // skip. With skip=2 and limit=2 over five live records, the third and fourth are sent.
      if (seen++ < skip) continue;
      if (static_cast<long long>(page.size()) >= limit) break;
      page.push_back({{"id", id}, {"type", i.type}});
    }
    return ok(page);
  }
  if (req.path == "/api/integrations" && req.method == "POST") {
    // Parsing without exceptions gives a discarded value for bad JSON. Valid JSON that is not an
    // object contains no "name", so it is refused here too.
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.contains("name"))
      return refusal(422, "invalid", "name missing");
    const std::int64_t owner = row_value(body, "company_id", company);
    const std::string type = row_value(body, "type", "tally");
    // The service keeps one Tally integration per company: a second is refused.
    if (type == "tally")
      for (const auto& [other, i] : integrations_)
        if (!i.deleted && i.type == "tally" && i.company_id == owner)
          return refusal(409, "conflict", "A Tally integration already exists for this company");
    // Taken after the checks, so a refused create uses up no id.
    const std::int64_t id = next_id_++;
    integrations_[id] = Integration{id, owner, type, body["name"].get<std::string>()};
    return ok(json{{"id", id}}, 201);
  }
  if (req.path.rfind("/api/integrations/", 0) == 0 && req.method == "DELETE") {
    // The prefix is 18 characters long. Text that is not a number gives id 0, which the counter
    // never hands out, so it ends in the 404 below.
    const std::int64_t id = std::atoll(req.path.substr(18).c_str());
    auto it = integrations_.find(id);
    if (it == integrations_.end() || it->second.deleted) return not_found();
    if (it->second.company_id != company)
      return refusal(403, "forbidden", "Company not accessible for this integration");
    // An integration an admin unlinked is not unlinked a second time.
    if (std::find(admin_unlinked_.begin(), admin_unlinked_.end(), id) != admin_unlinked_.end())
      return refusal(409, "QX-INT-UNLINKED", "");
    it->second.deleted = true;
    it->second.delete_reason = query_value(req.query, "reason");
    return {.status = 204, .body = "", .content_type = "text/plain"};
  }
  // Must come before split_side_path, which would reject "file-holders" as an id. The search
  // covers all companies, not just the one in the header, since its purpose is to show who else
  // holds the file.
  if (req.path == "/api/tally/file-holders" && req.method == "GET") {
    const std::string guid = query_value(req.query, "guid");
    json holders = json::array();
    for (const auto& [id, i] : integrations_)
      if (!i.deleted && i.type == "tally" && i.guid == guid)
        holders.push_back(
            {{"integration_id", id},
             {"company_id", std::to_string(i.company_id)},
             {"tally_company_name", i.company_name ? json(*i.company_name) : json(nullptr)}});
    return ok(json{{"holders", holders}});
  }

  std::string side, rest;
  std::int64_t id = 0;
  if (!split_side_path(req.path, side, id, rest)) return refusal(404, "not_found", "no such route");
  auto it = integrations_.find(id);
  // The side must match the record's type: asking for a Tally integration under "/api/busy/" gives
  // 404, as an unknown id does.
  if (it == integrations_.end() || it->second.deleted || it->second.type != side)
    return not_found();
  Integration& i = it->second;
  if (i.company_id != company)
    return refusal(403, "forbidden", "Company not accessible for this integration");
  // Stands before all the routes of a single integration, so bind and the push routes are refused
  // as well.
  if (std::find(admin_unlinked_.begin(), admin_unlinked_.end(), id) != admin_unlinked_.end())
    return refusal(409, "QX-INT-UNLINKED", "");
  if (rest == "config" && req.method == "GET") return config_reply(i);
  if (rest == "bind" && req.method == "POST") {
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return refusal(422, "invalid", "body is not JSON");
    const char* key = side == "busy" ? "busy_company_key" : "tally_company_guid";
    const char* name = side == "busy" ? "busy_company_name" : "tally_company_name";
    if (!body.contains(key) || !body[key].is_string())
      return refusal(422, "invalid", "guid missing");
    // Nothing checks whether another integration already has this GUID, so two companies can hold
    // the same file and holders_of then lists both. A body without a name keeps the earlier one.
    i.guid = body[key].get<std::string>();
    if (body.contains(name) && body[name].is_string())
      i.company_name = body[name].get<std::string>();
    return config_reply(i);
  }
  if (rest == "heartbeat" && req.method == "POST") {
    // Counts answered heartbeats only; one that was refused or met a scripted failure has returned
    // before this.
    ++i.heartbeats;
    return config_reply(i);
  }
  // An empty result means the path is not a push route either. mu_ is still held during this call,
  // so push_route must not lock it again.
  if (auto reply = push_route(i, req, rest, post)) return *reply;
  return refusal(404, "not_found", "no such route");
}

void install_link_routes(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/tally/link_events", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return message_reply(401, "Unauthorized");
    if (!c.body.is_object()) return message_reply(422, "body is not JSON");
    Json event = c.body;
    // Kept as the header's text, not as a number, so a test compares it with "7" and not 7.
    event["_company_id"] = c.request.header("x-company-id");
    c.state.area<CloudLinkArea>().link_events.push_back(std::move(event));
    return data_reply(Json::object());
  });
  cloud.route("PUT", "/api/v1/tally/ledger_links", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return message_reply(401, "Unauthorized");
    c.state.area<CloudLinkArea>().ledger_links.push_back(c.body);
    return data_reply(Json::object());
  });
  cloud.route("GET", "/api/v1/tally/party_ledgers", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return message_reply(401, "Unauthorized");
    Json data = Json::object();
    const auto company = std::atoll(c.request.header("x-company-id").c_str());
    // Indexing creates an empty map for a company not seen before, so it is answered with an empty
    // object and not an error.
    for (const auto& [gstin, ledger] : c.state.area<CloudLinkArea>().party_ledgers[company])
      data[gstin] = ledger;
    return data_reply(data);
  });
  cloud.route("PUT", "/api/v1/tally/party_ledgers", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return message_reply(401, "Unauthorized");
    const auto company = std::atoll(c.request.header("x-company-id").c_str());
    // A second PUT for the same GSTIN replaces the ledger name, so each GSTIN has one ledger per
    // company.
    c.state.area<CloudLinkArea>().party_ledgers[company][c.text("gstin")] = c.text("ledger_name");
    return data_reply(Json::object());
  });
}

std::vector<Json> cloud_link_events(FakeCloud& cloud) {
  // The lambda returns by value, so the caller gets a copy that later link events do not change.
  return cloud.with_state([](FakeCloudState& s) { return s.area<CloudLinkArea>().link_events; });
}

}  // namespace qx::testing
