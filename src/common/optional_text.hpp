// OptionalText: an optional text one pointer wide. Absent, it is a null pointer; present, it
// points to one heap block holding the length and the bytes. Records with many optional texts
// that are mostly absent (Tally's vouchers: tens of thousands per read) stay small, where a
// std::optional<std::string> costs 40 bytes even when empty.
//
//   qx::OptionalText party;          // absent
//   party = "Acme";                  // or a std::string / std::string_view
//   if (party) use(*party);          // *party is a std::string_view into the block
//   std::string s = party.value_or("");
//   party == "Acme"; party == std::nullopt;
//
// Close to std::optional<std::string>, except that the value is read as a std::string_view
// (`*t`, `t->size()`, `value()`) and changed only by assigning or emplacing a whole text.
// The view stays valid until the text is assigned, emplaced, reset or destroyed.
//
// A reader that makes many texts at once can take their blocks from a TextArena instead of one
// heap block each: `slot.emplace(arena, text)`. Such a block sits in a shared chunk that lives
// until its last text is released, whether or not the arena still does, so a record holding it
// is moved, copied and destroyed as any other. A copy of an arena text shares its block (the
// chunk counts one more text); a copy of a heap text is a heap copy. Texts never change in
// place, so a shared block reads the same for every holder.
//
// CompactText (below) is the same one-pointer text for a field that always has a value: empty
// when it holds none, read as a std::string_view.
#pragma once

#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qx {

class OptionalText;

namespace detail {
// A thread's run of arena text releases (TextArena::release): the chunk and how many of its
// texts the thread let go.
struct TextRun {
  void* chunk = nullptr;
  std::uint64_t texts = 0;
  bool ended = false;  // the thread's run was handed back as it ended
};
// copy_short: memcpy for the short texts most fields hold, done inline as two overlapping
// moves of a fixed width (a library call costs more than the copy itself at these sizes).
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t n) {
  auto two = [&]<std::size_t W>(std::integral_constant<std::size_t, W>) {
    char head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
  };
  if (n >= 16) {
    if (n <= 32) return two(std::integral_constant<std::size_t, 16>{});
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    two(std::integral_constant<std::size_t, 8>{});
  } else if (n >= 4) {
    two(std::integral_constant<std::size_t, 4>{});
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace detail

// TextArena: hands out text blocks from chunks of 64 KiB. Single-threaded while filling; the
// texts it made may be released on any thread.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena() { retire(); }

 private:
  friend class OptionalText;
  // The chunk's head: how many of its texts are alive, plus kHeld while an arena fills it.
  struct Chunk {
    std::atomic<std::uint64_t> refs;
  };
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
  // The longest block (head and text) taken from a chunk; a longer text gets a heap
  // block of its own.
  static constexpr std::size_t kLongest = (kChunkBytes - sizeof(Chunk)) / 8;
  static constexpr std::uint64_t kHeld = std::uint64_t{1} << 62;

  // A block for `n` bytes of text (with its head), or null when a text that long should take a
  // heap block of its own.
  char* take(std::size_t n);
  void retire() noexcept;
  // release: one text of its chunk let go. Texts are mostly released in runs from one chunk (a
  // list of records destroyed in order), so each thread counts its run (run_) and takes it off
  // the chunk's count in one step when it moves on to another chunk (release_into, out of line)
  // or ends; the run's own texts are counted here, inline, as a record's destructor lets go of
  // each of its texts.
  static void release(char* block) noexcept {
    if (!counted_in_run(block)) release_into(chunk_of(block));
  }
  // counted_in_run: whether `block` lies in the chunk of the thread's run, and then counted. No
  // other block lies inside a chunk while it lives (and the run keeps it alive), so a block found
  // there is that chunk's text without its head being read.
  static bool counted_in_run(char* block) noexcept {
    if (run_.chunk != chunk_of(block)) return false;
    ++run_.texts;
    return true;
  }
  static void share(char* block) noexcept;

  // Chunks are aligned to their size, so a block's chunk starts at the block's address rounded
  // down.
  static Chunk* chunk_of(char* block) noexcept {
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) &
                                    ~std::uintptr_t{kChunkBytes - 1});
  }
  static void release_into(Chunk* chunk) noexcept;

  using Run = detail::TextRun;
  static constinit inline thread_local Run run_{};

  Chunk* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::uint64_t handed_ = 0;  // texts taken from chunk_ so far
};

