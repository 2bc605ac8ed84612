/*
 * Pins the error mappings down by exact text: each row builds one port error, maps it, and
 * compares the whole IPC string. Most tests fill a table of rows and hand it to `run`, which
 * writes the random correlation id as CID and checks row by row. Two further tests look at what
 * that text cannot show: the telemetry record a mapping leaves behind, and that two mappings get
 * different ids. Because whole strings are compared, a changed sentence, an extra key or a
 * different key order makes a row fail.
 */
#include "application/error_mappings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "telemetry/capture.hpp"

namespace qx::app {
namespace {

using ports::AuditorError;
using ports::CloudError;
using ports::DashboardError;
using ports::FirmError;
using ports::IntegrationsError;
using ports::TallyError;

// The IPC text with the correlation id written as CID.
std::string ipc_text(AppError e) {
  // The id is kept in a string of its own before the next line moves `e` away; reading it
  // afterwards would read a moved-from object.
  const std::string id = e.correlation_id();
  std::string text = to_compact(app_error_into_invoke_error(std::move(e)));
  // Replaces the first occurrence. If the text lacks the id it stays as it is, and the comparison
  // fails because the expected text contains CID.
  const auto at = text.find(id);
  if (at != std::string::npos) text.replace(at, id.size(), "CID");
  return text;
}

// Expected text for a refusal the user can act on. The detail goes through the JSON serializer, so
// quotes, tabs and the long dash are escaped the way that serializer does it. The keys are written
// by hand in byte order: code, correlation_id, detail, type.
std::string inv(std::string_view code, std::string_view detail) {
  // With "QX-INT-422" and "date missing" this gives
  // {"code":"QX-INT-422","correlation_id":"CID","detail":"date missing","type":"invalid_input"}.
  return R"({"code":")" + std::string(code) + R"(","correlation_id":"CID","detail":)" +
         Json(std::string(detail)).dump() + R"(,"type":"invalid_input"})";
}
// Expected text for an error without a sentence. The `detail` key is absent, not empty, so a row
// such as network("reset") also proves that the port's own text "reset" does not reach the UI.
std::string bare(std::string_view code, std::string_view type) {
  return R"({"code":")" + std::string(code) + R"(","correlation_id":"CID","type":")" +
         std::string(type) + R"("})";
}

// One table row. The mapping is held as a callable, so the error is built and mapped when `run`
// reaches the row, not while the table is being filled.
struct Case {
  // The lambdas capture nothing, so a row depends on no other row and rows can be moved or removed
  // freely.
  std::function<AppError()> map;
  std::string ipc;
};

// Uses EXPECT, so a failing row does not stop the later ones. The printed row number counts from
// 0, in the order the table is written.
void run(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ipc_text(cases[i].map()), cases[i].ipc) << "row " << i;
}

