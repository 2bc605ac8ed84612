// The composition root: one factory per adapter, in the set-up hook's order. Each later
// adapter wires itself in by filling its factory; the hook then chooses the real application
// state when the database and the nine required clients were all built, else the all-stub one.
#pragma once

#include <string>

#include "application/app_state.hpp"
#include "common/result.hpp"

namespace qx {
class Runtime;
}

namespace qx::desktop {

struct AppPaths;
namespace host {
class Host;
}

// api_base_url: the cloud API's base address (QUORVANE_API_URL, else the built-in host).
std::string api_base_url();

// compose_app_state: builds the adapters and the state, logging a fall-back as it happens.
// The live-events client publishes through the host's event bus and its reconnect loop is
// spawned on the runtime, in both the real and the all-stub state.
app::AppStatePtr compose_app_state(const AppPaths& paths, Runtime& runtime, host::Host& host);

// close_store: on an orderly exit (the window closed, SIGTERM, SIGINT), closes the database the
// composition opened, so its write-ahead log is folded into the file. Waits for the store
// operation in hand; later ones fail. Nothing when no database was opened.
void close_store(host::Host& host);

}  // namespace qx::desktop
