#include "desktop/composition.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "adapters/busy/busy_client.hpp"
#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_config.hpp"
#include "adapters/cloud/auth_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/dashboard_client.hpp"
#include "adapters/cloud/firm_client.hpp"
#include "adapters/cloud/firm_request.hpp"
#include "adapters/cloud/mentions_client.hpp"
#include "adapters/cloud/onboarding_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/events/live_events.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/integrations/integrations_config.hpp"
#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/db_key.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/tally/config.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/vault/file_vault.hpp"
#include "application/push/push_worker.hpp"
#include "application/session/live_events_watcher.hpp"
#include "application/tally_link/settings.hpp"
#include "common/runtime.hpp"
#include "desktop/app.hpp"
#include "desktop/background_task.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/host/host.hpp"
#include "desktop/host_event_bus.hpp"
#include "desktop/paths.hpp"
#include "desktop/store_status.hpp"
#include "http/http_client.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop {
namespace {

template <class T>
using Built = Result<T, std::string>;

Built<ports::TallyGatewayPtr> build_tally(const http::HttpClientPtr& http) {
  auto client =
      adapters::tally::TallyClient::create(adapters::tally::TallyHostConfig::from_env(), http);
  if (!client) return fail(client.error().display());
  return ports::TallyGatewayPtr(*client);
}

// build_busy: the Busy client, or the Busy stub (and an error record) when it cannot be built;
// the rest of the program goes on either way.
ports::BusyClientPtr build_busy(const http::HttpClientPtr& http) {
  auto client = adapters::busy::new_busy_client(adapters::busy::load_busy_config(), {.http = http});
  if (client) return *client;
  QX_ERROR(kShellTarget, "failed to build the Busy adapter; Busy is unavailable",
           {"err", client.error().display()});
  return std::make_shared<ports::StubBusyClient>();
}

struct Account {
  ports::AuthGatewayPtr auth;
  ports::OnboardingGatewayPtr onboarding;
  ports::FirmGatewayPtr firm;
  ports::DashboardGatewayPtr dashboard;
};

// build_account: the account and sign-up ports over one cloud configuration.
Built<Account> build_account(const adapters::cloud::CloudConfig& config,
                             const http::HttpClientPtr& http) {
  auto auth = adapters::cloud::new_auth_client(config, http);
  if (!auth) return fail(auth.error().display());
  auto onboarding = adapters::cloud::new_onboarding_client(config, http);
  if (!onboarding) return fail(onboarding.error().display());
  auto firm = adapters::cloud::new_firm_client(config, http);
  if (!firm) return fail(firm.error().display());
  // Uploads read only files the user picked in the native file dialog.
  adapters::cloud::UploadPolicy uploads{.path_allowed = [](const std::filesystem::path& p) {
    return host::DialogPaths::instance().contains(p);
  }};
  auto dashboard = adapters::cloud::new_dashboard_client(config, http);
  if (!dashboard) return fail(dashboard.error().display());
  return Account{std::make_shared<adapters::cloud::CloudAuthGateway>(*auth),
                 std::make_shared<adapters::cloud::CloudOnboardingGateway>(*onboarding),
                 std::make_shared<adapters::cloud::CloudFirmGateway>(*firm, std::move(uploads)),
                 std::make_shared<adapters::cloud::CloudDashboardGateway>(*dashboard)};
}

struct Integrations {
  ports::IntegrationsGatewayPtr tally;
  ports::BusyIngestPtr busy;
};

Built<Integrations> build_integrations(const ports::CredentialVaultPtr& vault,
                                       const http::HttpClientPtr& http) {
  auto client = adapters::integrations::IntegrationsClient::create(
      adapters::integrations::IntegrationsConfig::from_env(), vault, http);
  if (!client) return fail(client.error().display());
  return Integrations{(*client)->tally(), (*client)->busy()};
}

struct Store {
  ports::PushStorePtr push;
  ports::BusySyncStorePtr busy_sync;
  adapters::sqlite::DbHandle handle;
};

// OpenStore: the database's handle, managed by the host so the exit can close it.
struct OpenStore {
  adapters::sqlite::DbHandle handle;
};

// open_database: the key from the vault (made only while no database exists), then the
// encrypted database with its migrations. Runs on the runtime; the set-up hook waits for it.
Result<Store, ports::StoreError> open_database(const std::filesystem::path& path,
                                               ports::CredentialVault& vault, Runtime& runtime,
                                               adapters::sqlite::StoreLock lock) {
  auto key = boost::asio::co_spawn(runtime.executor(),
                                   adapters::sqlite::load_or_create_db_key(vault, path),
                                   boost::asio::use_future)
                 .get();
  if (!key) return fail(std::move(key).error());
  auto handle = adapters::sqlite::db::open(path.string(), *key, std::move(lock));
  if (!handle) return fail(std::move(handle).error());
  Store store{.handle = *handle};
  store.push = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, runtime.blocking());
  store.busy_sync =
      std::make_shared<adapters::sqlite::BusySyncRepository>(*handle, runtime.blocking());
  return store;
}