// Most conflict rows show how the server's conflict code picks the QX code, while the message
// passes through as the detail. The match is case-sensitive: "stale_version" gives
// QX-UPLOAD-STALE-VERSION, but "Stale_version" falls back to QX-UPLOAD-CONFLICT. An empty code
// falls back too, and its empty message still appears as "detail":"" instead of dropping the key.
TEST(ErrorMappings, Uploads) {
  // The throttled row carries its wait into the sentence: 30 becomes "Try again in 30s." The
  // network and decode rows have no detail, so their "reset" and "eof" stay out of the text.
  run({
      {[] { return app_error_from_uploads(CloudError::unauthenticated()); },
       bare("QX-UPLOAD-401", "unauthenticated")},
      {[] { return app_error_from_uploads(CloudError::not_found()); },
       inv("QX-UPLOAD-NOT-FOUND", "This record no longer exists \u2014 it may have been deleted.")},
      {[] { return app_error_from_uploads(CloudError::rejected("GSTIN is invalid.")); },
       inv("QX-UPLOAD-REJECTED", "GSTIN is invalid.")},
      {[] { return app_error_from_uploads(CloudError::conflict("stale_version", "Reload.")); },
       inv("QX-UPLOAD-STALE-VERSION", "Reload.")},
      {[] { return app_error_from_uploads(CloudError::conflict("Stale_version", "Reload.")); },
       inv("QX-UPLOAD-CONFLICT", "Reload.")},
      {[] { return app_error_from_uploads(CloudError::conflict("bill_has_file", "Has one.")); },
       inv("QX-UPLOAD-BILL-HAS-FILE", "Has one.")},
      {[] { return app_error_from_uploads(CloudError::conflict("phone_unverified", "Verify.")); },
       inv("QX-PHONE-UNVERIFIED", "Verify.")},
      {[] {
         // A conflict code that is already a QX code comes out unchanged, without the area's
         // QX-UPLOAD- prefix. The phone_unverified row above also leaves that prefix, as
         // QX-PHONE-UNVERIFIED.
         return app_error_from_uploads(CloudError::conflict("QX-RECON-RESOLVED-SINCE", "Done."));
       },
       inv("QX-RECON-RESOLVED-SINCE", "Done.")},
      {[] { return app_error_from_uploads(CloudError::conflict("", "")); },
       inv("QX-UPLOAD-CONFLICT", "")},
      {[] { return app_error_from_uploads(CloudError::throttled(30)); },
       inv("QX-UPLOAD-THROTTLED",
           "Quorvane is rate-limiting this app (too many requests). Try again in 30s.")},
      {[] { return app_error_from_uploads(CloudError::network("reset")); },
       bare("QX-UPLOAD-NET-001", "cloud_unavailable")},
      {[] { return app_error_from_uploads(CloudError::decode("eof")); },
       bare("QX-UPLOAD-DECODE", "internal")},
      // Bulk: only NotFound differs.
      {[] { return app_error_from_bulk_uploads(CloudError::not_found()); },
       inv("QX-UPLOAD-BULK-UNSUPPORTED",
           "The server doesn't support bulk actions yet \u2014 update the Quorvane backend, or act "
           "on uploads one at a time.")},
      {[] { return app_error_from_bulk_uploads(CloudError::rejected("No.")); },
       inv("QX-UPLOAD-REJECTED", "No.")},
      {[] { return app_error_from_bulk_uploads(CloudError::unauthenticated()); },
       bare("QX-UPLOAD-401", "unauthenticated")},
  });
}

