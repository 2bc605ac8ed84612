// FakeCloud: the cloud API on 127.0.0.1, speaking its REST JSON (envelopes with "data" and
// "message", refusals with "message", "code" and "meta", bearer tokens, "X-Company-Id").
//
// Two ways to use it, also together:
// - stateful (the default): users, companies, CA firms, sessions whose access and refresh
//   tokens expire on the fake's own clock, e-mailed and texted codes; each area of the API
//   installs its routes over that state. Browser tests and the demo use this.
// - scripted: `script` fixes the reply of one method and path; a scripted route wins over the
//   stateful one, so a unit test can answer a refusal, a garbled or cut-off body, a 5xx ...
//
//   qx::testing::FakeCloud cloud;                        // every area installed
//   auto user = cloud.add_user({.email = "a@b.in", .password = "pw"});
//   cloud.script("POST", "/api/v1/sign_out", {.status = 503, .body = ""});
//   ... client with base URL cloud.base_url() ...
//   cloud.advance_clock(std::chrono::hours(2));           // access tokens have expired
//   EXPECT_EQ(cloud.requests().back().header("authorization"), "Bearer ...");
//
// Adding an area (push, Tally link, manifests, firm ...): write src/testing/fake_cloud_<area>.cpp
// with `void install_<area>_routes(FakeCloud&)` that calls `route(...)` for each endpoint, keep
// its own state in a struct reached through `state.area<MyAreaState>()`, and list the installer
// in fake_cloud_areas.cpp. See src/testing/README.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "common/json.hpp"
#include "testing/loopback_http_server.hpp"

namespace qx::testing {

struct FakeUser {
  std::int64_t id = 0;
  std::string email;
  std::string password;
  std::string full_name;
  std::optional<std::string> phone_number;
  bool phone_verified = false;
  // "otp_pending", "profile_pending", "company_pending" or "active".
  std::string onboarding_state = "active";
  std::optional<std::string> account_type;  // "company" or "ca_firm"
  std::vector<std::int64_t> company_ids;
  std::vector<std::int64_t> firm_ids;
  std::optional<std::int64_t> default_company_id;
  std::optional<std::string> pending_invite_type;  // with pending_invite_name
  std::optional<std::string> pending_invite_name;
};

struct FakeCompany {
  std::int64_t id = 0;
  std::string name;
  std::string company_seo;
  std::optional<std::string> gst;
  std::string role = "company_owner";
  std::optional<std::string> legal_name;
  std::optional<std::string> trade_name;
  std::optional<std::string> pan;
  std::optional<std::string> registered_address;
};

struct FakeFirm {
  std::int64_t id = 0;
  std::string name;
  std::string slug;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::optional<std::string> billing_email;
  std::string role = "partner";
  std::int64_t role_id = 1;
  std::string role_name = "Partner";
};

// The registration facts the GSTIN lookup answers.
struct FakeGstin {
  std::string gstin;
  std::string legal_name;
  std::optional<std::string> trade_name;
  std::string state_code;
  std::string state_name;
  std::string status = "Active";
};

struct FakeToken {
  std::int64_t user_id = 0;
  std::int64_t expires_at = 0;  // seconds on the fake clock
};

// FakeCloudState: everything the stateful routes share. Reached only under the fake's lock
// (inside a route, or through FakeCloud::with_state).
struct FakeCloudState {
  std::int64_t now = 1'760'000'000;  // the fake clock, in seconds
  // wall_clock: the clock follows the real time (never going back), as the demo sandbox wants;
  // tests keep the fixed clock and move it with advance_clock.
  bool wall_clock = false;
  std::int64_t access_ttl = 3600;
  std::int64_t refresh_ttl = 30 * 86400;
  std::int64_t next_id = 100;
  int serial = 0;  // for tokens and codes

  std::map<std::int64_t, FakeUser> users;
  std::map<std::int64_t, FakeCompany> companies;
  std::map<std::int64_t, FakeFirm> firms;
  std::map<std::string, FakeToken> access_tokens;
  std::map<std::string, FakeToken> refresh_tokens;
  std::map<std::string, std::string> sign_in_codes;  // e-mail -> code
  std::map<std::string, std::string> sign_up_codes;  // e-mail -> code
  std::map<std::string, int> failed_code_attempts;   // e-mail -> count
  std::map<std::int64_t, std::string> phone_codes;   // user -> code
  std::map<std::string, FakeGstin> gstins;
  // phone_gate: company and firm creation are refused ("phone_unverified") until the user's
  // mobile number is verified.
  bool phone_gate = false;

