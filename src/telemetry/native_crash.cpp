/*
 * Turns a fatal signal into a crash report over two runs of the program. In the first, enabling
 * prepares paths, header and handlers; when a signal strikes, the handler writes a plain-text
 * record under a .partial name and renames it to .crash at the end. A later run parses the records
 * into events with stack frames and module images, hands them to the crash reporter and deletes
 * them. The handler relies on globals filled in by the enabling call, so these must be complete
 * before the first handler is installed.
 */
#include "telemetry/native_crash.hpp"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "telemetry/crash_reports.hpp"
#include "telemetry/log.hpp"

namespace qx::telemetry {
namespace {

constexpr std::string_view kTarget = "qx_telemetry::crash";
constexpr std::string_view kMagic = "QXCRASH 1";
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kMaxRecordBytes = 4 << 20;  // a maps copy is a few hundred KiB at most

// What the handler needs, prepared at install: it may not allocate, lock or format with the
// library. Paths are fixed per run (the start time and pid name the file).
char g_partial_path[4096];
char g_final_path[4096];
char g_header[1024];
std::atomic<bool> g_installed{false};
std::atomic<int> g_handling{0};
std::atomic<bool> g_panic_reported{false};
struct sigaction g_previous[NSIG];
void* g_frames[kMaxFrames];
// Shared by SignalWriter and the copy of the maps, and static so that it takes nothing from the
// signal stack. One thread at most uses it, since g_handling lets a single one through.
char g_buffer[8192];

// SignalWriter: buffered writes to a file descriptor with nothing but write(2).
struct SignalWriter {
  int fd;
  std::size_t used = 0;

