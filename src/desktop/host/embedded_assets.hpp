// The generated asset tables: the web build's output (the program) and the small fixture
// build (tests only; linked from qx_fixture_assets).
#pragma once

#include "desktop/host/asset_table.hpp"

namespace qx::desktop {

const host::AssetTable& embedded_web_assets();
const host::AssetTable& fixture_web_assets();

}  // namespace qx::desktop