class OptionalText {
 public:
  OptionalText() noexcept = default;
  OptionalText(std::nullopt_t) noexcept {}
  OptionalText(std::string_view text) : block_(make(text)) {}
  OptionalText(const std::string& text) : OptionalText(std::string_view(text)) {}
  OptionalText(const char* text) : OptionalText(std::string_view(text)) {}
  OptionalText(const std::optional<std::string>& text) : block_(text ? make(*text) : nullptr) {}

  OptionalText(const OptionalText& other) : block_(copy_of(other.block_)) {}
  OptionalText(OptionalText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~OptionalText() { release(block_); }

  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) assign(copy_of(other.block_));
    return *this;
  }
  OptionalText& operator=(OptionalText&& other) noexcept {
    if (this != &other) assign(std::exchange(other.block_, nullptr));
    return *this;
  }
  OptionalText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  OptionalText& operator=(std::string_view text) {
    assign(make(text));
    return *this;
  }
  OptionalText& operator=(const std::string& text) { return *this = std::string_view(text); }
  OptionalText& operator=(const char* text) { return *this = std::string_view(text); }

  bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // The text; only when present (as with std::optional, reading an absent one is undefined).
  std::string_view operator*() const noexcept { return text_of(block_); }

  struct Arrow {
    std::string_view text;
    const std::string_view* operator->() const noexcept { return &text; }
  };
  Arrow operator->() const noexcept { return Arrow{**this}; }

  // value: the text; throws std::bad_optional_access when absent.
  std::string_view value() const;
  std::string value_or(std::string_view fallback) const {
    return std::string(has_value() ? **this : fallback);
  }

  void reset() noexcept { assign(nullptr); }
  std::string_view emplace(std::string_view text) {
    assign(make(text));
    return **this;
  }
  // The same, with the block taken from `arena`: inline while the arena's chunk has room for it
  // (most texts of a reply), else through take (a new chunk, or a heap block for a long text).
  std::string_view emplace(TextArena& arena, std::string_view text) {
    const std::size_t n = text.size() + head_bytes(text.size());
    if (n > TextArena::kLongest || std::size_t(arena.end_ - arena.next_) < n)
      return emplace_taking(arena, text);
    char* const block = arena.next_;
    arena.next_ += n;
    ++arena.handed_;
    return place(block, text);
  }

  // The same, sharing the block of `same` when it holds this very text in the chunk the arena
  // fills now (a text repeated from one record to the next), as a copy of it would.
  std::string_view emplace(TextArena& arena, std::string_view text, const OptionalText& same) {
    if (same.block_ != nullptr && TextArena::chunk_of(same.block_) == arena.chunk_ &&
        *same == text) {
      ++arena.handed_;
      assign(same.block_);
      return **this;
    }
    return emplace(arena, text);
  }

  // to_optional: the text as a std::optional<std::string>, for code that needs that type.
  std::optional<std::string> to_optional() const {
    return has_value() ? std::optional<std::string>(std::in_place, **this) : std::nullopt;
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    if (!a || !b) return !a && !b;
    return *a == *b;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a; }
  friend bool operator==(const OptionalText& a, std::string_view b) noexcept {
    return a && *a == b;
  }
  friend bool operator==(const OptionalText& a, const std::string& b) noexcept {
    return a == std::string_view(b);
  }
  friend bool operator==(const OptionalText& a, const char* b) noexcept {
    return a == std::string_view(b);
  }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    return b ? a == std::string_view(*b) : !a;
  }

 private:
  friend class TextArena;
  // The block: its head, then the bytes, no terminator. A text of up to 127 bytes in an arena's
  // chunk (most texts of a reply) has a head of one byte: the length times two, plus kShort. Any
  // other has four (unaligned, little-endian): the length times four, plus kInArena for a block
  // in an arena's chunk. The first byte tells the two apart.
  static constexpr std::uint32_t kShort = 1;
  static constexpr std::uint32_t kInArena = 2;
  static constexpr std::size_t kShortest = 127;  // the longest text with a one-byte head
  static_assert(std::endian::native == std::endian::little, "the four-byte head's low byte first");
  // head_bytes: the head of an arena block for a text of `n` bytes.
  static constexpr std::size_t head_bytes(std::size_t n) noexcept {
    return n <= kShortest ? 1 : sizeof(std::uint32_t);
  }
  static std::string_view text_of(const char* block) noexcept {
    const auto first = static_cast<unsigned char>(block[0]);
    if (first & kShort) return {block + 1, std::size_t{first} >> 1};
    std::uint32_t head;
    std::memcpy(&head, block, sizeof head);
    return {block + sizeof head, head >> 2};
  }
  static bool in_arena(const char* block) noexcept {
    return (static_cast<unsigned char>(block[0]) & (kShort | kInArena)) != 0;
  }
  static char* make(std::string_view text);
  std::string_view emplace_taking(TextArena& arena, std::string_view text);
  // place: `text` written into an arena block taken for it (head_bytes and the text), which this
  // then holds.
  std::string_view place(char* block, std::string_view text) noexcept {
    std::size_t head = 1;
    if (text.size() <= kShortest) {
      block[0] = static_cast<char>(text.size() << 1 | kShort);
    } else {
      const auto n = static_cast<std::uint32_t>(text.size() << 2) | kInArena;
      std::memcpy(block, &n, sizeof n);
      head = sizeof n;
    }
    detail::copy_short(block + head, text.data(), text.size());
    assign(block);
    return {block + head, text.size()};
  }
  // copy_of: a block for a copy of `block`'s text: the same block when it sits in a chunk.
  static char* copy_of(char* block);
  static void release(char* block) noexcept {
    if (block == nullptr || TextArena::counted_in_run(block)) return;
    if (in_arena(block))
      TextArena::release(block);
    else
      ::operator delete(block);
  }
  void assign(char* block) noexcept { release(std::exchange(block_, block)); }

  char* block_ = nullptr;
};

