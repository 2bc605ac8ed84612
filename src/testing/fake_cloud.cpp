/*
 * Answers the HTTP requests no script has claimed, from users, companies, firms and tokens held in
 * memory. The server hands such a request to dispatch, which takes the lock, updates the clock if
 * it follows real time, spends a pending refusal that fits, and otherwise tries the routes in
 * order until a handler replies with a non-zero status. Seeding, code lookups and clock changes
 * take the same non-recursive lock, so a handler must work through the state in its FakeCall and
 * not call them. Token expiry is measured on the fake clock alone.
 */
#include "testing/fake_cloud.hpp"

#include <algorithm>
#include <chrono>

#include "ports/text_helpers.hpp"

namespace qx::testing {
namespace {

// Patterns and request paths both go through here, so they compare segment by segment. "/api/v1"
// gives "api" and "v1"; a trailing slash adds an empty last segment, so "/a/" does not match a
// route for "/a". A path without a leading slash gives no segments.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  if (path.empty() || path[0] != '/') return out;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Plus signs must become spaces before the percent-decoding: "a+b%2Bc" then gives "a b+c", whereas
// decoding first would turn the encoded plus into a space too.
std::string form_decode(std::string text) {
  for (auto& c : text)
    if (c == '+') c = ' ';
  return ports::percent_decode(text);
}

std::multimap<std::string, std::string> parse_query(const std::string& query) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    // The first "=" splits the pair, so "q=a=b" keeps "a=b" as its value. A pair without one gets
    // an empty value, and the empty pair in "a=1&&b=2" is skipped.
    std::size_t eq = pair.find('=');
    if (!pair.empty())
      out.emplace(form_decode(pair.substr(0, eq)),
                  eq == std::string::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    start = amp + 1;
  }
  return out;
}

// The raw path of the request target: segments still percent-encoded as sent.
std::string raw_path(const RecordedRequest& req) {
  return req.target.substr(0, req.target.find('?'));
}

}  // namespace

// Serial 1 gives 107919 and serial 2 gives 115838; adding 100000 rules out a leading zero. Tokens
// draw on the same serial, so issuing them changes which code comes next.
std::string FakeCloudState::new_code() {
  ++serial;
  return std::to_string(100000 + (serial * 7919) % 900000);
}

FakeUser* FakeCloudState::user_by_email(const std::string& email) {
  for (auto& [id, u] : users)
    if (ports::ascii_lower(u.email) == ports::ascii_lower(email)) return &u;
  return nullptr;
}

FakeUser* FakeCloudState::bearer_user(const RecordedRequest& req) {
  const std::string auth = req.header("authorization");
  if (!auth.starts_with("Bearer ")) return nullptr;
  auto it = access_tokens.find(auth.substr(7));
  // A token is dead from the very second it expires: one issued at 1760000000 for 3600 seconds
  // works up to 1760003599 and is refused at 1760003600.
  if (it == access_tokens.end() || it->second.expires_at <= now) return nullptr;
  auto user = users.find(it->second.user_id);
  return user == users.end() ? nullptr : &user->second;
}

// Earlier tokens of the user stay valid, so several sessions can be live at once. One serial names
// both, giving a pair such as at-100-1 and rt-100-1.
std::pair<std::string, std::string> FakeCloudState::issue_tokens(std::int64_t user_id) {
  ++serial;
  std::string access = "at-" + std::to_string(user_id) + "-" + std::to_string(serial);
  std::string refresh = "rt-" + std::to_string(user_id) + "-" + std::to_string(serial);
  access_tokens[access] = {user_id, now + access_ttl};
  refresh_tokens[refresh] = {user_id, now + refresh_ttl};
  return {access, refresh};
}

Json FakeCloudState::company_json(const FakeCompany& c, bool is_default) const {
  Json j = {{"id", c.id},
            {"name", c.name},
            {"company_seo", c.company_seo},
            {"is_default", is_default},
            {"role", c.role}};
  j["gst"] = c.gst ? Json(*c.gst) : Json(nullptr);
  return j;
}

Json FakeCloudState::firm_json(const FakeFirm& f) const {
  return {{"id", f.id},
          {"name", f.name},
          {"slug", f.slug},
          {"logo_url", nullptr},
          {"role", f.role},
          {"role_id", f.role_id},
          {"role_name", f.role_name},
          {"role_details",
           {{"id", f.role_id}, {"key", f.role}, {"name", f.role_name}, {"system_role", true}}}};
}

