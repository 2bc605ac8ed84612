// HeadlessProgram: the real program started with --headless, found by the URL line it prints
// first ("QX_LOOPBACK_URL=http://127.0.0.1:<port>/?token=<token>"), and called as the web UI
// calls it.
//
//   auto p = testing::await_url(std::make_unique<testing::ChildProcess>(exe, args, env));
//   ASSERT_NE(p.port, 0) << p.process->output();
//   Json status = p.call("tally_push_status");
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "testing/child_process.hpp"

namespace qx::testing {

struct HeadlessProgram {
  std::unique_ptr<ChildProcess> process;
  std::uint16_t port = 0;  // 0: no URL line came in time
  std::string token;

  // post: one command with this body as it is, under the session token.
  httplib::Result post(const std::string& command, const std::string& body,
                       std::chrono::seconds read_timeout = std::chrono::seconds(20)) const;
  // call: one command with JSON arguments; the reply parsed (discarded when it is not JSON),
  // {"transport_error": true} when no reply came.
  Json call(const std::string& command, const Json& args = Json::object(),
            std::chrono::seconds read_timeout = std::chrono::seconds(120)) const;
};

// await_url: takes the started program and reads its URL line.
HeadlessProgram await_url(std::unique_ptr<ChildProcess> process,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

// start_headless: `program --headless` in `home` (HOME and the working folder), the log at warn
// and crash reports off unless `env` says otherwise; with merge_stderr the log is read with the
// output.
HeadlessProgram start_headless(const std::string& program, const std::string& home,
                               std::map<std::string, std::string> env = {},
                               bool merge_stderr = false);

}  // namespace qx::testing
