#include "common/optional_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace {

static_assert(sizeof(OptionalText) == sizeof(void*));

TEST(OptionalText, ValueSemantics) {
  OptionalText absent;
  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(absent);
  EXPECT_THROW((void)absent.value(), std::bad_optional_access);
  EXPECT_EQ(absent.value_or("none"), "none");

  // Present but empty is not absent.
  OptionalText empty = std::string_view();
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  EXPECT_NE(empty, absent);

  OptionalText a = "Acme & Sons";
  OptionalText copy = a;
  EXPECT_EQ(copy, a);
  copy = "Other";  // the copy owns its own text
  EXPECT_EQ(a, "Acme & Sons");
  EXPECT_EQ(a->size(), 11u);

  OptionalText moved = std::move(a);
  EXPECT_EQ(moved, "Acme & Sons");
  EXPECT_FALSE(a.has_value());  // NOLINT(bugprone-use-after-move): moved-from is absent

  moved = *moved;  // assigning its own text
  EXPECT_EQ(moved.value(), "Acme & Sons");
  const OptionalText& same = moved;
  moved = same;  // self-assignment keeps the text
  EXPECT_EQ(moved, "Acme & Sons");

  std::string long_text(300, 'x');
  moved = long_text;
  EXPECT_EQ(*moved, long_text);
  EXPECT_EQ(moved.emplace("\x04 Any"), "\x04 Any");
  moved = std::nullopt;
  EXPECT_EQ(moved, std::nullopt);
  moved = "back";
  moved.reset();
  EXPECT_FALSE(moved);

  OptionalText from_opt = std::optional<std::string>("text");
  EXPECT_EQ(from_opt.to_optional(), std::optional<std::string>("text"));
  EXPECT_EQ(OptionalText(std::optional<std::string>()).to_optional(), std::nullopt);

  // Vectors of them copy and grow without sharing.
  std::vector<OptionalText> many(3, OptionalText("same"));
  many.resize(100, "more");
  many[0] = "first";
  EXPECT_EQ(many[1], "same");
  EXPECT_EQ(many[99], "more");
}

// Texts from an arena outlive it and behave as heap texts do; every chunk is freed after its
// last text (the sanitizer build checks both).
TEST(OptionalText, ArenaTextsOutliveTheArena) {
  std::vector<OptionalText> texts(5000);
  OptionalText long_one, copy;
  {
    TextArena arena;
    for (std::size_t i = 0; i < texts.size(); ++i)  // enough for several chunks
      EXPECT_EQ(texts[i].emplace(arena, "text " + std::to_string(i)), "text " + std::to_string(i));
    EXPECT_EQ(long_one.emplace(arena, std::string(20000, 'y')), std::string(20000, 'y'));
    OptionalText empty;
    EXPECT_EQ(empty.emplace(arena, ""), "");
    EXPECT_TRUE(empty.has_value());
    copy = texts[7];
    texts[8] = std::move(texts[9]);
    texts[10].emplace(arena, "again");  // replacing one from the same arena
    texts[11] = "heap";
  }
  EXPECT_EQ(copy, "text 7");
  EXPECT_EQ(texts[8], "text 9");
  EXPECT_FALSE(texts[9].has_value());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(texts[10], "again");
  EXPECT_EQ(texts[11], "heap");
  EXPECT_EQ(texts[4999], "text 4999");
  EXPECT_EQ(long_one->size(), 20000u);
  // Released out of order, part before the rest.
  for (std::size_t i = 0; i < texts.size(); i += 2) texts[i].reset();
  EXPECT_EQ(texts[4999], "text 4999");
  texts.clear();
  EXPECT_EQ(copy, "text 7");
}

// Texts of every length around where an arena block's head grows from one byte to four, and
// the longest an arena's chunk takes: each reads back whole, beside its neighbours in the chunk,
// through copies, moves and heap copies, after the arena has gone.
TEST(OptionalText, ArenaTextsOfEveryHeadLength) {
  const std::vector<std::size_t> lengths = {0,   1,   2,    63,   64,   126,  127,  128,  129,
                                            255, 256, 1000, 8000, 8186, 8187, 8188, 8200, 70000};
  auto text_of = [](std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + n) % 26);
    return s;
  };
  std::vector<OptionalText> placed, copies;
  std::vector<CompactText> compact;
  {
    TextArena arena;
    for (int round = 0; round < 3; ++round)  // enough for the texts to cross chunks
      for (std::size_t n : lengths) {
        placed.emplace_back();
        EXPECT_EQ(placed.back().emplace(arena, text_of(n)), text_of(n)) << n;
        compact.emplace_back();
        EXPECT_EQ(compact.back().emplace(arena, text_of(n)), text_of(n)) << n;
      }
    copies = placed;
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::size_t n = lengths[i % lengths.size()];
    ASSERT_TRUE(placed[i].has_value());
    EXPECT_EQ(*placed[i], text_of(n)) << n;
    EXPECT_EQ(placed[i]->size(), n);
    EXPECT_EQ(copies[i], text_of(n)) << n;
    EXPECT_EQ(compact[i].view(), text_of(n)) << n;
    EXPECT_EQ(compact[i].empty(), n == 0);
    const OptionalText heap = std::string_view(text_of(n));
    EXPECT_EQ(heap, placed[i]) << n;
    const OptionalText heap_copy = heap;
    EXPECT_EQ(*heap_copy, text_of(n)) << n;
  }
  placed.clear();
  for (std::size_t i = 0; i < copies.size(); ++i)
    EXPECT_EQ(copies[i], text_of(lengths[i % lengths.size()]));
}

