// The first push of a book through the real program: quorvane-desktop started headless on a
// fresh home, signed in to the fake cloud, its company linked to the loopback fake Tally's open
// company as the Tally page links it ("tally_link_change", so the push worker has met no link
// before), asked to sync as the Sync page asks ("tally_push_start"), then watched through
// "tally_push_status" as the page watches it until the run has settled. Beside it, the book read
// alone through the same Tally client (the masters and every month's vouchers, each reply let go
// once parsed), in this process, four times: the first read meets a fake that still builds its
// ledger replies and works out the book's span (and a process whose heap and threads are new); the
// program's run meets the fake warm. The ratio divides by the median of the three later reads, each
// on a new runtime and client; the first read is printed beside it. Before each read glibc's
// allocator is told to hand freed pages back; jemalloc ignores that and hands them back as its
// decay time runs, so there a read may find some of the last one's pages still resident (a quicker
// read, a stricter ratio). The status is polled every 10 ms, so "settled" is late by 5 ms on
// average.
//
// Prints the time the start took to answer, when the status first showed the run reading,
// start to settled against the book read alone, link to settled against the run's read, records
// and store, the time from the run letting its batches go (its log line) to the cloud's first
// record post, the program's peak resident memory over its
// whole life (VmHWM, read just before it is stopped) and what it still has resident once the
// run has settled, and the run's counts as the status gives them.
//
//   build-bench/bench/push_program_bench 100000 build-bench/src/desktop/quorvane-desktop
//   build-bench/bench/push_program_bench 20000              # the program beside this bench
//
// The book is the real-shaped one of push_first_bench (2,000 ledgers over three years, number
// series that start again every year, settlements months later and ahead, cancelled and
// optional vouchers). Run one size per process.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "adapters/tally/tally_client.hpp"
#include "adapters/vault/base64.hpp"
#include "application/push/push_context.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "common/text/time_text.hpp"
#include "http/http_client.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/headless_program.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx;
namespace fs = std::filesystem;

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The peak resident memory of process `pid` so far, in MB.
// status_mb: a field of the process's status in MB: VmHWM (the peak resident memory of its
// life so far) or VmRSS (what is resident now).
double status_mb(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  return 0;
}
double peak_rss_mb(pid_t pid) { return status_mb(pid, "VmHWM"); }

