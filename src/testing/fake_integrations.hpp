// FakeIntegrations: the integrations service on 127.0.0.1, scripted per route, speaking its
// REST JSON: integrations pages, configurations, dispatches that move through their states,
// sessions, and failure replies with "code" and "detail". Like the service, it answers 401 to a
// request without a bearer token, whatever its route.
//
//   qx::testing::FakeIntegrations svc;
//   svc.add_integrations({{1, "tally"}, {2, "busy"}});
//   svc.script_dispatch("tally", 5, 77, {"queued", "processing", "completed"});
//   ... client with base URL svc.base_url() ...
//   EXPECT_EQ(svc.requests().back().header("x-company-id"), "42");
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_http_server.hpp"

namespace qx::testing {

class FakeIntegrations {
 public:
  FakeIntegrations();

  std::string base_url() const { return server_.base_url(); }
  LoopbackHttpServer& server() { return server_; }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // The company's integrations, served by GET /api/integrations?skip=&limit= in pages.
  void add_integrations(std::vector<std::pair<std::int64_t, std::string>> items);
  // GET /api/<side>/<integration>/records/<dispatch> answers the statuses in turn (the last
  // repeats); POST .../cancel answers "cancelled".
  void script_dispatch(const std::string& side, std::int64_t integration_id,
                       std::int64_t dispatch_id, std::vector<std::string> statuses);
  // Every request to (method, path) fails with `status` and a body {"code":..,"detail":..}.
  void fail(const std::string& method, const std::string& path, int status, const std::string& code,
            const std::string& detail);

  // A dispatch reply body.
  static std::string dispatch_json(std::int64_t dispatch_id, const std::string& status,
                                   const std::string& batch_key = "b-1");

 private:
  LoopbackHttpServer server_;
  std::vector<std::pair<std::int64_t, std::string>> integrations_;
};

}  // namespace qx::testing
