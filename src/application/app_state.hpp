// AppState: the one object through which every command handler and state-bound background
// task reaches the world: one shared object per port, the vault, and the few in-memory
// records several commands share, each behind its own lock.
//
//   auto state = AppState::with_stubs();             // no Tally, no Busy, no sign-in, no memory
//   auto state = AppState::create({.tally = ..., ...});  // from the store and real adapters
//   state->busy_runtime->with([](BusyRuntime& r) { ++r.generation; });
//
// The state has no lock of its own: port fields are thread-safe shared objects that never
// change after construction, and each record is a Guarded<T> taken for one read or update
// at a time (never across an await). Events published through `events` are dropped with a
// trace record; tasks that must reach the web view get the shell's bus from the set-up hook.
#pragma once

#include <memory>

#include "application/auditor/stream_registry.hpp"
#include "application/busy_sync/busy_runtime.hpp"
#include "application/tally_link/link_runtime.hpp"
#include "application/tally_link/tally_engine.hpp"
#include "application/uploads/posting_state.hpp"
#include "common/guarded.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/auditor_ports.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/busy_client.hpp"
#include "ports/busy_ingest.hpp"
#include "ports/busy_sync_store.hpp"
#include "ports/clock.hpp"
#include "ports/credential_vault.hpp"
#include "ports/dashboard_gateway.hpp"
#include "ports/event_bus.hpp"
#include "ports/firm_gateway.hpp"
#include "ports/integrations_gateway.hpp"
#include "ports/live_event_feed.hpp"
#include "ports/onboarding_gateway.hpp"
#include "ports/outbox_store.hpp"
#include "ports/push_store.hpp"
#include "ports/tally_gateway.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app {

struct AppState;
using AppStatePtr = std::shared_ptr<const AppState>;

struct AppState {
  ports::TallyGatewayPtr tally;
  ports::BusyClientPtr busy;
  ports::BusyIngestPtr busy_ingest;
  ports::BusySyncStorePtr busy_sync_store;
  std::shared_ptr<Guarded<BusyRuntime>> busy_runtime;
  ports::ThreeOpPortPtr three_op_port;  // no adapter implements it and nothing reads it
  ports::IntegrationsGatewayPtr integrations;
  ports::AuthGatewayPtr auth;
  ports::OnboardingGatewayPtr onboarding;
  ports::FirmGatewayPtr firm;
  ports::DashboardGatewayPtr dashboard;
  ports::UploadsGatewayPtr uploads;
  ports::AuditorLanesPtr auditor_lanes;
  ports::AgentGatewayPtr agent;
  // auditor_page answers conversations, messages, files and schedules alike.
  ports::AuditorConversationsPtr auditor_page;
  ports::AuditorMentionsPtr auditor_mentions;
  std::shared_ptr<Guarded<StreamRegistry>> streams;
  ports::OutboxStorePtr outbox_store;  // no adapter implements it and nothing reads it
  ports::PushStorePtr push_store;
  ports::CredentialVaultPtr vault;
  ports::EventBusPtr events;
  ports::LiveEventFeedPtr live_events;
  ports::ClockPtr clock;
  std::shared_ptr<const TallyEngine> tally_engine;
  std::shared_ptr<Guarded<PostingState>> posting;
  std::shared_ptr<PostingLocks> posting_locks;
  std::shared_ptr<LinkRuntime> link;

  // Adapters: the real objects AppState::create takes, in the set-up hook's order. Where one
  // object serves two ports (the integrations client as `integrations` and `busy_ingest`, the
  // auditor client as `auditor_lanes` and `auditor_page`), pass it for both. `busy`
  // may be null when the Busy client could not be built: the Busy stub takes its place. Any
  // other null port is filled with its stub rather than left to fail on first use.
  struct Adapters {
    ports::TallyGatewayPtr tally;
    ports::IntegrationsGatewayPtr integrations;
    ports::AuthGatewayPtr auth;
    ports::OnboardingGatewayPtr onboarding;
    ports::FirmGatewayPtr firm;
    ports::DashboardGatewayPtr dashboard;
    ports::UploadsGatewayPtr uploads;
    ports::AuditorLanesPtr auditor_lanes;
    ports::AgentGatewayPtr agent;
    ports::AuditorConversationsPtr auditor_page;
    ports::AuditorMentionsPtr auditor_mentions;
    ports::CredentialVaultPtr vault;
    ports::PushStorePtr push_store;
    ports::LiveEventFeedPtr live_events;
    ports::BusyClientPtr busy;
    ports::BusyIngestPtr busy_ingest;
    ports::BusySyncStorePtr busy_sync_store;
  };

  // create: the state over the real adapters. Clears the auditor's temporary folder first
  // (failures ignored). Cannot fail.
  static AppStatePtr create(Adapters adapters);
  // with_stubs: the state made entirely of no-op stubs, one per port field. Cannot fail and
  // touches nothing on disk.
  static AppStatePtr with_stubs();
};

}  // namespace qx::app
