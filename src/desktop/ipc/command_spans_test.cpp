// The log span each command runs in, as its row of the command table declares it: its target
// (the handler's module), its level and the fields read from the arguments. First the span the
// dispatcher builds for one command of each module, under filters that pass or stop its target
// and level; then the commands through the dispatcher against a cloud that cannot be reached, the
// failed request each one logs carrying the command's span; then the commands that carry a
// password, a one-time code or a phone number, whose values reach no record at any level.
#include <gtest/gtest.h>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/auth_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/company_request.hpp"
#include "adapters/cloud/dashboard_client.hpp"
#include "adapters/cloud/firm_client.hpp"
#include "adapters/cloud/firm_request.hpp"
#include "adapters/cloud/mentions_client.hpp"
#include "adapters/cloud/onboarding_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "application/app_state.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop::ipc {
namespace {

using telemetry::Level;

// under_filter: runs `f` under the log filter `directives`, then puts the built-in one back.
template <class F>
auto under_filter(const char* directives, F f) {
  auto& pipeline = telemetry::Pipeline::instance();
  pipeline.override_filter(*telemetry::LevelFilter::parse(directives));
  auto out = f();
  pipeline.override_filter(*telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
  return out;
}

// dispatcher_span_of: the span the dispatcher opens for `command` with `args` under `directives`,
// as the log writes it (its fields, then "name"); null when none is opened.
Json dispatcher_span_of(const char* command, const Json& args, const std::string& directives) {
  const CommandRow* row = find_command(command);
  if (row == nullptr) return "no such command";
  auto span = under_filter(directives.c_str(), [&] { return command_span(*row, &args); });
  if (!span) return nullptr;
  Json out = span->fields;
  out["name"] = span->name;
  return out;
}

struct SpanCase {
  const char* command;
  Json args;
  const char* target;
  Level level;
  Json fields;  // as written, "name" last
};

// One command of each module: the target is shown by a filter that passes that target alone,
// the level by the info filter, the fields by what the span holds.
TEST(CommandSpans, EachModuleOpensItsSpanAtItsLevelWithTheNamedArguments) {
  const SpanCase cases[] = {
      {"uploads_approve",
       {{"kind", "purchase"}, {"id", "81"}, {"status", "approved"}, {"note", "x"}},
       "qx_application::commands::uploads",
       Level::Info,
       {{"kind", "purchase"}, {"id", "81"}, {"status", "approved"}}},
      {"uploads_list",
       {{"query", {{"page", 2}, {"term", "acme"}}}},
       "qx_application::commands::uploads",
       Level::Debug,
       {{"query", {{"page", 2}, {"term", "acme"}}}}},
      {"uploads_workbook",
       {{"url", "https://files.example/a.xlsx?sig=1"}, {"sheet", "Sales"}, {"index", 1}},
       "qx_application::commands::workbook",
       Level::Debug,
       {{"sheet", "Sales"}, {"index", 1}}},  // never the signed address
      {"vouchers_erase",
       {{"companyId", 7}, {"id", 12}, {"reason", "typed by the user"}},
       "qx_application::commands::vouchers",
       Level::Info,
       {{"company_id", 7}, {"id", 12}}},
      {"vouchers_cost_centres",
       {{"companyId", 7}},
       "qx_application::commands::vouchers",
       Level::Debug,
       {{"company_id", 7}, {"page", nullptr}}},  // an argument left out is recorded as none
      {"vouchers_export_xlsx",
       {{"path", "/tmp/v.xlsx"}, {"table", {{"sheet", "V"}, {"rows", {{1}, {2}, {3}}}}}},
       "qx_application::commands::vouchers",
       Level::Info,
       {{"path", "/tmp/v.xlsx"}, {"rows", 3}}},  // how many rows, not the rows
      {"bulk_import_undo",
       {{"batchId", "b-1"}, {"invoiceIds", {4, 5}}, {"removeTallyCopies", true}},
       "qx_application::commands::bulk_import",
       Level::Info,
       {{"batch_id", "b-1"}, {"invoice_ids", {4, 5}}, {"remove_tally_copies", true}}},
      {"bulk_import_ai_match",
       {{"sheetId", "s-2"}, {"body", {{"rows", Json::array({Json{{"party", "Asha Rao"}}})}}}},
       "qx_application::commands::bulk_import",
       Level::Info,
       {{"sheet_id", "s-2"}}},  // the sheet's rows are not recorded
      {"bulk_import_export_xlsx",
       {{"path", "/tmp/r.xlsx"},
        {"report", {{"title", "T"}, {"sheets", Json::array({Json::object()})}}}},
       "qx_application::commands::bulk_import",
       Level::Info,
       {{"path", "/tmp/r.xlsx"}, {"sheets", 1}}},
      {"inventories_list",
       {{"page", 1}, {"perPage", 50}},
       "qx_application::commands::bulk_import",
       Level::Debug,
       {{"page", 1}, {"per_page", 50}}},
      {"tally_link_change",
       {{"qxCompanyId", 7},
        {"expectedTallyGuid", "g-1"},
        {"reason", "moving"},
        {"replaceTarget", true}},
       "qx_application::commands::tally",
       Level::Info,
       {{"qx_company_id", 7},
        {"expected_tally_guid", "g-1"},
        {"replace_target", true},
        {"move_file", nullptr}}},
      {"tally_push_history",
       {{"limit", 10}},
       "qx_application::commands::tally",
       Level::Debug,
       {{"limit", 10}, {"before", nullptr}}},
      {"tally_recon_item_action",
       {{"itemId", "i-1"}, {"action", "accept"}, {"target", {{"ledger", "Cash"}}}},
       "qx_application::commands::reconciliation",
       Level::Debug,
       {{"item_id", "i-1"}, {"action", "accept"}, {"reason", nullptr}}},
      {"agent_draft_get",
       {{"companyId", 7}, {"id", 3}},
       "qx_application::commands::agent_lane",
       Level::Debug,
       {{"company_id", 7}, {"id", 3}}},
      {"agent_journal_post",
       {{"companyId", 7}, {"journalEntryId", 4}},
       "qx_application::commands::agent_push",
       Level::Info,
       {{"company_id", 7}, {"journal_entry_id", 4}}},
      {"busy_sync_start",
       {{"full", true}},
       "qx_application::commands::busy",
       Level::Info,
       {{"full", true}}},
      {"auditor_lane_open",
       {{"companyId", 7}, {"vaspUploadId", 9}, {"newChat", false}},
       "qx_application::commands::vasp_auditor",
       Level::Info,
       {{"company_id", 7}, {"vasp_upload_id", 9}, {"new_chat", false}}},
      {"auditor_conv_rename",
       {{"companyId", 7}, {"conversationId", "c-1"}, {"title", "Asha's GST"}},
       "qx_application::commands::auditor_page::conversations",
       Level::Info,
       {{"company_id", 7}, {"conversation_id", "c-1"}}},
      {"auditor_attach_list",
       {{"companyId", 7}, {"inBox", {{"conversation_id", "c-1"}}}},
       "qx_application::commands::auditor_page::files",
       Level::Debug,
       {{"company_id", 7}, {"in_box", {{"conversation_id", "c-1"}}}}},
      {"auditor_feedback_submit",
       {{"companyId", 7}, {"messageId", "m-1"}, {"input", {{"comment", "words"}}}},
       "qx_application::commands::auditor_page::messages",
       Level::Info,
       {{"company_id", 7}, {"message_id", "m-1"}}},
      {"mentions_search",
       {{"companyId", 7}, {"term", "acme"}},
       "qx_application::commands::auditor_page::mentions",
       Level::Debug,
       {{"company_id", 7}}},
      {"sched_set_paused",
       {{"companyId", 7}, {"scheduleId", "s-1"}, {"paused", true}},
       "qx_application::commands::auditor_page::schedules",
       Level::Info,
       {{"company_id", 7}, {"schedule_id", "s-1"}, {"paused", true}}},
      {"sched_stream_stop",
       {{"companyId", 7}, {"streamId", "st-1"}},
       "qx_application::commands::auditor_page::streams",
       Level::Info,
       {{"company_id", 7}, {"stream_id", "st-1"}}},
      {"firm_pin_cadence",
       {{"companyId", 7}, {"stream", "gst"}, {"cadence", "monthly"}},
       "qx_application::commands::firm",
       Level::Info,
       {{"company_id", 7}, {"stream", "gst"}, {"cadence", "monthly"}}},
      {"firm_update_user",
       {{"id", 5}, {"input", {{"role_id", 2}, {"full_name", "Asha Rao"}, {"phone_number", "98"}}}},
       "qx_application::commands::firm_settings",
       Level::Info,
       {{"id", 5},
        {"input", {{"role_id", 2}, {"full_name", "[REDACTED]"}, {"phone_number", "[REDACTED]"}}}}},
      {"dashboard_section",
       {{"section", "liquidity"}},
       "qx_application::commands::dashboard",
       Level::Debug,
       {{"section", "liquidity"}}},
      {"auth_sign_in_password",
       {{"email", "asha@acme.in"}, {"password", "Str0ng!pw"}},
       "qx_application::commands::auth",
       Level::Info,
       {{"email", "asha@acme.in"}}},
      {"onboarding_verify",
       {{"email", "asha@acme.in"}, {"otp", "482913"}},
       "qx_application::commands::onboarding",
       Level::Info,
       {{"email", "asha@acme.in"}}},
      {"phone_verification_show", Json::object(), "qx_application::commands::onboarding",
       Level::Debug, Json::object()},
      {"phone_verification_send_code",
       {{"phoneNumber", "+919845012345"}},
       "qx_application::commands::onboarding",
       Level::Info,
       Json::object()},  // never the number
      {"phone_verification_verify",
       {{"code", "550216"}},
       "qx_application::commands::onboarding",
       Level::Info,
       Json::object()},  // never the code
      {"auth_session", Json::object(), "qx_application::commands::auth", Level::Info,
       Json::object()},
      {"firm_activity_logs",
       {{"query", {{"search", "Asha"}, {"company_id", "7"}}}},
       "qx_application::commands::firm_settings",
       Level::Info,
       {{"query", {{"search", "Asha"}, {"company_id", "7"}}}}},
      {"firm_activity_log",
       {{"id", 41}},
       "qx_application::commands::firm_settings",
       Level::Info,
       {{"id", 41}}},
      {"firm_activity_log_filters", Json::object(), "qx_application::commands::firm_settings",
       Level::Info, Json::object()},
      {"banking_call",
       {{"companyId", 7},
        {"call", {{"op", "statement_show"}, {"id", 4}}},
        {"query", {{"q", "Asha"}}},
        {"body", {{"password", "pdf-pw"}}}},
       "qx_application::commands::banking",
       Level::Debug,
       {{"company_id", 7}, {"op", "statement_show"}}},  // never the query or the body
      {"banking_import_statements",
       {{"companyId", 7}, {"items", {{{"name", "a.pdf"}}, {{"name", "b.pdf"}}}}},
       "qx_application::commands::banking",
       Level::Info,
       {{"company_id", 7}, {"items", 2}}},
      {"banking_statement_save",
       {{"companyId", 7}, {"statementId", 12}, {"path", "/home/a/s.pdf"}},
       "qx_application::commands::banking",
       Level::Info,
       {{"company_id", 7}, {"statement_id", 12}, {"path", "/home/a/s.pdf"}}},
      {"firm_set_active",
       {{"firmId", 12}},
       "qx_application::commands::firm",
       Level::Info,
       {{"firm_id", 12}}},
      {"firm_active", Json::object(), "qx_application::commands::firm", Level::Info,
       Json::object()},
      {"events_subscribe",
       {{"channel", "InvoiceImportChannel"}, {"params", {{"batch_id", "b-1"}}}},
       "qx_application::commands::events",
       Level::Debug,
       {{"channel", "InvoiceImportChannel"}}},
      {"auth_companies", Json::object(), "qx_application::commands::auth", Level::Debug,
       Json::object()},
      {"auth_renew_session", Json::object(), "qx_application::commands::auth", Level::Info,
       Json::object()},
      {"auth_create_company",
       {{"input", {{"name", "Acme Traders"}, {"gstin", "29ABCDE1234F1Z5"}}}},
       "qx_application::commands::auth",
       Level::Info,
       {{"input", {{"name", "[REDACTED]"}, {"gstin", "[REDACTED]"}}}}},
      {"firm_create_client",
       {{"input", {{"name", "Shah Traders"}, {"pan", "ABCDE1234F"}, {"gst_state", "29"}}}},
       "qx_application::commands::firm",
       Level::Info,
       {{"input", {{"name", "[REDACTED]"}, {"pan", "[REDACTED]"}, {"gst_state", "29"}}}}},
  };
  for (const auto& c : cases) {
    Json fields = c.fields;
    fields["name"] = c.command;
    const std::string target(c.target);
    // Its own target at debug: the span, whatever its level.
    EXPECT_EQ(dispatcher_span_of(c.command, c.args, "off," + target + "=debug"), fields)
        << c.command;
    // Its own target at info: only the spans of commands that change something.
    const Json at_info = dispatcher_span_of(c.command, c.args, "off," + target + "=info");
    if (c.level == Level::Info)
      EXPECT_EQ(at_info, fields) << c.command;
    else
      EXPECT_EQ(at_info, nullptr) << c.command;
    // Every other target at trace, its own off: no span, so the target is exactly this one.
    EXPECT_EQ(dispatcher_span_of(c.command, c.args, "trace," + target + "=off"), nullptr)
        << c.command;
  }
}

// A command no module's table gives a span keeps the dispatcher's own: at debug for the
// dispatcher's target, with the argument keys and never their values.
TEST(CommandSpans, ACommandWithoutASpanOfItsOwnKeepsTheDispatchersSpan) {
  const Json args = {{"multiplier", 1.25}};
  EXPECT_EQ(dispatcher_span_of("screen_scale_set", args, "off,quorvane_desktop_lib::ipc=debug"),
            Json({{"args", {"multiplier"}}, {"name", "screen_scale_set"}}));
  EXPECT_EQ(dispatcher_span_of("screen_scale_set", args, "trace,quorvane_desktop_lib::ipc=info"),
            nullptr);
  EXPECT_EQ(
      dispatcher_span_of("update_check", Json::object(), "off,quorvane_desktop_lib::ipc=debug"),
      Json({{"args", Json::array()}, {"name", "update_check"}}));
}

// A field that names a list or a record keeps its shape with secret and personal members
// masked at any depth; a raw body gives no argument, so the span records nothing.
TEST(CommandSpans, RecordsAreMaskedAndARawBodyRecordsNone) {
  const Json items = {{{"file_url", "https://x/1"}, {"file_name", "Asha Rao.pdf"}},
                      {{"file_url", "https://x/2"}, {"password", "pdf-pw"}}};
  EXPECT_EQ(dispatcher_span_of("uploads_create", {{"items", items}}, "off,qx_application=info"),
            Json({{"items",
                   {{{"file_url", "https://x/1"}, {"file_name", "[REDACTED]"}},
                    {{"file_url", "https://x/2"}, {"password", "[REDACTED]"}}}},
                  {"name", "uploads_create"}}));
  // A record that may hold a person's data keeps only its named members: the same input in
  // the array form the record readers also take (values without their names) is masked whole.
  const Json firm = {{"name", "Rao & Co"},
                     {"email", "asha@rao.in"},
                     {"phone_number", "+919845012345"},
                     {"gst_state", "29"}};
  EXPECT_EQ(
      dispatcher_span_of("onboarding_create_firm", {{"input", firm}}, "off,qx_application=info"),
      Json({{"input",
             {{"name", "[REDACTED]"},
              {"email", "[REDACTED]"},
              {"phone_number", "[REDACTED]"},
              {"gst_state", "29"}}},
            {"name", "onboarding_create_firm"}}));
  EXPECT_EQ(dispatcher_span_of("onboarding_create_firm",
                               {{"input", {"Rao & Co", "asha@rao.in", "+919845012345"}}},
                               "off,qx_application=info"),
            Json({{"input", "[REDACTED]"}, {"name", "onboarding_create_firm"}}));
  EXPECT_EQ(dispatcher_span_of("firm_invite_users",
                               {{"input", {{"role_id", 2}, {"client_company_ids", {4, 5}}}}},
                               "off,qx_application=info"),
            Json({{"input", {{"role_id", 2}, {"client_company_ids", {4, 5}}}},
                  {"name", "firm_invite_users"}}));
  const CommandRow* row = find_command("auditor_attach_upload_bytes");
  ASSERT_NE(row, nullptr);
  auto span = under_filter("off,qx_application=info", [&] { return command_span(*row, nullptr); });
  ASSERT_TRUE(span);
  EXPECT_EQ(span->fields, Json::object());
}

// The record a command's span writes to the log: a masked member reads "[REDACTED]" once
// scrubbed on its way out, and a PAN or GSTIN typed into a new company is not in the line.
TEST(CommandSpans, AMaskedMemberReadsRedactedInTheLogLine) {
  const CommandRow* row = find_command("onboarding_create_company");
  ASSERT_NE(row, nullptr);
  const Json args = {{"input",
                      {{"name", "Acme Traders"},
                       {"gstin", "29ABCDE1234F1Z5"},
                       {"pan", "ABCDE1234F"},
                       {"password", "pw-1"},
                       {"state", "29"}}}};
  telemetry::LogCapture logs;
  under_filter("info", [&] {
    telemetry::SpanScope scope(command_span(*row, &args));
    QX_INFO("qx_application::commands::onboarding", "inside the command");
    return 0;
  });
  const auto records = logs.records_for("qx_application::commands::onboarding");
  ASSERT_EQ(records.size(), 1u);
  const std::string line = records[0].dump();
  EXPECT_EQ(line.find("29ABCDE1234F1Z5"), std::string::npos) << line;
  EXPECT_EQ(line.find("ABCDE1234F"), std::string::npos) << line;
  EXPECT_EQ(line.find("]]"), std::string::npos) << line;
  EXPECT_EQ(Json::parse(records[0]["span"]["input"].get<std::string>()),
            Json({{"name", "[REDACTED]"},
                  {"gstin", "[REDACTED]"},
                  {"pan", "[REDACTED]"},
                  {"password", "[REDACTED]"},
                  {"state", "29"}}));
}

// Every command's row, read whole: a span of a module names a target under the commands'
// module path, and the dispatcher's own span records no field list.
TEST(CommandSpans, EveryRowDeclaresASpan) {
  std::size_t own = 0;
  for (const auto& row : command_table()) {
    if (row.mode == RunMode::Inline) continue;
    if (row.span.target.empty()) {
      EXPECT_TRUE(row.span.fields.empty()) << row.name;
      continue;
    }
    ++own;
    EXPECT_TRUE(row.span.target.starts_with("qx_application::commands::")) << row.name;
    EXPECT_TRUE(row.span.level == Level::Debug || row.span.level == Level::Info) << row.name;
  }
  EXPECT_GT(own, 250u);
}

// The commands through the dispatcher, against a cloud nobody answers at: the failed request
// that each handler's cloud call logs carries the command's span, at the levels that pass it.
class CommandSpansLive : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_->put("auth.access_token", "token-1");
    vault_->put("auth.company_id", "7");
    vault_->put("app.active_company_id", "7");
    vault_->put("app.active_firm_id", "3");
    const adapters::cloud::CloudConfig config{.base_url = "http://127.0.0.1:1"};
    app::AppState::Adapters a;
    a.vault = vault_;
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.auditor_mentions = std::make_shared<adapters::cloud::CloudMentions>(
        *adapters::cloud::new_cloud_client(config));
    a.auth = std::make_shared<adapters::cloud::CloudAuthGateway>(
        *adapters::cloud::new_auth_client(config));
    a.onboarding = std::make_shared<adapters::cloud::CloudOnboardingGateway>(
        *adapters::cloud::new_onboarding_client(config));
    a.firm = std::make_shared<adapters::cloud::CloudFirmGateway>(
        *adapters::cloud::new_firm_client(config), adapters::cloud::UploadPolicy{});
    a.dashboard = std::make_shared<adapters::cloud::CloudDashboardGateway>(
        *adapters::cloud::new_dashboard_client(config));
    app_.start(app::AppState::create(std::move(a)));
  }
  void TearDown() override { app_.stop(); }

