// The remembered Tally line choices: the stored form read (every accepted shape, every fault
// making the map empty), written in byte order of the ids, and the seq and eviction rules.
#include "application/uploads/line_meta.hpp"

#include <gtest/gtest.h>

namespace qx::app::commands {
namespace {

TEST(LineMeta, ReadsTheAcceptedFormsAndEmptiesOnAnyFault) {
  const auto five = parse_line_meta(R"({"5": [4, [1]], "6": {"meta": [2], "seq": 9, "x": 0}})");
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five.at("5").seq, 4u);
  EXPECT_EQ(five.at("5").meta, Json::array({1}));
  EXPECT_EQ(five.at("6").seq, 9u);
  EXPECT_EQ(parse_line_meta(R"({"5": [1, 2], "5": [3, 4]})").at("5").seq, 3u);  // later wins
  // A meta of its own with "seq" twice, and two entries each with their "seq", still read.
  EXPECT_EQ(
      parse_line_meta(R"({"5": [1, {"seq": 1, "seq": 2}], "6": {"seq": 2, "meta": {"seq": 3}}})")
          .size(),
      2u);
  for (const char* bad :
       {"[]", R"({"5": {"seq": -1, "meta": 1}})", R"({"5": [1, 2]} x)", R"({"5": [1]})",
        R"({"5": {"seq": 1}})", R"({"5": 7})", "not json", R"({"5": {"seq": 1.5, "meta": 1}})",
        R"({"5": {"seq": 1, "seq": 2, "meta": 1}})", R"({"5": {"seq": 1, "meta": 1, "meta": 2}})"})
    EXPECT_TRUE(parse_line_meta(bad).empty()) << bad;
}

TEST(LineMeta, WritesInByteOrderAndStampsTheNextSeq) {
  LineMetaMap map = {{"88", {.seq = 3, .meta = Json::array({"a"})}},
                     {"1207", {.seq = 7, .meta = Json::array({"b"})}}};
  EXPECT_EQ(write_line_meta(map), R"({"1207":{"seq":7,"meta":["b"]},"88":{"seq":3,"meta":["a"]}})");
  auto next = with_line_meta(map, "5", Json::array({1}));
  EXPECT_EQ(next.at("5").seq, 8u);
  EXPECT_EQ(parse_line_meta(write_line_meta(next)).size(), 3u);
}

TEST(LineMeta, TheOldestGoesPastThreeHundred) {
  LineMetaMap map;
  for (int i = 0; i < 300; ++i) map = with_line_meta(std::move(map), std::to_string(i), Json(i));
  auto resaved = with_line_meta(map, "0", Json("again"));  // a known id evicts nothing
  EXPECT_EQ(resaved.size(), 300u);
  EXPECT_EQ(resaved.at("0").seq, 301u);
  auto more = with_line_meta(map, "new", Json(1));
  EXPECT_EQ(more.size(), 300u);
  EXPECT_FALSE(more.contains("0"));  // seq 1, the lowest
  EXPECT_TRUE(more.contains("1"));
}

}  // namespace
}  // namespace qx::app::commands
