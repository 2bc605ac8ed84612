/*
 * Runs the firm gateway over HTTP against a fake cloud and compares what it answers and what it
 * sent with tables of literals. Three tests use the fake in scripted mode, where a reply is set
 * for a method and path and the request is read back afterwards; the upload test also counts
 * requests to show that a refusal sends none. The last test uses the fake's default mode, which
 * keeps users, firms and clients, so its steps build on one another and their order matters.
 * Results are flattened to short strings so that operations with different record types can share
 * a table.
 */
#include "adapters/cloud/firm_client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "adapters/cloud/firm_request.hpp"
#include "common/json/writer.hpp"
#include "ports/firm_records_json.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_firm.hpp"

namespace qx::adapters::cloud {
namespace {

using namespace qx::ports;
using qx::testing::block_on;
using qx::testing::FakeCloud;
namespace fs = std::filesystem;

// Turns a result into one comparable string: "ok", the kind's name alone, or the kind, a space and
// the text. A Rejected error with the text "Name taken" becomes "Rejected Name taken", while one
// with no text leaves no trailing space. The value of a successful result is dropped, so tests
// that care about it read it themselves.
template <class T>
std::string describe(const Result<T, FirmError>& r) {
  if (r) return "ok";
  std::string out(FirmError::kind_name(r.error().kind()));
  return r.error().text().empty() ? out : out + " " + r.error().text();
}

// A directory for one test's files, removed with its contents when the test ends, also when an
// ASSERT returns early. The process id keeps parallel test processes apart, but two of these alive
// in one process would share a directory and the first destroyed would delete the other's files.
struct TempDir {
  fs::path dir = fs::temp_directory_path() / ("qx-firm-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(dir); }
  ~TempDir() { fs::remove_all(dir); }
  // The stream is a temporary, so the file is flushed and closed by the end of that statement and
  // can be read as soon as the path is returned. Binary mode keeps the "\r\n" inside image headers
  // untouched on every platform.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

// Only the leading eight bytes are a real PNG signature; the rest is filler, which is enough
// because the type is judged by the leading bytes. The whole is 21 bytes, which keeps it under the
// 64-byte limit of the upload test.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

// Accepts only direct children of `dir`, by exact comparison of the parent path, with no
// normalising. An empty or bare relative path has an empty parent and is refused. The directory is
// captured by value, so the policy doesn't depend on the caller's path object.
UploadPolicy allow_under(const fs::path& dir, std::size_t max = 1024) {
  return {.path_allowed = [dir](const fs::path& p) { return p.parent_path() == dir; },
          .max_bytes = max};
}

// Every operation once, named, for the tables that run them all alike.
struct Op {
  const char* name;
  const char* method;
  // Used with `method` both to script the reply and to find the recorded request, so it must be
  // the exact path without a query and must agree with the ids passed in `call`.
  std::string path;
  // False for operations that answer Nothing: they succeed on a 200 whatever its body holds, where
  // the others report a Decode error. It selects the expected column in the reply table.
  bool reads_body;
  std::function<std::string(FirmGateway&)> call;
};

// Each id has its own number so that a mix-up shows in the path: firm 7, company 5, user 9, log
// entry 3, archive item 4. `pic` must be a readable image that the gateway's policy allows,
// otherwise `update_me` would be refused locally and never meet the scripted reply.
std::vector<Op> all_ops(const std::string& pic) {
  const std::string t = "tok";
  // The lambdas capture by copy because they are called after this function has returned and `t`
  // is gone.
  return {
      {"memberships", "GET", "/api/v1/ca_firm/memberships", true,
       [=](FirmGateway& g) { return describe(block_on(g.memberships(t))); }},
      {"access", "GET", "/api/v1/ca_firm/access", true,
       [=](FirmGateway& g) { return describe(block_on(g.get_access(t, 7))); }},
      {"clients", "GET", "/api/v1/ca_firm/companies", true,
       [=](FirmGateway& g) { return describe(block_on(g.clients(t, 7))); }},
      {"overview", "GET", "/api/v1/ca_firm/overview", true,
       [=](FirmGateway& g) { return describe(block_on(g.get_overview(t, 7))); }},
      {"guided_tour", "GET", "/api/v1/ca_firm/guided_tour", true,
       [=](FirmGateway& g) { return describe(block_on(g.get_guided_tour(t, 7))); }},
      {"update_tour_task", "PATCH", "/api/v1/ca_firm/guided_tour", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.update_tour_task(t, 7, "client", "done")));
       }},
      {"client_health", "GET", "/api/v1/ca_firm/clients/health", true,
       [=](FirmGateway& g) { return describe(block_on(g.client_health(t, 7, false))); }},
      {"create_client", "POST", "/api/v1/ca_firm/companies", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.create_client(t, 7, NewCompany{.name = "Acme"})));
       }},
      {"pin_cadence", "PUT", "/api/v1/ca_firm/clients/5/cadence_pins", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.pin_cadence(t, 7, 5, "sales", "weekly")));
       }},
      {"snooze_action", "POST", "/api/v1/ca_firm/clients/5/action_snoozes", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.snooze_action(t, 7, 5, "book-sales", "2026-12-20")));
       }},
      {"confirm_empty_months", "POST", "/api/v1/ca_firm/clients/5/empty_months", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.confirm_empty_months(t, 7, 5, "sales", {"2026-10"})));
       }},
      {"withdraw_empty_month", "DELETE", "/api/v1/ca_firm/clients/5/empty_months", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.withdraw_empty_month(t, 7, 5, "sales", "2026-10")));
       }},
      {"me", "GET", "/api/v1/ca_firm/me", true,
       [=](FirmGateway& g) { return describe(block_on(g.me(t, 7))); }},
      {"update_me", "PATCH", "/api/v1/me", true,
       [=](FirmGateway& g) {
         // Goes with a picture on purpose, so the refusal table covers an upload request as well
         // as the JSON ones.
         return describe(block_on(g.update_me(t, {.profile_picture_path = pic})));
       }},
      {"update_profile", "PATCH", "/api/v1/onboarding/ca_firms/7", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.update_profile(t, 7, {.phone_number = "1"})));
       }},
      {"users", "GET", "/api/v1/ca_firm/users", true,
       [=](FirmGateway& g) { return describe(block_on(g.users(t, 7))); }},
      {"roles", "GET", "/api/v1/ca_firm/roles", true,
       [=](FirmGateway& g) { return describe(block_on(g.roles(t, 7))); }},
      {"invite_users", "POST", "/api/v1/ca_firm/users", true,
       [=](FirmGateway& g) {
         return describe(block_on(g.invite_users(t, 7, {.emails = {"a@b.in"}})));
       }},
      {"update_user", "PATCH", "/api/v1/ca_firm/users/9", true,
       [=](FirmGateway& g) { return describe(block_on(g.update_user(t, 7, 9, {.role_id = 2}))); }},
      {"remove_user", "DELETE", "/api/v1/ca_firm/users/9", false,
       [=](FirmGateway& g) { return describe(block_on(g.remove_user(t, 7, 9))); }},
      {"resend_invite", "POST", "/api/v1/ca_firm/users/9/resend_invite", false,
       [=](FirmGateway& g) { return describe(block_on(g.resend_invite(t, 7, 9))); }},
      {"activity_logs", "GET", "/api/v1/ca_firm/activity_logs", true,
       [=](FirmGateway& g) { return describe(block_on(g.activity_logs(t, 7, {}))); }},
      {"activity_log", "GET", "/api/v1/ca_firm/activity_logs/3", true,
       [=](FirmGateway& g) { return describe(block_on(g.get_activity_log(t, 7, 3))); }},
      {"activity_log_filters", "GET", "/api/v1/ca_firm/activity_logs/filters", true,
       [=](FirmGateway& g) { return describe(block_on(g.get_activity_log_filters(t, 7))); }},
      {"archives", "GET", "/api/v1/ca_firm/archives", true,
       [=](FirmGateway& g) { return describe(block_on(g.archives(t, 7))); }},
      {"restore_archive", "PATCH", "/api/v1/ca_firm/archives/4/restore", false,
       [=](FirmGateway& g) { return describe(block_on(g.restore_archive(t, 7, 4))); }},
      {"destroy_archive", "DELETE", "/api/v1/ca_firm/archives/4", false,
       [=](FirmGateway& g) { return describe(block_on(g.destroy_archive(t, 7, 4))); }},
  };
}

