#include "application/push/record_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qx::app::push {
namespace {

// Members go in as one piece when their value needs no escaping and through the kit's
// escaping otherwise; both must give the same text as the kit's Writer.
TEST(RecordWriter, MembersArraysAndEscapedValues) {
  RecordWriter w;
  w.begin();
  w.integer("a", std::int64_t{-9223372036854775807} - 1);
  w.begin_array("b");
  w.end_array();
  w.begin_array("c");
  for (const char* v : {"plain", "q\"uo\\te", "line\nfeed \x01", "caf\xc3\xa9", "bad \xff"}) {
    w.begin();
    w.text("v", v);
    w.boolean("t", true);
    w.end();
  }
  w.end_array();
  w.text("d", OptionalText{});
  w.text("e", std::optional<std::string>{});
  w.integer("f", std::optional<std::int64_t>{});
  w.boolean("g", std::optional<bool>{false});
  w.text_if("h", nullptr);
  w.text("i", std::string(40, 'x') + "\"");
  w.end();
  EXPECT_EQ(w.take(), R"({"a":-9223372036854775808,"b":[],"c":[{"v":"plain","t":true},)"
                      R"({"v":"q\"uo\\te","t":true},{"v":"line\nfeed \u0001","t":true},)"
                      "{\"v\":\"caf\xc3\xa9\",\"t\":true},{\"v\":\"bad \xef\xbf\xbd\",\"t\":true}],"
                      R"("g":false,"i":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""})");
}

// A value is copied as it is checked: every length around the eight-byte steps, plain or with
// a byte to escape at each place, gives the kit's own text for the member.
TEST(RecordWriter, TextValuesOfEveryLengthAsTheKitWritesThem) {
  for (std::size_t n = 0; n <= 20; ++n)
    for (std::size_t at = 0; at <= n; ++at) {
      std::string v(n, 'v');
      if (at < n) v[at] = at % 2 ? '"' : '\n';
      RecordWriter w;
      w.begin();
      w.text("k", v);
      w.integer("n", 1);
      w.end();
      qx::json::Writer kit;
      kit.begin_object();
      kit.key("k");
      kit.string(v);
      kit.key("n");
      kit.i64(1);
      kit.end_object();
      EXPECT_EQ(w.take(), kit.text()) << "length " << n << " escape at " << at;
    }
}

// Records written one after another into one text, as a batch's array takes them.
TEST(RecordWriter, WritesOnAfterTheTextAlreadyThere) {
  std::string text = "[";
  for (int i = 0; i < 3; ++i) {
    if (i) text += ',';
    RecordWriter w(&text);
    w.begin();
    w.integer("n", i);
    w.text("s", std::string(100 * i, 'y'));  // grows the text past its room
    w.end();
    w.finish();
  }
  text += ']';
  EXPECT_EQ(text, "[{\"n\":0,\"s\":\"\"},{\"n\":1,\"s\":\"" + std::string(100, 'y') +
                      "\"},{\"n\":2,\"s\":\"" + std::string(200, 'y') + "\"}]");
}

// A writer keeps the text at its full room while it writes; one left without finish() (an
// exception on the way) must still leave the text ending at its last value.
TEST(RecordWriter, AWriterLeftEarlyLeavesTheTextAtItsLastValue) {
  std::string text = "[";
  {
    RecordWriter w(&text);
    w.begin();
    w.text("a", std::string(300, 'b'));  // grown past the room it started with
  }
  EXPECT_EQ(text, "[{\"a\":\"" + std::string(300, 'b') + "\"");
}

}  // namespace
}  // namespace qx::app::push