// Several refusals have a stock sentence for when the service sends nothing readable. A message of
// " \t " counts as blank and is replaced, while "  Not yours.  " is kept with its outer spaces:
// blankness decides which sentence is used, but the text itself is not trimmed.
TEST(ErrorMappings, Integrations) {
  // The server row is spelled out because neither helper fits it: its type is cloud_error, yet it
  // has a detail. With status 502 and an empty body the sentence reads "(HTTP 502: )", so the
  // status is shown even when there is nothing to follow it.
  run({
      {[] { return app_error_from_integrations(IntegrationsError::unauthenticated()); },
       bare("QX-INT-401", "unauthenticated")},
      {[] { return app_error_from_integrations(IntegrationsError::not_found()); },
       inv("QX-INT-404", "Integration not found.")},
      {[] { return app_error_from_integrations(IntegrationsError::conflict("Already bound")); },
       inv("QX-INT-409", "Already bound")},
      {[] { return app_error_from_integrations(IntegrationsError::forbidden(" \t ")); },
       inv("QX-INT-403",
           "This Tally connection belongs to a different Quorvane company. Switch to that company "
           "and try again.")},
      {[] { return app_error_from_integrations(IntegrationsError::forbidden("  Not yours.  ")); },
       inv("QX-INT-403", "  Not yours.  ")},
      {[] {
         // The argument "scope" does not appear in the expected text; this refusal has a fixed
         // sentence and a code separate from plain QX-INT-403.
         return app_error_from_integrations(IntegrationsError::company_not_accessible("scope"));
       },
       inv("QX-INT-403-SCOPE",
           "Your saved Tally link belongs to a different Quorvane server, so this one rejected "
           "it. Link Tally to this company again.")},
      {[] { return app_error_from_integrations(IntegrationsError::integration_unlinked("")); },
       inv("QX-INT-UNLINKED",
           "Tally was unlinked from this company by an admin. Link again to sync.")},
      {[] { return app_error_from_integrations(IntegrationsError::integration_unlinked("Gone.")); },
       inv("QX-INT-UNLINKED", "Gone.")},
      {[] {
         // The message is a single no-break space, U+00A0. It must count as blank like an ordinary
         // space, so a test for ASCII whitespace alone would fail this row.
         return app_error_from_integrations(IntegrationsError::link_change_not_allowed("\u00a0"));
       },
       inv("QX-LINK-NOT-ALLOWED", "Only an owner or admin can change the Tally link.")},
      {[] {
         // The counterpart of the row above: a readable message takes the place of the stock
         // sentence under the same code.
         return app_error_from_integrations(
             IntegrationsError::link_change_not_allowed("Ask Ravi."));
       },
       inv("QX-LINK-NOT-ALLOWED", "Ask Ravi.")},
      {[] { return app_error_from_integrations(IntegrationsError::payload_too_large()); },
       inv("QX-INT-413", "Batch too large; chunk and resend.")},
      {[] { return app_error_from_integrations(IntegrationsError::validation("date missing")); },
       inv("QX-INT-422", "date missing")},
      {[] { return app_error_from_integrations(IntegrationsError::server(502, "")); },
       R"({"code":"QX-INT-5XX","correlation_id":"CID","detail":"Quorvane services failed while handling this request (HTTP 502: ). Try again; if it keeps happening, check the integrations server log.","type":"cloud_error"})"},
      {[] { return app_error_from_integrations(IntegrationsError::network("reset")); },
       bare("QX-INT-NET", "cloud_unavailable")},
      {[] { return app_error_from_integrations(IntegrationsError::decode("eof")); },
       bare("QX-INT-DECODE", "internal")},
  });
}

// Builds a service refusal with a fixed status of 422. Since the rows differ in code and message
// but not in status, their different results prove that the mapping goes by the code: "not_found"
// and "auth_error" are recognised although neither arrives as 404 or 401.
AuditorError refusal(std::string code, std::string message) {
  return AuditorError::service(
      {.code = std::move(code), .message = std::move(message), .status = 422});
}

