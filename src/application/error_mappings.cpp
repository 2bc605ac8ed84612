#include "application/error_mappings.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/sentence_template.hpp"
#include "common/json/record.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

namespace {

using telemetry::Level;
using V = AppError::Kind;

// How a row's detail is made from its sentence.
enum class Detail : std::uint8_t {
  None,            // the variant carries no detail
  Sentence,        // the sentence, placeholders filled ({text} is the port error's text)
  TextOrSentence,  // the port error's text as it came when it holds a non-blank character
};

struct LogRecord {
  Level level = Level::Debug;
  std::string_view message;  // empty: no record
};

struct Row {
  V variant;
  QxCode code;
  Detail detail = Detail::None;
  std::string_view sentence = {};
  LogRecord log = {};
};

using Values = SentenceValues;

// CodeByServer: our code for a code the server sent.
struct CodeByServer {
  std::string_view server;
  QxCode ours;
};

AppError build(V variant, QxCode code, std::string detail) {
  switch (variant) {
    case V::TallyUnreachable:
      return AppError::tally_unreachable(code);
    case V::TallyProtocol:
      return AppError::tally_protocol(code, std::move(detail));
    case V::Unauthenticated:
      return AppError::unauthenticated(code);
    case V::CloudUnavailable:
      return AppError::cloud_unavailable(code);
    case V::CloudFailed:
      return AppError::cloud_failed(code, std::move(detail));
    case V::InvalidInput:
      return AppError::invalid_input_with(code, std::move(detail));
    case V::LinkOccupied:
      return AppError::link_occupied(code, std::move(detail), std::nullopt, 0);
    case V::Internal:
      break;
  }
  return AppError::internal(code);
}

std::string detail_of(const Row& row, std::string_view text, Values values) {
  switch (row.detail) {
    case Detail::None:
      return {};
    case Detail::TextOrSentence:
      if (!ports::is_blank(text)) return std::string(text);
      [[fallthrough]];
    case Detail::Sentence:
      break;
  }
  return fill_sentence(row.sentence, values);
}

// apply: makes the error first (a fresh correlation id), then writes the row's log record.
AppError apply(const Row& row, std::string_view target, QxCode code, std::string_view text,
               Values values = {}) {
  AppError e = build(row.variant, code, detail_of(row, text, values));
  if (!row.log.message.empty())
    QX_LOG(row.log.level, target, row.log.message, {"error", std::string(text)});
  return e;
}

// ---- uploads -----------------------------------------------------------------------------

constexpr std::string_view kUploadsTarget = "qx_application::commands::uploads";

constexpr std::array<Row, 7> kUploadRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-UPLOAD-401"},
    /* NotFound */
    {V::InvalidInput, "QX-UPLOAD-NOT-FOUND", Detail::Sentence,
     "This record no longer exists \u2014 it may have been deleted."},
    /* Rejected */ {V::InvalidInput, "QX-UPLOAD-REJECTED", Detail::Sentence, "{text}"},
    /* Conflict: code by kConflictCodes */
    {V::InvalidInput, "QX-UPLOAD-CONFLICT", Detail::Sentence, "{text}"},
    /* Throttled */
    {V::InvalidInput, "QX-UPLOAD-THROTTLED", Detail::Sentence,
     "Quorvane is rate-limiting this app (too many requests). Try again in {seconds}s."},
    /* Network */
    {V::CloudUnavailable,
     "QX-UPLOAD-NET-001",
     Detail::None,
     {},
     {Level::Debug, "uploads network error"}},
    /* Decode */
    {V::Internal, "QX-UPLOAD-DECODE", Detail::None, {}, {Level::Error, "uploads decode error"}},
}};

// The server's conflict codes, compared byte for byte; any other gives QX-UPLOAD-CONFLICT.
constexpr std::array<CodeByServer, 4> kConflictCodes = {{
    {"stale_version", "QX-UPLOAD-STALE-VERSION"},
    {"bill_has_file", "QX-UPLOAD-BILL-HAS-FILE"},
    {"phone_unverified", "QX-PHONE-UNVERIFIED"},
    {"QX-RECON-RESOLVED-SINCE", "QX-RECON-RESOLVED-SINCE"},
}};

