#include "common/optional_text.hpp"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qx {

char* OptionalText::make(std::string_view text) {
  if (text.size() >= kInArena) throw std::length_error("OptionalText: text of 2 GiB or longer");
  const auto n = static_cast<std::uint32_t>(text.size());
  auto* block = static_cast<char*>(::operator new(sizeof n + n));
  std::memcpy(block, &n, sizeof n);
  if (n != 0) std::memcpy(block + sizeof n, text.data(), n);
  return block;
}

char* OptionalText::copy_of(char* block) {
  if (block == nullptr) return nullptr;
  std::uint32_t n;
  std::memcpy(&n, block, sizeof n);
  if (!(n & kInArena)) return make({block + sizeof n, n});
  TextArena::share(block);
  return block;
}

namespace {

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

}  // namespace

std::string_view OptionalText::emplace(TextArena& arena, std::string_view text) {
  char* block = arena.take(text.size());
  if (block == nullptr) return emplace(text);
  const auto n = static_cast<std::uint32_t>(text.size()) | kInArena;
  std::memcpy(block, &n, sizeof n);
  copy_short(block + sizeof n, text.data(), text.size());
  assign(block);
  return **this;
}

char* TextArena::take(std::size_t n) {
  constexpr std::size_t kRoom = kChunkBytes - sizeof(Chunk);
  n += sizeof(std::uint32_t);
  if (n > kRoom / 8) return nullptr;
  if (std::size_t(end_ - next_) < n) {
    retire();
    void* raw = ::operator new (kChunkBytes, std::align_val_t{kChunkBytes});
    chunk_ = new (raw) Chunk{kHeld};
    next_ = static_cast<char*>(raw) + sizeof(Chunk);
    end_ = static_cast<char*>(raw) + kChunkBytes;
  }
  char* block = next_;
  next_ += n;
  ++handed_;
  return block;
}

// The arena lets go of its chunk: from here the count is of live texts alone.
void TextArena::retire() noexcept {
  if (chunk_ == nullptr) return;
  const std::uint64_t drop = kHeld - handed_;
  if (chunk_->refs.fetch_sub(drop, std::memory_order_acq_rel) == drop) {
    chunk_->~Chunk();
    ::operator delete (chunk_, std::align_val_t{kChunkBytes});
  }
  chunk_ = nullptr;
  next_ = end_ = nullptr;
  handed_ = 0;
}

// Texts are mostly released in runs from one chunk (a list of records destroyed in order), so
// each thread counts its run and takes it off the chunk's count in one atomic step when it
// moves on to another chunk or ends, instead of one step per text. The run's texts keep the
// chunk alive meanwhile: a chunk is freed once its last text is released and its releasing
// thread has moved on or ended, so each thread holds back at most one chunk.
void TextArena::release(char* block) noexcept {
  // Chunks are aligned to their size, so a block's chunk starts at the block's address rounded
  // down.
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~std::uintptr_t{kChunkBytes - 1});
  struct Run {
    Chunk* chunk = nullptr;
    std::uint64_t texts = 0;
    bool ended = false;  // the thread's run was handed back as it ended

    static void drop(Chunk* c, std::uint64_t texts) noexcept {
      if (c->refs.fetch_sub(texts, std::memory_order_acq_rel) == texts) {
        c->~Chunk();
        ::operator delete (c, std::align_val_t{kChunkBytes});
      }
    }
  };
  static constinit thread_local Run run;
  if (run.chunk == chunk) {
    ++run.texts;
    return;
  }
  if (run.ended) {  // released by a thread-local object destroyed after the run's end
    Run::drop(chunk, 1);
    return;
  }
  // The run goes back to its chunk when the thread ends.
  struct EndRun {
    ~EndRun() {
      const Run last = std::exchange(run, Run{.ended = true});
      if (last.chunk != nullptr) Run::drop(last.chunk, last.texts);
    }
  };
  static thread_local EndRun end_run;
  (void)end_run;
  const Run last = std::exchange(run, Run{.chunk = chunk, .texts = 1});
  if (last.chunk != nullptr) Run::drop(last.chunk, last.texts);
}

// One more text in the block's chunk (a copy sharing the block).
void TextArena::share(char* block) noexcept {
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~std::uintptr_t{kChunkBytes - 1});
  chunk->refs.fetch_add(1, std::memory_order_relaxed);
}

std::string_view OptionalText::value() const {
  if (!has_value()) throw std::bad_optional_access();
  return **this;
}

std::ostream& operator<<(std::ostream& os, const OptionalText& text) {
  if (!text) return os << "nullopt";
  return os << '"' << *text << '"';
}

std::ostream& operator<<(std::ostream& os, const CompactText& text) {
  return os << '"' << text.view() << '"';
}

}  // namespace qx
