// The firm, practice and dashboard commands through the dispatcher: the real firm and dashboard
// clients against the stateful fake cloud, the real Tally client against the fake Tally, and a
// real vault file.
#include <fstream>

#include "adapters/cloud/dashboard_client.hpp"
#include "adapters/cloud/firm_client.hpp"
#include "adapters/cloud/firm_request.hpp"
#include "adapters/tally/tally_client.hpp"
#include "desktop/ipc/session_test_fixture.hpp"
#include "testing/fake_cloud_firm.hpp"
#include "testing/fake_tally.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeTally;
using testing::ScriptedReply;

// Builds the reply the fake Tally gives for its open company. An empty guid leaves the GUID
// element out altogether instead of writing an empty one. The name goes into the attribute
// unescaped, so callers must pass text without markup characters or quotes.
std::string company_reply(const std::string& name, const std::string& guid) {
  std::string company = "<COMPANY NAME=\"" + name + "\">" +
                        (guid.empty() ? "" : "<GUID>" + guid + "</GUID>") + "</COMPANY>";
  return "<ENVELOPE><BODY><DATA><COLLECTION>" + company + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Each test starts with one signed-in user who owns one firm, and with real clients pointed at the
// two fakes. The setup stores no active firm, so the first command that needs one makes the
// handlers choose it. Tests steer the handlers through put and check what they stored through
// entry.
class FirmCommandsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // The reply is registered before the fake starts, and the port is read further down, after
    // start, when the Tally host is configured.
    tally_.on("QXCurrentCompany", FakeTally::reply(company_reply("Rao Exports", "G-RAO")));
    tally_.start();
    auto http = http::HttpClient::create();
    const adapters::cloud::CloudConfig config{.base_url = cloud.base_url()};
    app::AppState::Adapters a;
    // The upload policy accepts every path here, so the picture tests may read files from the test
    // directory, and a failed upload in these tests comes from reading the file, not from the
    // policy.
    a.firm = std::make_shared<adapters::cloud::CloudFirmGateway>(
        *adapters::cloud::new_firm_client(config, http),
        adapters::cloud::UploadPolicy{
            .path_allowed = [](const std::filesystem::path&) { return true; }});
    a.dashboard = std::make_shared<adapters::cloud::CloudDashboardGateway>(
        *adapters::cloud::new_dashboard_client(config, http));
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http);
    start(std::move(a));

    user_ = cloud.add_user(
        {.email = "meera@raoassociates.in", .password = "pw", .full_name = "Meera Rao"});
    // This is the user's first firm. Tests that add another rely on that order, since firm_active
    // picks the first seat that manages its firm.
    firm_ = cloud.add_firm(user_, {.name = "Rao & Associates"});
    put("auth.access_token", cloud.sign_in(user_).first);
  }

  // error: the failed command's tag, code and detail (null when it has none).
  static Json error_of(const std::pair<int, Json>& reply) {
    // A wrong status is recorded but does not stop the test, so the comparison at the caller still
    // runs and shows what came back.
    EXPECT_EQ(reply.first, 400) << reply.second;
    const Json& e = reply.second;
    // Arguments that cannot be read are answered with plain text, not an error object; the text is
    // returned whole, so it can never equal an expected triple.
    if (!e.is_object()) return e;
    // The result is a three-element array, for example ["unauthenticated", "QX-AUTH-401", null].
    // Callers that care only about the code index it with [1].
    return {e.value("type", ""), e.value("code", ""),
            e.contains("detail") ? e["detail"] : Json(nullptr)};
  }

  // Returns the body even when the status is wrong, so a failed command also prints its error here
  // before the caller's own checks fail on it.
  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto [status, body] = call(command, args);
    EXPECT_EQ(status, 200) << command << ": " << body;
    return body;
  }

  // last_body: the JSON body of the latest such request; key order on the wire is not ours to
  // fix, so it compares as an unordered object.
  nlohmann::json last_body(const std::string& method, const std::string& path) {
    const auto req = cloud.last_request(method, path);
    // An empty body gives JSON null, which differs from {}. Checks against an empty object
    // therefore prove that an object was really sent.
    return req.body.empty() ? nlohmann::json() : nlohmann::json::parse(req.body);
  }
  // Json keeps keys in the order they were written and compares them in that order, while
  // nlohmann::json sorts them. Going through text turns an expected value into the second kind, so
  // it can be compared with last_body.
  static nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

  FakeTally tally_;
  std::int64_t user_ = 0;
  std::int64_t firm_ = 0;
};

