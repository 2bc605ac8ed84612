// The update server's feeds, as a fake: the stable and the beta release manifest, each naming
// the release `version` in the updater's manifest format.
//
//   qx::testing::LoopbackHttpServer updates;
//   qx::testing::serve_update_feed(updates, qx::kAppVersion);   // the running build: no update
//   updates.start();   // point the program at updates.base_url() with QUORVANE_UPDATE_URL
#pragma once

#include <string_view>

#include "testing/loopback_http_server.hpp"

namespace qx::testing {

// serve_update_feed: GET /desktop/latest.json and /desktop/beta/latest.json answer a manifest
// of `version` with no package (a feed whose release is the running build offers nothing to
// download).
void serve_update_feed(LoopbackHttpServer& server, std::string_view version);

}  // namespace qx::testing
