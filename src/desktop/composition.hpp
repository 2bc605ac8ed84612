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

// compose_app_state: builds the adapters and the state, logging a fall-back as it happens.
app::AppStatePtr compose_app_state(const AppPaths& paths, Runtime& runtime);

}  // namespace qx::desktop
