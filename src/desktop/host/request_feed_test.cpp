// The host's body reading over every way a message can arrive in pieces: the same message
// whole, a byte at a time, or cut at each point gives the same request. Run in a build with
// assertions on, this also shows the parser never meets a shape its own checks stop on.
#include "desktop/host/request_feed.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/string_body.hpp>
#include <cstring>
#include <string>
#include <vector>

namespace qx::desktop::host {
namespace {

namespace http = boost::beast::http;
using Parser = http::request_parser<http::string_body>;

struct Parsed {
  bool done = false;
  std::string body;
  std::string error;
};

// parse: feeds `message` in pieces of `piece` bytes (0: whole) through read_header's parser use
// and feed_parser, as the host does.
Parsed parse(const std::string& message, std::size_t piece) {
  Parser parser;
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  std::size_t at = 0;
  auto more = [&] {
    const std::size_t n = piece == 0 ? message.size() - at : std::min(piece, message.size() - at);
    if (n == 0) return false;
    auto room = buffer.prepare(n);
    std::memcpy(room.data(), message.data() + at, n);
    buffer.commit(n);
    at += n;
    return true;
  };
  Parsed out;
  // The head first, a step at a time, as Beast's read_header does.
  while (!parser.is_header_done()) {
    if (!more()) return out;
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) continue;
    if (ec) return out.error = ec.message(), out;
  }
  for (;;) {
    const Fed fed = feed_parser(parser, buffer, ec);
    if (fed == Fed::done) break;
    if (fed == Fed::failed) return out.error = ec.message(), out;
    if (!more()) {
      feed_end(parser, ec);
      return out.error = ec.message(), out;
    }
  }
  out.done = true;
  out.body = parser.get().body();
  return out;
}

TEST(RequestFeed, EveryCutOfAMessageGivesTheSameRequest) {
  const std::string head = "POST /ipc/x HTTP/1.1\r\nHost: h\r\n";
  struct Case {
    const char* what;
    std::string message;
    std::string body;  // "" with an error expected when `fails`
    bool fails = false;
  };
  const std::vector<Case> cases = {
      {"no data chunk", head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ""},
      {"no data chunk, zeros", head + "Transfer-Encoding: chunked\r\n\r\n000\r\n\r\n", ""},
      {"no data chunk, a trailer", head + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n",
       ""},
      {"no data chunk, an extension", head + "Transfer-Encoding: chunked\r\n\r\n0;a=b\r\n\r\n", ""},
      {"chunks", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n1\r\nx\r\n0\r\n\r\n", "{}x"},
      {"a length", head + "Content-Length: 5\r\n\r\nhello", "hello"},
      {"no body", head + "\r\n", ""},
      {"a bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "", true},
      {"cut in the last chunk", head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r", "", true},
      {"cut in the body", head + "Content-Length: 5\r\n\r\nhel", "", true},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                              std::size_t{4}, std::size_t{5}, std::size_t{7}}) {
      const Parsed got = parse(c.message, piece);
      EXPECT_EQ(got.done, !c.fails) << c.what << ", pieces of " << piece << ": " << got.error;
      EXPECT_EQ(got.body, c.body) << c.what << ", pieces of " << piece;
      if (c.fails) EXPECT_FALSE(got.error.empty()) << c.what << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qx::desktop::host