TEST_F(FirmCommandsTest, SignedOutAndBadInputAreRefusedBeforeAnyRequest) {
  // The setup has signed the user in, so the token has to go first; the ASSERT stops the test if
  // it is still there, as the cases below would then reach the cloud.
  ASSERT_TRUE(vault->remove_now("auth.access_token"));
  const Json unauthenticated = {"unauthenticated", "QX-AUTH-401", nullptr};
  struct Case {
    const char* command;
    Json args;
    Json error;
  };
  // The two dashboard cases show the order of checks. "Taxation" fails on its name although there
  // is no token either; "taxation" passes the name check and fails on the missing token, with the
  // dashboard's own code rather than QX-AUTH-401.
  const std::vector<Case> cases = {
      {"firm_active", Json::object(), unauthenticated},
      {"firm_roles", Json::object(), unauthenticated},
      {"firm_clients", Json::object(), unauthenticated},
      {"firm_archive_restore", {{"id", 5}}, unauthenticated},
      {"firm_setup_hidden", Json::object(), unauthenticated},
      {"firm_activity_logs", {{"query", Json::object()}}, unauthenticated},
      // Input checks come before the sign-in check.
      {"firm_invite_users",
       {{"input", {{"emails", {" ", ""}}}}},
       {"invalid_input", "QX-FIRM-INVITE-EMAIL", "Enter at least one email."}},
      {"firm_invite_users",
       {{"input", Json::object()}},
       {"invalid_input", "QX-FIRM-INVITE-EMAIL", "Enter at least one email."}},
      {"firm_tour_mark_done",
       {{"taskId", "   "}},
       {"invalid_input", "QX-FIRM-TASK-REQUIRED", "Choose a task to mark done."}},
      {"firm_create_client",
       {{"input", {{"name", "  "}}}},
       {"invalid_input", "QX-COMPANY-NAME-REQUIRED", "Company name is required."}},
      {"firm_update_profile",
       {{"input", {{"billing_email", " @rao.in"}}}},
       {"invalid_input", "QX-FIRM-BILLING-EMAIL", "Enter a valid billing email."}},
      {"dashboard_section",
       {{"section", "Taxation"}},
       {"invalid_input", "QX-DASH-SECTION", "Unknown dashboard section 'Taxation'."}},
      {"dashboard_section",
       {{"section", "taxation"}},
       {"unauthenticated", "QX-DASH-NO-TOKEN", nullptr}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.command << " " << c.args;
  // Checked once after the loop, this covers all the cases: each refusal was made on this side,
  // with no request to the cloud.
  EXPECT_TRUE(cloud.requests().empty());

  // Leaving a company needs no sign-in.
  put("app.active_company_id", "12");
  // The token is still missing here. Success without a value is status 200 with a JSON null body,
  // not an empty object.
  EXPECT_EQ(call("firm_leave_company"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_FALSE(entry("app.active_company_id"));
  EXPECT_FALSE(entry("app.practice_view"));
}

TEST_F(FirmCommandsTest, PracticeHomeChoosesAndSwitchesTheActiveFirm) {
  const auto second = cloud.add_firm(user_, {.name = "Second Firm"});
  const Json home = ok("firm_active");
  // Every key, in order; the seat owns its firm, so the first managing seat is the first firm.
  std::vector<std::string> keys;
  // The keys are gathered by iteration because their order is part of what is checked; looking
  // them up one by one would pass in any order.
  for (const auto& [k, v] : home.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"firm", "membership", "access", "overview"}));
  EXPECT_EQ(home["firm"]["id"], firm_);
  EXPECT_EQ(home["firm"]["name"], "Rao & Associates");
  EXPECT_EQ(home["membership"]["can_manage_firm"], true);
  EXPECT_EQ(home["membership"]["ca_firm"], home["firm"]);
  EXPECT_EQ(home["access"]["capabilities"], Json::array({"clients.create", "firm.manage_users"}));
  EXPECT_EQ(home["overview"]["name"], "Rao & Associates");
  // Reading the home also writes: the chosen firm is stored, and its id then goes out as the
  // x-ca-firm-id header of the access call checked next.
  EXPECT_EQ(entry("app.active_firm_id"), std::to_string(firm_));
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/access").header("x-ca-firm-id"),
            std::to_string(firm_));

  // Switching: a firm without a seat changes nothing; a seat's firm becomes active and the
  // selected company (no sync running) is left.
  put("app.active_company_id", "12");
  // The refusal must come before anything is stored. The two checks after it would catch a handler
  // that wrote the new firm, or dropped the company, before looking for the seat.
  EXPECT_EQ(error_of(call("firm_set_active", {{"firmId", 999}})),
            (Json{"invalid_input", "QX-FIRM-FORBIDDEN", "You do not have a seat in that firm."}));
  EXPECT_EQ(entry("app.active_firm_id"), std::to_string(firm_));
  EXPECT_EQ(entry("app.active_company_id"), "12");
  EXPECT_EQ(ok("firm_set_active", {{"firmId", second}}), nullptr);
  EXPECT_EQ(entry("app.active_firm_id"), std::to_string(second));
  EXPECT_FALSE(entry("app.active_company_id"));
  // The answer is not the point here: the call is made so that its request header shows which firm
  // later commands use after the switch.
  ok("firm_users");
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/users").header("x-ca-firm-id"),
            std::to_string(second));

  // A stored firm in which the user holds no seat is replaced by firm_active.
  put("app.active_firm_id", " 4242 ");
  // The user has no seat in firm 4242, so the choice is made again as on first use and gives
  // firm_, not the second firm that was active a moment ago.
  EXPECT_EQ(ok("firm_active")["firm"]["id"], firm_);
  EXPECT_EQ(entry("app.active_firm_id"), std::to_string(firm_));

  // A seat that may not see the overview still gets its home.
  cloud.script("GET", "/api/v1/ca_firm/overview", testing::message_reply(403, "Not for your role"));
  // Only a 403 is read as "not for this role" and turned into a null overview. The 404 that
  // follows shows that other failures are not hidden the same way.
  EXPECT_EQ(ok("firm_active")["overview"], nullptr);
  // Any other overview failure fails the home.
  cloud.script("GET", "/api/v1/ca_firm/overview", testing::message_reply(404, "No overview"));
  EXPECT_EQ(error_of(call("firm_active")), (Json{"invalid_input", "QX-FIRM-HEALTH-NA",
                                                 "This server does not offer client health yet."}));
}

TEST_F(FirmCommandsTest, NoSeatInAnyFirm) {
  // The new user is added to no firm, and replacing the token makes every later command run as
  // that user.
  const auto lone = cloud.add_user({.email = "solo@shop.in", .password = "pw"});
  put("auth.access_token", cloud.sign_in(lone).first);
  const Json none = {"invalid_input", "QX-FIRM-NONE",
                     "You do not have an active seat in any CA firm."};
  EXPECT_EQ(error_of(call("firm_active")), none);
  EXPECT_EQ(error_of(call("firm_tour")), none);
  // With no seat to choose, nothing may be stored; otherwise a later command would send a firm id
  // that the user does not belong to.
  EXPECT_FALSE(entry("app.active_firm_id"));
}

// The user's own profile needs no firm; the firm's profile and the user's profile read the
// firm as the rest do.
TEST_F(FirmCommandsTest, TheUserProfileNeedsNoFirmAndTheFirmIsChosenAgainFromUnreadableIds) {
  const auto lone = cloud.add_user({.email = "solo@shop.in", .password = "pw"});
  put("auth.access_token", cloud.sign_in(lone).first);
  // This PATCH succeeds while the user has no firm. The next call, firm_me, does look for one and
  // fails for the same user.
  EXPECT_EQ(ok("firm_update_me", {{"input", {{"position", "Owner"}}}})["position"], "Owner");
  EXPECT_EQ(error_of(call("firm_me")), (Json{"invalid_input", "QX-FIRM-NONE",
                                             "You do not have an active seat in any CA firm."}));

  put("auth.access_token", cloud.sign_in(user_).first);
  // A stored value that is not a number is treated like no choice at all: the command does not
  // fail, it picks the firm again and overwrites the entry with a proper id.
  put("app.active_firm_id", "twelve");
  EXPECT_EQ(ok("firm_active")["firm"]["id"], firm_);
  EXPECT_EQ(entry("app.active_firm_id"), std::to_string(firm_));
  // Switching to the firm already active still leaves the open company.
  put("app.active_company_id", "12");
  // The firm does not change, but the company selection is still cleared, so the handler must not
  // return early when the ids are equal.
  EXPECT_EQ(ok("firm_set_active", {{"firmId", firm_}}), nullptr);
  EXPECT_FALSE(entry("app.active_company_id"));
  // An overview the server cannot give fails the home, though the access call succeeded.
  cloud.script("GET", "/api/v1/ca_firm/overview", testing::message_reply(500, "boom"));
  // The server's word "boom" is not passed on: a 500 becomes cloud_unavailable with a null detail,
  // whereas a refusal such as 422 keeps the server's sentence.
  EXPECT_EQ(error_of(call("firm_active")), (Json{"cloud_unavailable", "QX-FIRM-NET-001", nullptr}));
  // No field given: an empty object, and the firm as the server has it.
  const Json firm = ok("firm_update_profile", {{"input", Json::object()}});
  // An input with no fields still makes a request, and its body is {} rather than nothing.
  EXPECT_EQ(last_body("PATCH", "/api/v1/onboarding/ca_firms/" + std::to_string(firm_)),
            nlohmann::json::object());
  EXPECT_EQ(firm["name"], "Rao & Associates");

  // A seat the service sends without its id, and an access without capabilities: every key is
  // still written.
  cloud.script("GET", "/api/v1/ca_firm/memberships",
               testing::json_reply(200, {{"data",
                                          {{{"role", "staff"},
                                            {"can_manage_firm", false},
                                            {"ca_firm", {{"id", firm_}, {"name", "Rao"}}}}}}}));
  cloud.script("GET", "/api/v1/ca_firm/access",
               testing::json_reply(200, {{"data", Json::object()}}));
  // The overview is refused with a 403 so that the home can still be answered; the checks below
  // are about the gaps in the other two replies.
  cloud.script("GET", "/api/v1/ca_firm/overview", testing::message_reply(403, "Not for you"));
  const Json home = ok("firm_active");
  EXPECT_EQ(home["membership"]["id"], nullptr);
  EXPECT_EQ(home["membership"]["role_name"], nullptr);
  // Missing single values become null and missing lists become [], so a screen can read each key
  // without first testing that it exists.
  EXPECT_EQ(home["access"], (Json{{"role", nullptr},
                                  {"client_scope", nullptr},
                                  {"capabilities", Json::array()},
                                  {"client_company_ids", Json::array()},
                                  {"disabled_modules", Json::array()}}));
  EXPECT_EQ(home["overview"], nullptr);
}