// Prints the text in double quotes, or "nullopt" when absent (test failure messages).
std::ostream& operator<<(std::ostream& os, const OptionalText& text);

// CompactText: a text that is always there, one pointer wide: an empty text holds no block.
// It reads as a std::string_view (and converts to a std::string where one is wanted); it is
// changed only by assigning or emplacing a whole text, as an OptionalText is.
//
//   qx::CompactText guid = "a1b2-...";   // or guid.emplace(arena, text)
//   std::string_view g = guid;           // guid.view(); guid.str() for a std::string
//   guid == "a1b2-..."; guid.empty();
class CompactText {
 public:
  CompactText() noexcept = default;
  CompactText(std::string_view text) { *this = text; }
  CompactText(const std::string& text) : CompactText(std::string_view(text)) {}
  CompactText(const char* text) : CompactText(std::string_view(text)) {}
  // Takes over the text of `text` (its block, shared or not); absent or empty, none.
  explicit CompactText(OptionalText&& text) noexcept : text_(std::move(text)) {
    if (text_ && text_->empty()) text_.reset();
  }

  CompactText& operator=(std::string_view text) {
    if (text.empty())
      text_.reset();
    else
      text_ = text;
    return *this;
  }
  CompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
  CompactText& operator=(const char* text) { return *this = std::string_view(text); }

  // The same, with the block taken from `arena`.
  std::string_view emplace(TextArena& arena, std::string_view text) {
    if (text.empty()) {
      text_.reset();
      return std::string_view("");
    }
    return text_.emplace(arena, text);
  }

  // Never a null pointer, empty or not, as a std::string's: what is read is handed on to
  // memcpy, hashes and C calls that may not be given one.
  std::string_view view() const noexcept { return text_ ? *text_ : std::string_view(""); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }

  bool empty() const noexcept { return !text_; }
  // The text as an OptionalText, absent when empty.
  const OptionalText& text() const noexcept { return text_; }
  std::size_t size() const noexcept { return view().size(); }
  const char* data() const noexcept { return view().data(); }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](std::size_t i) const noexcept { return view()[i]; }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
  void clear() noexcept { text_.reset(); }

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const CompactText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const CompactText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const CompactText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend auto operator<=>(const CompactText& a, const CompactText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend auto operator<=>(const CompactText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend auto operator<=>(const CompactText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend auto operator<=>(const CompactText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  OptionalText text_;
};

// Prints the text in double quotes (test failure messages).
std::ostream& operator<<(std::ostream& os, const CompactText& text);

}  // namespace qx

template <>
struct std::hash<qx::CompactText> {
  std::size_t operator()(const qx::CompactText& t) const noexcept {
    return std::hash<std::string_view>()(t.view());
  }
};