// The QX code cannot be derived by upper-casing the service's code. "turn_id_in_use" becomes
// TURN-IN-USE, "vasp_uploads_unavailable" becomes UPLOADS-UNAVAILABLE and "rate_limit_exceeded"
// becomes THROTTLED, so each pair needs its own row here. Codes without a pairing, such as
// "message_too_long" or the wrongly cased "Not_Found", give QX-AUDITOR-REFUSED and keep the
// service's message.
TEST(ErrorMappings, Auditor) {
  // Two refusals do not show the service's words: "auth_error" has no detail at all, and
  // "company_not_accessible" gets a fixed sentence. QX-AUDITOR-THROTTLED is reached in two ways,
  // with the service's message for a refusal and with a built sentence for throttled(45).
  run({
      {[] { return app_error_from_auditor(AuditorError::unauthenticated()); },
       bare("QX-AUDITOR-401", "unauthenticated")},
      // The service's own session refusal renews the session like a 401.
      {[] { return app_error_from_auditor(refusal("auth_error", "Sign in again.")); },
       bare("QX-AUDITOR-401", "unauthenticated")},
      {[] { return app_error_from_auditor(refusal("company_not_accessible", "Whatever.")); },
       inv("QX-AGENT-COMPANY", "The company changed. Open this file again.")},
      {[] { return app_error_from_auditor(refusal("forbidden", "Not allowed.")); },
       inv("QX-AUDITOR-FORBIDDEN", "Not allowed.")},
      {[] { return app_error_from_auditor(refusal("not_found", "Gone.")); },
       inv("QX-AUDITOR-NOT-FOUND", "Gone.")},
      {[] { return app_error_from_auditor(refusal("lane_not_open", "m")); },
       inv("QX-AUDITOR-LANE-NOT-OPEN", "m")},
      {[] { return app_error_from_auditor(refusal("turn_id_in_use", "m")); },
       inv("QX-AUDITOR-TURN-IN-USE", "m")},
      {[] { return app_error_from_auditor(refusal("module_disabled", "m")); },
       inv("QX-AUDITOR-MODULE-DISABLED", "m")},
      {[] { return app_error_from_auditor(refusal("lane_other_file", "m")); },
       inv("QX-AUDITOR-LANE-OTHER-FILE", "m")},
      {[] { return app_error_from_auditor(refusal("not_other_document", "m")); },
       inv("QX-AUDITOR-NOT-OTHER-DOCUMENT", "m")},
      {[] { return app_error_from_auditor(refusal("rate_limit_exceeded", "Slow down.")); },
       inv("QX-AUDITOR-THROTTLED", "Slow down.")},
      {[] { return app_error_from_auditor(refusal("lane_bound_elsewhere", "m")); },
       inv("QX-AUDITOR-LANE-BOUND-ELSEWHERE", "m")},
      {[] { return app_error_from_auditor(refusal("vasp_uploads_unavailable", "m")); },
       inv("QX-AUDITOR-UPLOADS-UNAVAILABLE", "m")},
      {[] { return app_error_from_auditor(refusal("Not_Found", "Gone.")); },
       inv("QX-AUDITOR-REFUSED", "Gone.")},
      {[] { return app_error_from_auditor(refusal("message_too_long", "Too long.")); },
       inv("QX-AUDITOR-REFUSED", "Too long.")},
      {[] { return app_error_from_auditor(AuditorError::throttled(45)); },
       inv("QX-AUDITOR-THROTTLED", "VaspAuditor is busy. Try again in 45s.")},
      {[] { return app_error_from_auditor(AuditorError::not_configured()); },
       inv("QX-AUDITOR-NOT-CONFIGURED", "VaspAuditor isn't set up on this build.")},
      {[] { return app_error_from_auditor(AuditorError::network("reset")); },
       bare("QX-AUDITOR-NET-001", "cloud_unavailable")},
      {[] { return app_error_from_auditor(AuditorError::decode("eof")); },
       bare("QX-AUDITOR-DECODE", "internal")},
      {[] { return app_error_from_auditor(AuditorError::unsupported("conv_create")); },
       inv("QX-AGENT-NOT-BUILT", "conv_create is not built yet.")},
  });
}

// An unauthenticated firm call gives QX-AUTH-401, a code outside the QX-FIRM- family, whereas the
// dashboard has its own QX-DASH-401. Both have the type "unauthenticated".
TEST(ErrorMappings, FirmAndDashboard) {
  run({
      {[] { return app_error_from_firm(FirmError::unauthenticated()); },
       bare("QX-AUTH-401", "unauthenticated")},
      {[] { return app_error_from_firm(FirmError::forbidden()); },
       inv("QX-FIRM-FORBIDDEN", "Your role in this firm does not allow that.")},
      {[] { return app_error_from_firm(FirmError::not_offered()); },
       inv("QX-FIRM-HEALTH-NA", "This server does not offer client health yet.")},
      {[] { return app_error_from_firm(FirmError::rejected("Seat limit reached.")); },
       inv("QX-FIRM-REJECTED", "Seat limit reached.")},
      {[] { return app_error_from_firm(FirmError::network("reset")); },
       bare("QX-FIRM-NET-001", "cloud_unavailable")},
      {[] { return app_error_from_firm(FirmError::decode("eof")); },
       bare("QX-FIRM-DECODE", "internal")},
      {[] { return app_error_from_dashboard(DashboardError::unauthenticated()); },
       bare("QX-DASH-401", "unauthenticated")},
      {[] { return app_error_from_dashboard(DashboardError::rejected("No data.")); },
       inv("QX-DASH-REJECTED", "No data.")},
      {[] {
         // A server status can arrive as the text of a network error. It still maps to
         // cloud_unavailable, and the "503" is not shown to the UI.
         return app_error_from_dashboard(DashboardError::network("server returned status 503"));
       },
       bare("QX-DASH-NET-001", "cloud_unavailable")},
      {[] { return app_error_from_dashboard(DashboardError::decode("eof")); },
       bare("QX-DASH-DECODE", "internal")},
  });
}