// A picture or a logo goes as its file part beside the text parts given, under its own file
// name, and the service applies those text parts too.
TEST_F(FirmCommandsTest, PicturesAndLogosGoAsFileParts) {
  // The leading bytes matter, since the content type is taken from them. The hex escape ends
  // before the j because j is not a hex digit; text starting with a letter from a to f would be
  // swallowed into the escape.
  const std::string jpeg = "\xff\xd8\xff\xe0jpeg-bytes";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "png-bytes";
  const auto write = [&](const char* name, const std::string& bytes) {
    const auto path = dir() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out and read. Binary mode keeps the \r\n inside the PNG bytes unchanged
    // on Windows.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  };
  const Json me =
      ok("firm_update_me",
         {{"input", {{"position", "Partner"}, {"profile_picture_path", write("Me.JPG", jpeg)}}}});
  const auto sent = cloud.last_request("PATCH", "/api/v1/me");
  EXPECT_TRUE(sent.header("content-type").starts_with("multipart/form-data")) << sent.body;
  // The search text holds the whole part, with the blank line between its headers and its value,
  // so a field sent under another name or with extra spaces would not be found.
  const auto position = sent.body.find("name=\"position\"\r\n\r\nPartner\r\n");
  const auto picture = sent.body.find(
      "name=\"profile_picture\"; filename=\"Me.JPG\"\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg);
  EXPECT_NE(position, std::string::npos) << sent.body;
  EXPECT_NE(picture, std::string::npos) << sent.body;
  // In the multipart form, fields that were not given are left out. The same command without a
  // picture sends JSON, and there they are present as nulls.
  for (const char* absent : {"name=\"full_name\"", "name=\"phone_number\""})
    EXPECT_EQ(sent.body.find(absent), std::string::npos) << absent;
  EXPECT_EQ(me["position"], "Partner");
  EXPECT_NE(me["profile_picture"], nullptr);

  const Json firm =
      ok("firm_update_profile",
         {{"input",
           {{"phone_number", "+91 80 1111 2222"}, {"logo_path", write("logo.png.txt", png)}}}});
  const auto logo =
      cloud.last_request("PATCH", "/api/v1/onboarding/ca_firms/" + std::to_string(firm_));
  EXPECT_NE(logo.body.find("name=\"phone_number\"\r\n\r\n+91 80 1111 2222\r\n"), std::string::npos)
      << logo.body;
  // The content type is the one the bytes show, whatever the name says.
  EXPECT_NE(logo.body.find("name=\"logo\"; filename=\"logo.png.txt\"\r\n"
                           "Content-Type: image/png\r\n"),
            std::string::npos)
      << logo.body;
  EXPECT_EQ(firm["phone_number"], "+91 80 1111 2222");
  EXPECT_NE(firm["logo_url"], nullptr);
}

TEST_F(FirmCommandsTest, ClientsCarryThisComputersTallyLinkAndHealthWritesAnswerTheRow) {
  // The order of these two calls fixes the positions checked below: the linked client comes first
  // in the list, the plain one second.
  const auto linked =
      testing::add_firm_client(cloud, firm_, {.name = "Sharma Textiles", .gst = "27AAPFU0939F1ZV"});
  const auto plain = testing::add_firm_client(cloud, firm_, {.name = "Gupta Traders"});
  // The link is made of entries kept on this computer under the client's id; the fake cloud is
  // told nothing about it.
  put("tally." + std::to_string(linked) + ".integration_id", "31");
  put("tally." + std::to_string(linked) + ".company_guid", "G-SHARMA");

  const Json clients = ok("firm_clients");
  ASSERT_EQ(clients.size(), 2u) << clients;
  EXPECT_EQ(clients[0]["id"], linked);
  EXPECT_EQ(clients[0]["gst"], "27AAPFU0939F1ZV");
  // A client that is linked but has never synced gets a full link record with zero counts and the
  // result "idle", not a null, which is kept for a client without a link.
  EXPECT_EQ(clients[0]["tally_link"], (Json{{"tally_company_name", ""},
                                            {"last_sync_at", nullptr},
                                            {"last_result", "idle"},
                                            {"last_failed", 0},
                                            {"last_held", 0},
                                            {"last_summary", nullptr},
                                            {"last_finished_at", nullptr}}));
  EXPECT_EQ(clients[1]["id"], plain);
  EXPECT_EQ(clients[1]["tally_link"], nullptr);
  // A client without an account manager carries the key, null.
  ASSERT_TRUE(clients[1].contains("owner_manager")) << clients[1];
  EXPECT_EQ(clients[1]["owner_manager"], nullptr);

  const Json made = ok("firm_create_client", {{"input", {{"name", "Kapoor Steel"}}}});
  EXPECT_EQ(made["name"], "Kapoor Steel");
  // A newly made client lacks the key entirely, while the list writes it as null; the two answers
  // are different shapes. Creating a client does not select it either, as the next check shows.
  EXPECT_FALSE(made.contains("tally_link"));
  EXPECT_FALSE(entry("app.active_company_id"));

  EXPECT_EQ(ok("firm_client_health", {{"fresh", true}})["as_of"], "fresh");
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/clients/health").query, "fresh=1");
  // False must leave the query empty rather than send fresh=0, which is why the query is compared
  // with an empty string.
  const Json health = ok("firm_client_health", {{"fresh", false}});
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/clients/health").query, "");
  // The count is the two clients added at the start and the one created through the command above.
  EXPECT_EQ(health["clients"].size(), 3u);

  const std::string base = "/api/v1/ca_firm/clients/" + std::to_string(plain);
  const Json pinned = ok("firm_pin_cadence", {{"companyId", plain}, {"stream", " sales "}});
  // The call gave no cadence, yet the body carries the key as null; dropping it would be a
  // different request. The stream has lost the spaces around it.
  EXPECT_EQ(last_body("PUT", base + "/cadence_pins"),
            unordered(Json{{"stream", "sales"}, {"cadence", nullptr}}));
  EXPECT_EQ(pinned["company_id"], plain);
  const Json snoozed =
      ok("firm_snooze_action",
         {{"companyId", plain}, {"actionKey", " book_sales "}, {"until", "2026-12-31 "}});
  EXPECT_EQ(last_body("POST", base + "/action_snoozes"),
            unordered(Json{{"action_key", "book_sales"}, {"until", "2026-12-31"}}));
  EXPECT_EQ(snoozed["closure"]["actions"][0]["key"], "book_sales");
  ok("firm_confirm_empty_months",
     {{"companyId", plain}, {"stream", "sales"}, {"months", {" 2026-10", "2026-11"}}});
  // Months are not trimmed on the way out, unlike the stream and the action key: " 2026-10" keeps
  // its leading space.
  EXPECT_EQ(last_body("POST", base + "/empty_months")["months"],
            unordered(Json::array({" 2026-10", "2026-11"})));
  ok("firm_confirm_empty_months",
     {{"companyId", plain}, {"stream", "sales"}, {"months", Json::array()}});
  // An empty list must reach the service as [], not as null and not as a call that was skipped.
  EXPECT_EQ(last_body("POST", base + "/empty_months")["months"], nlohmann::json::array());
  const Json withdrawn = ok("firm_withdraw_empty_month",
                            {{"companyId", plain}, {"stream", "sales"}, {"month", "2026-11 "}});
  // Two months were confirmed, the empty confirmation added none, and this withdrawal takes one
  // away, so one is left. The trailing space in "2026-11 " did not keep it from matching.
  EXPECT_EQ(withdrawn["closure"]["streams"][0]["months"].size(), 1u);

  // The server's refusal of a write keeps its sentence; a client it does not know is a 404.
  EXPECT_EQ(error_of(call("firm_pin_cadence",
                          {{"companyId", plain}, {"stream", "bank"}, {"cadence", "weekly"}})),
            (Json{"invalid_input", "QX-FIRM-REJECTED", "Unknown stream"}));
  // The fake does not know client 1 and answers 404, which becomes the same code as a server
  // without client health.
  EXPECT_EQ(error_of(call("firm_withdraw_empty_month",
                          {{"companyId", 1}, {"stream", "sales"}, {"month", "2026-11"}}))[1],
            "QX-FIRM-HEALTH-NA");
  // A missing required argument never reaches the handler.
  auto [status, text] = call("firm_client_health");
  EXPECT_EQ(status, 400);
  EXPECT_TRUE(text.is_string() &&
              text.get<std::string>().find("missing required key fresh") != std::string::npos)
      << text;
}

TEST_F(FirmCommandsTest, FailedReadsAreErrorsNeverEmptyLists) {
  struct Case {
    ScriptedReply reply;
    Json error;
  };
  // The pairs show what survives of a server's message: none of it for 500, 401 and 403. A 422
  // without a message gets a stock sentence, and a 200 whose body is cut short or empty is a
  // decode error, never an empty list.
  const std::vector<Case> cases = {
      {testing::message_reply(500, "Database is down"),
       {"cloud_unavailable", "QX-FIRM-NET-001", nullptr}},
      {testing::message_reply(401, "Expired"), {"unauthenticated", "QX-AUTH-401", nullptr}},
      {testing::message_reply(403, "No"),
       {"invalid_input", "QX-FIRM-FORBIDDEN", "Your role in this firm does not allow that."}},
      {testing::json_reply(422, Json::object()),
       {"invalid_input", "QX-FIRM-REJECTED", "Request was rejected."}},
      {{.status = 200, .body = R"({"data":[{"id":1,"email":"cut)"},
       {"internal", "QX-FIRM-DECODE", nullptr}},
      {{.status = 200, .body = ""}, {"internal", "QX-FIRM-DECODE", nullptr}},
  };
  for (const char* path :
       {"/api/v1/ca_firm/users", "/api/v1/ca_firm/archives", "/api/v1/ca_firm/companies"}) {
    // The paths are turned into strings because comparing two const char* values with == would
    // compare addresses, not text.
    const std::string command = std::string(path) == "/api/v1/ca_firm/users"      ? "firm_users"
                                : std::string(path) == "/api/v1/ca_firm/archives" ? "firm_archives"
                                                                                  : "firm_clients";
    for (const auto& c : cases) {
      // The reply is scripted again before each call, so every command meets every failure: three
      // commands times seven replies.
      cloud.script("GET", path, c.reply);
      EXPECT_EQ(error_of(call(command)), c.error)
          << command << " " << c.reply.status << " " << c.reply.body;
    }
  }
  // An empty list from the server is an empty list.
  cloud.script("GET", "/api/v1/ca_firm/roles", testing::data_reply(Json::array()));
  // This is the counterpart to the loop above: a well-formed empty list is a success, so a screen
  // can tell "none" from "could not be read".
  EXPECT_EQ(ok("firm_roles"), Json::array());
}

TEST_F(FirmCommandsTest, MembersAreInvitedChangedAndRemoved) {
  const Json roles = ok("firm_roles");
  ASSERT_EQ(roles.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : roles[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "key", "name", "description", "color",
                                            "system_role", "locked", "client_scope",
                                            "in_books_access", "members_count", "assignable"}));

  // Five addresses go in. The blank one is dropped and the rest are trimmed, so four are sent, the
  // repeated one included. The service invites kiran once, reports the repeat and meera as members
  // already, and rejects the last.
  const Json invited =
      ok("firm_invite_users", {{"input",
                                {{"emails",
                                  {" kiran@raoassociates.in ", "", "kiran@raoassociates.in",
                                   "meera@raoassociates.in", "not-an-address"}},
                                 {"role_id", 2}}}});
  EXPECT_EQ(last_body("POST", "/api/v1/ca_firm/users")["emails"],
            unordered(Json::array({"kiran@raoassociates.in", "kiran@raoassociates.in",
                                   "meera@raoassociates.in", "not-an-address"})));
  ASSERT_EQ(invited["invited"].size(), 1u);
  EXPECT_EQ(invited["invited"][0]["status"], "invite_sent");
  EXPECT_EQ(invited["already_member"],
            Json::array({"kiran@raoassociates.in", "meera@raoassociates.in"}));
  EXPECT_EQ(invited["errors"],
            Json::array({{{"email", "not-an-address"}, {"message", "Email is invalid"}}}));
  // The seat id comes from the invitation's own reply and is used by the update, the resend and
  // the removal below.
  const std::int64_t seat = invited["invited"][0]["id"];

  const Json changed =
      ok("firm_update_user",
         {{"id", seat}, {"input", {{"role_id", 1}, {"full_name", nullptr}, {"x", 1}}}});
  // The null name and the unknown key x are both left out, so only role_id is sent. A null sent
  // here could be taken as a wish to clear the name.
  EXPECT_EQ(last_body("PATCH", "/api/v1/ca_firm/users/" + std::to_string(seat)),
            unordered(Json{{"role_id", 1}}));
  EXPECT_EQ(changed["role"], "firm_owner");
  EXPECT_EQ(changed["user"]["email"], "kiran@raoassociates.in");

  EXPECT_EQ(ok("firm_resend_invite", {{"id", seat}}), nullptr);
  EXPECT_EQ(ok("firm_remove_user", {{"id", seat}}), nullptr);
  // Only the owner added in the setup is left, which shows the removal took effect on the service
  // and was not merely answered.
  EXPECT_EQ(ok("firm_users").size(), 1u);
  EXPECT_EQ(error_of(call("firm_remove_user", {{"id", seat}}))[1], "QX-FIRM-HEALTH-NA");
  // A fraction is not a seat id; nothing is sent.
  const auto before = cloud.requests().size();
  // Both calls must fail while their arguments are read: an id with a fraction, and a role_id
  // given as text although "3" looks like a number. The request count taken before them proves
  // nothing was sent.
  EXPECT_EQ(call("firm_update_user", {{"id", 7.5}, {"input", Json::object()}}).first, 400);
  EXPECT_EQ(
      call("firm_invite_users", {{"input", {{"emails", {"a@b.in"}}, {"role_id", "3"}}}}).first,
      400);
  EXPECT_EQ(cloud.requests().size(), before);
}

// The member records as the screens may send them: by key or as their fields in order, a null
// list refused, a null role left off; a removal and a resend read no reply body.
TEST_F(FirmCommandsTest, MemberRecordsByKeyOrInOrderAndRepliesWithoutBodies) {
  const auto before = cloud.requests().size();
  // Four inputs that must not read: a null list, a role written as 3.0 although it is a whole
  // number, an array with five elements, and a bare text in place of the record.
  for (const Json& input :
       {Json{{"emails", nullptr}}, Json{{"emails", {"a@b.in"}}, {"role_id", 3.0}},
        Json::array({Json::array({"a@b.in"}), 4, nullptr, nullptr, nullptr}), Json("a@b.in")}) {
    const auto [status, error] = call("firm_invite_users", {{"input", input}});
    EXPECT_EQ(status, 400) << input;
    EXPECT_TRUE(error.is_string() &&
                error.get<std::string>().starts_with("invalid args `input` for command"))
        << input << error;
  }
  EXPECT_EQ(cloud.requests().size(), before);

  // A record may also come as an array with its fields in order, here the emails and then the
  // role; the fields after them can be left off.
  ok("firm_invite_users", {{"input", Json::array({Json::array({"ravi@raoassociates.in"}), 3})}});
  EXPECT_EQ(last_body("POST", "/api/v1/ca_firm/users")["emails"],
            nlohmann::json::array({"ravi@raoassociates.in"}));
  EXPECT_EQ(last_body("POST", "/api/v1/ca_firm/users")["role_id"], 3);
  ok("firm_invite_users",
     {{"input", {{"emails", {"sita@raoassociates.in"}}, {"role_id", nullptr}}}});
  // A null role is the same as no role: the key must be absent from the request, not sent as null.
  EXPECT_FALSE(last_body("POST", "/api/v1/ca_firm/users").contains("role_id"));
  EXPECT_EQ(cloud.last_request("POST", "/api/v1/ca_firm/users").header("x-ca-firm-id"),
            std::to_string(firm_));

  // Zero stands for "not found". The ASSERT after the loop stops the test then, since the path
  // below would otherwise name a seat that does not exist.
  std::int64_t seat = 0;
  for (const auto& u : ok("firm_users"))
    if (u["user"]["email"] == "ravi@raoassociates.in") seat = u["id"];
  ASSERT_NE(seat, 0);
  const std::string path = "/api/v1/ca_firm/users/" + std::to_string(seat);
  ok("firm_update_user", {{"id", seat}, {"input", {{"full_name", nullptr}}}});
  EXPECT_EQ(last_body("PATCH", path), nlohmann::json::object());
  ok("firm_update_user", {{"id", seat}, {"input", Json::array()}});
  // An empty array is a record with no fields given, so it sends the same {} as the call before
  // it, which gave only a null.
  EXPECT_EQ(last_body("PATCH", path), nlohmann::json::object());
  EXPECT_EQ(call("firm_update_user", {{"input", Json::object()}}).first, 400);
  // In the array form the first position of the user's own record is full_name.
  EXPECT_EQ(ok("firm_update_me", {{"input", Json::array({"Meera R. Rao"})}})["full_name"],
            "Meera R. Rao");

  // A body that is not JSON would fail a command that parsed its reply. This one looks only at the
  // 2xx status, and the removal below likewise accepts a 204 with no body.
  cloud.script("POST", path + "/resend_invite", {.status = 202, .body = "not json"});
  EXPECT_EQ(ok("firm_resend_invite", {{"id", seat}}), nullptr);
  cloud.script("DELETE", path, {.status = 204, .body = ""});
  EXPECT_EQ(ok("firm_remove_user", {{"id", seat}}), nullptr);
}

TEST_F(FirmCommandsTest, ActivityLogFiltersAndArchives) {
  testing::add_firm_log(
      cloud, firm_,
      {{"category", "clients"}, {"action", "created"}, {"extra", {{"nested", {1, 2}}}}});
  // This is the second entry in the category "clients", so with one entry a page it is the one on
  // page 2. The third entry is in another category and must not be counted.
  const auto wanted =
      testing::add_firm_log(cloud, firm_, {{"category", "clients"}, {"action", "updated"}});
  testing::add_firm_log(cloud, firm_, {{"category", "members"}, {"action", "invited"}});

  const Json page = ok("firm_activity_logs", {{"query",
                                               {{"page", 2},
                                                {"per_page", 1},
                                                {"search", "  "},
                                                {"category", " clients "},
                                                {"company_id", nullptr},
                                                {"unknown", true}}}});
  // The blank search, the null company_id and the unknown key add nothing, and the category is
  // trimmed. The parameters appear in a fixed order, so the query can be compared as text.
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/activity_logs").query,
            "page=2&per_page=1&category=clients");
  ASSERT_EQ(page["activity_logs"].size(), 1u);
  EXPECT_EQ(page["activity_logs"][0]["id"], wanted);
  EXPECT_EQ(page["pagination"], (Json{{"current_page", 2}, {"per_page", 1}, {"total_count", 2}}));
  ok("firm_activity_logs", {{"query", Json::object()}});
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/ca_firm/activity_logs").query, "");
  // Numbers out of range are refused rather than cut down: 4294967296 is 2^32, one more than an
  // unsigned 32-bit value can hold, and would wrap to 0. A number given for company_id is refused
  // too.
  for (const Json& bad : {Json{{"per_page", 4294967296LL}}, Json{{"page", -1}}, Json{{"page", 2.5}},
                          Json{{"company_id", 7}}})
    EXPECT_EQ(call("firm_activity_logs", {{"query", bad}}).first, 400) << bad;

  EXPECT_EQ(ok("firm_activity_log", {{"id", wanted}})["action"], "updated");
  cloud.script("GET", "/api/v1/ca_firm/activity_logs/77",
               testing::json_reply(200, {{"activity_log", nullptr}}));
  // A 200 whose activity_log is null holds no entry, so it is a decode error rather than a null
  // answer.
  EXPECT_EQ(error_of(call("firm_activity_log", {{"id", 77}}))[1], "QX-FIRM-DECODE");

  const Json filters = ok("firm_activity_log_filters");
  std::vector<std::string> keys;
  for (const auto& [k, v] : filters.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"categories", "action_types", "results", "statuses",
                                            "actor_types", "modules", "clients"}));
  EXPECT_EQ(filters["categories"], Json::array({{{"value", "clients"}, {"label", "Clients"}}}));
  EXPECT_EQ(filters["modules"], Json::array());

  EXPECT_EQ(ok("firm_archives"), Json::array());
  const auto kept = testing::add_firm_archive(cloud, firm_, "client", "Old Client");
  const auto taken = testing::add_firm_archive(cloud, firm_, "client", "Taken");
  // The records come back in the order they were added, and the comparison below relies on that.
  const Json archives = ok("firm_archives");
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_EQ(archives[0], (Json{{"id", kept},
                               {"resource_type", "client"},
                               {"resource_id", kept + 1000},
                               {"name", "Old Client"},
                               {"summary", nullptr},
                               {"deleted_by_name", "Asha"},
                               {"deleted_at", "2026-12-01T10:00:00Z"},
                               {"purges_at", "2026-12-31T10:00:00Z"}}));
  EXPECT_EQ(ok("firm_archive_restore", {{"id", kept}}), nullptr);
  // The service refuses this restore, and its sentence reaches the screen. The record stays
  // archived, which is why it can still be destroyed next.
  EXPECT_EQ(error_of(call("firm_archive_restore", {{"id", taken}})),
            (Json{"invalid_input", "QX-FIRM-REJECTED", "A record with this name exists"}));
  EXPECT_EQ(ok("firm_archive_destroy", {{"id", taken}}), nullptr);
  // One record left the list by being restored and the other by being destroyed, so both actions
  // are confirmed by the empty list.
  EXPECT_EQ(ok("firm_archives"), Json::array());
}