Json FakeCloudState::session_json(const FakeUser& u, const std::string& access,
                                  const std::string& refresh) const {
  Json companies = Json::array();
  for (auto id : u.company_ids)
    if (auto it = this->companies.find(id); it != this->companies.end())
      companies.push_back(company_json(it->second, u.default_company_id == id));
  Json firms = Json::array();
  for (auto id : u.firm_ids)
    if (auto it = this->firms.find(id); it != this->firms.end())
      firms.push_back(firm_json(it->second));
  Json s = {{"access_token", access},
            {"user_id", u.id},
            {"user_email", u.email},
            {"full_name", u.full_name}};
  s["company_id"] = u.default_company_id ? Json(*u.default_company_id) : Json(nullptr);
  s["company_seo"] = nullptr;
  // The id above is given even when its company is not stored; company_seo then stays null.
  if (u.default_company_id)
    if (auto it = this->companies.find(*u.default_company_id); it != this->companies.end())
      s["company_seo"] = it->second.company_seo;
  s["companies"] = std::move(companies);
  s["ca_firms"] = std::move(firms);
  s["default_workspace"] = u.firm_ids.empty() ? "company" : "ca_firm";
  s["refresh_token"] = refresh;
  s["expires_in"] = access_ttl;
  s["refresh_token_expires_at"] = "in " + std::to_string(refresh_ttl) + " s";
  return s;
}

std::string FakeCall::query_value(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

std::string FakeCall::text(const std::string& key) const {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

FakeCloud::FakeCloud(Mode mode) {
  server_.fallback([this](const RecordedRequest& req) { return dispatch(req); });
  if (mode == Mode::Stateful)
    for (Area install : all_areas()) install(*this);
  server_.start();
}

RecordedRequest FakeCloud::last_request(const std::string& method, const std::string& path) const {
  auto all = requests();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->method == method && it->path == path) return *it;
  return {};
}

void FakeCloud::route(const std::string& method, const std::string& pattern, Handler handler) {
  std::lock_guard lk(mu_);
  routes_.push_back({method, split_path(pattern), std::move(handler)});
}

// Successive calls stack up: the route given last is tried first.
void FakeCloud::route_first(const std::string& method, const std::string& pattern,
                            Handler handler) {
  std::lock_guard lk(mu_);
  routes_.insert(routes_.begin(), {method, split_path(pattern), std::move(handler)});
}

void FakeCloud::script(const std::string& method, const std::string& path, ScriptedReply reply) {
  server_.on(method, path, std::move(reply));
}

void FakeCloud::script_sequence(const std::string& method, const std::string& path,
                                std::vector<ScriptedReply> replies) {
  server_.on_sequence(method, path, std::move(replies));
}

void FakeCloud::refuse_next(const std::string& method, const std::string& path_prefix, int times,
                            ScriptedReply reply) {
  std::lock_guard lk(mu_);
  // A count of zero or less must add nothing: dispatch drops an entry when its count reaches
  // exactly 0, and one that began there would count down past it and refuse for good.
  if (times > 0) refusals_.push_back({method, path_prefix, times, std::move(reply)});
}

void FakeCloud::refuse_next_at(const std::string& method, const std::string& path, int times,
                               ScriptedReply reply) {
  std::lock_guard lk(mu_);
  if (times > 0) refusals_.push_back({method, path, times, std::move(reply), true});
}

void FakeCloud::stop_refusing() {
  std::lock_guard lk(mu_);
  refusals_.clear();
}

void FakeCloud::advance_clock(std::chrono::seconds by) {
  std::lock_guard lk(mu_);
  state_.now += by.count();
}

ScriptedReply FakeCloud::dispatch(const RecordedRequest& req) {
  const std::string path = raw_path(req);
  const auto segments = split_path(path);
  std::lock_guard lk(mu_);
  if (state_.wall_clock) {
    const auto real = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Taking the larger value keeps the clock from going back; once advance_clock has put it an
    // hour ahead, it stands still until real time catches up.
    state_.now = std::max<std::int64_t>(state_.now, real);
  }
  // The oldest entry that fits is spent first. Paths are compared still percent-encoded, and a
  // prefix may end inside a segment: "/api/v1/comp" also catches "/api/v1/companies".
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    if (it->method != req.method || !path.starts_with(it->prefix)) continue;
    if (it->exact && path != it->prefix) continue;
    // Copied before the erase, which destroys the entry and makes the iterator unusable; returning
    // at once keeps the loop from going on with it.
    ScriptedReply reply = it->reply;
    if (--it->left == 0) refusals_.erase(it);
    return reply;
  }
  // The first fit wins, so a fixed path must be added before a ":name" pattern of the same length
  // that would also take it. Captured segments are decoded; fixed ones are compared as sent.
  for (auto& r : routes_) {
    if (r.method != req.method || r.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (r.segments[i].starts_with(':'))
        params[r.segments[i].substr(1)] = ports::percent_decode(segments[i]);
      else
        match = r.segments[i] == segments[i];
    }
    if (!match) continue;
    Json body;
    if (!req.body.empty()) body = Json::parse(req.body, nullptr, false);
    // Text that does not parse becomes null instead of raising an error. The call is built afresh
    // for each matching route, so a handler that passes leaves no changes to its params or body
    // behind.
    if (body.is_discarded()) body = nullptr;
    FakeCall call{req, state_, std::move(params), parse_query(req.query), std::move(body)};
    ScriptedReply reply = r.handler(call);
    if (reply.status == 0) continue;  // passed on
    return reply;
  }
  return json_reply(404, {{"message", "Not found"}});
}