// start_live_events: the client over the host's event bus, with its loop and its session
// watcher spawned.
ports::LiveEventFeedPtr start_live_events(Runtime& runtime, host::Host& host,
                                          const http::HttpClientPtr& http,
                                          const ports::CredentialVaultPtr& vault) {
  adapters::events::LiveEventsOptions options;
  options.http = http;
  auto created = adapters::events::LiveEvents::create(
      runtime.executor(), api_base_url(), std::make_shared<HostEventBus>(host), std::move(options));
  start_background_task(runtime, "live-events connection loop", std::move(created.loop));
  start_background_task(runtime, "live-events session watcher",
                        app::session::live_events_session_watcher(
                            vault, std::weak_ptr<ports::LiveEventFeed>(created.handle)));
  return created.handle;
}

// migrate_link_keys_now: writes `app.api_origin` and moves the old global Tally link entries,
// before the database opens; the hook waits for it.
void migrate_link_keys_now(ports::CredentialVault& vault, Runtime& runtime) {
  std::string origin = adapters::integrations::IntegrationsConfig::from_env().base_url;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  boost::asio::co_spawn(runtime.executor(), app::migrate_link_keys(vault, std::move(origin)),
                        boost::asio::use_future)
      .get();
}

}  // namespace

std::string api_base_url() { return adapters::cloud::api_base_url().base_url; }

void close_store(host::Host& host) {
  auto store = host.states().get<OpenStore>();
  if (!store) return;
  // The push worker's pass ends first, so that it neither records into a closed store nor
  // begins another.
  if (auto state = host.states().get<const app::AppState>(); state && state->link)
    if (!app::push::stop_push_worker(*state))
      QX_INFO(kShellTarget, "the push worker's pass was still going when the store closed");
  if (auto closed = store->handle.close(); !closed)
    QX_WARN(kShellTarget, "the store closed without folding in its write-ahead log",
            {"err", closed.error()});
}