// An entry goes to the screen as the service sent it; an archived record's missing times and
// names are nulls; a restore or a removal answered with any 2xx is done, its body unread.
TEST_F(FirmCommandsTest, ActivityEntriesPassUnchangedAndArchivesTakeWhatTheServiceLeavesOut) {
  // The value mixes nesting, a list with different kinds of elements, a null and a fraction, so a
  // reader that flattened or dropped any of these would be noticed.
  const Json extra = {{"nested", {{"list", {1, "two", nullptr, {{"deep", true}}}}}}, {"n", 2.5}};
  const auto entry_id = testing::add_firm_log(
      cloud, firm_, {{"category", "clients"}, {"hash_valid", false}, {"extra", extra}});
  const Json got = ok("firm_activity_log", {{"id", entry_id}});
  EXPECT_EQ(unordered(got["extra"]), unordered(extra));  // key order is not kept
  // False is checked on its own because it must stay false, and not be dropped or replaced as if
  // it were missing.
  EXPECT_EQ(got["hash_valid"], false);
  cloud.script("GET", "/api/v1/ca_firm/activity_logs/78", testing::json_reply(200, {{"id", 78}}));
  // The entry is sent without its activity_log wrapper here. The bare object is not accepted in
  // its place.
  EXPECT_EQ(error_of(call("firm_activity_log", {{"id", 78}}))[1], "QX-FIRM-DECODE");

  cloud.script("GET", "/api/v1/ca_firm/archives",
               testing::json_reply(200, {{"data",
                                          {{{"id", 5},
                                            {"resource_type", "client"},
                                            {"resource_id", 9},
                                            {"name", "Old Client"}}}}}));
  // The service sent four fields; the answer has eight, with the four missing ones written as null
  // in their usual places.
  EXPECT_EQ(ok("firm_archives"), (Json::array({{{"id", 5},
                                                {"resource_type", "client"},
                                                {"resource_id", 9},
                                                {"name", "Old Client"},
                                                {"summary", nullptr},
                                                {"deleted_by_name", nullptr},
                                                {"deleted_at", nullptr},
                                                {"purges_at", nullptr}}})));

  const auto before = cloud.requests().size();
  // Text that looks like a number and a number with a fraction are both refused as ids, for the
  // restore and for the destroy alike, and the request count below stays the same.
  for (const Json& id : {Json("5"), Json(5.5)}) {
    EXPECT_EQ(call("firm_archive_restore", {{"id", id}}).first, 400) << id;
    EXPECT_EQ(call("firm_archive_destroy", {{"id", id}}).first, 400) << id;
  }
  EXPECT_EQ(cloud.requests().size(), before);
  // The status 202 counts as done, and the body, which is not JSON, must not be parsed. The
  // destroy below does the same with an HTML body.
  cloud.script("PATCH", "/api/v1/ca_firm/archives/5/restore", {.status = 202, .body = "queued"});
  EXPECT_EQ(ok("firm_archive_restore", {{"id", 5}}), nullptr);
  cloud.script("DELETE", "/api/v1/ca_firm/archives/5", {.status = 200, .body = "<html>"});
  EXPECT_EQ(ok("firm_archive_destroy", {{"id", 5}}), nullptr);
}