// Plays each of the 8 replies to each of the 27 operations, 216 calls in all, then makes one call
// per operation against an address where no server is expected. A new operation needs a row in
// `all_ops` to be covered here.
TEST(FirmGatewayClient, EveryOperationMapsRefusalsNetworkAndGarbledReplies) {
  TempDir tmp;
  const auto pic = tmp.write("me.png", kPng);
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudFirmGateway gw(*new_firm_client(CloudConfig{.base_url = cloud.base_url()}),
                      allow_under(tmp.dir));
  // Port 1 on the loopback address is expected to have no listener, so the connection fails
  // quickly without leaving the machine.
  CloudFirmGateway down(*new_firm_client(CloudConfig{.base_url = "http://127.0.0.1:1"}),
                        allow_under(tmp.dir));
  const auto ops = all_ops(pic);
  // Guards against a row being lost from the table, which would otherwise pass unnoticed. Adding a
  // row means raising this number too.
  ASSERT_EQ(ops.size(), 27u);
  struct Reply {
    int status;
    const char* body;
    const char* reading;   // what an operation that reads the body answers
    const char* dropping;  // what one that drops it answers
  };
  // The server's message reaches the caller only for 422; for 401 and 403 the kind stands alone,
  // and for 500 the text names the status and not the body. The 200 rows show that parsing is
  // strict: valid JSON followed by other text fails just as HTML or an empty body does.
  const Reply replies[] = {
      {401, R"({"message":"expired"})", "Unauthenticated", "Unauthenticated"},
      {403, R"({"message":"no"})", "Forbidden", "Forbidden"},
      {404, "", "NotOffered", "NotOffered"},
      {422, R"({"message":"Name taken"})", "Rejected Name taken", "Rejected Name taken"},
      {500, "<html>", "Network server returned status 500", "Network server returned status 500"},
      {200, "<html>", "Decode error decoding response body", "ok"},
      {200, R"({"data":{"id":1}} trailing)", "Decode error decoding response body", "ok"},
      {200, "", "Decode error decoding response body", "ok"},
  };
  for (const auto& op : ops) {
    for (const auto& r : replies) {
      // Scripting the same method and path again replaces the former reply, so each call must
      // follow its own script line.
      cloud.script(op.method, op.path, {.status = r.status, .body = r.body});
      EXPECT_EQ(op.call(gw), op.reads_body ? r.reading : r.dropping)
          << op.name << " " << r.status << " " << r.body;
    }
    // Only the prefix is compared, since the rest of the text comes from the transport and can
    // differ between systems. This call never reaches `cloud`, so the request read next is still
    // the one from the last scripted reply.
    EXPECT_TRUE(op.call(down).starts_with("Network ")) << op.name;
    const auto sent = cloud.last_request(op.method, op.path);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok") << op.name;
    // `name` is a C string, so one side is made a std::string to compare characters and not
    // pointers. Of the three operations without the firm header, `memberships` and `update_me`
    // take no firm id, and `update_profile` carries it in the path.
    const bool firm_header = op.name != std::string("memberships") &&
                             op.name != std::string("update_me") &&
                             op.name != std::string("update_profile");
    // The fake gives an empty string for a header that was not sent, which is how absence is
    // checked.
    EXPECT_EQ(sent.header("x-ca-firm-id"), firm_header ? "7" : "") << op.name;
  }
}