  // A write may take only part of the bytes, so the loop goes on from where it stopped and repeats
  // a call interrupted by a signal. On any other error the rest is given up; `used` is still
  // reset, or put would loop forever on a full buffer.
  void flush() {
    std::size_t off = 0;
    while (off < used) {
      const ssize_t n = ::write(fd, g_buffer + off, used - off);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      off += static_cast<std::size_t>(n);
    }
    used = 0;
  }
  void put(const char* s, std::size_t n) {
    while (n > 0) {
      if (used == sizeof g_buffer) flush();
      const std::size_t k = std::min(n, sizeof g_buffer - used);
      std::memcpy(g_buffer + used, s, k);
      used += k;
      s += k;
      n -= k;
    }
  }
  void str(const char* s) { put(s, std::strlen(s)); }
  void dec(long long v) {
    char tmp[24];
    int i = sizeof tmp;
    const bool neg = v < 0;
    // Negating as unsigned also works for the smallest long long, whose positive value does not
    // fit the signed type. Digits fill tmp from the end: -42 stores 2, then 4, then the sign.
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      tmp[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (neg) tmp[--i] = '-';
    put(tmp + i, sizeof tmp - static_cast<std::size_t>(i));
  }
  void hex(std::uintptr_t v) {
    char tmp[2 + 2 * sizeof v];
    int i = sizeof tmp;
    // do-while, so that 0 gives "0x0". 0x1f stores f, 1, x, 0 from the back; tmp holds two digits
    // per byte and the prefix.
    do {
      tmp[--i] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0);
    tmp[--i] = 'x';
    tmp[--i] = '0';
    put(tmp + i, sizeof tmp - static_cast<std::size_t>(i));
  }
  void line(const char* key, long long v) {
    str(key);
    put(" ", 1);
    dec(v);
    put("\n", 1);
  }
  void line_hex(const char* key, std::uintptr_t v) {
    str(key);
    put(" ", 1);
    hex(v);
    put("\n", 1);
  }
};

// The program counter at the fault, not the handler's own. 0 stands for unknown and makes the
// parser keep all frames.
std::uintptr_t context_pc(void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Writes lines of a key, a space and a value, then "maps" and a copy of /proc/self/maps: the form
// crash_event_from_record reads. The maps come last, so a record cut off in them still has its
// trace. The .crash name is given after all writing, so a record whose writing broke off stays
// .partial and is deleted by the next run instead of parsed.
void write_record(int sig, siginfo_t* info, void* context) {
  const int fd = ::open(g_partial_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  SignalWriter w{fd};
  w.str(g_header);
  w.line("signal", sig);
  w.line("code", info != nullptr ? info->si_code : 0);
  w.line_hex("address", info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  w.line_hex("pc", context_pc(context));
  w.line("pid", ::getpid());
  w.line("tid", static_cast<long long>(::syscall(SYS_gettid)));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  w.line("time", now.tv_sec);
  const int n = ::backtrace(g_frames, static_cast<int>(kMaxFrames));
  for (int i = 0; i < n; ++i) w.line_hex("frame", reinterpret_cast<std::uintptr_t>(g_frames[i]));
  w.str("maps\n");
  // g_buffer is about to be reused for reading, so the text still in it must go out first.
  w.flush();
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    for (;;) {
      const ssize_t r = ::read(maps, g_buffer, sizeof g_buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      w.used = static_cast<std::size_t>(r);
      w.flush();
    }
    ::close(maps);
  }
  ::close(fd);
  ::rename(g_partial_path, g_final_path);
}

// SA_NODEFER is not set, so sig stays blocked in here and the raise at the end takes effect only
// after the return, under the restored action. A SIGABRT after note_panic_reported writes no
// record, because that failure already has its report.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // One record per process: a second fault (in the handler or another thread) only ends it.
  if (g_handling.exchange(1) == 0 && !(sig == SIGABRT && g_panic_reported.load()))
    write_record(sig, info, context);
  // Let the signal end the process as it would have: the earlier action (never "ignore" for a
  // fault, which would spin), raised again once this handler returns.
  struct sigaction previous = g_previous[sig];
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(sig, &previous, nullptr);
  errno = saved_errno;
  ::raise(sig);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    default:
      return nullptr;
  }
}

// code_name: the si_code of a fault, by signal; codes <= 0 say who sent it.
std::string code_name(int sig, int code) {
  if (code == SI_USER) return "SI_USER";
  if (code == SI_TKILL) return "SI_TKILL";
  if (code == SI_QUEUE) return "SI_QUEUE";
  if (code <= 0) return "";
  // Keyed by signal and code, because the numbers repeat: 1 is SEGV_MAPERR for SIGSEGV but
  // BUS_ADRALN for SIGBUS. A pair not listed gives an empty name.
  static const std::map<std::pair<int, int>, const char*> names = {
      {{SIGSEGV, SEGV_MAPERR}, "SEGV_MAPERR"}, {{SIGSEGV, SEGV_ACCERR}, "SEGV_ACCERR"},
      {{SIGBUS, BUS_ADRALN}, "BUS_ADRALN"},    {{SIGBUS, BUS_ADRERR}, "BUS_ADRERR"},
      {{SIGBUS, BUS_OBJERR}, "BUS_OBJERR"},    {{SIGFPE, FPE_INTDIV}, "FPE_INTDIV"},
      {{SIGFPE, FPE_INTOVF}, "FPE_INTOVF"},    {{SIGFPE, FPE_FLTDIV}, "FPE_FLTDIV"},
      {{SIGILL, ILL_ILLOPC}, "ILL_ILLOPC"},    {{SIGILL, ILL_ILLOPN}, "ILL_ILLOPN"},
      {{SIGTRAP, TRAP_BRKPT}, "TRAP_BRKPT"},
  };
  auto it = names.find({sig, code});
  return it != names.end() ? it->second : "";
}

std::string signal_description(int sig) {
  const char* d = ::sigdescr_np(sig);
  return d != nullptr ? d : fmt::format("signal {}", sig);
}

std::string hex_address(std::uintptr_t v) { return fmt::format("0x{:x}", v); }

// Succeeds only when the whole text is one number in range: "12x" and an overflow fail. Base 16
// demands the 0x that SignalWriter::hex writes and strips it, since from_chars accepts no prefix.
template <class T>
bool parse_number(std::string_view text, T& out, int base = 10) {
  if (base == 16) {
    if (!text.starts_with("0x")) return false;
    text.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parse_hex_digits(std::string_view text, std::uintptr_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string to_hex(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}

}  // namespace

// Takes the first 16 bytes of the build id, filled up with zeros when it is shorter, and orders
// them like a GUID. 0123456789abcdef0123456789abcdef01234567 gives
// 67452301-ab89-efcd-0123-456789abcdef; its last four bytes are not used.
std::string debug_id_from_build_id(std::string_view hex) {
  std::string bytes(32, '0');
  for (std::size_t i = 0; i < 32 && i < hex.size(); ++i) bytes[i] = hex[i];
  // Bytes 0-3, 4-5 and 6-7 swap to little-endian; the rest stay in order.
  auto byte = [&](int i) { return bytes.substr(static_cast<std::size_t>(2 * i), 2); };
  std::string out;
  for (int i : {3, 2, 1, 0}) out += byte(i);
  out += '-';
  for (int i : {5, 4}) out += byte(i);
  out += '-';
  for (int i : {7, 6}) out += byte(i);
  out += '-';
  for (int i : {8, 9}) out += byte(i);
  out += '-';
  for (int i = 10; i < 16; ++i) out += byte(i);
  return out;
}

// Finds the GNU build id by walking the program headers to the PT_NOTE segments, then note by
// note. Gives nullopt for an unreadable file, anything but 64-bit ELF, or no such note. Counts and
// sizes taken from the file are bounded before memory is allocated for them: 256 headers, 64 KiB
// of notes.
std::optional<std::string> elf_build_id(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return std::nullopt;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 256)
    return std::nullopt;
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  in.seekg(static_cast<std::streamoff>(eh.e_phoff));
  if (!in.read(reinterpret_cast<char*>(ph.data()),
               static_cast<std::streamsize>(ph.size() * sizeof(Elf64_Phdr))))
    return std::nullopt;
  for (const auto& p : ph) {
    if (p.p_type != PT_NOTE || p.p_filesz == 0 || p.p_filesz > (1 << 16)) continue;
    std::vector<unsigned char> notes(p.p_filesz);
    // A failed read of an earlier segment leaves the stream in a failed state, in which seeking
    // has no effect.
    in.clear();
    in.seekg(static_cast<std::streamoff>(p.p_offset));
    if (!in.read(reinterpret_cast<char*>(notes.data()), static_cast<std::streamsize>(notes.size())))
      continue;
    std::size_t off = 0;
    while (off + sizeof(Elf64_Nhdr) <= notes.size()) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes.data() + off, sizeof nh);
      off += sizeof nh;
      // Name and descriptor are each padded to 4 bytes: a name of 5 takes 8, a build id of 20
      // stays 20. The sum is checked before either is read.
      const std::size_t name_size = (nh.n_namesz + 3u) & ~3u, desc_size = (nh.n_descsz + 3u) & ~3u;
      if (off + name_size + desc_size > notes.size()) break;
      const bool gnu = nh.n_namesz == 4 && std::memcmp(notes.data() + off, "GNU", 4) == 0;
      if (gnu && nh.n_type == NT_GNU_BUILD_ID && nh.n_descsz > 0) {
        return to_hex(notes.data() + off + name_size, nh.n_descsz);
      }
      off += name_size + desc_size;
    }
  }
  return std::nullopt;
}

// Merges the mapped segments of each file into one image from its lowest start to its highest end,
// gaps included. Segments 0x1000-0x3000 and 0x5000-0x6000 of one library give image_addr 0x1000
// and image_size 20480. `order` keeps the sequence of first appearance, which the sorted map would
// lose.
Json module_images(std::string_view maps_text) {
  struct Image {
    std::uintptr_t start = UINTPTR_MAX, end = 0;
  };
  std::vector<std::string> order;
  std::map<std::string, Image> images;
  std::size_t pos = 0;
  while (pos < maps_text.size()) {
    std::size_t eol = maps_text.find('\n', pos);
    if (eol == std::string_view::npos) eol = maps_text.size();
    const std::string_view line = maps_text.substr(pos, eol - pos);
    pos = eol + 1;
    // start-end perms offset dev inode path
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    // Mappings without a file, such as anonymous memory or [stack], have no '/' and are skipped.
    const auto path_at = line.find('/');
    if (dash == std::string_view::npos || space == std::string_view::npos ||
        path_at == std::string_view::npos || dash > space || path_at < space)
      continue;
    std::uintptr_t start = 0, end = 0;
    if (!parse_hex_digits(line.substr(0, dash), start) ||
        !parse_hex_digits(line.substr(dash + 1, space - dash - 1), end) || end < start)
      continue;
    std::string path(line.substr(path_at));
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    auto [it, fresh] = images.try_emplace(path);
    if (fresh) order.push_back(path);
    it->second.start = std::min(it->second.start, start);
    it->second.end = std::max(it->second.end, end);
  }
  Json out = Json::array();
  for (const auto& path : order) {
    const Image& im = images[path];
    Json image = {{"type", "elf"},
                  {"code_file", path},
                  {"image_addr", hex_address(im.start)},
                  {"image_size", static_cast<std::uint64_t>(im.end - im.start)}};
    if (auto id = elf_build_id(path)) {
      image["code_id"] = *id;
      image["debug_id"] = debug_id_from_build_id(*id);
    } else if (std::ifstream probe(path, std::ios::binary); probe) {
      // Reached only when the file opens. One that cannot be opened stays in the list without ids
      // and still tells which module an address belongs to.
      char magic[SELFMAG] = {};
      if (!probe.read(magic, SELFMAG) || std::memcmp(magic, ELFMAG, SELFMAG) != 0)
        continue;  // a data file
    }
    out.push_back(std::move(image));
  }
  return out;
}

// Puts the outermost call first, the reverse of what backtrace gives.
Json stack_frames(const void* const* frames, std::size_t count) {
  Json out = Json::array();
  for (std::size_t i = count; i-- > 0;) {
    out.push_back(
        Json{{"instruction_addr", hex_address(reinterpret_cast<std::uintptr_t>(frames[i]))}});
  }
  return out;
}

// Gives nullopt when the magic, the maps line, the signal or the release is missing, or when a
// number is malformed. Keys it does not know, such as pid, are passed over, so a new key can be
// added to the record without breaking this parser.
std::optional<Json> crash_event_from_record(std::string_view text) {
  if (!text.starts_with(std::string(kMagic) + "\n")) return std::nullopt;
  const auto maps_at = text.find("\nmaps\n");
  if (maps_at == std::string_view::npos) return std::nullopt;  // cut off before the frames ended
  // The length runs up to and including the newline at maps_at, so the last line of the head ends
  // like the others.
  std::string_view head = text.substr(kMagic.size() + 1, maps_at - kMagic.size());
  const std::string_view maps = text.substr(maps_at + 6);

  std::string release;
  int sig = 0, code = 0;
  std::uintptr_t address = 0, pc = 0;
  long long tid = 0, when = 0;
  bool have_signal = false;
  std::vector<const void*> frames;
  while (!head.empty()) {
    const auto eol = head.find('\n');
    const std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 1);
    const auto sp = line.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
    bool ok = true;
    if (key == "release")
      release = std::string(value);
    else if (key == "signal")
      ok = have_signal = parse_number(value, sig);
    else if (key == "code")
      ok = parse_number(value, code);
    else if (key == "address")
      ok = parse_number(value, address, 16);
    else if (key == "pc")
      ok = parse_number(value, pc, 16);
    else if (key == "tid")
      ok = parse_number(value, tid);
    else if (key == "time")
      ok = parse_number(value, when);
    else if (key == "frame") {
      std::uintptr_t f = 0;
      ok = parse_number(value, f, 16);
      frames.push_back(reinterpret_cast<const void*>(f));
    }
    if (!ok) return std::nullopt;
  }
  if (!have_signal || release.empty()) return std::nullopt;

