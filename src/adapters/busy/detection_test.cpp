/*
 * Tests detection from its plain steps outward: a result built from a hand-written scan, the
 * choice of ports and tool paths, real child processes, a small /proc tree in a temporary folder,
 * and whole detect() calls. The expected values pin down the difference between "none", given as
 * false or zero, and "cannot be told", given as an absent value. Of the two detect() tests, one
 * uses a scripted source that counts the questions put to it, and the other looks for a separately
 * started fake Busy in this computer's own tables.
 */
#include "adapters/busy/detection.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adapters/busy/busy_client.hpp"
#include "adapters/busy/linux_processes.hpp"
#include "adapters/busy/windows_tools.hpp"
#include "testing/block_on.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_busy.hpp"

namespace qx::adapters::busy {
namespace {

using namespace std::chrono_literals;
using ports::BusyDetection;

// The company name is expected to be the text between the bar and the bracket, here "ABC Traders".
const std::string kMain = "BUSY 21 | ABC Traders (F.Y. 2024-25)";
const std::string kOther = "BUSY 21 | Zen Traders (F.Y. 2024-25)";

TEST(BuildBusyDetection, WindowsPortsAndProcesses) {
  // Two Busy windows; only the second owns the answering port.
  BusyProcessScan two{{{"BusyWin.exe", kMain, 10}, {"BusyWin.exe", kOther, 20}}, {{20, 981}}};
  // Port 981 belongs to process 20, so the window of that process is chosen although process 10
  // comes first in the scan.
  auto d = build_busy_detection(two, {981});
  EXPECT_EQ(d.open_windows, 2u);
  EXPECT_EQ(d.program_running, true);
  ASSERT_EQ(d.processes.size(), 2u);
  EXPECT_TRUE(d.processes[0].ports.empty());
  EXPECT_EQ(d.processes[1].ports, (std::vector<std::uint16_t>{981}));
  ASSERT_TRUE(d.window);
  EXPECT_EQ(d.window->company_name, "Zen Traders");

  // No answering port: one window is the window, two are none.
  EXPECT_EQ(build_busy_detection({{{"BusyWin.exe", kMain, 10}}, {}}, {}).window->company_name,
            "ABC Traders");
  EXPECT_FALSE(build_busy_detection(two, {}).window);

  // Busy known by image name only, no port owned: the windows cannot be counted.
  BusyProcessScan bare{{{"BusyWin.exe", "N/A", 10}, {"busyagent.exe", "", 11}}, {}};
  // Neither "N/A" nor an empty title counts as a window title. The count is then absent, not zero,
  // while both processes are still listed.
  auto unknown = build_busy_detection(bare, {});
  EXPECT_EQ(unknown.open_windows, std::nullopt);
  EXPECT_EQ(unknown.processes.size(), 2u);
  // ... but the owner's image name tells its windows.
  bare.listeners = {{10, 9000}};
  // The listener ties port 9000 to process 10, which narrows the list to that owner: process 11,
  // with neither a port nor a title, drops out.
  auto by_name = build_busy_detection(bare, {9000});
  EXPECT_EQ(by_name.open_windows, 1u);
  ASSERT_EQ(by_name.processes.size(), 1u);
  EXPECT_EQ(by_name.processes[0].pid, 10u);

  // An empty scan gives definite answers, false and zero, unlike the absent count above.
  auto none = build_busy_detection({}, {});
  EXPECT_EQ(none.program_running, false);
  EXPECT_EQ(none.open_windows, 0u);
}

TEST(CandidatePorts, DistinctWithoutTheDefaultAtMostEight) {
  std::vector<PortListener> listeners{{1, 981}, {1, 9000}, {2, 9000}};
  // Twelve more ports, 7000 to 7011, overfill the limit. After 981 and the repeated 9000 are
  // dropped, the eight kept are 9000 and then 7000 to 7006, which puts 7006 at index 7.
  for (std::uint16_t p = 7000; p < 7012; ++p) listeners.push_back({1, p});
  auto ports = candidate_ports(listeners);
  ASSERT_EQ(ports.size(), 8u);
  EXPECT_EQ(ports[0], 9000);
  EXPECT_EQ(ports[7], 7006);
}

TEST(WindowsFolder, FromSystemRoot) {
  EXPECT_EQ(windows_folder(std::nullopt), "C:\\Windows");
  // Without a slash after the colon the value falls back to the default, as does the network path
  // below, which has no drive letter.
  EXPECT_EQ(windows_folder("C:"), "C:\\Windows");
  EXPECT_EQ(windows_folder(" D:\\WINNT\\ "), "D:\\WINNT");
  EXPECT_EQ(windows_folder("E:/Win//"), "E:/Win");
  EXPECT_EQ(windows_folder("\\\\server\\win"), "C:\\Windows");
  EXPECT_EQ(system_tool_path(windows_folder("C:\\Windows\\"), "tasklist"),
            "C:\\Windows\\System32\\tasklist.exe");
}

TEST(RunTool, OutputOnlyWhenTheToolEndedWell) {
  // The shell's printf turns \377 into the single byte 0xFF, which is not valid UTF-8, so it must
  // come back as the replacement character.
  EXPECT_EQ(run_tool({"/bin/sh", {"-c", "printf 'a\\377b'"}, 5s}), "a\uFFFDb");
  // Text printed before a non-zero exit is dropped, so half a list cannot pass for a whole one.
  EXPECT_EQ(run_tool({"/bin/sh", {"-c", "echo partial; exit 3"}, 5s}), std::nullopt);
  // The time limit of 100 ms ends long before the sleep of 5 seconds does.
  EXPECT_EQ(run_tool({"/bin/sh", {"-c", "sleep 5"}, 100ms}), std::nullopt);
  EXPECT_EQ(run_tool({"C:\\Windows\\System32\\tasklist.exe", {}, 1s}), std::nullopt);
}

// The socket table and the process folders of a recorded /proc.
TEST(ProcFileSystem, ProcessesAndListeners) {
  namespace fs = std::filesystem;
  // The test's own process id in the folder name keeps runs at the same time apart, and remove_all
  // clears what an earlier run with the same id may have left.
  const fs::path proc = fs::temp_directory_path() / ("qx_busy_proc_" + std::to_string(::getpid()));
  fs::remove_all(proc);
  fs::create_directories(proc / "net");
  fs::create_directories(proc / "4242" / "fd");
  fs::create_directories(proc / "77" / "fd");
  // A folder whose name is not a number, which must not show up among the processes.
  fs::create_directories(proc / "self");
  std::ofstream(proc / "4242" / "comm") << "BusyWin.exe\n";
  std::ofstream(proc / "77" / "comm") << "sshd\n";
  // The link points to no real file. That is enough, because only the text of its target is read.
  fs::create_symlink("socket:[51234]", proc / "4242" / "fd" / "5");
  fs::create_symlink("/dev/null", proc / "4242" / "fd" / "0");
  fs::create_symlink("socket:[999]", proc / "77" / "fd" / "3");
  // Row 0 listens on hex 03D5, which is 3*256 + 13*16 + 5 = 981, with inode 51234 held by process
  // 4242. Row 1 is hex 0016, port 22, held by process 77. Row 2 is port 9000 in state 01, a
  // connection and not a listener, so it must be left out.
  std::ofstream(proc / "net" / "tcp")
      << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n"
         "   0: 0100007F:03D5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
         "0 51234 1 0 100 0 0 10 0\n"
         "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
         "0 999 1 0 100 0 0 10 0\n"
         "   2: 0100007F:2328 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        "
         "0 51235 1 0 100 0 0 10 0\n";
  auto records = read_proc_processes(proc);
  ASSERT_TRUE(records);
  // A folder is listed in no fixed order, so the records are sorted before comparing. The
  // listeners below follow the table and need no sorting.
  std::sort(records->begin(), records->end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  EXPECT_EQ(*records, (std::vector<TaskRecord>{{"sshd", "", 77}, {"BusyWin.exe", "", 4242}}));
  auto listeners = read_proc_listeners(proc, false);
  ASSERT_TRUE(listeners);
  EXPECT_EQ(*listeners, (std::vector<PortListener>{{4242, 981}, {77, 22}}));
  EXPECT_EQ(read_proc_listeners(proc, true), std::nullopt);  // no tcp6 table
  EXPECT_EQ(read_proc_processes(proc / "missing"), std::nullopt);
  fs::remove_all(proc);
}

// A process source that says what the test tells it, and counts what it was asked.
class ScriptedSource final : public ProcessSource {
 public:
  // An absent value plays a source that could not read its list, while an empty vector would mean
  // it read one and found nothing.
  std::optional<std::vector<TaskRecord>> tasks;
  std::optional<std::vector<PortListener>> ports;
  int asked = 0;
  Task<std::optional<std::vector<TaskRecord>>> task_list() override {
    ++asked;
    co_return tasks;
  }
  Task<std::optional<std::vector<PortListener>>> listeners(bool) override {
    ++asked;
    co_return ports;
  }
  Task<std::optional<WindowTitles>> window_titles(std::vector<std::uint32_t>) override {
    ++asked;
    co_return std::nullopt;
  }
};

TEST(Detect, NothingKnownIsLeftAbsent) {
  auto source = std::make_shared<ScriptedSource>();
  BusyClientConfig elsewhere;
  elsewhere.host = "10.0.0.4";
  BusyHttpClient far(elsewhere, {.processes = source});
  // With a host that is not this computer, the local process list says nothing about Busy, so the
  // source must not be asked at all.
  EXPECT_EQ(testing::block_on(far.detect()), BusyDetection{});
  EXPECT_EQ(source->asked, 0);

  auto near = *new_busy_client(BusyClientConfig{}, {.processes = source});
  auto d = testing::block_on(near->detect());  // the task list gives nothing
  EXPECT_EQ(d.program_running, std::nullopt);
  EXPECT_EQ(d.open_windows, std::nullopt);
  EXPECT_EQ(source->asked, 1);
  // The client shares this source, so the change is seen by its next detect() call.
  source->tasks = std::vector<TaskRecord>{{"notepad.exe", "", 5}};
  d = testing::block_on(near->detect());  // no Busy: no endpoints asked for
  EXPECT_EQ(d.program_running, false);
  EXPECT_EQ(d.open_windows, 0u);
  // The count goes from 1 to 2: only the task list was asked again.
  EXPECT_EQ(source->asked, 2);
}

// The fake Busy runs as a program of its own; detection finds it in this computer's process
// table and its port in the socket table, and the port answers like Busy.
TEST(Detect, FindsTheFakeBusysPortOnThisComputer) {
  testing::ChildProcess busy(testing::built_program(QX_FAKE_BUSY_EXE), {}, {});
  ASSERT_TRUE(busy.started());
  auto line = busy.read_line_starting("QX_FAKE_BUSY_PORT=", 10s);
  ASSERT_TRUE(line);
  // The text "QX_FAKE_BUSY_PORT=" has 18 characters, so the number starts at index 18.
  const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(18)));
  auto client = *new_busy_client(BusyClientConfig{});
  auto d = testing::block_on(client->detect());
  // Another Busy may be running on this computer, so the port is searched for and the whole list
  // is not compared.
  EXPECT_NE(std::find(d.ports.begin(), d.ports.end(), port), d.ports.end());
  EXPECT_EQ(d.program_running, true);
  auto mine = std::find_if(d.processes.begin(), d.processes.end(), [&](const auto& p) {
    return p.pid == static_cast<std::uint32_t>(busy.pid());
  });
  ASSERT_NE(mine, d.processes.end());
  EXPECT_EQ(mine->ports, (std::vector<std::uint16_t>{port}));
  EXPECT_FALSE(mine->window);  // no window titles on this system
}

}  // namespace
}  // namespace qx::adapters::busy