constexpr Row kBulkUnsupported = {
    V::InvalidInput, "QX-UPLOAD-BULK-UNSUPPORTED", Detail::Sentence,
    "The server doesn't support bulk actions yet \u2014 update the Quorvane backend, or act on "
    "uploads one at a time."};

// ---- auditor -----------------------------------------------------------------------------

constexpr std::string_view kAuditorTarget = "qx_application::commands::agent_common";

constexpr std::array<Row, 7> kAuditorRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-AUDITOR-401"},
    /* Service: code by kAuditorServiceCodes, detail the service's message */
    {V::InvalidInput, "QX-AUDITOR-REFUSED", Detail::Sentence, "{text}"},
    /* Throttled */
    {V::InvalidInput, "QX-AUDITOR-THROTTLED", Detail::Sentence,
     "VaspAuditor is busy. Try again in {seconds}s."},
    /* NotConfigured */
    {V::InvalidInput, "QX-AUDITOR-NOT-CONFIGURED", Detail::Sentence,
     "VaspAuditor isn't set up on this build."},
    /* Network: a warning, unlike the other areas */
    {V::CloudUnavailable,
     "QX-AUDITOR-NET-001",
     Detail::None,
     {},
     {Level::Warn, "VaspAuditor network error"}},
    /* Decode */
    {V::Internal,
     "QX-AUDITOR-DECODE",
     Detail::None,
     {},
     {Level::Error, "VaspAuditor decode error"}},
    /* Unsupported */
    {V::InvalidInput, "QX-AGENT-NOT-BUILT", Detail::Sentence, "{operation} is not built yet."},
}};

// Service refusals with a meaning of their own, whatever message came with them.
constexpr Row kAuditorAuthRefusal = {V::Unauthenticated, "QX-AUDITOR-401"};
constexpr Row kAuditorCompanyRefusal = {V::InvalidInput, "QX-AGENT-COMPANY", Detail::Sentence,
                                        "The company changed. Open this file again."};

// The service's refusal codes, compared byte for byte; any other gives QX-AUDITOR-REFUSED.
constexpr std::array<CodeByServer, 10> kAuditorServiceCodes = {{
    {"forbidden", "QX-AUDITOR-FORBIDDEN"},
    {"not_found", "QX-AUDITOR-NOT-FOUND"},
    {"lane_not_open", "QX-AUDITOR-LANE-NOT-OPEN"},
    {"turn_id_in_use", "QX-AUDITOR-TURN-IN-USE"},
    {"module_disabled", "QX-AUDITOR-MODULE-DISABLED"},
    {"lane_other_file", "QX-AUDITOR-LANE-OTHER-FILE"},
    {"not_other_document", "QX-AUDITOR-NOT-OTHER-DOCUMENT"},
    {"rate_limit_exceeded", "QX-AUDITOR-THROTTLED"},
    {"lane_bound_elsewhere", "QX-AUDITOR-LANE-BOUND-ELSEWHERE"},
    {"vasp_uploads_unavailable", "QX-AUDITOR-UPLOADS-UNAVAILABLE"},
}};

// ---- firm --------------------------------------------------------------------------------

constexpr std::string_view kFirmTarget = "qx_application::commands::firm";

constexpr std::array<Row, 6> kFirmRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-AUTH-401"},
    /* Forbidden */
    {V::InvalidInput, "QX-FIRM-FORBIDDEN", Detail::Sentence,
     "Your role in this firm does not allow that."},
    /* NotOffered */
    {V::InvalidInput, "QX-FIRM-HEALTH-NA", Detail::Sentence,
     "This server does not offer client health yet."},
    /* Rejected */ {V::InvalidInput, "QX-FIRM-REJECTED", Detail::Sentence, "{text}"},
    /* Network */
    {V::CloudUnavailable,
     "QX-FIRM-NET-001",
     Detail::None,
     {},
     {Level::Debug, "firm network error"}},
    /* Decode */
    {V::Internal, "QX-FIRM-DECODE", Detail::None, {}, {Level::Error, "firm response decode error"}},
}};

// ---- dashboard ---------------------------------------------------------------------------