TEST_F(FirmCommandsTest, SetUpCardPerFirmAndTheGuidedTour) {
  const auto other = cloud.add_firm(user_, {.name = "Other Firm"});
  // No entry is stored yet, and a missing entry means the card is shown.
  EXPECT_EQ(ok("firm_setup_hidden"), false);
  EXPECT_EQ(ok("firm_set_setup_hidden", {{"hidden", true}}), nullptr);
  EXPECT_EQ(entry("app.practice_setup_hidden." + std::to_string(firm_)), "1");
  EXPECT_EQ(ok("firm_setup_hidden"), true);
  // The active firm is changed by writing the entry directly, so that only the flag's dependence
  // on the firm is tested and not the switching command.
  put("app.active_firm_id", std::to_string(other));
  EXPECT_EQ(ok("firm_setup_hidden"), false);
  EXPECT_EQ(ok("firm_set_setup_hidden", {{"hidden", false}}), nullptr);  // nothing to delete: fine
  put("app.active_firm_id", std::to_string(firm_));
  EXPECT_EQ(ok("firm_set_setup_hidden", {{"hidden", false}}), nullptr);
  // Showing the card again removes the entry rather than storing another value, so the firm is
  // back in the state it started in.
  EXPECT_FALSE(entry("app.practice_setup_hidden." + std::to_string(firm_)));

  const Json tour = ok("firm_tour");
  EXPECT_EQ(tour["next_task_id"], "client");
  EXPECT_EQ(tour["tasks"][0], (Json{{"id", "client"},
                                    {"status", "open"},
                                    {"auto", false},
                                    {"optional", false},
                                    {"available", true},
                                    {"locked_reason", nullptr},
                                    {"completed_at", nullptr},
                                    {"completed_via", nullptr}}));
  const Json done = ok("firm_tour_mark_done", {{"taskId", " client "}});
  // The task id is trimmed before it becomes a key in the body. The source is always "manual" for
  // this command; the caller does not pass it.
  EXPECT_EQ(
      last_body("PATCH", "/api/v1/ca_firm/guided_tour"),
      unordered(Json{{"guided_tour", {{"tasks", {{"client", "done"}}}, {"source", "manual"}}}}));
  // The client task was open before this call, so the count of 2 includes one other task that the
  // fake already had as done.
  EXPECT_EQ(done["done_count"], 2);
  EXPECT_EQ(done["next_task_id"], "team");
  // The list of tasks is not known on this side: any text that is not blank goes to the service,
  // and the refusal is in the service's words.
  EXPECT_EQ(error_of(call("firm_tour_mark_done", {{"taskId", "nope"}})),
            (Json{"invalid_input", "QX-FIRM-REJECTED", "Unknown task nope"}));
}