// Pins how each reply shape is unwrapped, above all the difference between an absent key, a null
// and a wrong type, which is not the same for every operation.
TEST(FirmGatewayClient, EnvelopeReadsOfListsAndOptionalSeat) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudFirmGateway gw(*new_firm_client(CloudConfig{.base_url = cloud.base_url()}), {});
  struct Case {
    const char* body;
    std::string expected;
  };
  // An empty list is a valid answer, but a null `data` counts as missing. The payload is also
  // accepted under `guided_tour`. One bad element fails the whole list instead of being skipped.
  // The last row differs from the accepted one only by a role sent as an object, which a
  // membership does not take although `get_access` does.
  const Case memberships[] = {
      {R"({"data":[]})", "ok 0"},
      {R"({"data":null})", "Decode response missing `data`"},
      {R"({"guided_tour":[{"ca_firm":{"id":3}}]})", "ok 1"},
      {R"({"data":[null]})", "Decode error decoding response body"},
      {R"({"data":[{"role":{"key":"x"},"ca_firm":{"id":3}}]})",
       "Decode error decoding response body"},
  };
  for (const auto& c : memberships) {
    cloud.script("GET", "/api/v1/ca_firm/memberships", {.status = 200, .body = c.body});
    auto r = block_on(gw.memberships("t"));
    EXPECT_EQ(r ? "ok " + std::to_string(r->size()) : describe(r), c.expected) << c.body;
  }
  // A success reply that holds only a message is an error here, not an empty seat, and a seat
  // without an id fails to decode.
  const Case seat[] = {
      {R"({"data":{"id":9,"status":"active"}})", "seat 9"},
      {R"({"message":"Member updated"})", "Decode response missing `data`"},
      {R"({"data":null})", "Decode response missing `data`"},
      {R"({"guided_tour":{"id":4,"status":"active"}})", "seat 4"},
      {R"({"data":{"status":"x"}})", "Decode error decoding response body"},
  };
  for (const auto& c : seat) {
    cloud.script("PATCH", "/api/v1/ca_firm/users/9", {.status = 200, .body = c.body});
    auto r = block_on(gw.update_user("t", 7, 9, {}));
    // There are two layers to open: the result, then the optional seat inside it. No row expects
    // "no seat", so a gateway that began answering an empty optional would fail here with that
    // text.
    EXPECT_EQ(!r   ? describe(r)
              : *r ? "seat " + std::to_string((*r)->id)
                   : "no seat",
              c.expected)
        << c.body;
  }
  // The log page is read from the top level, without a `data` envelope. Absent keys fall back to
  // no entries and zeros, but an explicit null is a decode error. The expected text is entries,
  // then page/per page/total: one entry on page 2 with 1 per page and 5 in total gives "1 2/1/5".
  const Case logs[] = {
      {R"({"activity_logs":[{"a":1,"deep":{"x":[1]}}],"pagination":{"current_page":2,"per_page":1,"total_count":5}})",
       "1 2/1/5"},
      {"{}", "0 0/0/0"},
      {R"({"activity_logs":null})", "Decode error decoding response body"},
      {R"({"pagination":null})", "Decode error decoding response body"},
  };
  for (const auto& c : logs) {
    cloud.script("GET", "/api/v1/ca_firm/activity_logs", {.status = 200, .body = c.body});
    auto r = block_on(gw.activity_logs("t", 7, {}));
    EXPECT_EQ(r ? std::to_string(r->entries.size()) + " " +
                      std::to_string(r->pagination.current_page) + "/" +
                      std::to_string(r->pagination.per_page) + "/" +
                      std::to_string(r->pagination.total_count)
                : describe(r),
              c.expected)
        << c.body;
  }
  // Unlike the page above, a single entry has no default: absent and null both end in the same
  // missing-key error.
  for (const char* body : {"{}", R"({"activity_log":null})"}) {
    cloud.script("GET", "/api/v1/ca_firm/activity_logs/3", {.status = 200, .body = body});
    EXPECT_EQ(describe(block_on(gw.get_activity_log("t", 7, 3))),
              "Decode response missing `activity_log`")
        << body;
  }
  // The filters sit under "filters"; a reply in the envelope form is read as holding none.
  for (const char* body :
       {"{}", R"({"filters":null})", R"({"data":{"categories":[{"value":"a","label":"A"}]}})"}) {
    cloud.script("GET", "/api/v1/ca_firm/activity_logs/filters", {.status = 200, .body = body});
    auto r = block_on(gw.get_activity_log_filters("t", 7));
    ASSERT_TRUE(r) << body;
    EXPECT_TRUE(r->categories.empty() && r->clients.empty()) << body;
  }
}