// Three different failures share QX-TALLY-PROTO, so the prefix of the detail tells them apart:
// "Tally responded with an error: ", "XML parse error: " and "Network error: ". Unlike the other
// areas' network rows, the port's text is part of the detail here.
TEST(ErrorMappings, Tally) {
  // Same layout as `inv` but with the type tally_protocol. It is local because no other test uses
  // that type.
  auto proto = [](std::string_view code, std::string_view detail) {
    return R"({"code":")" + std::string(code) + R"(","correlation_id":"CID","detail":)" +
           Json(std::string(detail)).dump() + R"(,"type":"tally_protocol"})";
  };
  run({
      {[] { return app_error_from_tally(TallyError::not_reachable()); },
       bare("QX-TALLY-NET-001", "tally_unreachable")},
      {[] { return app_error_from_tally(TallyError::busy()); },
       proto("QX-TALLY-BUSY", "Tally is busy \u2014 try again shortly.")},
      {[] { return app_error_from_tally(TallyError::responded("No company")); },
       proto("QX-TALLY-PROTO", "Tally responded with an error: No company")},
      {[] { return app_error_from_tally(TallyError::xml_parse("bad tag")); },
       proto("QX-TALLY-PROTO", "XML parse error: bad tag")},
      // A network failure talking to Tally is a protocol failure, not an unreachable Tally.
      {[] { return app_error_from_tally(TallyError::network("reset")); },
       proto("QX-TALLY-PROTO", "Network error: reset")},
      // Open but slow: its own code and words, never those of a closed Tally.
      {[] {
         // The address and the 30 seconds given to the error are absent from the expected
         // sentence.
         return app_error_from_tally(
             TallyError::timed_out("127.0.0.1:9000", std::chrono::seconds(30)));
       },
       proto("QX-TALLY-SLOW",
             "Tally is taking long to answer. It is open but busy, perhaps with a large company "
             "or report; wait a moment, then try again.")},
  });
}

// One row of the log test: the mapping to call, the telemetry target to look under, and the single
// record expected there. In a silent row `level`, `message` and `fields` are all empty.
struct LogCase {
  std::function<AppError()> map;
  std::string target;
  std::string level;  // empty: no record at all
  std::string message;
  Json fields;  // the record's fields besides the message
};

