#include "common/optional_text.hpp"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qx {

char* OptionalText::make(std::string_view text) {
  if (text.size() >= std::size_t{1} << 30)
    throw std::length_error("OptionalText: text of 1 GiB or longer");
  const auto head = static_cast<std::uint32_t>(text.size() << 2);
  auto* block = static_cast<char*>(::operator new(sizeof head + text.size()));
  std::memcpy(block, &head, sizeof head);
  if (!text.empty()) std::memcpy(block + sizeof head, text.data(), text.size());
  return block;
}

char* OptionalText::copy_of(char* block) {
  if (block == nullptr) return nullptr;
  if (!in_arena(block)) return make(text_of(block));
  TextArena::share(block);
  return block;
}

std::string_view OptionalText::emplace_taking(TextArena& arena, std::string_view text) {
  char* block = arena.take(text.size());
  if (block == nullptr) return emplace(text);
  return place(block, text);
}

char* TextArena::take(std::size_t n) {
  n += OptionalText::head_bytes(n);
  if (n > kLongest) return nullptr;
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

// A release that leaves the thread's run (release): the run goes back to its chunk, and this
// text starts the next one. The run's texts keep the chunk alive meanwhile: a chunk is freed once
// its last text is released and its releasing thread has moved on or ended, so each thread holds
// back at most one chunk.
void TextArena::release_into(Chunk* chunk) noexcept {
  auto drop = [](Chunk* c, std::uint64_t texts) noexcept {
    if (c->refs.fetch_sub(texts, std::memory_order_acq_rel) == texts) {
      c->~Chunk();
      ::operator delete (c, std::align_val_t{kChunkBytes});
    }
  };
  if (run_.ended) {  // released by a thread-local object destroyed after the run's end
    drop(chunk, 1);
    return;
  }
  // The run goes back to its chunk when the thread ends.
  struct EndRun {
    decltype(drop) drop_run;
    ~EndRun() {
      const Run last = std::exchange(run_, Run{.ended = true});
      if (last.chunk != nullptr) drop_run(static_cast<Chunk*>(last.chunk), last.texts);
    }
  };
  static thread_local EndRun end_run{drop};
  (void)end_run;
  const Run last = std::exchange(run_, Run{.chunk = chunk, .texts = 1});
  if (last.chunk != nullptr) drop(static_cast<Chunk*>(last.chunk), last.texts);
}

// One more text in the block's chunk (a copy sharing the block).
void TextArena::share(char* block) noexcept {
  chunk_of(block)->refs.fetch_add(1, std::memory_order_relaxed);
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