// Looks only at what goes out. The replies are discarded, so one body with both an `id` and a
// `company_id` serves every scripted path, and the negative ids show that a number is put into the
// path unchanged.
TEST(FirmGatewayClient, RequestsCarryExactBodiesQueriesAndIds) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudFirmGateway gw(*new_firm_client(CloudConfig{.base_url = cloud.base_url()}), {});
  for (const char* path :
       {"/api/v1/ca_firm/guided_tour", "/api/v1/ca_firm/clients/-5/cadence_pins",
        "/api/v1/ca_firm/clients/-5/action_snoozes", "/api/v1/ca_firm/clients/-5/empty_months",
        "/api/v1/me", "/api/v1/onboarding/ca_firms/-7", "/api/v1/ca_firm/users",
        "/api/v1/ca_firm/users/9", "/api/v1/ca_firm/clients/health"})
    for (const char* m : {"PATCH", "PUT", "POST", "DELETE", "GET"})
      cloud.script(m, path, {.status = 200, .body = R"({"data":{"id":1,"company_id":1}})"});
  struct Case {
    std::function<void()> call;
    const char* method;
    const char* path;
    // The compact JSON body, or the raw query string when `query` is set. An empty query means
    // that none may be sent.
    std::string body_or_query;
    bool query = false;
  };
  // The rows fix which unset values are sent and which are left out. `pin_cadence` sends null for
  // no cadence, and `update_me` without a picture sends null for each unset field, keeping ""
  // distinct from null. `update_profile`, `update_user` and `invite_users` omit what is unset, so
  // an empty profile update is "{}". Empty lists and empty strings that were given are sent as
  // they are.
  const Case cases[] = {
      {[&] { block_on(gw.update_tour_task("t", 7, "", "done")); }, "PATCH",
       "/api/v1/ca_firm/guided_tour", R"({"guided_tour":{"source":"manual","tasks":{"":"done"}}})"},
      {[&] { block_on(gw.pin_cadence("t", 7, -5, "sales", "weekly")); }, "PUT",
       "/api/v1/ca_firm/clients/-5/cadence_pins", R"({"cadence":"weekly","stream":"sales"})"},
      {[&] { block_on(gw.pin_cadence("t", 7, -5, "sales", std::nullopt)); }, "PUT",
       "/api/v1/ca_firm/clients/-5/cadence_pins", R"({"cadence":null,"stream":"sales"})"},
      {[&] { block_on(gw.snooze_action("t", 7, -5, "k", "")); }, "POST",
       "/api/v1/ca_firm/clients/-5/action_snoozes", R"({"action_key":"k","until":""})"},
      {[&] { block_on(gw.confirm_empty_months("t", 7, -5, "sales", {})); }, "POST",
       "/api/v1/ca_firm/clients/-5/empty_months", R"({"months":[],"stream":"sales"})"},
      {[&] { block_on(gw.withdraw_empty_month("t", 7, -5, "sales", "2026-09")); }, "DELETE",
       "/api/v1/ca_firm/clients/-5/empty_months", R"({"month":"2026-09","stream":"sales"})"},
      {[&] { block_on(gw.update_me("t", {})); }, "PATCH", "/api/v1/me",
       R"({"full_name":null,"phone_number":null,"position":null})"},
      {[&] { block_on(gw.update_me("t", {.position = ""})); }, "PATCH", "/api/v1/me",
       R"({"full_name":null,"phone_number":null,"position":""})"},
      {[&] { block_on(gw.update_profile("t", -7, {})); }, "PATCH", "/api/v1/onboarding/ca_firms/-7",
       "{}"},
      {[&] {
         // The addresses are out of alphabetical order to show that the caller's order is kept.
         // The client list is set but empty, so it must appear as [] and not be dropped like the
         // unset fields.
         block_on(gw.invite_users(
             "t", 7,
             {.emails = {"b@c.in", "a@c.in"}, .client_company_ids = std::vector<std::int64_t>{}}));
       },
       "POST", "/api/v1/ca_firm/users",
       R"({"client_company_ids":[],"emails":["b@c.in","a@c.in"]})"},
      {[&] { block_on(gw.update_user("t", 7, 9, {.role = "staff", .full_name = "A"})); }, "PATCH",
       "/api/v1/ca_firm/users/9", R"({"full_name":"A","role":"staff"})"},
      {[&] { block_on(gw.client_health("t", 7, true)); }, "GET", "/api/v1/ca_firm/clients/health",
       "fresh=1", true},
      {[&] { block_on(gw.client_health("t", 7, false)); }, "GET", "/api/v1/ca_firm/clients/health",
       "", true},
      {[&] {
         // Covers trimming, encoding and skipping together: " a&b c " is trimmed, its "&" becomes
         // %26 and its inner space "+", giving a%26b+c. The blank category is left out like the
         // unset filters, so no empty parameter appears.
         block_on(gw.activity_logs(
             "t", 7, {.page = 2, .search = " a&b c ", .category = "  ", .end_date = "2026-12-31"}));
       },
       "GET", "/api/v1/ca_firm/activity_logs", "page=2&search=a%26b+c&end_date=2026-12-31", true},
      {[&] { block_on(gw.activity_logs("t", 7, {})); }, "GET", "/api/v1/ca_firm/activity_logs", "",
       true},
  };
  for (const auto& c : cases) {
    c.call();
    // Read straight after the call, because several rows share a method and path and a later one
    // would hide this request.
    auto sent = cloud.last_request(c.method, c.path);
    ASSERT_EQ(sent.method, c.method) << c.path;
    if (c.query) {
      EXPECT_EQ(sent.query, c.body_or_query) << c.path;
      // An empty query must leave no bare "?" at the end of the target, which comparing the query
      // alone would not reveal.
      EXPECT_EQ(sent.target.find('?') != std::string::npos, !c.body_or_query.empty()) << c.path;
    } else {
      auto parsed = json::parse(sent.body);
      ASSERT_TRUE(parsed) << sent.body;
      // Parsing and writing again makes the comparison independent of spacing in the sent body.
      // The expected strings list their keys in alphabetical order, and new rows should do the
      // same.
      EXPECT_EQ(json::write_compact(*parsed), c.body_or_query) << c.path;
      EXPECT_EQ(sent.header("content-type"), "application/json") << c.path;
    }
  }
}

