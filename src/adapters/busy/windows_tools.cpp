#include "adapters/busy/windows_tools.hpp"

#include <boost/asio/thread_pool.hpp>
#include <cstdlib>

#include "adapters/busy/detection.hpp"
#include "adapters/busy/linux_processes.hpp"
#include "common/process_runner.hpp"
#include "common/runtime.hpp"
#include "common/text/utf8.hpp"

namespace qx::adapters::busy {
namespace {

using namespace std::chrono_literals;

class WindowsToolSource final : public ProcessSource {
 public:
  explicit WindowsToolSource(std::string folder) : folder_(std::move(folder)) {}
  ~WindowsToolSource() override { pool_.join(); }

  Task<std::optional<std::vector<TaskRecord>>> task_list() override {
    ToolRun run{system_tool_path(folder_, "tasklist"), {"/V", "/FO", "CSV", "/NH"}, 6s};
    auto out = co_await run_blocking(pool_, [tool = &run] { return run_tool(*tool); });
    if (!out) co_return std::nullopt;
    co_return parse_tasklist(*out);
  }
  Task<std::optional<std::vector<PortListener>>> listeners(bool ipv6) override {
    ToolRun run{system_tool_path(folder_, "netstat"), {"-ano", "-p", ipv6 ? "TCPv6" : "TCP"}, 3s};
    auto out = co_await run_blocking(pool_, [tool = &run] { return run_tool(*tool); });
    if (!out) co_return std::nullopt;
    co_return parse_netstat(*out);
  }
  Task<std::optional<WindowTitles>> window_titles(std::vector<std::uint32_t> pids) override {
    ToolRun run{system_tool_path(folder_, "WindowsPowerShell\\v1.0\\powershell"),
                {"-NoProfile", "-NonInteractive", "-Command", busy_window_script(pids)},
                8s};
    auto out = co_await run_blocking(pool_, [tool = &run] { return run_tool(*tool); });
    if (!out) co_return std::nullopt;
    co_return window_title_map(*out);
  }

 private:
  std::string folder_;
  boost::asio::thread_pool pool_{2};  // the table and the titles are read side by side
};

}  // namespace

std::optional<std::string> run_tool(const ToolRun& run) {
  // Standard input is closed, so no tool can wait on the user.
  auto out = run_process(run.program, run.args, run.time_limit);
  if (!out || out->exit_code != 0) return std::nullopt;
  return text::utf8_lossy(out->out);
}

ProcessSourcePtr windows_tool_source(std::string windows_folder) {
  return std::make_shared<WindowsToolSource>(std::move(windows_folder));
}

ProcessSourcePtr system_process_source() {
#ifdef _WIN32
  const char* root = std::getenv("SystemRoot");
  return windows_tool_source(
      windows_folder(root ? std::optional<std::string_view>(root) : std::nullopt));
#else
  return linux_process_source();
#endif
}

}  // namespace qx::adapters::busy