// A thread counts off the texts it releases from one chunk together, as it moves on to another
// chunk or ends: texts released on several threads, alternating between chunks and shared with
// copies, read right until their last holder lets go (the sanitizer build checks that every
// chunk is freed, and none too early).
TEST(OptionalText, ArenaTextsReleasedOnSeveralThreads) {
  constexpr int kTexts = 8000;  // several chunks from each arena
  std::vector<OptionalText> one(kTexts), two(kTexts);
  {
    TextArena a, b;
    for (int i = 0; i < kTexts; ++i) {
      one[i].emplace(a, "one " + std::to_string(i));
      two[i].emplace(b, "two " + std::to_string(i));
    }
  }
  std::vector<OptionalText> kept_one = one, kept_two = two;
  std::thread([&] {
    for (int i = 0; i < kTexts; ++i) {
      one[i].reset();
      two[i].reset();
    }
  }).join();
  for (int i = 0; i < kTexts; i += 97) {
    EXPECT_EQ(kept_one[i], "one " + std::to_string(i));
    EXPECT_EQ(kept_two[i], "two " + std::to_string(i));
  }
  std::thread([&] { kept_one.clear(); }).join();  // ends holding back its last chunk's count
  for (int i = 0; i < kTexts; i += 97) EXPECT_EQ(kept_two[i], "two " + std::to_string(i));
  kept_two.erase(kept_two.begin(), kept_two.begin() + kTexts / 2);
  EXPECT_EQ(kept_two.back(), "two " + std::to_string(kTexts - 1));
}

// A copy of an arena text shares its block, and the block lives until its last holder lets go,
// in any order; a copy of a heap text is a heap copy of its own.
TEST(OptionalText, CopiesShareArenaBlocks) {
  std::vector<OptionalText> copies;
  OptionalText heap = "heap text";
  {
    TextArena arena;
    OptionalText name;
    name.emplace(arena, "Cash in hand");
    for (int i = 0; i < 3; ++i) copies.push_back(name);
    OptionalText assigned;
    assigned = copies[1];
    EXPECT_EQ(copies[0]->data(), name->data());
    EXPECT_EQ(assigned->data(), name->data());
    copies.push_back(assigned);
    // Placed as the same text of another record: its block, as a copy's; another text is its own.
    OptionalText again, other;
    EXPECT_EQ(again.emplace(arena, "Cash in hand", name), "Cash in hand");
    EXPECT_EQ(again->data(), name->data());
    EXPECT_EQ(other.emplace(arena, "Cash at bank", name), "Cash at bank");
    EXPECT_NE(other->data(), name->data());
    copies.push_back(std::move(again));
    name.emplace(arena, "replaced");  // the others keep the text they shared
  }
  copies.erase(copies.begin());
  for (const auto& c : copies) EXPECT_EQ(c, "Cash in hand");
  const OptionalText heap_copy = heap;
  EXPECT_NE(heap_copy->data(), heap->data());
  EXPECT_EQ(heap_copy, heap);
}

// CompactText: an empty text holds nothing; it reads and compares as its string_view.
TEST(CompactText, ValueSemanticsAndComparisons) {
  static_assert(sizeof(CompactText) == sizeof(void*));
  CompactText none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.view(), "");
  EXPECT_EQ(none, "");
  EXPECT_NE(none.data(), nullptr);

  CompactText guid = "a1b2c3d4-0000-0000-0000-000000000001";
  EXPECT_FALSE(guid.empty());
  EXPECT_EQ(guid.size(), 36u);
  const std::string as_string = guid;
  EXPECT_EQ(as_string, guid.str());
  guid = "";
  EXPECT_TRUE(guid.empty());

  TextArena arena;
  CompactText ledger;
  EXPECT_EQ(ledger.emplace(arena, "Sundry Debtors"), "Sundry Debtors");
  const std::string_view emptied = ledger.emplace(arena, "");
  EXPECT_EQ(emptied, "");
  EXPECT_NE(emptied.data(), nullptr);
  EXPECT_TRUE(ledger.empty());
  EXPECT_NE(ledger.data(), nullptr);
  OptionalText present_empty = std::string_view();
  EXPECT_TRUE(CompactText(std::move(present_empty)).empty());
  OptionalText name;
  name.emplace(arena, "Sales");
  const CompactText taken(std::move(name));
  EXPECT_EQ(taken, "Sales");

  const CompactText b = "b";
  struct Case {
    bool got;
    bool want;
  };
  const Case cases[] = {
      {taken == "Sales", true},
      {taken == std::string("Sales"), true},
      {taken == std::string_view("Sales"), true},
      {"Sales" == taken, true},
      {std::string_view("Sales") == taken, true},
      {taken == CompactText("Sales"), true},
      {taken != "Sale", true},
      {b < CompactText("c"), true},
      {b < "a", false},
      {CompactText() < b, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
  EXPECT_EQ(std::hash<CompactText>()(taken), std::hash<std::string_view>()("Sales"));
}

TEST(OptionalText, Comparisons) {
  const OptionalText some = "Sales";
  const OptionalText none;
  struct Case {
    bool got;
    bool want;
  };
  const Case cases[] = {
      {some == "Sales", true},
      {some == std::string("Sales"), true},
      {some == std::string_view("Sales"), true},
      {some == std::optional<std::string>("Sales"), true},
      {"Sales" == some, true},
      {some == "Sale", false},
      {some == "", false},
      {some == std::nullopt, false},
      {some == std::optional<std::string>(), false},
      {none == std::nullopt, true},
      {none == std::optional<std::string>(), true},
      {none == "", false},
      {none == OptionalText(), true},
      {some == OptionalText("Sales"), true},
      {some != none, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;

  std::ostringstream os;
  os << some << ' ' << none;
  EXPECT_EQ(os.str(), "\"Sales\" nullopt");
}

}  // namespace
}  // namespace qx
