// Peak memory of the loopback host holding one large raw upload, sent with its length and sent
// chunked. Each run serves one upload in a process of its own, so every peak is fresh: the
// server process's VmHWM is read before the upload and once the command holding the whole body
// has answered. The growth, over the body's size, is about 1 when the body is held once. The
// figures are the medians of the runs; the last line is chunked over sized.
//
//   loopback_upload_bench [--mib 600] [--runs 3] [--spool <folder>]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"

namespace {

using namespace qx::desktop;
constexpr std::size_t kMiB = 1 << 20;

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// serve: the child's side: a host whose one raw-body command checks the body's length and
// answers it, and stays until SIGTERM. Its port and token go to `out`.
[[noreturn]] void serve(int out, std::uint64_t cap, const std::string& spool) {
  host::LoopbackHost server(
      std::make_shared<host::AssetBundle>(embedded_web_assets()),
      {.handle_signals = true,
       .limits = {.raw_body = cap, .raw_total = cap},
       .spool_dir = spool,
       .raw_body_command = [](std::string_view name) { return name == "take_bytes"; }});
  server.set_invoke_handler([](host::Invocation& inv) {
    const auto* raw = std::get_if<host::RawBody>(&inv.body);
    inv.responder->resolve(
        host::Reply::json(qx::Json(static_cast<std::uint64_t>(raw ? raw->bytes.size() : 0))));
    return true;
  });
  if (!server.start()) ::_exit(2);
  const std::string line = std::to_string(server.port()) + " " + server.token() + "\n";
  if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
  ::close(out);
  ::_exit(server.run());
}

bool send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct Run {
  long before_kib = 0, after_kib = 0;
  std::string status;
};

// one_upload: a fresh server, one body of `mib` MiB to it, its peaks.
Run one_upload(std::size_t mib, bool chunked, const std::string& spool) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    serve(pipe_fds[1], (mib + 1) * kMiB, spool);
  }
  ::close(pipe_fds[1]);
  std::string hello;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') hello += c;
  ::close(pipe_fds[0]);
  const auto space = hello.find(' ');
  if (space == std::string::npos) std::exit(1);
  const int port = std::stoi(hello.substr(0, space));
  const std::string token = hello.substr(space + 1);

  Run run;
  run.before_kib = peak_kib(pid);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
  std::string head = "POST /ipc/take_bytes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nX-Qx-Token: " + token +
                     "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                  : "Content-Length: " + std::to_string(mib * kMiB) + "\r\n\r\n";
  const std::string piece(kMiB, 'u');
  bool ok = send_all(fd, head.data(), head.size());
  for (std::size_t i = 0; ok && i < mib; ++i) {
    if (chunked) ok = send_all(fd, "100000\r\n", 8);
    ok = ok && send_all(fd, piece.data(), piece.size());
    if (chunked) ok = ok && send_all(fd, "\r\n", 2);
  }
  if (chunked && ok) ok = send_all(fd, "0\r\n\r\n", 5);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  ::close(fd);
  run.after_kib = peak_kib(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  const auto line_end = reply.find("\r\n");
  const auto body_at = reply.find("\r\n\r\n");
  run.status = reply.substr(0, line_end) +
               (body_at == std::string::npos ? "" : " " + reply.substr(body_at + 4));
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 600;
  int runs = 3;
  std::string spool;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--mib") mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    if (flag == "--spool") spool = argv[i + 1];
  }
  std::printf(
      "one raw upload of %zu MiB to the loopback host, %d runs each, chunked bodies kept "
      "in %s while they arrive\n",
      mib, runs, spool.empty() ? "the temporary folder" : spool.c_str());
  double growth[2] = {0, 0};
  for (const bool chunked : {false, true}) {
    std::vector<double> peaks, grown;
    for (int r = 0; r < runs; ++r) {
      const Run run = one_upload(mib, chunked, spool);
      const double peak_mb = run.after_kib * 1024.0 / 1e6;
      const double grown_mib = (run.after_kib - run.before_kib) / 1024.0;
      std::printf(
          "  %-7s run %d: %s; peak RSS %.0f MB (before the upload %.0f MB), grown %.0f "
          "MiB = %.2f x the body\n",
          chunked ? "chunked" : "sized", r + 1, run.status.c_str(), peak_mb,
          run.before_kib * 1024.0 / 1e6, grown_mib, grown_mib / mib);
      peaks.push_back(peak_mb);
      grown.push_back(grown_mib);
    }
    growth[chunked] = median(grown);
    std::printf("%s: median peak RSS %.0f MB, grown %.0f MiB = %.2f x the body\n",
                chunked ? "chunked" : "sized", median(peaks), median(grown), median(grown) / mib);
  }
  std::printf("chunked / sized growth: %.2f\n", growth[1] / growth[0]);
  return 0;
}