TEST_F(FirmCommandsTest, ProfilesOfTheUserAndTheFirm) {
  const Json me = ok("firm_me");
  EXPECT_EQ(me["email"], "meera@raoassociates.in");
  EXPECT_EQ(me["position"], nullptr);
  const Json updated = ok("firm_update_me", {{"input", {{"position", "Partner"}}}});
  // Without a picture the user's profile goes as JSON with all three fields, those not given as
  // null. The firm's profile below works differently and sends only what was given.
  EXPECT_EQ(
      last_body("PATCH", "/api/v1/me"),
      unordered(Json{{"full_name", nullptr}, {"phone_number", nullptr}, {"position", "Partner"}}));
  EXPECT_EQ(updated["position"], "Partner");

  const Json firm = ok("firm_update_profile", {{"input", {{"phone_number", "+91 22 4000 1000"}}}});
  EXPECT_EQ(last_body("PATCH", "/api/v1/onboarding/ca_firms/" + std::to_string(firm_)),
            unordered(Json{{"phone_number", "+91 22 4000 1000"}}));
  EXPECT_EQ(firm["phone_number"], "+91 22 4000 1000");
  // The billing e-mail the firm keeps is read back with the firm, where the profile shows it.
  EXPECT_EQ(firm["billing_email"], nullptr);
  const Json billed =
      ok("firm_update_profile", {{"input", {{"billing_email", "accounts@raoassociates.in"}}}});
  EXPECT_EQ(billed["billing_email"], "accounts@raoassociates.in");
  // The phone number was set by the earlier call and not repeated in this one, so its survival
  // shows that an update does not clear the fields it leaves out.
  EXPECT_EQ(billed["phone_number"], "+91 22 4000 1000");
  EXPECT_EQ(ok("firm_active")["firm"]["billing_email"], "accounts@raoassociates.in");
  // A picture that cannot be read fails before anything is sent.
  const auto before = cloud.requests().size();
  // The fixture's upload policy lets this path through, so the failure comes from opening the
  // file. That must happen before the request is built, as the unchanged request count shows.
  const Json missing = error_of(
      call("firm_update_me", {{"input", {{"profile_picture_path", "/nonexistent/me.png"}}}}));
  EXPECT_EQ(missing[1], "QX-FIRM-REJECTED");
  // Only the start of the sentence is compared, so the test does not depend on how the rest of it
  // is worded.
  EXPECT_TRUE(missing[2].get<std::string>().starts_with("Could not read the file: ")) << missing;
  EXPECT_EQ(cloud.requests().size(), before);
}