app::AppStatePtr compose_app_state(const AppPaths& paths, Runtime& runtime, host::Host& host) {
  // The UI says where the store is when it could not be opened, and the commands that need it
  // why; the file is left as it is.
  auto store_status = [&host](std::string path, std::string error, std::string reason) {
    const bool opened = error.empty();
    host.states().manage(std::make_shared<const StoreStatus>(
        StoreStatus{opened, std::move(path), std::move(error), std::move(reason)}));
  };
  if (!paths.data) {
    const std::string no_dir = "app data dir unavailable: " + paths.no_data;
    store_status("", no_dir, no_dir);
    QX_ERROR(kShellTarget, "failed to open durable store; falling back to stub state",
             {"err", no_dir});
    return app::AppState::with_stubs();
  }
  make_private_dir(*paths.data);
  auto db_path = *paths.data / "quorvane.db";
  // One program per data folder, whatever the instance socket could do: the lock is taken
  // before the vault and the database key are opened or made, so a second program can neither
  // race their creation nor write beside the first.
  auto store_lock = adapters::sqlite::db::lock(db_path.string());
  if (!store_lock) {
    store_status(db_path.string(), store_lock.error().display(), store_lock.error().text());
    QX_ERROR(kShellTarget, "failed to open durable store; falling back to stub state",
             {"err", store_lock.error().display()});
    return app::AppState::with_stubs();
  }
  // The vault opens (its key looked up, or made and stored: waits on the Secret Service and
  // the disk) on a thread of its own while the adapters that do not need it are built.
  auto vault_opening = std::async(std::launch::async, [file = *paths.data / "vault.json"] {
    return adapters::vault::FileVault::open(file);
  });
  auto http = http::HttpClient::create();

  // The adapters, in the hook's order; only the Busy client's absence is acted on now.
  const auto cloud = adapters::cloud::api_base_url();
  auto tally = build_tally(http);
  auto account = build_account(cloud, http);
  auto uploads = adapters::cloud::new_cloud_client(cloud, http);
  auto agent = adapters::cloud::new_cloud_client(cloud, http);
  auto mentions = adapters::cloud::new_cloud_client(cloud, http);
  // One auditor client serves the lanes and the auditor page; it cannot fail to build (without
  // a usable base URL every auditor request fails as not configured).
  auto auditor = std::make_shared<adapters::cloud::AuditorClient>(
      adapters::cloud::new_auditor_http(adapters::cloud::auditor_base_url(), http));
  auto busy = build_busy(http);
  std::shared_ptr<adapters::vault::FileVault> vault = vault_opening.get();
  auto integrations = build_integrations(vault, http);

  migrate_link_keys_now(*vault, runtime);

  auto db = open_database(db_path, *vault, runtime, std::move(*store_lock));
  if (db) {
    QX_INFO(kShellTarget, "durable store: SQLite (SQLCipher)", {"path", db_path.string()});
    host.states().manage(std::make_shared<OpenStore>(OpenStore{db->handle}));
  }
  store_status(db_path.string(), db ? "" : db.error().display(), db ? "" : db.error().text());

  // The live-events side runs whatever was built above, in the all-stub state too.
  auto live_events = start_live_events(runtime, host, http, vault);

  if (db && tally && integrations && account && uploads && agent && mentions) {
    app::AppState::Adapters a;  // null fields are filled with their stubs
    a.tally = *tally;
    a.auth = account->auth;
    a.onboarding = account->onboarding;
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(*uploads);
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(*agent);
    a.auditor_lanes = auditor;
    a.auditor_page = auditor;
    a.auditor_mentions = std::make_shared<adapters::cloud::CloudMentions>(*mentions);
    a.firm = account->firm;
    a.dashboard = account->dashboard;
    a.integrations = integrations->tally;
    a.busy = busy;
    a.busy_ingest = integrations->busy;
    a.vault = vault;
    a.push_store = db->push;
    a.busy_sync_store = db->busy_sync;
    a.live_events = live_events;
    return app::AppState::create(std::move(a));
  }
  if (!db) {
    QX_ERROR(kShellTarget, "failed to open durable store; falling back to stub state",
             {"err", db.error().display()});
  } else {
    QX_ERROR(kShellTarget,
             "failed to build Tally/auth/dashboard/uploads/integrations adapters; falling back to "
             "stub state",
             {"err", !tally          ? tally.error()
                     : !integrations ? integrations.error()
                     : !account      ? account.error()
                     : !uploads      ? uploads.error().display()
                     : !agent        ? agent.error().display()
                                     : mentions.error().display()});
  }
  return app::AppState::with_stubs();
}

}  // namespace qx::desktop