std::int64_t FakeCloud::add_user(FakeUser user) {
  std::lock_guard lk(mu_);
  // An id given by the caller is kept and replaces any user stored under it; 0 asks for the next
  // number of a counter shared with companies and firms.
  if (user.id == 0) user.id = state_.new_id();
  const auto id = user.id;
  state_.users[id] = std::move(user);
  return id;
}

std::int64_t FakeCloud::add_company(std::int64_t user_id, FakeCompany company, bool is_default) {
  std::lock_guard lk(mu_);
  if (company.id == 0) company.id = state_.new_id();
  if (company.company_seo.empty()) company.company_seo = "company-" + std::to_string(company.id);
  const auto id = company.id;
  state_.companies[id] = std::move(company);
  // For an unknown user the company is stored but belongs to no one. A user without a default
  // company gets this one as default even when not asked for.
  if (auto it = state_.users.find(user_id); it != state_.users.end()) {
    it->second.company_ids.push_back(id);
    if (is_default || !it->second.default_company_id) it->second.default_company_id = id;
  }
  return id;
}

std::int64_t FakeCloud::add_firm(std::int64_t user_id, FakeFirm firm) {
  std::lock_guard lk(mu_);
  if (firm.id == 0) firm.id = state_.new_id();
  if (firm.slug.empty()) firm.slug = "firm-" + std::to_string(firm.id);
  const auto id = firm.id;
  state_.firms[id] = std::move(firm);
  if (auto it = state_.users.find(user_id); it != state_.users.end())
    it->second.firm_ids.push_back(id);
  return id;
}

void FakeCloud::add_gstin(FakeGstin facts) {
  std::lock_guard lk(mu_);
  auto key = facts.gstin;
  state_.gstins[key] = std::move(facts);
}

std::pair<std::string, std::string> FakeCloud::sign_in(std::int64_t user_id) {
  std::lock_guard lk(mu_);
  return state_.issue_tokens(user_id);
}

std::string FakeCloud::sign_in_code(const std::string& email) {
  std::lock_guard lk(mu_);
  // Looked up in lower case, so a route that stores a code must lower the address too.
  auto it = state_.sign_in_codes.find(ports::ascii_lower(email));
  return it == state_.sign_in_codes.end() ? std::string() : it->second;
}

std::string FakeCloud::sign_up_code(const std::string& email) {
  std::lock_guard lk(mu_);
  auto it = state_.sign_up_codes.find(ports::ascii_lower(email));
  return it == state_.sign_up_codes.end() ? std::string() : it->second;
}

std::string FakeCloud::phone_code(std::int64_t user_id) {
  std::lock_guard lk(mu_);
  auto it = state_.phone_codes.find(user_id);
  return it == state_.phone_codes.end() ? std::string() : it->second;
}

ScriptedReply json_reply(int status, const Json& body) {
  return ScriptedReply{.status = status, .body = body.dump()};
}

ScriptedReply message_reply(int status, const std::string& message) {
  return json_reply(status, {{"message", message}});
}

ScriptedReply data_reply(const Json& data, const std::string& message) {
  Json body = {{"data", data}};
  if (!message.empty()) body["message"] = message;
  return json_reply(200, body);
}

}  // namespace qx::testing