// A member whose seat does not manage the firm is refused the firm's profile, as the service
// refuses it, while the same member still changes their own profile.
TEST_F(FirmCommandsTest, OnlyAManagingSeatChangesTheFirmProfile) {
  const auto kiran =
      cloud.add_user({.email = "kiran@raoassociates.in", .password = "pw", .full_name = "Kiran"});
  // The firm is added to the user's record directly, without an invitation. This gives a seat
  // whose role is then set by the owner through the ordinary command.
  cloud.with_state([&](testing::FakeCloudState& st) { st.users[kiran].firm_ids.push_back(firm_); });
  std::int64_t seat = 0;
  for (const auto& u : ok("firm_users"))
    if (u["user"]["email"] == "kiran@raoassociates.in") seat = u["id"];
  ASSERT_NE(seat, 0);
  // This must run while the owner is still signed in, because the token is replaced just below.
  // Role 2 gives a seat that does not manage the firm, as the next home shows.
  ok("firm_update_user", {{"id", seat}, {"input", {{"role_id", 2}}}});

  put("auth.access_token", cloud.sign_in(kiran).first);
  put("app.active_firm_id", std::to_string(firm_));
  EXPECT_EQ(ok("firm_active")["membership"]["can_manage_firm"], false);
  // The refusal comes from the service's 403 and is reported as an error of the role, not of the
  // sign-in; the same member's own profile is changed right after.
  EXPECT_EQ(
      error_of(call("firm_update_profile", {{"input", {{"phone_number", "1"}}}})),
      (Json{"invalid_input", "QX-FIRM-FORBIDDEN", "Your role in this firm does not allow that."}));
  EXPECT_EQ(ok("firm_update_me", {{"input", {{"position", "Associate"}}}})["position"],
            "Associate");
}

