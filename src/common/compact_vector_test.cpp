#include "common/compact_vector.hpp"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qx {
namespace {

static_assert(sizeof(CompactVector<std::string>) == sizeof(void*));

// A list grown one element at a time, copied, moved and assigned holds what a std::vector given
// the same steps holds (heap-owning elements, so the sanitizer build sees each destroyed once);
// an element of the list itself may be appended whether or not the block is full.
TEST(CompactVector, FollowsAStdVectorThroughEveryStep) {
  CompactVector<std::string> list;
  std::vector<std::string> model;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.data(), nullptr);
  EXPECT_EQ(list, model);
  for (int i = 0; i < 40; ++i) {
    const std::string item = "a text long enough for the heap, number " + std::to_string(i);
    if (i % 3 == 0) {
      list.push_back(item);
    } else if (i % 3 == 1) {
      list.emplace_back(item.data(), item.size());
    } else {
      std::string moved = item;
      list.push_back(std::move(moved));
    }
    model.push_back(item);
    ASSERT_EQ(list, model) << i;
  }
  for (int i = 0; i < 30; ++i) {
    list.push_back(list.front());
    model.push_back(model.front());
    list.emplace_back(list.back());
    model.emplace_back(model.back());
  }
  EXPECT_EQ(list, model);
  EXPECT_EQ(list.size(), model.size());
  EXPECT_GE(list.capacity(), list.size());

  CompactVector<std::string> copy = list;
  EXPECT_NE(copy.data(), list.data());
  copy[0] = "changed";
  EXPECT_EQ(list[0], model[0]);
  CompactVector<std::string> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved[0], "changed");
  moved = list;
  EXPECT_EQ(moved, list);
  moved = {"one", "two"};
  EXPECT_EQ(moved, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(moved == list);

  const std::span<const std::string> all = std::as_const(list);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.end()), model);
  const std::size_t kept = list.capacity();
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), kept);  // as a std::vector's
  list.push_back("again");
  EXPECT_EQ(list.back(), "again");
  CompactVector<std::string> fresh;
  fresh.reserve(3);
  EXPECT_EQ(fresh.capacity(), 3u);
  EXPECT_TRUE(fresh.empty());

  std::vector<std::string> scratch = {"x", "y", "z"};
  const CompactVector<std::string> taken(std::make_move_iterator(scratch.begin()),
                                         std::make_move_iterator(scratch.end()));
  EXPECT_EQ(taken, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(taken.capacity(), 3u);  // exactly their number
}

// A copy that throws part-way leaves the list it was to replace as it was and nothing allocated
// (the sanitizer build checks for the leak).
TEST(CompactVector, AFailedCopyLeavesNothingBehind) {
  struct Fragile {
    std::string text;
    int* copies_left;
    Fragile(std::string t, int* left) : text(std::move(t)), copies_left(left) {}
    Fragile(const Fragile& other) : text(other.text), copies_left(other.copies_left) {
      if ((*copies_left)-- == 0) throw std::runtime_error("copy failed");
    }
    Fragile(Fragile&&) noexcept = default;
    Fragile& operator=(const Fragile&) = default;
    bool operator==(const Fragile& other) const { return text == other.text; }
  };
  int left = 100;
  CompactVector<Fragile> list;
  for (int i = 0; i < 5; ++i)
    list.emplace_back("a text long enough for the heap " + std::to_string(i), &left);
  left = 2;
  EXPECT_THROW(CompactVector<Fragile>{list}, std::runtime_error);
  left = 100;
  CompactVector<Fragile> target = {Fragile("kept", &left)};
  left = 3;
  EXPECT_THROW(target = list, std::runtime_error);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].text, "kept");
  EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace qx