  // requests_logged: the span chains of the failed requests `command` logged under `directives`,
  // each checked to hold none of `secrets`.
  std::vector<Json> requests_logged(const char* command, const Json& args,
                                    const std::string& directives,
                                    const std::vector<std::string>& secrets = {}) {
    telemetry::LogCapture logs;
    const Reply r = under_filter(directives.c_str(), [&] { return app_.call(command, args); });
    EXPECT_NE(r.status, 200) << command << r.body;  // nothing could be reached
    std::vector<Json> chains;
    for (const auto& rec : logs.records()) {
      const std::string line = rec.dump();
      for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
      if (rec["fields"].value("message", "") != "cloud API request failed") continue;
      chains.push_back(rec.contains("spans") ? rec["spans"] : Json(nullptr));
    }
    EXPECT_FALSE(chains.empty()) << command << " sent no request";
    return chains;
  }

  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
};

TEST_F(CommandSpansLive, TheHandlersRequestsRunInsideTheCommandsSpan) {
  struct Case {
    const char* command;
    Json args;
    Level level;
    Json fields;
  };
  const Case cases[] = {
      {"uploads_approve",
       {{"kind", "purchase"}, {"id", "81"}, {"status", "approved"}},
       Level::Info,
       {{"kind", "purchase"}, {"id", "81"}, {"status", "approved"}}},
      {"uploads_invoice",
       {{"kind", "purchase"}, {"id", "81"}},
       Level::Debug,
       {{"kind", "purchase"}, {"id", "81"}}},
      {"vouchers_erase",
       {{"companyId", 7}, {"id", 12}, {"reason", "typed by the user"}},
       Level::Info,
       {{"company_id", 7}, {"id", 12}}},
      {"bulk_import_process",
       {{"batchId", "b-1"}, {"body", {{"sheet_ids", {1}}}}},
       Level::Info,
       {{"batch_id", "b-1"}}},
      {"accounts_list",
       {{"page", 1}, {"perPage", 25}},
       Level::Debug,
       {{"page", 1}, {"per_page", 25}}},
      {"agent_drafts_approve",
       {{"companyId", 7}, {"ids", {3}}},
       Level::Info,
       {{"company_id", 7}, {"ids", "[3]"}}},  // a list as the log line writes it
      {"mentions_search", {{"companyId", 7}, {"term", "acme"}}, Level::Debug, {{"company_id", 7}}},
      {"firm_snooze_action",
       {{"companyId", 7}, {"actionKey", "gst-3b"}, {"until", "2027-01-15"}},
       Level::Info,
       {{"company_id", 7}, {"action_key", "gst-3b"}, {"until", "2027-01-15"}}},
      {"firm_users", Json::object(), Level::Info, Json::object()},
      {"dashboard_section", {{"section", "liquidity"}}, Level::Debug, {{"section", "liquidity"}}},
      {"auth_send_otp", {{"email", "asha@acme.in"}}, Level::Info, {{"email", "asha@acme.in"}}},
      {"onboarding_lookup_gstin",
       {{"gstin", "29ABCDE1234F1Z5"}},
       Level::Info,
       {{"gstin", "[REDACTED]"}}},
      {"auth_session", Json::object(), Level::Info, Json::object()},
      {"phone_verification_show", Json::object(), Level::Debug, Json::object()},
      {"firm_activity_logs",
       {{"query", {{"page", 2}, {"per_page", 50}, {"category", "billing"}}}},
       Level::Info,
       {{"query", R"({"page":2,"per_page":50,"category":"billing"})"}}},  // as the line writes it
      {"firm_activity_log", {{"id", 41}}, Level::Info, {{"id", 41}}},
      {"firm_activity_log_filters", Json::object(), Level::Info, Json::object()},
  };
  for (const auto& c : cases) {
    Json span = c.fields;
    span["name"] = c.command;
    // The commands' module path at debug, then at info; every other target at trace.
    for (const char* level : {"debug", "info"}) {
      const std::string directives =
          std::string("trace,quorvane_desktop_lib=info,") + "qx_application::commands=" + level;
      const bool opened = std::string(level) == "debug" || c.level == Level::Info;
      for (const Json& chain : requests_logged(c.command, c.args, directives)) {
        if (opened)
          EXPECT_EQ(chain, Json::array({span})) << c.command << " at " << level;
        else
          EXPECT_EQ(chain, nullptr) << c.command << " at " << level;
      }
    }
  }
}