std::string program_path(int argc, char** argv) {
  if (argc > 2) return argv[2];
  // Beside this bench in a build folder: <build>/bench/x and <build>/src/desktop/quorvane-desktop.
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "src/desktop" /
          "quorvane-desktop")
      .string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t vouchers = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  const std::string program = program_path(argc, argv);
  testing::SyntheticCompany books({.ledgers = 2000,
                                   .vouchers = vouchers,
                                   .years = 3,
                                   .first_year = 2023,
                                   .settled_ahead = 50,
                                   .real_books = true,
                                   .cancelled_every = 97,
                                   .optional_every = 89});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  testing::FakeCloud cloud;
  const auto user = cloud.add_user({.email = "owner@bench.in", .password = "pw"});
  cloud.add_company(user, {.id = 7, .name = "Bench Cloud", .role = "company_owner"}, true);
  testing::FakeCloudLink links;
  std::thread forget([&] {
    for (;;) {
      links.forget_requests();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  forget.detach();

  // 0. The book read alone.
  std::vector<double> reads;
  for (int round = 0; round < 4; ++round) {
    ::malloc_trim(0);
    Runtime rt(4);
    auto http = http::HttpClient::create();
    auto config = *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                          static_cast<std::uint16_t>(tally.port()));
    config.request_timeout = std::chrono::minutes(5);
    auto client = *adapters::tally::TallyClient::create(config, http);
    const std::string name = books.options().name;
    const auto t = std::chrono::steady_clock::now();
    (void)wait(rt, client->pull_masters_since(name, std::nullopt));
    (void)wait(rt, client->pull_groups(name));
    (void)wait(rt, client->pull_inventory(name));
    const std::chrono::year_month_day today{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const auto range = wait(rt, app::push::voucher_read_range(*client, today));
    for (const auto& w : app::push::monthly_windows(range.from, range.to, 1))
      if (!wait(rt, client->pull_vouchers_between(name, w.from, w.to))) return 1;
    reads.push_back(seconds_since(t));
  }
  const double first_read_s = reads.front();
  std::sort(reads.begin() + 1, reads.end());
  const double read_alone_s = reads[2];

  // 1. The program on a fresh home, signed in, its company not linked yet.
  const fs::path home =
      fs::temp_directory_path() / ("qx_push_program_bench_" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / ".local/share/com.quorvane.desktop";
  fs::create_directories(data);
  {
    Json vault = Json::object();
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"auth.access_token", cloud.sign_in(user).first},
                                            {"auth.user_id", std::to_string(user)},
                                            {"app.active_company_id", "7"}})
      vault[name] = adapters::vault::base64_encode(value);
    std::ofstream(data / "vault.json") << vault.dump();
  }
  auto p = testing::start_headless(program, home.string(),
                                   {{"QUORVANE_API_URL", cloud.base_url()},
                                    {"QUORVANE_INTEGRATIONS_URL", links.base_url()},
                                    {"TALLY_PORT", std::to_string(tally.port())},
                                    {"QX_AUTOSYNC_INTERVAL_MS", "3600000"},
                                    // the moment the run lets its batches go, in its log
                                    {"QUORVANE_LOG", "warn,qx_application::push=info"}});
  if (p.port == 0) {
    std::fprintf(stderr, "the program did not start: %s\n", program.c_str());
    return 1;
  }
  const double idle_mb = peak_rss_mb(p.process->pid());

  // 2. Link the company open in Tally as the Tally page does, sync now as the Sync page does,
  // then the status until the run has settled.
  const auto linked_at = std::chrono::steady_clock::now();
  const Json linked =
      p.call("tally_link_change", {{"qxCompanyId", 7}, {"expectedTallyGuid", books.guid()}},
             std::chrono::seconds(60));
  if (!linked.is_object() || linked.value("bound", false) != true) {
    std::fprintf(stderr, "the link answered %s\n", linked.dump().c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const Json started = p.call("tally_push_start", Json::object(), std::chrono::seconds(600));
  const double answered_s = seconds_since(t0);
  if (!started.is_string()) {
    std::fprintf(stderr, "the start answered %s\n", started.dump().c_str());
    return 1;
  }
  double reading_seen_s = -1, reading_done_s = -1;
  // QX_BENCH_TRACE=1: every status the poll saw, one line each, on stderr.
  const bool trace = std::getenv("QX_BENCH_TRACE") != nullptr;
  Json status;
  for (;;) {
    status = p.call("tally_push_status");
    const bool reading = status.contains("reading");
    if (trace) {
      Json line = Json::object();
      if (reading) line["reading"] = status["reading"];
      for (const char* key : {"state", "sent_batches", "batches_answered", "unsent_records"})
        if (status.contains(key)) line[key] = status[key];
      std::fprintf(stderr, "%7.3f %s\n", seconds_since(t0), line.dump().c_str());
    }
    if (reading && reading_seen_s < 0) reading_seen_s = seconds_since(t0);
    if (!reading && reading_seen_s >= 0 && reading_done_s < 0) reading_done_s = seconds_since(t0);
    const std::string state = status.value("state", "");
    if (status.value("session_id", Json()) == started && !reading &&
        (state == "done" || state == "done_with_errors"))
      break;
    if (status.contains("last_start") && status["last_start"].value("outcome", "") == "failed") {
      std::fprintf(stderr, "the run failed: %s\n", status["last_start"].dump().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double settled_s = seconds_since(t0);
  const double link_to_settled_s = seconds_since(linked_at);
  const double peak_mb = peak_rss_mb(p.process->pid());
  const double settled_mb = status_mb(p.process->pid(), "VmRSS");
  p.process->terminate();
  // The batches let go (their commit in the store as due) to the cloud's first record post.
  double commit_to_post_ms = -1;
  const auto first_post = links.records_post_cost().first_post_at;
  std::error_code ec;
  for (const auto& e :
       fs::directory_iterator(home / ".local/state/com.quorvane.desktop/logs", ec)) {
    if (!e.path().filename().string().starts_with("quorvane-app.log")) continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find("push batches let go") == std::string::npos) continue;
      const Json j = Json::parse(line, nullptr, false);
      const auto at = text::parse_rfc3339(j.value("timestamp", ""));
      if (at && first_post)
        commit_to_post_ms = std::chrono::duration<double, std::milli>(*first_post - *at).count();
    }
  }
  fs::remove_all(home);

  const auto cost = links.records_post_cost();
  const Json& s = status["summary"];
  std::printf(
      "push_program_bench: 2000 ledgers, %zu vouchers (a real book), the program %s\n"
      "  the book read alone         %8.2f s   (median of 3 on the warm fake; the first read %.2f "
      "s)\n"
      "  the start answered after    %8.3f s   (the status showed the run reading at %.2f s)\n"
      "  read, records and store     %8.2f s\n"
      "  start to settled            %8.2f s   x%.2f the book read alone (goal x4; x%.2f the first "
      "read)\n"
      "  link to settled             %8.2f s   x%.2f the read, records and store\n"
      "  the program's peak RSS      %8.1f MB  (%.1f MB once started, %.1f MB resident once "
      "settled; goal 150 MB)\n"
      "  the run's counts: %llu new, %llu updated, %llu unchanged, %llu failed, %llu held, "
      "of %llu\n"
      "  the cloud's record posts: %llu, %.1f MB, %.2f s answering them (%.2f s with one or more "
      "open)\n"
      "  batches let go to the first post %6.1f ms  (goal 50 ms; -1: not seen)\n",
      vouchers, program.c_str(), read_alone_s, first_read_s, answered_s, reading_seen_s,
      reading_done_s, settled_s, read_alone_s > 0 ? settled_s / read_alone_s : 0,
      first_read_s > 0 ? settled_s / first_read_s : 0, link_to_settled_s,
      reading_done_s > 0 ? link_to_settled_s / reading_done_s : 0, peak_mb, idle_mb, settled_mb,
      s.value("new", 0ull), s.value("updated", 0ull), s.value("unchanged", 0ull),
      s.value("failed", 0ull), s.value("held", 0ull), s.value("total", 0ull),
      static_cast<unsigned long long>(cost.posts), static_cast<double>(cost.bytes) / 1e6,
      cost.seconds, cost.busy_seconds, commit_to_post_ms);
  std::fflush(stdout);
  std::_Exit(0);
}
