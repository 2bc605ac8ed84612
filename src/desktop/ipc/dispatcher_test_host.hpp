// DispatcherTestHost: the real dispatcher behind a loopback host on its own thread, over one
// application state, called the way the web UI calls it (POST /ipc/<command> with the token
// and a JSON body). The command tests build their state against the fakes and start one.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

// Reply: the HTTP status (200 resolved, 400 rejected; 0 when nothing answered) and the body.
struct Reply {
  int status = 0;
  Json body;
};

class DispatcherTestHost {
 public:
  DispatcherTestHost() = default;
  DispatcherTestHost(const DispatcherTestHost&) = delete;
  DispatcherTestHost& operator=(const DispatcherTestHost&) = delete;
  ~DispatcherTestHost() { stop(); }

  // start: serve `state` (the host keeps it, and with it its ports, until stop).
  void start(app::AppStatePtr state) {
    host_ = std::make_unique<host::LoopbackHost>(
        std::make_shared<host::AssetBundle>(fixture_web_assets()), host::LoopbackHost::Options{});
    host_->set_invoke_handler(Dispatcher({.host = host_.get(), .runtime = &runtime}));
    host_->states().manage<const app::AppState>(std::move(state));
    ASSERT_TRUE(host_->start());
    thread_ = std::thread([this] { host_->run(); });
  }

  void stop() {
    if (!host_) return;
    host_->request_exit(0);
    thread_.join();
    host_.reset();
  }

  bool started() const { return host_ != nullptr; }

  Reply call(const std::string& command, const Json& args = Json::object(),
             std::chrono::seconds timeout = std::chrono::seconds(30)) {
    httplib::Client client("127.0.0.1", host_->port());
    client.set_read_timeout(timeout);
    auto res = client.Post("/ipc/" + command, {{"X-Qx-Token", host_->token()}}, args.dump(),
                           "application/json");
    if (!res) return {};
    return {res->status, Json::parse(res->body)};
  }

  // call_raw: a raw-body command: the bytes as the body, the arguments as "x-" headers.
  Reply call_raw(const std::string& command, const std::string& bytes,
                 const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", host_->port());
    httplib::Headers all = headers;
    all.emplace("X-Qx-Token", host_->token());
    auto res = client.Post("/ipc/" + command, all, bytes, "application/octet-stream");
    if (!res) return {};
    return {res->status, Json::parse(res->body)};
  }

  // The runtime the dispatcher runs commands on; stores and tasks of a test may share it.
  Runtime runtime{4};

 private:
  std::unique_ptr<host::LoopbackHost> host_;
  std::thread thread_;
};

}  // namespace qx::desktop::ipc