  std::int64_t new_id() { return next_id++; }
  // new_code: a six-digit code, different each time.
  std::string new_code();
  FakeUser* user_by_email(const std::string& email);
  // bearer_user: the user of a live (unexpired) access token in the Authorization header.
  FakeUser* bearer_user(const RecordedRequest& req);
  // issue_tokens: a new access and refresh token for the user.
  std::pair<std::string, std::string> issue_tokens(std::int64_t user_id);
  // session_json: the signed-in session the API answers, with these tokens.
  Json session_json(const FakeUser& user, const std::string& access,
                    const std::string& refresh) const;
  Json company_json(const FakeCompany& company, bool is_default) const;
  Json firm_json(const FakeFirm& firm) const;

  // area<T>: the state of another area of the API, made on first use.
  template <class T>
  T& area() {
    auto& slot = areas_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> areas_;
};

// FakeCall: one request as a stateful route sees it.
struct FakeCall {
  const RecordedRequest& request;
  FakeCloudState& state;
  std::map<std::string, std::string> params;      // ":name" segments of the pattern, decoded
  std::multimap<std::string, std::string> query;  // decoded query pairs
  Json body;  // the JSON body, or null when there is none or it is not JSON

  std::string query_value(const std::string& name) const;
  // text: the body's string member, or empty.
  std::string text(const std::string& key) const;
};

class FakeCloud {
 public:
  using Handler = std::function<ScriptedReply(FakeCall&)>;
  using Area = void (*)(FakeCloud&);
  enum class Mode { Stateful, Scripted };

  // Stateful installs every area of fake_cloud_areas.cpp; Scripted installs none, so every
  // route not scripted answers 404.
  explicit FakeCloud(Mode mode = Mode::Stateful);
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::string base_url() const { return server_.base_url(); }
  LoopbackHttpServer& server() { return server_; }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // last_request: the latest request to (method, path), or an empty record.
  RecordedRequest last_request(const std::string& method, const std::string& path) const;

  // route: a stateful endpoint; `pattern` is a path whose ":name" segments match one segment.
  void route(const std::string& method, const std::string& pattern, Handler handler);
  // route_first: as route, ahead of every route given so far. A handler that answers pass()
  // leaves the request to the routes after it.
  void route_first(const std::string& method, const std::string& pattern, Handler handler);
  static ScriptedReply pass() { return ScriptedReply{.status = 0}; }
  // script: a fixed reply (or replies in turn, the last repeating) for one method and path.
  void script(const std::string& method, const std::string& path, ScriptedReply reply);
  void script_sequence(const std::string& method, const std::string& path,
                       std::vector<ScriptedReply> replies);
  // refuse_next: the next `times` requests of `method` whose path starts with `path_prefix` get
  // `reply` instead of the stateful answer; later ones are answered as before (a refusal or an
  // outage that the user then gets past).
  void refuse_next(const std::string& method, const std::string& path_prefix, int times,
                   ScriptedReply reply);
  // refuse_next_at: the same for requests to exactly `path`.
  void refuse_next_at(const std::string& method, const std::string& path, int times,
                      ScriptedReply reply);
  // stop_refusing: the refusals still to come are dropped (the outage is over).
  void stop_refusing();

  template <class F>
  auto with_state(F&& f) {
    std::lock_guard lk(mu_);
    return f(state_);
  }
  void advance_clock(std::chrono::seconds by);

  // Seeding. Each returns the new record's id.
  std::int64_t add_user(FakeUser user);
  std::int64_t add_company(std::int64_t user_id, FakeCompany company, bool is_default = false);
  std::int64_t add_firm(std::int64_t user_id, FakeFirm firm);
  void add_gstin(FakeGstin facts);
  // sign_in: tokens for a user as a sign-in would issue them (access, refresh).
  std::pair<std::string, std::string> sign_in(std::int64_t user_id);
  // Codes the fake has sent, as the user would read them (empty when none).
  std::string sign_in_code(const std::string& email);
  std::string sign_up_code(const std::string& email);
  std::string phone_code(std::int64_t user_id);

  static std::vector<Area> all_areas();

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  ScriptedReply dispatch(const RecordedRequest& req);

  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  FakeCloudState state_;
  std::vector<Route> routes_;
  struct Refusal {
    std::string method;
    std::string prefix;
    int left = 0;
    ScriptedReply reply;
    bool exact = false;
  };
  std::vector<Refusal> refusals_;
};

// Reply helpers of the routes.
ScriptedReply json_reply(int status, const Json& body);
// message_reply: {"message": text} with the status.
ScriptedReply message_reply(int status, const std::string& message);
// data_reply: 200 {"data": data} (with "message" when given).
ScriptedReply data_reply(const Json& data, const std::string& message = "");

}  // namespace qx::testing