// Checks each ground for refusing an upload with a file that fails on that ground, under a limit
// of 64 bytes, and then the exact form part of an accepted one.
TEST(FirmGatewayClient, UploadsTakeOnlyPickedSmallImages) {
  TempDir tmp;
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  cloud.script("PATCH", "/api/v1/me", {.status = 200, .body = R"({"data":{"id":1}})"});
  CloudFirmGateway gw(*new_firm_client(CloudConfig{.base_url = cloud.base_url()}),
                      allow_under(tmp.dir, 64));
  // A valid, small PNG in the parent of the allowed directory, so its location is the only
  // possible reason for the refusal. `TempDir` doesn't cover it, hence the separate removal below.
  const auto elsewhere =
      fs::temp_directory_path() / ("qx-firm-other-" + std::to_string(::getpid()) + ".png");
  std::ofstream(elsewhere, std::ios::binary) << kPng;
  struct Case {
    std::string path;
    std::string expected;
  };
  // Names don't decide the type: "anim" has no extension and passes, while "fake.png" holds SVG
  // text and is refused. The WebP literal needs its length of 16, since it contains zero bytes
  // that would otherwise end the string early. "big.png" is 21 + 100 = 121 bytes, and the 64-byte
  // limit reads as "0 MB" because the message gives whole megabytes. The missing file passes the
  // path check and fails at reading, with the system's own text.
  const Case cases[] = {
      {tmp.write("LOGO.PNG", kPng), "ok"},
      {tmp.write("photo.jpeg", "\xff\xd8\xff\xe0jpeg"), "ok"},
      {tmp.write("anim", "GIF89a...."), "ok"},
      {tmp.write("w.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "ok"},
      {tmp.write("fake.png", "<svg onload=x>"),
       "Rejected The file is not a PNG, JPEG, GIF or WebP image."},
      {tmp.write("big.png", kPng + std::string(100, 'x')),
       "Rejected The image is larger than 0 MB."},
      {(tmp.dir / "missing.png").string(),
       "Rejected Could not read the file: No such file or directory"},
      {elsewhere.string(), "Rejected Choose the image with the file picker."},
      {"", "Rejected Choose the image with the file picker."},
      {"relative.png", "Rejected Choose the image with the file picker."},
  };
  // Taken before the loop so that only its own requests are counted: four accepted files must add
  // exactly four.
  const auto before = cloud.requests().size();
  std::size_t sent_count = 0;
  for (const auto& c : cases) {
    // A name is sent along with the picture to show that a refused file stops the whole update, so
    // the name is not sent without it.
    EXPECT_EQ(describe(block_on(
                  gw.update_me("t", {.full_name = "Asha", .profile_picture_path = c.path}))),
              c.expected)
        << c.path;
    if (c.expected == "ok") ++sent_count;
  }
  fs::remove(elsewhere);
  EXPECT_EQ(cloud.requests().size() - before, sent_count);  // refusals send nothing

  cloud.script("PATCH", "/api/v1/onboarding/ca_firms/7",
               {.status = 200, .body = R"({"data":{"id":7}})"});
  ASSERT_EQ(
      describe(block_on(gw.update_profile("t", 7, {.logo_path = tmp.write("LOGO.PNG", kPng)}))),
      "ok");
  auto sent = cloud.last_request("PATCH", "/api/v1/onboarding/ca_firms/7");
  EXPECT_TRUE(sent.header("content-type").starts_with("multipart/form-data; boundary="))
      << sent.header("content-type");
  // The boundary varies, so the part is searched for from its field name to the line break after
  // its bytes. This also shows that the file name is the last path component only and that the
  // image bytes arrive unaltered.
  EXPECT_NE(
      sent.body.find("name=\"logo\"; filename=\"LOGO.PNG\"\r\nContent-Type: image/png\r\n\r\n" +
                     kPng + "\r\n"),
      std::string::npos);
  // Unset text fields are left out of the form altogether.
  EXPECT_EQ(sent.body.find("phone_number"), std::string::npos);
  EXPECT_EQ(sent.header("x-ca-firm-id"), "");
}

// Walks through one practice from sign-in to archive. Later counts rely on earlier steps, so
// inserting or moving one can change the numbers expected further down.
TEST(FirmGatewayClient, StatefulPracticeThroughTheFake) {
  TempDir tmp;
  FakeCloud cloud;
  const auto owner =
      cloud.add_user({.email = "owner@firm.in", .password = "pw", .full_name = "Owner"});
  const auto staff = cloud.add_user({.email = "staff@firm.in", .password = "pw"});
  const auto firm = cloud.add_firm(owner, {.name = "Rao & Co", .slug = "rao"});
  // Belongs to the second user, so each user has one firm and is a stranger to the other's. The
  // Forbidden checks here and at the end depend on that.
  const auto other_firm = cloud.add_firm(staff, {.name = "Other", .slug = "other"});
  auto [tok, refresh] = cloud.sign_in(owner);
  auto [staff_tok, staff_refresh] = cloud.sign_in(staff);
  CloudFirmGateway gw(*new_firm_client(CloudConfig{.base_url = cloud.base_url()}),
                      allow_under(tmp.dir));

  auto seats = block_on(gw.memberships(tok));
  ASSERT_TRUE(seats) << describe(seats);
  ASSERT_EQ(seats->size(), 1u);
  EXPECT_EQ((*seats)[0].ca_firm.name, "Rao & Co");
  EXPECT_TRUE((*seats)[0].can_manage_firm);
  EXPECT_EQ(describe(block_on(gw.memberships("stale"))), "Unauthenticated");
  EXPECT_EQ(describe(block_on(gw.get_access(tok, other_firm))), "Forbidden");
  auto access = block_on(gw.get_access(tok, firm));
  ASSERT_TRUE(access);
  EXPECT_EQ(access->role, "firm_owner");  // sent as a role object

  auto tour = block_on(gw.update_tour_task(tok, firm, "client", "done"));
  ASSERT_TRUE(tour) << describe(tour);
  // Two are done after marking one, because the fake's tour starts with one task already complete.
  EXPECT_EQ(tour->done_count, 2);
  EXPECT_EQ(tour->next_task_id, "team");
  EXPECT_EQ(describe(block_on(gw.update_tour_task(tok, firm, "nope", "done"))),
            "Rejected Unknown task nope");

  auto client = block_on(
      gw.create_client(tok, firm, NewCompany{.name = "  Acme  ", .gstin = "27AAAAA0000A1Z5"}));
  ASSERT_TRUE(client) << describe(client);
  EXPECT_EQ(client->name, "Acme");
  EXPECT_EQ(block_on(gw.clients(tok, firm))->size(), 1u);
  EXPECT_EQ(block_on(gw.get_overview(tok, firm))->client_companies_count, 1);
  auto health = block_on(gw.client_health(tok, firm, true));
  ASSERT_TRUE(health);
  // The fake marks its answer this way when asked for fresh data, which shows that the flag got
  // through.
  EXPECT_EQ(health->as_of, "fresh");
  ASSERT_EQ(health->clients.size(), 1u);

  auto pinned = block_on(gw.pin_cadence(tok, firm, client->id, "sales", "weekly"));
  ASSERT_TRUE(pinned) << describe(pinned);
  EXPECT_EQ(pinned->closure->streams[0].cadence_source, "pinned");
  auto confirmed =
      block_on(gw.confirm_empty_months(tok, firm, client->id, "sales", {"2026-09", "2026-10"}));
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->closure->streams[0].months.size(), 2u);
  auto withdrawn = block_on(gw.withdraw_empty_month(tok, firm, client->id, "sales", "2026-09"));
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(withdrawn->closure->streams[0].months.size(), 1u);
  auto snoozed = block_on(gw.snooze_action(tok, firm, client->id, "book-sales", "2026-12-20"));
  ASSERT_TRUE(snoozed);
  EXPECT_EQ(snoozed->closure->actions.at(0).snoozed_until, "2026-12-20");
  // The fake knows no such company, and its refusal arrives as NotOffered, the kind the reply
  // table gives for a 404.
  EXPECT_EQ(describe(block_on(gw.pin_cadence(tok, firm, 999999, "sales", "weekly"))), "NotOffered");

  EXPECT_EQ(block_on(gw.update_me(tok, {.position = "Partner"}))->position, "Partner");
  auto pictured = block_on(gw.update_me(tok, {.profile_picture_path = tmp.write("me.png", kPng)}));
  ASSERT_TRUE(pictured) << describe(pictured);
  EXPECT_TRUE(pictured->profile_picture.has_value());
  // Still "Partner" after an update that carried only a picture: a picture upload must not clear
  // the fields it leaves unset.
  EXPECT_EQ(block_on(gw.me(tok, firm))->position, "Partner");
  EXPECT_EQ(block_on(gw.update_profile(tok, firm, {.phone_number = "+91 98"}))->phone_number,
            "+91 98");
  // This operation sends no firm header, so the refusal rests on the firm id in the path.
  EXPECT_EQ(describe(block_on(gw.update_profile(tok, other_firm, {}))), "Forbidden");

  // Each address meets a different outcome: one is invited, one already has a seat and one is
  // malformed. A partly failed invitation is therefore a success whose record sorts the addresses,
  // not an error.
  auto invite = block_on(gw.invite_users(
      tok, firm, {.emails = {"new@firm.in", "owner@firm.in", "bad"}, .role_id = 2}));
  ASSERT_TRUE(invite) << describe(invite);
  ASSERT_EQ(invite->invited.size(), 1u);
  EXPECT_EQ(invite->invited[0].status, "invite_sent");
  EXPECT_EQ(invite->already_member, std::vector<std::string>{"owner@firm.in"});
  ASSERT_EQ(invite->errors.size(), 1u);
  const auto seat_id = invite->invited[0].id;
  EXPECT_EQ(describe(block_on(gw.resend_invite(tok, firm, seat_id))), "ok");
  auto moved = block_on(gw.update_user(tok, firm, seat_id, {.role_id = 1}));
  // Both levels are checked, since a successful result may still hold no seat and the next line
  // reads through both.
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->role, "firm_owner");
  // A change of the assigned clients alone answers the seat as the server now has it.
  auto assigned = block_on(gw.update_user(
      tok, firm, seat_id, {.client_company_ids = std::vector<std::int64_t>{client->id}}));
  ASSERT_TRUE(assigned && *assigned) << describe(assigned);
  ASSERT_EQ((*assigned)->clients.size(), 1u);
  EXPECT_EQ((*assigned)->clients[0].id, client->id);
  EXPECT_EQ(block_on(gw.users(tok, firm))->size(), 2u);
  // Two, because the invited seat was moved to role 1 above and now counts beside the owner.
  EXPECT_EQ(block_on(gw.roles(tok, firm))->at(0).members_count, 2);
  EXPECT_EQ(describe(block_on(gw.remove_user(tok, firm, seat_id))), "ok");
  // Removing the same seat twice is not silently accepted: the second call finds nothing and
  // answers NotOffered.
  EXPECT_EQ(describe(block_on(gw.remove_user(tok, firm, seat_id))), "NotOffered");
  EXPECT_EQ(block_on(gw.users(tok, firm))->size(), 1u);

  // Entries 0 and 2 fall under "clients" and entry 1 under "team". Filtering by "clients" with one
  // per page must therefore report a total of 2 while returning a single row, here the one with n
  // = 0.
  for (int i = 0; i < 3; ++i)
    qx::testing::add_firm_log(cloud, firm, {{"category", i == 1 ? "team" : "clients"}, {"n", i}});
  auto page = block_on(gw.activity_logs(tok, firm, {.per_page = 1, .category = "clients"}));
  ASSERT_TRUE(page) << describe(page);
  EXPECT_EQ(page->pagination.total_count, 2u);
  ASSERT_EQ(page->entries.size(), 1u);
  auto row = block_on(gw.get_activity_log(tok, firm, page->entries[0]["id"].get<std::int64_t>()));
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["n"], 0);  // every key of the row kept
  EXPECT_EQ(block_on(gw.get_activity_log_filters(tok, firm))->categories.at(0).value, "clients");

  const auto keep = qx::testing::add_firm_archive(cloud, firm, "client_company", "Old client");
  const auto taken = qx::testing::add_firm_archive(cloud, firm, "client_company", "Taken");
  auto items = block_on(gw.archives(tok, firm));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ(items->at(0).deleted_by_name, "Asha");
  // The fake refuses this item because of its name. The refusal leaves it in the archive, so it
  // can still be destroyed below, and with the other item restored the list ends up empty.
  EXPECT_EQ(describe(block_on(gw.restore_archive(tok, firm, taken))),
            "Rejected A record with this name exists");
  EXPECT_EQ(describe(block_on(gw.restore_archive(tok, firm, keep))), "ok");
  EXPECT_EQ(describe(block_on(gw.destroy_archive(tok, firm, taken))), "ok");
  EXPECT_TRUE(block_on(gw.archives(tok, firm))->empty());
  (void)staff_refresh;
  (void)refresh;
  // The reverse of the earlier check: a valid token of a user without a seat in this firm is
  // Forbidden, not Unauthenticated.
  EXPECT_EQ(describe(block_on(gw.users(staff_tok, firm))), "Forbidden");
}

}  // namespace
}  // namespace qx::adapters::cloud
