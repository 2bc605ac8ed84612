/*
 * Assembles the shared application state in two ways: over real adapters, with a stub wherever one
 * is null, or from stubs alone. Both set the port fields first and then call fill_common, which
 * adds the in-memory records, the locks, the clock and the engine built over the Tally port. The
 * finished object is handed out as a pointer to const, so holders cannot swap a port afterwards.
 */
#include "application/app_state.hpp"

#include "application/auditor/temp_dir.hpp"
#include "application/state/stub_event_bus.hpp"

namespace qx::app {

namespace {

// Stub is named by the caller and Port is deduced from the argument. The new stub is returned as a
// shared_ptr to Port, so Stub must be convertible to it; a mismatched pair does not compile.
template <class Stub, class Port>
std::shared_ptr<Port> or_stub(std::shared_ptr<Port> given) {
  if (given) return given;
  return std::make_shared<Stub>();
}

// The records, the event bus, the clock and the two unread ports: the same in both states.
void fill_common(AppState& s) {
  // Each state gets records and locks of its own, so two states made in one process, for example
  // in tests, do not share busy, stream or posting data.
  s.busy_runtime = std::make_shared<Guarded<BusyRuntime>>();
  s.streams = std::make_shared<Guarded<StreamRegistry>>();
  s.posting = std::make_shared<Guarded<PostingState>>();
  s.posting_locks = std::make_shared<PostingLocks>();
  s.link = std::make_shared<LinkRuntime>();
  // Adapters has no field for this port, the outbox store, the event bus or the clock, so a caller
  // of create cannot replace them.
  s.three_op_port = std::make_shared<ports::StubThreeOpPort>();
  s.outbox_store = std::make_shared<ports::StubOutboxStore>();
  s.events = std::make_shared<StubEventBus>();
  s.clock = std::make_shared<ports::SystemClock>();
  // The engine is built from s.tally as it is now, so the Tally port must be set before
  // fill_common runs; called earlier, it would hand the engine a null pointer.
  s.tally_engine = std::make_shared<const TallyEngine>(s.tally);
}

}  // namespace

// Takes the adapters by value and moves each pointer into the state. With empty Adapters the
// result has the same stubs as with_stubs, but the temporary folder is cleared as well.
AppStatePtr AppState::create(Adapters a) {
  clear_auditor_temp_dir();
  auto s = std::make_shared<AppState>();
  s->tally = or_stub<ports::StubTallyGateway>(std::move(a.tally));
  s->busy = or_stub<ports::StubBusyClient>(std::move(a.busy));
  s->busy_ingest = or_stub<ports::StubBusyIngest>(std::move(a.busy_ingest));
  s->busy_sync_store = or_stub<ports::StubBusySyncStore>(std::move(a.busy_sync_store));
  s->integrations = or_stub<ports::StubIntegrationsGateway>(std::move(a.integrations));
  s->auth = or_stub<ports::StubAuthGateway>(std::move(a.auth));
  s->onboarding = or_stub<ports::StubOnboardingGateway>(std::move(a.onboarding));
  s->firm = or_stub<ports::StubFirmGateway>(std::move(a.firm));
  s->dashboard = or_stub<ports::StubDashboardGateway>(std::move(a.dashboard));
  s->uploads = or_stub<ports::StubUploadsGateway>(std::move(a.uploads));
  s->auditor_lanes = or_stub<ports::StubAuditorLanes>(std::move(a.auditor_lanes));
  s->agent = or_stub<ports::StubAgentGateway>(std::move(a.agent));
  s->auditor_page = or_stub<ports::StubAuditorConversations>(std::move(a.auditor_page));
  s->auditor_mentions = or_stub<ports::StubAuditorMentions>(std::move(a.auditor_mentions));
  s->push_store = or_stub<ports::StubPushStore>(std::move(a.push_store));
  s->vault = or_stub<ports::StubCredentialVault>(std::move(a.vault));
  s->live_events = or_stub<ports::StubLiveEvents>(std::move(a.live_events));
  // Has to come after the ports above because of the Tally engine.
  fill_common(*s);
  return s;
}

// Lists the stubs directly instead of calling create, which would clear the temporary folder. A
// new port field needs a line here and in create, or it stays null in one of them.
AppStatePtr AppState::with_stubs() {
  auto s = std::make_shared<AppState>();
  s->tally = std::make_shared<ports::StubTallyGateway>();
  s->busy = std::make_shared<ports::StubBusyClient>();
  s->busy_ingest = std::make_shared<ports::StubBusyIngest>();
  s->busy_sync_store = std::make_shared<ports::StubBusySyncStore>();
  s->integrations = std::make_shared<ports::StubIntegrationsGateway>();
  s->auth = std::make_shared<ports::StubAuthGateway>();
  s->onboarding = std::make_shared<ports::StubOnboardingGateway>();
  s->firm = std::make_shared<ports::StubFirmGateway>();
  s->dashboard = std::make_shared<ports::StubDashboardGateway>();
  s->uploads = std::make_shared<ports::StubUploadsGateway>();
  s->auditor_lanes = std::make_shared<ports::StubAuditorLanes>();
  s->agent = std::make_shared<ports::StubAgentGateway>();
  s->auditor_page = std::make_shared<ports::StubAuditorConversations>();
  s->auditor_mentions = std::make_shared<ports::StubAuditorMentions>();
  s->push_store = std::make_shared<ports::StubPushStore>();
  s->vault = std::make_shared<ports::StubCredentialVault>();
  s->live_events = std::make_shared<ports::StubLiveEvents>();
  fill_common(*s);
  return s;
}

}  // namespace qx::app
