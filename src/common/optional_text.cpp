#include "common/optional_text.hpp"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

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

std::string_view OptionalText::emplace(TextArena& arena, std::string_view text) {
  char* block = arena.take(text.size());
  if (block == nullptr) return emplace(text);
  const auto n = static_cast<std::uint32_t>(text.size()) | kInArena;
  std::memcpy(block, &n, sizeof n);
  if (!text.empty()) std::memcpy(block + sizeof n, text.data(), text.size());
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

void TextArena::release(char* block) noexcept {
  // Chunks are aligned to their size, so a block's chunk starts at the block's address rounded
  // down.
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~std::uintptr_t{kChunkBytes - 1});
  if (chunk->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    chunk->~Chunk();
    ::operator delete (chunk, std::align_val_t{kChunkBytes});
  }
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