TEST_F(FirmCommandsTest, OpenTallyCompanyMatchedAgainstTheShownClients) {
  // The names are chosen to test the match with "Rao Exports". Client 21 differs. Client 22
  // matches once case and extra spaces are ignored. Client 23 matches exactly, but it is linked to
  // another Tally company below and so must not be offered.
  const Json clients = {{{"id", 21}, {"name", "Sharma Textiles"}},
                        {{"id", 22}, {"name", "  rao   EXPORTS "}},
                        {{"id", 23}, {"name", "Rao Exports"}}};
  put("tally.23.integration_id", "5");
  put("tally.23.company_guid", "G-OTHER");
  Json picture = ok("firm_open_tally", {{"clients", clients}});
  // The value of tally_running is copied from the answer itself, so this comparison does not fix
  // it to either true or false; all the other values are fixed.
  EXPECT_EQ(picture, (Json{{"tally_reachable", true},
                           {"tally_running", picture["tally_running"]},
                           {"open_company", "Rao Exports"},
                           {"open_company_guid", "G-RAO"},
                           {"linked_client_id", nullptr},
                           {"linked_elsewhere", false},
                           {"name_match_client_ids", {22}},
                           {"sync_running_for", nullptr},
                           {"sync_progress", nullptr}}));

  put("tally.21.integration_id", "6");
  put("tally.21.company_guid", "G-RAO");
  picture = ok("firm_open_tally", {{"clients", clients}});
  // The link is decided by the GUID, not by the name: "Sharma Textiles" is reported for the open
  // company "Rao Exports". Once a link is found, no name matches are offered, although client 22
  // would still match.
  EXPECT_EQ(picture["linked_client_id"], 21);
  EXPECT_EQ(picture["name_match_client_ids"], Json::array());
  // Two links bound to the open company: the first in the order given wins.
  put("tally.22.integration_id", "7");
  put("tally.22.company_guid", "G-RAO");
  // The order becomes 23, 22, 21. Client 23 is bound to another company, so 22 is the first that
  // fits; in the original order it is 21.
  const Json reversed = {clients[2], clients[1], clients[0]};
  EXPECT_EQ(ok("firm_open_tally", {{"clients", reversed}})["linked_client_id"], 22);
  EXPECT_EQ(ok("firm_open_tally", {{"clients", clients}})["linked_client_id"], 21);
  ASSERT_TRUE(vault->remove_now("tally.22.integration_id"));
  ASSERT_TRUE(vault->remove_now("tally.22.company_guid"));

  // Bound here to a stored company of the user that the screen did not pass.
  put("auth.companies", R"([{"id":21,"name":"Sharma Textiles"}])");
  picture = ok("firm_open_tally", {{"clients", Json::array()}});
  EXPECT_EQ(picture["linked_client_id"], nullptr);
  EXPECT_EQ(picture["linked_elsewhere"], true);

  // An element without its name fails the command.
  auto [status, text] = call("firm_open_tally", {{"clients", {{{"id", 1}}}}});
  EXPECT_EQ(status, 400);
  // The body is dumped first so that the text can be searched whether it is a plain string or an
  // object.
  EXPECT_NE(text.dump().find("missing field `name`"), std::string::npos) << text;

  tally_.stop();
  picture = ok("firm_open_tally", {{"clients", clients}});
  // Tally not running is an ordinary answer with status 200, not an error. Without an open company
  // there is nothing to match, so the names give an empty list too.
  EXPECT_EQ(picture["tally_reachable"], false);
  EXPECT_EQ(picture["open_company"], nullptr);
  EXPECT_EQ(picture["name_match_client_ids"], Json::array());
}

TEST_F(FirmCommandsTest, DashboardSectionForTheSelectedCompany) {
  const auto company = cloud.add_company(user_, {.name = "Rao Exports"});
  // The first entry is not a number, so the company is taken from auth.company_id, whose
  // surrounding spaces are ignored. The header check below confirms that this id is the one sent.
  put("app.active_company_id", "abc");
  put("auth.company_id", " " + std::to_string(company) + " ");
  const Json section = ok("dashboard_section", {{"section", "taxation"}});
  EXPECT_EQ(section["section"], "taxation");
  EXPECT_EQ(section["company_id"], company);
  EXPECT_EQ(cloud.last_request("GET", "/api/v1/dashboards/taxation").header("x-company-id"),
            std::to_string(company));

  cloud.script("GET", "/api/v1/dashboards/liquidity", testing::json_reply(200, {{"data", {1, 2}}}));
  // The section's figures are passed on as they are, whatever their shape: here a plain array in
  // place of an object.
  EXPECT_EQ(ok("dashboard_section", {{"section", "liquidity"}}), Json::array({1, 2}));
  struct Case {
    ScriptedReply reply;
    Json error;
  };
  // A 429 keeps the server's sentence, while a 502 loses it and counts as the cloud being
  // unavailable. A 401 has a code of the dashboard's own, not the one the firm commands use.
  const std::vector<Case> cases = {
      {{.status = 200, .body = " "}, {"internal", "QX-DASH-DECODE", nullptr}},
      // A 2xx answer without its `data` is not the section's figures.
      {testing::json_reply(200, {{"cards", {1, 2}}}), {"internal", "QX-DASH-DECODE", nullptr}},
      {testing::json_reply(200, Json::array({1, 2})), {"internal", "QX-DASH-DECODE", nullptr}},
      {testing::message_reply(401, "Expired"), {"unauthenticated", "QX-DASH-401", nullptr}},
      {testing::message_reply(429, "Slow down"),
       {"invalid_input", "QX-DASH-REJECTED", "Slow down"}},
      {testing::message_reply(502, "Bad gateway"),
       {"cloud_unavailable", "QX-DASH-NET-001", nullptr}},
  };
  for (const auto& c : cases) {
    cloud.script("GET", "/api/v1/dashboards/efficiency", c.reply);
    EXPECT_EQ(error_of(call("dashboard_section", {{"section", "efficiency"}})), c.error)
        << c.reply.status;
  }

  // With this entry gone, only "abc" is left as the selected company, and an unreadable id counts
  // as none. The section name and the token are both fine, so the missing company is what fails.
  ASSERT_TRUE(vault->remove_now("auth.company_id"));
  EXPECT_EQ(error_of(call("dashboard_section", {{"section", "taxation"}})),
            (Json{"invalid_input", "QX-DASH-NO-COMPANY",
                  "No company selected. Connect a Tally company or sign in again."}));
}

}  // namespace
}  // namespace qx::desktop::ipc
