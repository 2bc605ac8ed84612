/*
 * Starts a program with `--headless`, reads its port and token from a line of its output, and
 * sends it commands over loopback HTTP. start_headless hands the child process to await_url, which
 * fills in both values. post needs them for its request, and call wraps post with JSON on either
 * side. A port of 0 means there is nothing to call, so test it first.
 */
#include "testing/headless_program.hpp"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::testing {

httplib::Result HeadlessProgram::post(const std::string& command, const std::string& body,
                                      std::chrono::seconds read_timeout) const {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(read_timeout);
  return client.Post("/ipc/" + command, {{"X-Qx-Token", token}}, body, "application/json");
}

Json HeadlessProgram::call(const std::string& command, const Json& args,
                           std::chrono::seconds read_timeout) const {
  auto res = post(command, args.dump(), read_timeout);
  // Only a missing reply counts as a transport error; an HTTP error status is not told apart, and
  // its body is parsed like any other.
  if (!res) return Json{{"transport_error", true}};
  return Json::parse(res->body, nullptr, false);
}

HeadlessProgram await_url(std::unique_ptr<ChildProcess> process,
                          std::chrono::milliseconds timeout) {
  HeadlessProgram p{.process = std::move(process)};
  constexpr std::string_view kPrefix = "QX_LOOPBACK_URL=http://127.0.0.1:";
  constexpr std::string_view kToken = "/?token=";
  // The first 16 characters are `QX_LOOPBACK_URL=`, so a line with another scheme or host ends the
  // wait at once and is turned down by the full prefix check.
  const auto line = p.process->read_line_starting(std::string(kPrefix.substr(0, 16)), timeout);
  if (!line || !line->starts_with(kPrefix)) return p;
  const std::string_view rest = std::string_view(*line).substr(kPrefix.size());
  const auto slash = rest.find(kToken);
  std::uint16_t port = 0;
  // The digits must run right up to the slash: `4100/?token=ab` gives port 4100 and token `ab`,
  // while `41x0/?token=ab` stops at the x and leaves port 0.
  if (slash == std::string_view::npos ||
      std::from_chars(rest.data(), rest.data() + slash, port).ptr != rest.data() + slash)
    return p;
  p.port = port;
  p.token = std::string(rest.substr(slash + kToken.size()));
  return p;
}

HeadlessProgram start_headless(const std::string& program, const std::string& home,
                               std::map<std::string, std::string> env, bool merge_stderr) {
  // HOME is overwritten even when `env` has it; the two below only fill gaps, so a passed
  // `QUORVANE_LOG=debug` stays.
  env["HOME"] = home;
  env.try_emplace("QUORVANE_LOG", "warn");
  env.try_emplace("SENTRY_DSN", "");
  return await_url(std::make_unique<ChildProcess>(program, std::vector<std::string>{"--headless"},
                                                  std::move(env), home, merge_stderr));
}

}  // namespace qx::testing
