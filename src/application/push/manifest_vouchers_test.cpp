#include "application/push/manifest_vouchers.hpp"

#include <gtest/gtest.h>

#include <map>

#include "common/json.hpp"

namespace qx::app::push {
namespace {

ManifestBuild window(std::vector<std::pair<std::string, std::int64_t>> vouchers) {
  ManifestBuild b;
  for (auto& [guid, alter_id] : vouchers) {
    ports::ManifestVoucher v;
    v.external_id = guid;
    v.alter_id = alter_id;
    v.voucher_type = "Sales";
    v.date = "2024-04-01";
    b.vouchers.push_back(std::move(v));
    ++b.counts.live;
  }
  return b;
}

// What the store holds of the list: the pieces by number, blanks written over as it does.
struct StoredList {
  std::map<std::uint32_t, std::string> pieces;
  void put(ManifestVouchers::Pieces p) {
    for (auto& [number, text] : p.texts) pieces[number] = std::move(text);
    for (const auto& b : p.blanks) {
      ASSERT_TRUE(pieces.contains(b.piece)) << "a blank in a piece never stored";
      ASSERT_LE(b.offset + b.length, pieces[b.piece].size()) << "a blank past its piece";
      pieces[b.piece].replace(b.offset, b.length, b.length, ' ');
    }
  }
  std::string text() const {
    std::string all = "[";
    for (const auto& [number, text] : pieces) all += text;
    return all + "]";
  }
};

TEST(ManifestVouchers, StoredInPiecesTheListHoldsEachVoucherOnceAtItsHighestAlterId) {
  // Pieces far smaller than an entry: entries and blanks run across piece ends. A is stored
  // when window 2 reads it again higher (its stored bytes are blanked), C is the newest entry
  // of window 1 and still held when window 2 replaces it, B comes again lower and is ignored.
  constexpr std::size_t kPiece = 48;
  ManifestVouchers list;
  StoredList store;
  list.add(window({{"A", 1}, {"B", 2}, {"C", 3}}));
  auto first = list.take(false, kPiece);
  ASSERT_FALSE(first.texts.empty());
  for (const auto& [number, text] : first.texts) EXPECT_LE(text.size(), kPiece) << number;
  store.put(std::move(first));
  list.add(window({{"A", 10}, {"D", 4}, {"B", 1}, {"C", 30}}));
  auto second = list.take(false, kPiece);
  EXPECT_FALSE(second.blanks.empty()) << "A's stored entry is written over";
  for (const auto& [number, text] : second.texts) EXPECT_LE(text.size(), kPiece) << number;
  store.put(std::move(second));
  list.add(window({{"E", 5}}));
  store.put(list.take(true, kPiece));

  const Json proof = Json::parse(store.text());
  std::map<std::string, std::int64_t> listed;
  for (const auto& v : proof) {
    const auto guid = v["external_id"].get<std::string>();
    EXPECT_FALSE(listed.contains(guid)) << guid << " listed twice";
    listed[guid] = v["alter_id"].get<std::int64_t>();
  }
  const std::map<std::string, std::int64_t> want{
      {"A", 10}, {"B", 2}, {"C", 30}, {"D", 4}, {"E", 5}};
  EXPECT_EQ(listed, want);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.counts.live, 5u);
  EXPECT_EQ(list.pieces(), store.pieces.size());
}

TEST(ManifestVouchers, ThousandsReadAgainAcrossWindowsKeepOneEntryEachAtTheHighest) {
  // Enough vouchers for the table to grow several times while earlier ones come again, higher
  // or lower, in later windows.
  ManifestVouchers list;
  StoredList store;
  std::map<std::string, std::int64_t> want;
  std::uint64_t state = 11;
  for (int w = 0; w < 6; ++w) {
    std::vector<std::pair<std::string, std::int64_t>> vouchers;
    for (int i = 0; i < 1500; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const std::string guid = "g" + std::to_string((state >> 33) % 5000);
      const auto alter_id = static_cast<std::int64_t>((state >> 17) % 100000);
      vouchers.emplace_back(guid, alter_id);
      auto [it, fresh] = want.try_emplace(guid, alter_id);
      if (!fresh) it->second = std::max(it->second, alter_id);
    }
    list.add(window(std::move(vouchers)));
    store.put(list.take(false, 8192));
  }
  store.put(list.take(true, 8192));
  std::map<std::string, std::int64_t> listed;
  for (const auto& v : Json::parse(store.text())) {
    const auto guid = v["external_id"].get<std::string>();
    EXPECT_FALSE(listed.contains(guid)) << guid << " listed twice";
    listed[guid] = v["alter_id"].get<std::int64_t>();
  }
  EXPECT_EQ(listed, want);
  EXPECT_EQ(list.size(), want.size());
}

TEST(ManifestVouchers, MonthsFarSmallerThanAPieceAreTakenTogether) {
  // Months of a small book are not written one by one: a tiny book's list is taken at the end,
  // in one piece; a larger one once a quarter of a piece has come together.
  ManifestVouchers list;
  StoredList store;
  for (int month = 0; month < 12; ++month) {
    list.add(window({{"m" + std::to_string(month), month + 1}}));
    auto taken = list.take(false);
    EXPECT_TRUE(taken.empty()) << month;
    store.put(std::move(taken));
  }
  auto rest = list.take(true);
  ASSERT_EQ(rest.texts.size(), 1u);
  store.put(std::move(rest));
  EXPECT_EQ(Json::parse(store.text()).size(), 12u);
  EXPECT_EQ(list.pieces(), 1u);

  constexpr std::size_t kPiece = 4096;
  ManifestVouchers more;
  std::size_t takes = 0, months = 0;
  for (; takes == 0; ++months) {
    more.add(window({{"a" + std::to_string(months), 1}, {"b" + std::to_string(months), 2}}));
    auto taken = more.take(false, kPiece);
    takes += taken.texts.size();
    if (takes == 0) EXPECT_LT(more.text.size(), kPiece / 4 + 512) << months;
    if (takes > 0) EXPECT_GE(taken.texts.front().second.size(), kPiece / 4);
  }
  EXPECT_GT(months, 2u) << "each month taken by itself";
}

}  // namespace
}  // namespace qx::app::push
