// DispatcherTestHost: the real dispatcher behind a loopback host on its own thread, over one
// application state, called the way the web UI calls it (POST /ipc/<command> with the token
// and a JSON body). The command tests build their state against the fakes and start one.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    start_built([&](host::Host&) { return std::move(state); });
  }
  // start_built: serve the state `build` makes on the host, as the set-up hook does (what it
  // manages on the host beside the state stays there too).
  void start_built(const std::function<app::AppStatePtr(host::Host&)>& build) {
    host_ = std::make_unique<host::LoopbackHost>(
        std::make_shared<host::AssetBundle>(fixture_web_assets()), host::LoopbackHost::Options{});
    host_->set_invoke_handler(Dispatcher({.host = host_.get(), .runtime = &runtime}));
    host_->states().manage<const app::AppState>(build(*host_));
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
             std::chrono::seconds timeout = std::chrono::seconds(60)) {
    httplib::Client client("127.0.0.1", host_->port());
    client.set_read_timeout(timeout);
    auto res = client.Post("/ipc/" + command, {{"X-Qx-Token", host_->token()}}, args.dump(),
                           "application/json");
    if (!res) return {};
    return {res->status, Json::parse(res->body)};
  }

  // call_text: the command with its arguments as written JSON text, as a page could send them.
  Reply call_text(const std::string& command, const std::string& args_text) {
    httplib::Client client("127.0.0.1", host_->port());
    auto res = client.Post("/ipc/" + command, {{"X-Qx-Token", host_->token()}}, args_text,
                           "application/json");
    if (!res) return {};
    return {res->status, Json::parse(res->body)};
  }

  // call_bytes: a command whose reply is bytes: the status and the body as it came.
  std::pair<int, std::string> call_bytes(const std::string& command, const Json& args) {
    httplib::Client client("127.0.0.1", host_->port());
    auto res = client.Post("/ipc/" + command, {{"X-Qx-Token", host_->token()}}, args.dump(),
                           "application/json");
    if (!res) return {0, ""};
    return {res->status, res->body};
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

  std::uint16_t port() const { return host_->port(); }
  const std::string& token() const { return host_->token(); }

  // The runtime the dispatcher runs commands on; stores and tasks of a test may share it.
  Runtime runtime{4};

 private:
  std::unique_ptr<host::LoopbackHost> host_;
  std::thread thread_;
};

// ChannelFrames: the page's side of the command channels: a WebSocket to the host that keeps
// every channel frame by channel id, in arrival order, each with the time it arrived.
//
//   ChannelFrames frames(app_);
//   app_.call("auditor_chat_send", {{"onFrame", "__CHANNEL__:7"}, ...});
//   auto got = frames.wait(7, [](auto& f) { return f.back()["type"] == "closed"; });
class ChannelFrames {
 public:
  struct Frame {
    Json message;
    std::chrono::steady_clock::time_point at;
  };

  explicit ChannelFrames(DispatcherTestHost& app) {
    namespace beast = boost::beast;
    using tcp = boost::asio::ip::tcp;
    tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(),
                         resolver.resolve("127.0.0.1", std::to_string(app.port())));
    ws_.handshake("127.0.0.1:" + std::to_string(app.port()), "/ws?token=" + app.token());
    beast::flat_buffer hello;
    ws_.read(hello);  // {"kind":"hello"}
    reader_ = std::thread([this] {
      for (;;) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) return;
        Json m = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        if (!m.is_object() || m.value("kind", "") != "channel") continue;
        std::lock_guard lk(mu_);
        frames_[m["id"].get<std::uint64_t>()].push_back(
            {m["message"], std::chrono::steady_clock::now()});
        cv_.notify_all();
      }
    });
  }
  ~ChannelFrames() {
    boost::beast::error_code ec;
    ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    ws_.next_layer().close(ec);
    reader_.join();
  }

  // wait: the channel's frames once `done` holds for them (or what came within the time).
  template <class Done>
  std::vector<Frame> wait(std::uint64_t id, Done done,
                          std::chrono::milliseconds within = std::chrono::seconds(60)) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, within, [&] { return done(frames_[id]); });
    return frames_[id];
  }
  std::vector<Frame> now(std::uint64_t id) {
    std::lock_guard lk(mu_);
    return frames_[id];
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, std::vector<Frame>> frames_;
};

// closed_frame: whether a channel's frames end with "closed".
inline bool ends_closed(const std::vector<ChannelFrames::Frame>& frames) {
  return !frames.empty() && frames.back().message.value("type", "") == "closed";
}

}  // namespace qx::desktop::ipc
