// CompactVector: a list one pointer wide, for record fields that are mostly empty (a voucher's
// stock lines, an entry's cost-centre shares: tens of thousands of records per read, most of them
// without any), where a std::vector costs three pointers even when empty. Empty, it is a null
// pointer; otherwise it points to one heap block holding the size and capacity, then the
// elements.
//
//   qx::CompactVector<Line> lines;        // empty, no block
//   lines.push_back(line);                // or = {a, b}, emplace_back(...), reserve(n)
//   for (const Line& l : lines) use(l);   // size(), empty(), [i], front(), back(), data()
//   std::span<const Line> all = lines;
//   lines == std::vector<Line>{...};      // compares with a std::vector as with another list
//
// Close to std::vector for what records need: contiguous elements, growth by doubling, value
// semantics (a copy copies the elements). The elements must be movable without throwing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace qx {

template <class T>
class CompactVector {
  static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  CompactVector() noexcept = default;
  CompactVector(std::initializer_list<T> items) : CompactVector(items.begin(), items.end()) {}
  // The elements of [first, last), in a block of exactly their number (moved from move
  // iterators).
  template <std::input_iterator It>
  requires std::sized_sentinel_for<It, It> CompactVector(It first, It last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    head_ = allocate(n);
    std::size_t built = 0;
    try {
      for (; first != last; ++first, ++built) std::construct_at(data() + built, *first);
    } catch (...) {
      std::destroy_n(data(), built);
      deallocate(head_);
      head_ = nullptr;
      throw;
    }
    head_->size = static_cast<std::uint32_t>(n);
  }
  CompactVector(const CompactVector& other) : CompactVector(other.begin(), other.end()) {}
  CompactVector(CompactVector&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  ~CompactVector() { free(); }

  CompactVector& operator=(const CompactVector& other) {
    if (this != &other) *this = CompactVector(other);
    return *this;
  }
  CompactVector& operator=(CompactVector&& other) noexcept {
    if (this != &other) {
      free();
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  CompactVector& operator=(std::initializer_list<T> items) { return *this = CompactVector(items); }

  std::size_t size() const noexcept { return head_ ? head_->size : 0; }
  std::size_t capacity() const noexcept { return head_ ? head_->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }

  T* data() noexcept { return head_ ? elements(head_) : nullptr; }
  const T* data() const noexcept { return head_ ? elements(head_) : nullptr; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size(); }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size(); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size() - 1]; }
  const T& back() const noexcept { return data()[size() - 1]; }

  operator std::span<T>() noexcept { return {data(), size()}; }
  operator std::span<const T>() const noexcept { return {data(), size()}; }

  void reserve(std::size_t n) {
    if (n > capacity()) regrow(n);
  }
  void clear() noexcept {
    if (head_) {
      std::destroy_n(data(), head_->size);
      head_->size = 0;
    }
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t n = size();
    if (n == capacity()) {
      // Built first: an argument may be an element of this list.
      T item(std::forward<Args>(args)...);
      regrow(std::max<std::size_t>(4, n * 2));
      T* at = std::construct_at(data() + n, std::move(item));
      ++head_->size;
      return *at;
    }
    T* at = std::construct_at(data() + n, std::forward<Args>(args)...);
    ++head_->size;
    return *at;
  }

  friend bool operator==(const CompactVector& a, const CompactVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CompactVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  struct Head {
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a plain heap block holds them");
  static constexpr std::size_t kOffset = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr std::size_t bytes(std::size_t n) noexcept { return kOffset + n * sizeof(T); }

  static T* elements(Head* h) noexcept {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(h) + kOffset));
  }
  static const T* elements(const Head* h) noexcept {
    return std::launder(reinterpret_cast<const T*>(reinterpret_cast<const char*>(h) + kOffset));
  }
  static Head* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max() / 2)
      throw std::length_error("CompactVector: too many elements");
    return ::new (::operator new(bytes(n))) Head{0, static_cast<std::uint32_t>(n)};
  }
  static void deallocate(Head* h) noexcept { ::operator delete(h, bytes(h->capacity)); }

  // regrow: the elements moved into a block for `n` (at least their number).
  void regrow(std::size_t n) {
    Head* grown = allocate(n);
    const std::size_t count = size();
    if (head_) {
      std::uninitialized_move_n(data(), count, elements(grown));
      std::destroy_n(data(), count);
      deallocate(head_);
    }
    grown->size = static_cast<std::uint32_t>(count);
    head_ = grown;
  }
  void free() noexcept {
    if (!head_) return;
    std::destroy_n(data(), head_->size);
    deallocate(head_);
    head_ = nullptr;
  }

  Head* head_ = nullptr;
};

}  // namespace qx