constexpr std::string_view kDashboardTarget = "qx_application::commands::dashboard";

constexpr std::array<Row, 4> kDashboardRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-DASH-401"},
    /* Rejected */ {V::InvalidInput, "QX-DASH-REJECTED", Detail::Sentence, "{text}"},
    /* Network */
    {V::CloudUnavailable,
     "QX-DASH-NET-001",
     Detail::None,
     {},
     {Level::Debug, "dashboard network error"}},
    /* Decode */
    {V::Internal, "QX-DASH-DECODE", Detail::None, {}, {Level::Error, "dashboard decode error"}},
}};

// ---- integrations ------------------------------------------------------------------------

constexpr std::string_view kIntegrationsTarget = "qx_application::tally_link";

constexpr std::array<Row, 12> kIntegrationRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-INT-401"},
    /* NotFound */ {V::InvalidInput, "QX-INT-404", Detail::Sentence, "Integration not found."},
    /* Conflict */ {V::InvalidInput, "QX-INT-409", Detail::Sentence, "{text}"},
    /* Forbidden */
    {V::InvalidInput, "QX-INT-403", Detail::TextOrSentence,
     "This Tally connection belongs to a different Quorvane company. Switch to that company and "
     "try again."},
    /* CompanyNotAccessible: the server's text is dropped */
    {V::InvalidInput, "QX-INT-403-SCOPE", Detail::Sentence,
     "Your saved Tally link belongs to a different Quorvane server, so this one rejected it. Link "
     "Tally to this company again."},
    /* IntegrationUnlinked */
    {V::InvalidInput, "QX-INT-UNLINKED", Detail::TextOrSentence,
     "Tally was unlinked from this company by an admin. Link again to sync."},
    /* LinkChangeNotAllowed */
    {V::InvalidInput, "QX-LINK-NOT-ALLOWED", Detail::TextOrSentence,
     "Only an owner or admin can change the Tally link."},
    /* PayloadTooLarge */
    {V::InvalidInput, "QX-INT-413", Detail::Sentence, "Batch too large; chunk and resend."},
    /* Validation */ {V::InvalidInput, "QX-INT-422", Detail::Sentence, "{text}"},
    /* Server: logged with its status, below */
    {V::CloudFailed,
     "QX-INT-5XX",
     Detail::Sentence,
     "Quorvane services failed while handling this request (HTTP {status}: {body}). Try again; "
     "if it keeps happening, check the integrations server log.",
     {Level::Error, "integrations server error"}},
    /* Network */
    {V::CloudUnavailable,
     "QX-INT-NET",
     Detail::None,
     {},
     {Level::Debug, "integrations network error"}},
    /* Decode */
    {V::Internal, "QX-INT-DECODE", Detail::None, {}, {Level::Error, "integrations decode error"}},
}};

// ---- account -----------------------------------------------------------------------------

constexpr std::string_view kAuthTarget = "qx_application::commands::auth";

constexpr std::array<Row, 5> kAuthRows = {{
    /* Unauthenticated */ {V::Unauthenticated, "QX-AUTH-401"},
    /* OnboardingIncomplete: the detail is the refusal as JSON, below */
    {V::InvalidInput, "QX-AUTH-ONBOARDING-INCOMPLETE", Detail::Sentence, "{detail}"},
    /* Rejected: the server's own sentence */
    {V::InvalidInput, "QX-AUTH-REJECTED", Detail::Sentence, "{text}"},
    /* Network */
    {V::CloudUnavailable,
     "QX-AUTH-NET-001",
     Detail::None,
     {},
     {Level::Debug, "auth network error"}},
    /* Decode */
    {V::Internal, "QX-AUTH-DECODE", Detail::None, {}, {Level::Error, "auth response decode error"}},
}};

// OnboardingDetail: what the sign-up screens need to resume; keys in byte order.
struct OnboardingInvite {
  std::optional<std::string> name;
  std::string type;
};
struct OnboardingDetail {
  std::optional<std::string> account_type;
  std::string email;
  bool has_token = false;
  std::optional<OnboardingInvite> pending_invite;
  std::string state;
};

