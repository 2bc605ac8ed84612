/*
 * Builds the process and listener lists for detection out of the process file system. Folders with
 * numeric names give the processes. For listeners, the TCP table gives pairs of socket inode and
 * port, and the descriptor links of the processes are then searched for each inode's owner. The
 * free functions do the blocking reads under whatever root folder they are given, and the source
 * class runs them on a thread of its own while the caller's coroutine waits.
 */
#include "adapters/busy/linux_processes.hpp"

#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <map>
#include <sstream>

#include "common/runtime.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::busy {
namespace {

namespace fs = std::filesystem;

// Reads until the stream ends without asking for the size first, because files in /proc commonly
// report a size of zero.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Ten digits are enough for 4294967295, the largest value accepted, and cannot overflow the 64-bit
// sum. Names such as "self" or "net" give nothing, which is how process folders are told from the
// rest.
std::optional<std::uint32_t> pid_of(const std::string& name) {
  if (name.empty() || name.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v == 0 || v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint64_t> dec_number(std::string_view s) {
  // The largest number of 19 digits still fits in 64 bits; one of 20 digits might not.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::optional<std::uint64_t> hex_number(std::string_view s) {
  // Sixteen hex digits fill 64 bits exactly, so the sum cannot overflow.
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

class LinuxProcessSource final : public ProcessSource {
 public:
  explicit LinuxProcessSource(fs::path proc) : proc_(std::move(proc)) {}
  // Waits for reads already queued. The pool's own destructor would stop it first and drop those
  // not yet started.
  ~LinuxProcessSource() override { pool_.join(); }

  Task<std::optional<std::vector<TaskRecord>>> task_list() override {
    // The path is copied into the work, so the read on the other thread does not touch this
    // object's fields.
    co_return co_await run_blocking(pool_, [proc = proc_] { return read_proc_processes(proc); });
  }
  Task<std::optional<std::vector<PortListener>>> listeners(bool ipv6) override {
    co_return co_await run_blocking(
        pool_, [proc = proc_, ipv6] { return read_proc_listeners(proc, ipv6); });
  }
  Task<std::optional<WindowTitles>> window_titles(std::vector<std::uint32_t>) override {
    co_return std::nullopt;
  }

 private:
  fs::path proc_;
  boost::asio::thread_pool pool_{1};
};

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint16_t>> parse_proc_net_tcp(std::string_view table) {
  std::vector<std::pair<std::uint64_t, std::uint16_t>> out;
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // the column heads
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string w; row >> w;) f.push_back(w);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    if (f.size() < 10 || f[3] != "0A") continue;  // 0A: listening
    // The port follows the last colon in hex: "0100007F:03D5" gives 03D5, which is 981.
    const auto colon = f[1].rfind(':');
    if (colon == std::string::npos) continue;
    auto port = hex_number(std::string_view(f[1]).substr(colon + 1));
    auto inode = dec_number(f[9]);
    if (!port || *port == 0 || *port > 0xFFFF || !inode || *inode == 0) continue;
    out.emplace_back(*inode, static_cast<std::uint16_t>(*port));
  }
  return out;
}

std::optional<std::vector<TaskRecord>> read_proc_processes(const fs::path& proc) {
  std::error_code ec;
  fs::directory_iterator it(proc, ec);
  if (ec) return std::nullopt;
  std::vector<TaskRecord> out;
  for (const auto& entry : it) {
    auto pid = pid_of(entry.path().filename().string());
    if (!pid) continue;
    auto comm = read_file(entry.path() / "comm");
    if (!comm) continue;  // ended meanwhile
    out.push_back(TaskRecord{std::string(text::trim(*comm)), "", *pid});
  }
  return out;
}

std::optional<std::vector<PortListener>> read_proc_listeners(const fs::path& proc, bool ipv6) {
  auto table = read_file(proc / "net" / (ipv6 ? "tcp6" : "tcp"));
  if (!table) return std::nullopt;
  const auto rows = parse_proc_net_tcp(*table);
  // Several processes can hold one socket, for example after a fork. emplace keeps the first one
  // met, so a table row gives at most one listener.
  std::map<std::uint64_t, std::uint32_t> owners;  // socket inode -> first process holding it
  // Without listening rows there is no owner to look for, and the walk over every process's
  // descriptors is saved.
  if (!rows.empty()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc, ec)) {
      auto pid = pid_of(entry.path().filename().string());
      if (!pid) continue;
      std::error_code fd_ec;
      // The descriptors of another user's process may not be readable. The error code then leaves
      // the loop with nothing to visit, and that process simply owns no socket here.
      for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fd_ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(fd.path(), link_ec).string();
        if (link_ec || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
        // The prefix takes 8 characters and the closing bracket 1: "socket:[51234]" has 14, so 14
        // - 9 = 5 digits are read from index 8.
        auto inode = dec_number(std::string_view(target).substr(8, target.size() - 9));
        if (inode) owners.emplace(*inode, *pid);
      }
    }
  }
  std::vector<PortListener> out;
  for (const auto& [inode, port] : rows)
    if (auto it = owners.find(inode); it != owners.end())
      out.push_back(PortListener{it->second, port});
  return out;
}

ProcessSourcePtr linux_process_source(fs::path proc) {
  return std::make_shared<LinuxProcessSource>(std::move(proc));
}

}  // namespace qx::adapters::busy
