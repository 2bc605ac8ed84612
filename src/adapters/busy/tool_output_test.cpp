#include "adapters/busy/tool_output.hpp"

#include <gtest/gtest.h>

namespace qx::adapters::busy {
namespace {

// Recorded `tasklist /V /FO CSV /NH` output (a Busy 21 main window, a Busy helper without a
// window, other programs).
constexpr std::string_view kTasklist =
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\",\"Unknown\",\"NT "
    "AUTHORITY\\SYSTEM\",\"5:12:01\",\"N/A\"\r\n"
    "\"BusyWin.exe\",\"4242\",\"Console\",\"1\",\"245,320 "
    "K\",\"Running\",\"PC\\Owner\",\"0:01:23\",\"BUSY 21 | Stat Rel 3.4 | ABC Traders Pvt Ltd "
    "(F.Y. 2024-25)\"\r\n"
    "\"busyagent.exe\",\"5150\",\"Console\",\"1\",\"12,004 "
    "K\",\"Unknown\",\"PC\\Owner\",\"0:00:02\",\"N/A\"\r\n"
    "\"busybox.exe\",\"6001\",\"Console\",\"1\",\"1,204 "
    "K\",\"Unknown\",\"PC\\Owner\",\"0:00:00\",\"N/A\"\r\n"
    "\"launcher.exe\",\"7007\",\"Console\",\"1\",\"30,100 "
    "K\",\"Running\",\"PC\\Owner\",\"0:00:09\",\"BUSY 18 | Zen Traders (F.Y. 2023-24)\"\r\n"
    "\"notepad.exe\",\"8008\",\"Console\",\"1\",\"9,000 "
    "K\",\"Running\",\"PC\\Owner\",\"0:00:01\",\"Notes, \"\"draft\"\" - Notepad\"\r\n"
    "\"broken.exe\",\"12x\",\"Console\",\"1\",\"9 "
    "K\",\"Running\",\"PC\\Owner\",\"0:00:01\",\"N/A\"\r\n";

// Recorded `netstat -ano -p TCP` output, with a TCPv6 line and a UDP line mixed in.
constexpr std::string_view kNetstat =
    "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State    "
    "       PID\r\n"
    "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1012\r\n"
    "  TCP    0.0.0.0:981            0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    127.0.0.1:9000         0.0.0.0:0              ABHÖREN         4242\r\n"
    "  TCP    127.0.0.1:981          127.0.0.1:50123        ESTABLISHED     4242\r\n"
    "  TCP    [::1]:981              [::]:0                 LISTENING       5150\r\n"
    "  UDP    0.0.0.0:981            *:*                                    4242\r\n";

TEST(Tasklist, ReadsRecordsWithTheirTitles) {
  auto records = parse_tasklist(kTasklist);
  ASSERT_EQ(records.size(), 6u);  // the line with a pid that is no number is skipped
  EXPECT_EQ(records[1],
            (TaskRecord{"BusyWin.exe",
                        "BUSY 21 | Stat Rel 3.4 | ABC Traders Pvt Ltd (F.Y. 2024-25)", 4242}));
  EXPECT_EQ(records[2].window_title, "N/A");
  EXPECT_EQ(records[5].window_title, "Notes, \"draft\" - Notepad");
  EXPECT_EQ(parse_tasklist_line("\"a.exe\",\"+12\",\"x\""), (TaskRecord{"a.exe", "", 12}));
  EXPECT_EQ(parse_tasklist_line("\"a.exe\",\"-12\",\"x\""), std::nullopt);
  EXPECT_EQ(parse_tasklist_line("\"a.exe\",\"4294967296\""), std::nullopt);
  EXPECT_EQ(parse_tasklist_line("a.exe,12"), std::nullopt);
  auto field = read_csv_field("\"a\"\"b\",rest");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->first, "a\"b");
  EXPECT_EQ(field->second, ",rest");
  EXPECT_EQ(read_csv_field("\"never closed"), std::nullopt);
}

TEST(Tasklist, WhatCountsAsBusy) {
  EXPECT_TRUE(looks_like_busy_title("BUSY 21 | x"));
  EXPECT_TRUE(looks_like_busy_title("busy 3"));
  EXPECT_FALSE(looks_like_busy_title("Busy Win | x"));
  EXPECT_FALSE(looks_like_busy_title("BusyWin 21"));
  EXPECT_FALSE(looks_like_busy_title("BUSY"));
  EXPECT_FALSE(looks_like_busy_title(""));
  struct Case {
    TaskRecord record;
    bool busy;
  } cases[] = {
      {{"BusyWin.exe", "", 1}, true},
      {{"BUSY.EXE", "N/A", 1}, true},
      {{"busybox.exe", "", 1}, false},
      {{"busy21.exe", "", 1}, true},
      {{"Busy", "", 1}, true},
      {{"busyagent.exe", "", 1}, true},
      {{"busy-wait", "", 1}, false},
      {{"busyloop.exe", "", 1}, false},
      {{"busy_fake_server", "", 1}, false},
      {{"busy21x.exe", "", 1}, false},
      {{"busybeaver", "N/A", 1}, false},
      {{"launcher.exe", "BUSY 18 | Zen (F.Y. 2023-24)", 1}, true},
      {{"launcher.exe", "BUSY 18 | Zen", 1}, false},
      {{"launcher.exe", "Busy x (f.y. 2023-24)", 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_busy_process(c.record), c.busy) << c.record.image_name;
}

TEST(Netstat, ListeningEndpointsOnly) {
  auto listeners = parse_netstat(kNetstat);
  EXPECT_EQ(listeners,
            (std::vector<PortListener>{{1012, 135}, {4242, 981}, {4242, 9000}, {5150, 981}}));
  EXPECT_EQ(parse_netstat_line("  TCP    0.0.0.0:0   0.0.0.0:0   LISTENING   4"), std::nullopt);
  EXPECT_EQ(parse_netstat_line("  TCP    0.0.0.0:981   0.0.0.0:0   LISTENING   x"), std::nullopt);
  EXPECT_EQ(parse_netstat_line("  TCP    0.0.0.0:981   0.0.0.0:0"), std::nullopt);
}

TEST(WindowTitles, TheFirstWithTheYearMarkWins) {
  const std::string out =
      "\xEF\xBB\xBF"
      "5150\tBUSY 21 | Company list\r\n"
      "5150\tBUSY 21 | Zen Traders (F.Y. 2024-25)\r\n"
      "5150\tBUSY 21 | Other (F.Y. 2023-24)\r\n"
      "7007\tNot a busy window\r\n"
      "9001\tBUSY 21 | First\n9001\tBUSY 21 | Second\n"
      "no tab line\nx\tBUSY 21 | pid not a number\n";
  auto map = window_title_map(out);
  EXPECT_EQ(map, (WindowTitles{{5150, "BUSY 21 | Zen Traders (F.Y. 2024-25)"},
                               {9001, "BUSY 21 | First"}}));
  const std::string script = busy_window_script({5150, 9001});
  EXPECT_NE(script.find("@(5150,9001)"), std::string::npos);
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_NE(script.find("[System.Text.Encoding]::UTF8"), std::string::npos);
}

TEST(ScanBusyProcesses, CompletesTitlesAndKeepsOwnListeners) {
  auto scan =
      scan_busy_processes(kTasklist, kNetstat, "5150\tBUSY 21 | Helper Co (F.Y. 2024-25)\n");
  ASSERT_EQ(scan.records.size(), 3u);  // BusyWin, busyagent, launcher
  EXPECT_EQ(scan.records[1].window_title, "BUSY 21 | Helper Co (F.Y. 2024-25)");
  EXPECT_EQ(scan.listeners, (std::vector<PortListener>{{4242, 981}, {4242, 9000}, {5150, 981}}));
  auto bare = scan_busy_processes(kTasklist, std::nullopt, std::nullopt);
  EXPECT_EQ(bare.records[1].window_title, "N/A");
  EXPECT_TRUE(bare.listeners.empty());
}

TEST(BusyWindowInfo, CompanyAndYearFromTheTitle) {
  struct Case {
    std::string title;
    std::optional<std::string> company, year;
  } cases[] = {
      {"BUSY 21 | Stat Rel 3.4 | ABC Traders Pvt Ltd (F.Y. 2024-25)", "ABC Traders Pvt Ltd",
       "2024-25"},
      {"BUSY 21 | Model : Standard | Subscription | License valid till 2025 | SQL Edition | "
       "Zen | North (f.y. 2023-24)",
       "Zen | North", "2023-24"},
      {"  BUSY 21 | Sharma & Sons (F.Y. 2022-23 | x)  ", "Sharma & Sons", "2022-23"},
      {"BUSY 21 | Stat Rel 3.4", {}, {}},
      {"BUSY 21 | Bad \xEF\xBF\xBD name (F.Y. 2024-25)", {}, "2024-25"},
      {"BUSY 21 | Stat Rel 3.4 (F.Y. )", {}, {}},
  };
  for (const auto& c : cases) {
    auto info = busy_window_info({TaskRecord{"BusyWin.exe", c.title, 1}}, 1);
    ASSERT_TRUE(info) << c.title;
    EXPECT_EQ(info->title, std::string(c.title.find_first_not_of(' ') == 0
                                           ? c.title
                                           : c.title.substr(2, c.title.size() - 4)));
    EXPECT_EQ(info->company_name, c.company) << c.title;
    EXPECT_EQ(info->financial_year, c.year) << c.title;
  }
  EXPECT_EQ(busy_window_info({TaskRecord{"BusyWin.exe", "N/A", 1}}, 1), std::nullopt);
  EXPECT_EQ(busy_window_info({TaskRecord{"BusyWin.exe", "BUSY 21 | X (F.Y. 1)", 2}}, 1),
            std::nullopt);
}

}  // namespace
}  // namespace qx::adapters::busy
