#include "common/uuid.hpp"

#include <chrono>
#include <mutex>
#include <random>

namespace qx {

namespace {

// The process-wide v7 state: the last millisecond used and the counter within it.
struct V7State {
  std::mutex mu;
  std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t last_ms = 0;
  std::uint64_t counter = 0;  // 42 bits
};

V7State& v7_state() {
  static V7State s;
  return s;
}

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

}  // namespace

Uuid Uuid::new_v4() {
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd();
  }()};
  Uuid id;
  for (int half = 0; half < 2; ++half) {
    const std::uint64_t r = rng();
    for (int i = 0; i < 8; ++i) id.bytes[half * 8 + i] = static_cast<std::uint8_t>(r >> (8 * i));
  }
  id.bytes[6] = static_cast<std::uint8_t>(0x40 | (id.bytes[6] & 0x0f));
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3f));
  return id;
}

Uuid Uuid::new_v7() {
  const auto now_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  std::uint64_t ms, counter, tail;
  {
    auto& s = v7_state();
    std::lock_guard lk(s.mu);
    if (now_ms > s.last_ms) {
      s.last_ms = now_ms;
      // Seed with the top bit clear so a burst within one millisecond has room to count up.
      s.counter = s.rng() & (kCounterMax >> 1);
    } else if (s.counter < kCounterMax) {
      // Same millisecond, or the clock stepped back: keep the last time, count on.
      ++s.counter;
    } else {
      // Counter exhausted: borrow the next millisecond rather than repeat or reorder.
      ++s.last_ms;
      s.counter = s.rng() & (kCounterMax >> 1);
    }
    ms = s.last_ms;
    counter = s.counter;
    tail = s.rng();
  }
  Uuid id;
  auto& b = id.bytes;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  // Version 7, then the counter's top 12 bits.
  b[6] = static_cast<std::uint8_t>(0x70 | ((counter >> 38) & 0x0f));
  b[7] = static_cast<std::uint8_t>(counter >> 30);
  // Variant 10, then the counter's next 30 bits (6 + 8 + 8 + 8).
  b[8] = static_cast<std::uint8_t>(0x80 | ((counter >> 24) & 0x3f));
  b[9] = static_cast<std::uint8_t>(counter >> 16);
  b[10] = static_cast<std::uint8_t>(counter >> 8);
  b[11] = static_cast<std::uint8_t>(counter);
  // 32 random bits.
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(tail >> (8 * i));
  return id;
}

namespace {

// The text offset of each byte's two digits in the 8-4-4-4-12 form.
constexpr std::array<std::uint8_t, 16> kDigitsAt = {0,  2,  4,  6,  9,  11, 14, 16,
                                                    19, 21, 24, 26, 28, 30, 32, 34};

// kNibble: a hexadecimal digit's value, either case; 0xff for any other byte.
constexpr std::array<std::uint8_t, 256> kNibble = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xff);
  for (int c = 0; c < 10; ++c) t['0' + c] = std::uint8_t(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = std::uint8_t(10 + c);
  return t;
}();

}  // namespace

// Both directions work byte by byte on a text of fixed size (ids are written for every row a
// push stores and parsed for every row it reads back).
void Uuid::write_text(char (&out)[36]) const {
  static constexpr char kHex[] = "0123456789abcdef";
  out[8] = out[13] = out[18] = out[23] = '-';
  for (int i = 0; i < 16; ++i) {
    out[kDigitsAt[i]] = kHex[bytes[i] >> 4];
    out[kDigitsAt[i] + 1] = kHex[bytes[i] & 0x0f];
  }
}

std::string Uuid::to_string() const {
  char text[36];
  write_text(text);
  return std::string(text, sizeof text);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  Uuid id;
  std::uint8_t bad = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t hi = kNibble[static_cast<unsigned char>(text[kDigitsAt[i]])];
    const std::uint8_t lo = kNibble[static_cast<unsigned char>(text[kDigitsAt[i] + 1])];
    bad |= (hi | lo) & 0xf0;
    id.bytes[i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0f));
  }
  if (bad) return std::nullopt;
  return id;
}

std::optional<Uuid> Uuid::parse_any_form(std::string_view text) {
  if (text.starts_with("urn:uuid:")) return parse(text.substr(9));
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, text.size() - 2);
  if (text.size() != 32) return parse(text);
  Uuid id;
  std::uint8_t bad = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t hi = kNibble[static_cast<unsigned char>(text[2 * i])];
    const std::uint8_t lo = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= (hi | lo) & 0xf0;
    id.bytes[i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0f));
  }
  if (bad) return std::nullopt;
  return id;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace qx