// A password, a one-time code or a phone number goes to the cloud and nowhere else: not into the
// command's span, not into any record the command writes, even with every target at trace.
TEST_F(CommandSpansLive, NoSecretReachesTheLog) {
  struct Case {
    const char* command;
    Json args;
    std::string secret;
    Json span;  // the command's span as the failed request carries it
  };
  const Case cases[] = {
      {"auth_sign_in_password",
       {{"email", "asha@acme.in"}, {"password", "Str0ng!pw-41"}},
       "Str0ng!pw-41",
       {{"email", "asha@acme.in"}, {"name", "auth_sign_in_password"}}},
      {"auth_verify_otp",
       {{"email", "asha@acme.in"}, {"otpCode", "482913"}},
       "482913",
       {{"email", "asha@acme.in"}, {"name", "auth_verify_otp"}}},
      {"onboarding_verify",
       {{"email", "asha@acme.in"}, {"otp", "731904"}},
       "731904",
       {{"email", "asha@acme.in"}, {"name", "onboarding_verify"}}},
      {"phone_verification_send_code",
       {{"phoneNumber", "+919845012345"}},
       "9845012345",
       {{"name", "phone_verification_send_code"}}},
      {"phone_verification_verify",
       {{"code", "550216"}},
       "550216",
       {{"name", "phone_verification_verify"}}},
      {"uploads_unlock",
       {{"uploadId", "u-9"}, {"password", "pdf-lock-77"}, {"rememberPassword", true}},
       "pdf-lock-77",
       {{"upload_id", "u-9"}, {"remember_password", true}, {"name", "uploads_unlock"}}},
  };
  for (const auto& c : cases) {
    for (const Json& chain : requests_logged(c.command, c.args, "trace", {c.secret}))
      EXPECT_EQ(chain, Json::array({c.span})) << c.command;
  }
}

}  // namespace
}  // namespace qx::desktop::ipc