// Checks which mappings write a log record and what it holds. Failures whose text the UI does not
// get, such as network and decode errors, leave one record with that text in `error`; refusals
// such as rejected("no") leave none under their target.
TEST(ErrorMappings, LogRecordsOfEachMapping) {
  // Debug records count here; the program's default filter drops them.
  qx::telemetry::Pipeline::instance().override_filter(*qx::telemetry::LevelFilter::parse("trace"));
  // The targets are repeated here as literals, so renaming one in a mapper fails its rows.
  // Integrations errors are logged under the Tally link's target, and the bulk mapper under the
  // same target as plain uploads.
  const std::string uploads = "qx_application::commands::uploads";
  const std::string link = "qx_application::tally_link";
  const std::string auditor = "qx_application::commands::agent_common";
  const std::string firm = "qx_application::commands::firm";
  const std::string dash = "qx_application::commands::dashboard";
  // Network errors are expected at DEBUG and decode errors at ERROR, except that the auditor's
  // network error is a WARN. The server row has an extra field: `status` stays the number 503, not
  // a string, beside `error`.
  const std::vector<LogCase> cases = {
      {[] { return app_error_from_uploads(CloudError::network("connection reset")); },
       uploads,
       "DEBUG",
       "uploads network error",
       {{"error", "connection reset"}}},
      {[] { return app_error_from_uploads(CloudError::decode("expected value")); },
       uploads,
       "ERROR",
       "uploads decode error",
       {{"error", "expected value"}}},
      {[] { return app_error_from_bulk_uploads(CloudError::network("timed out")); },
       uploads,
       "DEBUG",
       "uploads network error",
       {{"error", "timed out"}}},
      {[] { return app_error_from_uploads(CloudError::rejected("no")); }, uploads, "", "", {}},
      {[] { return app_error_from_integrations(IntegrationsError::server(503, "upstream down")); },
       link,
       "ERROR",
       "integrations server error",
       {{"status", 503}, {"error", "upstream down"}}},
      {[] { return app_error_from_integrations(IntegrationsError::network("refused")); },
       link,
       "DEBUG",
       "integrations network error",
       {{"error", "refused"}}},
      {[] { return app_error_from_integrations(IntegrationsError::decode("eof")); },
       link,
       "ERROR",
       "integrations decode error",
       {{"error", "eof"}}},
      {[] { return app_error_from_integrations(IntegrationsError::not_found()); },
       link,
       "",
       "",
       {}},
      {[] { return app_error_from_auditor(AuditorError::network("refused")); },
       auditor,
       "WARN",
       "VaspAuditor network error",
       {{"error", "refused"}}},
      {[] { return app_error_from_auditor(AuditorError::decode("eof")); },
       auditor,
       "ERROR",
       "VaspAuditor decode error",
       {{"error", "eof"}}},
      {[] { return app_error_from_auditor(AuditorError::not_configured()); }, auditor, "", "", {}},
      {[] { return app_error_from_firm(FirmError::network("refused")); },
       firm,
       "DEBUG",
       "firm network error",
       {{"error", "refused"}}},
      {[] { return app_error_from_firm(FirmError::decode("eof")); },
       firm,
       "ERROR",
       "firm response decode error",
       {{"error", "eof"}}},
      {[] { return app_error_from_dashboard(DashboardError::network("refused")); },
       dash,
       "DEBUG",
       "dashboard network error",
       {{"error", "refused"}}},
      {[] { return app_error_from_dashboard(DashboardError::decode("eof")); },
       dash,
       "ERROR",
       "dashboard decode error",
       {{"error", "eof"}}},
      {[] { return app_error_from_dashboard(DashboardError::rejected("no")); }, dash, "", "", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Each row gets a fresh capture, opened before the mapping runs, so records of earlier rows
    // are not counted in this one.
    telemetry::LogCapture cap;
    (void)c.map();
    // Records written under other targets are filtered out, so the count below is for this row's
    // target alone.
    const auto recs = cap.records_for(c.target);
    // A silent row ends here, since there is no first record for the checks below to read.
    if (c.level.empty()) {
      EXPECT_TRUE(recs.empty()) << "row " << i;
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines index recs[0], which does not exist when
    // nothing was logged. A failure here ends the test, so later rows are not run.
    ASSERT_EQ(recs.size(), 1u) << "row " << i;
    EXPECT_EQ(recs[0]["level"], c.level) << "row " << i;
    // The captured record keeps its message inside `fields`, so the expected object is put
    // together the same way. For the 503 row it holds message, status and error. Comparing whole
    // objects also catches a field that should not be there.
    Json expected = Json::object();
    expected["message"] = c.message;
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(recs[0]["fields"], expected) << "row " << i;
  }
}

// The same error is mapped twice, so nothing but the id can differ. The table tests cannot notice
// a repeated id, because they replace it with CID before comparing.
TEST(ErrorMappings, EachMappingMakesAFreshCorrelationId) {
  const auto a = app_error_from_tally(TallyError::busy());
  const auto b = app_error_from_tally(TallyError::busy());
  EXPECT_NE(a.correlation_id(), b.correlation_id());
}

}  // namespace
}  // namespace qx::app