inline auto json_record(const OnboardingInvite*) {
  using namespace qx::json;
  return record<OnboardingInvite>("OnboardingInvite", field("name", &OnboardingInvite::name),
                                  field("type", &OnboardingInvite::type));
}
inline auto json_record(const OnboardingDetail*) {
  using namespace qx::json;
  return record<OnboardingDetail>(
      "OnboardingDetail", field("account_type", &OnboardingDetail::account_type),
      field("email", &OnboardingDetail::email), field("has_token", &OnboardingDetail::has_token),
      field("pending_invite", &OnboardingDetail::pending_invite),
      field("state", &OnboardingDetail::state));
}

std::string onboarding_detail(const ports::AuthError::OnboardingIncomplete& o) {
  OnboardingDetail d{.account_type = o.account_type,
                     .email = o.email,
                     .has_token = o.tokens.has_value(),
                     .state = o.state};
  if (o.pending_invite)
    d.pending_invite = OnboardingInvite{o.pending_invite->name, o.pending_invite->type};
  return json::write(d);
}

// ---- Tally -------------------------------------------------------------------------------

constexpr std::array<Row, 6> kTallyRows = {{
    /* NotReachable */ {V::TallyUnreachable, "QX-TALLY-NET-001"},
    /* Responded: the Tally error's display text */
    {V::TallyProtocol, "QX-TALLY-PROTO", Detail::Sentence, "{display}"},
    /* XmlParse */ {V::TallyProtocol, "QX-TALLY-PROTO", Detail::Sentence, "{display}"},
    /* Network */ {V::TallyProtocol, "QX-TALLY-PROTO", Detail::Sentence, "{display}"},
    /* Busy: with a full stop, unlike the Tally error's own text */
    {V::TallyProtocol, "QX-TALLY-BUSY", Detail::Sentence,
     "Tally is busy \u2014 try again shortly."},
    /* Slow: Tally is open and took the request, but did not answer in time */
    {V::TallyProtocol, "QX-TALLY-SLOW", Detail::Sentence,
     "Tally is taking long to answer. It is open but busy, perhaps with a large company or "
     "report; wait a moment, then try again."},
}};

template <class Table, class Kind>
const Row& row_of(const Table& table, Kind kind) {
  return table[static_cast<std::size_t>(kind)];
}

// ---- onboarding ---------------------------------------------------------------------------

constexpr std::string_view kOnboardingTarget = "qx_application::commands::onboarding";

constexpr std::array<Row, 11> kOnboardingRows = {{
    /* AccountExists */
    {V::InvalidInput, "QX-ONB-ACCOUNT-EXISTS", Detail::Sentence,
     "An account with this email already exists. Please sign in instead."},
    /* InvalidCode */
    {V::InvalidInput, "QX-ONB-INVALID-CODE", Detail::Sentence,
     "Invalid or expired verification code."},
    /* Locked */ {V::InvalidInput, "QX-ONB-LOCKED", Detail::Sentence, "{text}"},
    /* CompanyExists: the match as JSON */
    {V::InvalidInput, "QX-ONB-COMPANY-EXISTS", Detail::Sentence, "{detail}"},
    /* FirmNameTaken */ {V::InvalidInput, "QX-ONB-FIRM-NAME-TAKEN", Detail::Sentence, "{text}"},
    /* LookupFailed: the refusal as JSON */
    {V::InvalidInput, "QX-ONB-LOOKUP-FAILED", Detail::Sentence, "{detail}"},
    /* Unauthenticated */ {V::Unauthenticated, "QX-AUTH-401"},
    /* PhoneUnverified */ {V::InvalidInput, "QX-PHONE-UNVERIFIED", Detail::Sentence, "{text}"},
    /* Rejected */ {V::InvalidInput, "QX-ONB-REJECTED", Detail::Sentence, "{text}"},
    /* Network */
    {V::CloudUnavailable,
     "QX-ONB-NET",
     Detail::None,
     {},
     {Level::Debug, "onboarding network error"}},
    /* Decode */
    {V::Internal,
     "QX-ONB-DECODE",
     Detail::None,
     {},
     {Level::Error, "onboarding response decode error"}},
}};

}  // namespace