  // The innermost frames are the handler's own: the trace starts where the signal struck.
  if (pc != 0) {
    // Of the frames h1, h2, pc, caller the first two go. When pc is not among them, nothing is
    // removed.
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  const char* name = signal_name(sig);
  const std::string type = name != nullptr ? name : fmt::format("signal {}", sig);
  const std::string cname = code_name(sig, code);
  std::string value = signal_description(sig);
  if (!cname.empty()) value += " (" + cname + ")";
  // A positive code comes from the kernel, and only then is si_addr the faulting address. SIGSEGV
  // with SEGV_MAPERR at address 16 gives "Segmentation fault (SEGV_MAPERR) at 0x10".
  if (code > 0 && (sig == SIGSEGV || sig == SIGBUS)) value += " at " + hex_address(address);

  Json signal_meta = {{"number", sig}, {"code", code}, {"name", type}};
  if (!cname.empty()) signal_meta["code_name"] = cname;
  Json exception = {{"type", type},
                    {"value", value},
                    {"mechanism",
                     {{"type", "signalhandler"},
                      {"handled", false},
                      {"synthetic", true},
                      {"meta", {{"signal", signal_meta}}}}},
                    {"thread_id", tid},
                    {"stacktrace", {{"frames", stack_frames(frames.data(), frames.size())}}}};
  Json event = Json::object();
  event["level"] = "fatal";
  event["release"] = release;
  if (when > 0) event["timestamp"] = static_cast<double>(when);
  event["exception"] = Json{{"values", Json::array({std::move(exception)})}};
  event["debug_meta"] = Json{{"images", module_images(maps)}};
  return event;
}

Json current_stacktrace() {
  // A local array, because g_frames belongs to the handler, which may fill it on another thread at
  // any time.
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, static_cast<int>(kMaxFrames));
  return Json{{"frames", stack_frames(frames, n > 0 ? static_cast<std::size_t>(n) : 0)}};
}

Json loaded_module_images() {
  std::ifstream in("/proc/self/maps");
  std::stringstream ss;
  ss << in.rdbuf();
  return module_images(ss.str());
}

// To be called before the process aborts: the handler then skips SIGABRT, while the other signals
// are still recorded.
void note_panic_reported() { g_panic_reported.store(true); }

void enable_fatal_signal_reports(const std::filesystem::path& dir) {
  CrashReporter* reporter = crash_reporter();
  // The reporter is tested first, so a call made before there is one leaves g_installed unset and
  // a later call can still install. Once installed, further calls do nothing.
  if (reporter == nullptr || g_installed.exchange(true)) return;
  // Errors here are not reported: if the directory cannot be made, the handler's open fails and
  // the signal ends the process without a record.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(
      dir, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
      std::filesystem::perm_options::remove, ec);
  const std::string stem = (dir / fmt::format("{}-{}", std::time(nullptr), ::getpid())).string();
  // The release goes into the record because the run that sends it may be of another release.
  const std::string header = fmt::format("{}\nrelease {}\n", kMagic, reporter->release());
  // 16 leaves room for ".partial" or ".crash" and the final NUL, so neither path is cut short.
  if (stem.size() + 16 > sizeof g_partial_path || header.size() >= sizeof g_header) {
    g_installed = false;
    return;
  }
  std::snprintf(g_partial_path, sizeof g_partial_path, "%s.partial", stem.c_str());
  std::snprintf(g_final_path, sizeof g_final_path, "%s.crash", stem.c_str());
  std::snprintf(g_header, sizeof g_header, "%s", header.c_str());

