// The loopback host under hostile local load, all on 127.0.0.1 with a 512-connection cap (what
// a descriptor limit of 1024 gives):
//   slowloris: 600 tokenless connections each sending one byte a second, reconnecting when
//     dropped, while a normal client calls app_info twice a second (normal_answered/_calls, and
//     normal_503 of those calls answered 503);
//   storm: 1,200 idle connections that reconnect at once when dropped, the same normal client;
//   burst: 5,000 concurrent app_info calls (answered_200, answered_503, no_reply).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace {

using namespace qx::desktop;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void raise_descriptor_limit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

// connect_nb: a non-blocking connection attempt to the host (-1 when no socket is left).
int connect_nb(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// Host: a loopback host on its own thread with the dispatcher.
struct Host {
  explicit Host(std::size_t cap) {
    host::LoopbackHost::Options options;
    options.limits.connections = cap;
    loopback = std::make_unique<host::LoopbackHost>(
        std::make_shared<host::AssetBundle>(embedded_web_assets()), std::move(options));
    loopback->set_invoke_handler(ipc::Dispatcher({.host = loopback.get(), .runtime = &runtime}));
    ok = static_cast<bool>(loopback->start());
    if (ok) thread = std::thread([this] { loopback->run(); });
  }
  ~Host() {
    if (!ok) return;
    loopback->request_exit(0);
    thread.join();
  }
  std::string call() const {
    return "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(loopback->port()) +
           "\r\nX-Qx-Token: " + loopback->token() +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: "
           "close\r\n\r\n{}";
  }
  qx::Runtime runtime{2};
  std::unique_ptr<host::LoopbackHost> loopback;
  std::thread thread;
  bool ok = false;
};

// one_call: one app_info call with a 2 s bound on every step; the status, 0 when unanswered.
int one_call(const Host& h) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds connect too
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(h.loopback->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = h.call();
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n >= 12 && std::strncmp(buf, "HTTP/1.1 ", 9) == 0) status = std::atoi(buf + 9);
    }
  }
  ::close(fd);
  return status;
}

// Attack: `count` connections kept open by one thread; each is reopened when the host drops
// it, and `drip` (when set) sends one byte of a request head without a token every second.
struct Attack {
  Attack(std::uint16_t port, int count, bool drip) : port(port), drip(drip) {
    fds.assign(static_cast<std::size_t>(count), -1);
    thread = std::thread([this] { loop(); });
  }
  ~Attack() {
    stop = true;
    thread.join();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void loop() {
    const std::string head =
        "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Length: 2\r\n";
    std::vector<std::size_t> sent(fds.size(), 0);
    auto next_drip = Clock::now();
    while (!stop) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) {
          fds[i] = connect_nb(port);
          sent[i] = 0;
        }
      }
      std::vector<pollfd> p;
      for (int fd : fds) p.push_back({fd, POLLIN, 0});
      ::poll(p.data(), p.size(), 20);
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[1024];
          const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
          if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            ::close(fds[i]);
            fds[i] = -1;
            ++reconnects;
          }
        }
      }
      if (drip && Clock::now() >= next_drip) {
        next_drip += 1s;
        for (std::size_t i = 0; i < fds.size(); ++i) {
          if (fds[i] < 0) continue;
          const char c = head[sent[i] % head.size()];
          if (::send(fds[i], &c, 1, MSG_NOSIGNAL) == 1) ++sent[i];
        }
      }
    }
  }
  std::uint16_t port;
  bool drip;
  std::vector<int> fds;
  std::atomic<bool> stop{false};
  std::atomic<long> reconnects{0};
  std::thread thread;
};

// NormalFigures: what the normal client's calls got.
struct NormalFigures {
  int answered = 0, busy = 0, calls = 0;
};

// normal_client: app_info twice a second for `span`.
NormalFigures normal_client(const Host& h, std::chrono::seconds span) {
  NormalFigures f;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    const auto t0 = Clock::now();
    ++f.calls;
    const int status = one_call(h);
    f.answered += status == 200;
    f.busy += status == 503;
    std::this_thread::sleep_until(t0 + 500ms);
  }
  return f;
}

void under_attack(benchmark::State& state, int count, bool drip) {
  raise_descriptor_limit();
  Host h(512);
  if (!h.ok) {
    state.SkipWithError("cannot listen");
    return;
  }
  NormalFigures figures;
  long reconnects = 0;
  for (auto _ : state) {
    Attack attack(h.loopback->port(), count, drip);
    std::this_thread::sleep_for(2s);  // every attacking connection is in place
    figures = normal_client(h, 20s);
    reconnects = attack.reconnects;
  }
  state.counters["normal_answered"] = figures.answered;
  state.counters["normal_503"] = figures.busy;
  state.counters["normal_calls"] = figures.calls;
  state.counters["attack_reconnects"] = static_cast<double>(reconnects);
}

void BM_SlowlorisTokenless600(benchmark::State& state) { under_attack(state, 600, true); }
void BM_ReconnectStorm1200(benchmark::State& state) { under_attack(state, 1200, false); }

// BM_Burst5000: 5,000 connections each sending one app_info call at once; every one is read
// until the host closes it (or 20 s pass).
void BM_Burst5000(benchmark::State& state) {
  raise_descriptor_limit();
  Host h(512);
  if (!h.ok) {
    state.SkipWithError("cannot listen");
    return;
  }
  constexpr int kCalls = 5000;
  int ok = 0, busy = 0, silent = 0, other = 0;
  for (auto _ : state) {
    const std::string req = h.call();
    std::vector<int> fds;
    std::vector<std::string> got(kCalls);
    std::vector<bool> sent(kCalls, false), done(kCalls, false);
    for (int i = 0; i < kCalls; ++i) fds.push_back(connect_nb(h.loopback->port()));
    const auto end = Clock::now() + 20s;
    int left = kCalls;
    while (left > 0 && Clock::now() < end) {
      std::vector<pollfd> p;
      for (int i = 0; i < kCalls; ++i)
        p.push_back({done[i] ? -1 : fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
      ::poll(p.data(), p.size(), 50);
      for (int i = 0; i < kCalls; ++i) {
        if (done[i] || !p[i].revents) continue;
        if (!sent[i] && (p[i].revents & POLLOUT)) {
          sent[i] = ::send(fds[i], req.data(), req.size(), MSG_NOSIGNAL) > 0;
          if (!sent[i]) {
            done[i] = true;
            --left;
          }
          continue;
        }
        char buf[1024];
        const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
        if (n > 0) {
          got[i].append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        done[i] = true;
        --left;
      }
    }
    for (int i = 0; i < kCalls; ++i) {
      ::close(fds[i]);
      if (got[i].starts_with("HTTP/1.1 200"))
        ++ok;
      else if (got[i].starts_with("HTTP/1.1 503") &&
               got[i].find("Retry-After:") != std::string::npos)
        ++busy;
      else if (got[i].empty())
        ++silent;
      else
        ++other;
    }
  }
  state.counters["answered_200"] = ok;
  state.counters["answered_503"] = busy;
  state.counters["no_reply"] = silent;
  state.counters["other"] = other;
}

}  // namespace

BENCHMARK(BM_SlowlorisTokenless600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReconnectStorm1200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Burst5000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