AppError app_error_from_uploads(ports::CloudError error) {
  using K = ports::CloudError::Kind;
  const Row& row = row_of(kUploadRows, error.kind());
  QxCode code = row.code;
  if (error.kind() == K::Conflict) {
    for (const auto& [server, ours] : kConflictCodes)
      if (server == error.code()) code = ours;
  }
  const auto seconds = std::to_string(error.seconds());
  return apply(row, kUploadsTarget, code, error.text(),
               {{"text", error.text()}, {"seconds", seconds}});
}

AppError app_error_from_bulk_uploads(ports::CloudError error) {
  if (error.kind() == ports::CloudError::Kind::NotFound)
    return apply(kBulkUnsupported, kUploadsTarget, kBulkUnsupported.code, {});
  return app_error_from_uploads(std::move(error));
}

AppError app_error_from_auditor(ports::AuditorError error) {
  using K = ports::AuditorError::Kind;
  if (error.kind() == K::Service) {
    const auto& refusal = error.service();
    if (refusal.code == "auth_error")
      return apply(kAuditorAuthRefusal, kAuditorTarget, kAuditorAuthRefusal.code, {});
    if (refusal.code == "company_not_accessible")
      return apply(kAuditorCompanyRefusal, kAuditorTarget, kAuditorCompanyRefusal.code, {});
  }
  const Row& row = row_of(kAuditorRows, error.kind());
  QxCode code = row.code;
  std::string_view text = error.text();
  if (error.kind() == K::Service) {
    text = error.service().message;
    for (const auto& [service, ours] : kAuditorServiceCodes)
      if (service == error.service().code) code = ours;
  }
  const auto seconds = std::to_string(error.seconds());
  return apply(row, kAuditorTarget, code, text,
               {{"text", text}, {"seconds", seconds}, {"operation", error.operation()}});
}

AppError app_error_from_firm(ports::FirmError error) {
  const Row& row = row_of(kFirmRows, error.kind());
  return apply(row, kFirmTarget, row.code, error.text(), {{"text", error.text()}});
}

AppError app_error_from_dashboard(ports::DashboardError error) {
  const Row& row = row_of(kDashboardRows, error.kind());
  return apply(row, kDashboardTarget, row.code, error.text(), {{"text", error.text()}});
}

AppError app_error_from_integrations(ports::IntegrationsError error) {
  using K = ports::IntegrationsError::Kind;
  const Row& row = row_of(kIntegrationRows, error.kind());
  const auto status = std::to_string(error.status());
  if (error.kind() == K::Server) {
    AppError e = build(row.variant, row.code,
                       fill_sentence(row.sentence, {{"status", status}, {"body", error.body()}}));
    QX_LOG(row.log.level, kIntegrationsTarget, row.log.message, {"status", error.status()},
           {"error", error.body()});
    return e;
  }
  return apply(row, kIntegrationsTarget, row.code, error.text(), {{"text", error.text()}});
}

AppError app_error_from_auth(ports::AuthError error) {
  using K = ports::AuthError::Kind;
  const Row& row = row_of(kAuthRows, error.kind());
  const std::string detail = error.kind() == K::OnboardingIncomplete
                                 ? onboarding_detail(error.onboarding())
                                 : std::string();
  return apply(row, kAuthTarget, row.code, error.text(),
               {{"text", error.text()}, {"detail", detail}});
}

AppError app_error_from_onboarding(ports::OnboardingError error) {
  using K = ports::OnboardingError::Kind;
  const Row& row = row_of(kOnboardingRows, error.kind());
  std::string detail;
  if (error.kind() == K::CompanyExists) {
    const auto& m = error.company();
    detail = Json{{"match_token", m.match_token}, {"message", m.message}, {"name", m.name}}.dump();
  } else if (error.kind() == K::LookupFailed) {
    detail = Json{{"message", error.lookup().message}, {"status", error.lookup().status}}.dump();
  }
  return apply(row, kOnboardingTarget, row.code, error.text(),
               {{"text", error.text()}, {"detail", detail}});
}

AppError app_error_from_tally(ports::TallyError error) {
  const Row& row = row_of(kTallyRows, error.kind());
  const auto display = error.display();
  return apply(row, {}, row.code, error.text(), {{"display", display}});
}

}  // namespace qx::app