  // backtrace() loads its unwinder on first use; do that now, not inside the handler.
  void* warm[2];
  ::backtrace(warm, 2);
  // A stack overflow leaves no stack to run the handler on: give the main thread another.
  static std::vector<char> alt_stack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  // The kernel goes on using this memory after the function returns, which is why alt_stack is
  // static.
  stack_t ss{};
  ss.ss_sp = alt_stack.data();
  ss.ss_size = alt_stack.size();
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, &g_previous[sig]);
}

// Returns how many events were handed to the reporter. A directory that does not exist gives an
// empty iteration and 0.
std::size_t send_pending_crash_reports(const std::filesystem::path& dir) {
  CrashReporter* reporter = crash_reporter();
  std::error_code ec;
  std::vector<std::filesystem::path> records, leftovers;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path() == g_final_path || e.path() == g_partial_path) continue;  // this run's own
    if (e.path().extension() == ".crash")
      records.push_back(e.path());
    else if (e.path().extension() == ".partial")
      leftovers.push_back(e.path());
  }
  std::size_t sent = 0;
  for (const auto& path : records) {
    std::string text;
    {
      std::ifstream in(path, std::ios::binary);
      // At most 4 MiB are read; as the maps stand last, a longer record loses map lines, not
      // frames.
      text.resize(kMaxRecordBytes);
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(in.gcount()));
    }
    auto event = crash_event_from_record(text);
    if (!event) {
      QX_WARN(kTarget, "unreadable crash record dropped", {"path", path.string()});
    } else if (reporter != nullptr) {
      reporter->capture_event(std::move(*event));
      ++sent;
    }
    // Unreadable records are removed too; if kept, they would be met and logged again in later
    // runs.
    std::filesystem::remove(path, ec);
  }
  // A record cut off while it was written (a second fault in the handler) holds too little.
  for (const auto& path : leftovers) std::filesystem::remove(path, ec);
  if (sent > 0)
    QX_INFO(kTarget, "crash reports of an earlier run sent",
            {"count", static_cast<std::uint64_t>(sent)});
  return sent;
}

}  // namespace qx::telemetry
