#include "desktop/composition.hpp"

#include <filesystem>

#include "desktop/app.hpp"
#include "desktop/paths.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop {
namespace {

template <class T>
using Built = Result<T, std::string>;

// A factory whose adapter is not wired yet fails with this text, which sends the hook to the
// all-stub state.
constexpr std::string_view kNotWired = "not wired into this build yet";

Built<ports::TallyGatewayPtr> build_tally() { return fail(std::string(kNotWired)); }
Built<ports::AuthGatewayPtr> build_auth() { return fail(std::string(kNotWired)); }
Built<ports::OnboardingGatewayPtr> build_onboarding() { return fail(std::string(kNotWired)); }
Built<ports::FirmGatewayPtr> build_firm() { return fail(std::string(kNotWired)); }
Built<ports::DashboardGatewayPtr> build_dashboard() { return fail(std::string(kNotWired)); }
Built<ports::UploadsGatewayPtr> build_uploads() { return fail(std::string(kNotWired)); }
Built<ports::AgentGatewayPtr> build_agent() { return fail(std::string(kNotWired)); }
Built<ports::AuditorMentionsPtr> build_mentions() { return fail(std::string(kNotWired)); }
Built<ports::IntegrationsGatewayPtr> build_integrations() { return fail(std::string(kNotWired)); }
Built<ports::BusyClientPtr> build_busy() { return fail(std::string(kNotWired)); }
Built<ports::PushStorePtr> open_database(const std::filesystem::path& path) {
  (void)path;
  return fail(std::string("the durable store is ") + std::string(kNotWired));
}

}  // namespace

app::AppStatePtr compose_app_state(const AppPaths& paths, Runtime& runtime) {
  (void)runtime;
  auto tally = build_tally();
  auto auth = build_auth();
  auto onboarding = build_onboarding();
  auto firm = build_firm();
  auto dashboard = build_dashboard();
  auto uploads = build_uploads();
  auto agent = build_agent();
  auto mentions = build_mentions();
  auto integrations = build_integrations();
  auto busy = build_busy();
  if (!busy) QX_ERROR(kShellTarget, "failed to build the Busy adapter; Busy is unavailable", {"err", busy.error()});

  Built<ports::PushStorePtr> db = fail(std::string("app data dir unavailable: ") + std::string(kNoHomeText));
  if (paths.data) {
    std::error_code ec;
    std::filesystem::create_directories(*paths.data, ec);
    db = open_database(*paths.data / "quorvane.db");
    if (db) QX_INFO(kShellTarget, "durable store: SQLite (SQLCipher)", {"path", (*paths.data / "quorvane.db").string()});
  }

  const bool adapters_ok = tally && auth && onboarding && firm && dashboard && uploads && agent && mentions && integrations;
  if (db && adapters_ok) {
    app::AppState::Adapters a;
    a.tally = *tally;
    a.integrations = *integrations;
    a.auth = *auth;
    a.onboarding = *onboarding;
    a.firm = *firm;
    a.dashboard = *dashboard;
    a.uploads = *uploads;
    a.agent = *agent;
    a.auditor_mentions = *mentions;
    a.push_store = *db;
    a.busy = busy ? *busy : nullptr;
    return app::AppState::create(std::move(a));
  }
  if (!db) {
    QX_ERROR(kShellTarget, "failed to open durable store; falling back to stub state", {"err", db.error()});
  } else {
    QX_ERROR(kShellTarget, "failed to build Tally/auth/dashboard/uploads/integrations adapters; falling back to stub state");
  }
  return app::AppState::with_stubs();
}

}  // namespace qx::desktop
