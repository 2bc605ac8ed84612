// LoopbackHost: the host contract over HTTP and WebSocket on 127.0.0.1, for headless runs and
// browser tests. Off unless the command line asks for it.
//
//   GET  /<path>                 the embedded assets (same fallback and policy as the window)
//   POST /ipc/<command>          X-Qx-Token: <token>; body: the JSON arguments, or raw bytes
//                                (Content-Type: application/octet-stream) plus "x-..." headers.
//                                200 with the reply (JSON, or bytes for byte replies);
//                                400 with the rejection value as JSON.
//   GET  /ws?token=<token>       WebSocket: first {"kind":"hello"}, then events
//   {"kind":"event","event":..,"payload":..}
//                                and channel frames {"kind":"channel","id":..,"index":..,
//                                "message":..}, in order.
// A Host header other than 127.0.0.1 or localhost with this port is 403 (so a rebinding page
// cannot read even the assets); on /ipc/ and /ws a missing or wrong token is 401 and an
// Origin other than this server's own is 403. All of this is decided on the headers, before
// any body is read. A body over its command kind's cap is 413, a header over its cap 431, a
// head that does not parse or names Host, Origin, the token or the body length twice 400.
// Raw bodies share one budget of the memory they hold until their command answers: a body that
// would take it past `raw_total` is answered 503 with Retry-After, and the caller sends it again
// later. A body that gives its length is held in memory at that length from its first byte and
// is measured on its head; a chunked one, whose length is known only at its end, is written to an
// unnamed file in `spool_dir` as it arrives and read back into memory at its exact length once it
// is whole, which is when it is measured (a file that cannot be written is answered 507).
// Idle and slow connections time out. Past the connection cap a place is made by taking, in
// turn, the oldest idle connection that never sent the token and the oldest whose head is
// still arriving without it (both answered 503), then the oldest idle one between requests
// (closed), each only once it has held its place for `evict_after`. When no place can be taken the
// newcomer is screened in a small overflow: a request that carries the token within `overflow_head`
// is served, any other caller is answered 503 with Retry-After. No accepted request is closed
// unanswered.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "desktop/host/asset_bundle.hpp"
#include "desktop/host/host.hpp"

namespace qx::desktop::host {

class LoopbackHost final : public Host {
 public:
  struct Limits {
    std::uint64_t json_body = 32ull * 1024 * 1024;  // JSON arguments
    std::uint64_t raw_body = 512ull * 1024 * 1024;  // the raw-body uploads
    // What all raw bodies in memory (arriving with their length given, or with their command)
    // may hold together.
    std::uint64_t raw_total = 768ull * 1024 * 1024;
    std::uint32_t header = 64 * 1024;
    std::chrono::milliseconds idle{std::chrono::seconds(60)};  // waiting for a request
    std::chrono::milliseconds header_time{
        std::chrono::seconds(5)};  // its first byte to its header's end (one write, locally)
    std::chrono::milliseconds body_time{std::chrono::minutes(10)};
    std::chrono::milliseconds write_time{std::chrono::minutes(1)};
    std::size_t connections = 0;  // 0: half the descriptor limit, at most 512
    // A place is taken for a newcomer only from a connection that has held it this long.
    std::chrono::milliseconds evict_after{200};
    // Past the cap: the time a newcomer has to send a whole request head.
    std::chrono::milliseconds overflow_head{500};
  };

  struct Options {
    std::uint16_t port = 0;       // 0: any free port
    std::string token;            // empty: a fresh random token
    bool handle_signals = false;  // SIGINT/SIGTERM end the loop with status 0
    Limits limits;
    // Where a chunked raw body is kept while it arrives (an unnamed file, gone when it is read
    // back); empty: the system's temporary folder.
    std::filesystem::path spool_dir;
    // raw_body_command: whether a command takes a raw body (the raw cap applies to it); unset,
    // every application/octet-stream body counts as one.
    std::function<bool(std::string_view command)> raw_body_command;
  };

  LoopbackHost(std::shared_ptr<const AssetBundle> assets, Options options);
  ~LoopbackHost() override;

  // set_invoke_handler: the dispatcher; set before start.
  void set_invoke_handler(InvokeHandler handler);

  // start: binds 127.0.0.1 and starts accepting; the error text when the port cannot be bound.
  Result<void, std::string> start();

  // run: serves on the calling thread (the host's main thread) until request_exit; the code.
  int run();

  std::uint16_t port() const;
  const std::string& token() const;
  // url: "http://127.0.0.1:<port>/?token=<token>", the line's value.
  std::string url() const;

  // open_channel: the sender behind the page's "__CHANNEL__:<id>" (frames go to every socket).
  ChannelPtr open_channel(std::uint64_t id);

  // Host
  void emit(std::string_view event, const Json& payload) override;
  WindowPtr window(std::string_view label) override;
  void post_to_main(std::function<void()> fn) override;
  void request_exit(int code) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// random_token: 32 random bytes as 64 lowercase hexadecimal characters.
std::string random_token();

}  // namespace qx::desktop::host
