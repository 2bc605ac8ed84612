/*
 * Registers one manifest under both feed paths and leaves starting the server to the caller; the
 * version is copied, so the view need not outlive the call.
 */
#include "testing/fake_update_feed.hpp"

#include <string>

#include "common/json.hpp"

namespace qx::testing {

void serve_update_feed(LoopbackHttpServer& server, std::string_view version) {
  const Json manifest = {{"version", std::string(version)},
                         {"notes", "This is the release you are running."},
                         {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms", Json::object()}};
  for (const char* path : {"/desktop/latest.json", "/desktop/beta/latest.json"})
    server.on("GET", path, {.status = 200, .body = manifest.dump()});
}

}  // namespace qx::testing
