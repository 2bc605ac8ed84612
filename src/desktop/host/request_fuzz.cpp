// Fuzz target of the loopback host's request reading: the request parser with the host's
// limits, its head read as Beast's read_header does and its body through feed_parser. Any
// bytes, arriving whole or cut into pieces anywhere, must never crash it or trip one of Beast's
// own assertions (this target is built with them on), and the pieces must give the same
// request as the whole: the same end (complete or not), and when complete the same method,
// target, fields and body.
//
// The first byte of an input sets the size of the pieces; the rest is what the caller sends.
//
//   build-fuzz/fuzz/request_fuzz -max_total_time=60 fuzz/corpus/request_fuzz
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/host/request_feed.hpp"

namespace {

namespace http = boost::beast::http;
using Parser = http::request_parser<http::string_body>;

struct Outcome {
  bool complete = false;
  std::string request;  // the whole request as read, when complete
};

Outcome read_in_pieces(std::string_view bytes, std::size_t piece) {
  Parser parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(1024 * 1024);
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  std::size_t at = 0;
  auto more = [&] {
    const std::size_t n = std::min(piece, bytes.size() - at);
    if (n == 0) return false;
    std::memcpy(buffer.prepare(n).data(), bytes.data() + at, n);
    buffer.commit(n);
    at += n;
    return true;
  };
  while (!parser.is_header_done()) {
    if (!more()) return {};
    buffer.consume(parser.put(buffer.data(), ec));
    if (ec == http::error::need_more) continue;
    if (ec) return {};
  }
  for (;;) {
    const auto fed = qx::desktop::host::feed_parser(parser, buffer, ec);
    if (fed == qx::desktop::host::Fed::done) break;
    if (fed == qx::desktop::host::Fed::failed) return {};
    if (!more()) {
      qx::desktop::host::feed_end(parser, ec);
      if (ec) return {};
      break;
    }
  }
  const auto& req = parser.get();
  Outcome out{.complete = true};
  out.request = std::string(req.method_string()) + ' ' + std::string(req.target()) + '\n';
  for (const auto& f : req) {
    out.request += std::string(f.name_string()) + ':' + std::string(f.value()) + '\n';
  }
  out.request += '\n' + req.body();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome whole = read_in_pieces(bytes, bytes.size() + 1);
  const Outcome cut = read_in_pieces(bytes, piece);
  if (whole.complete != cut.complete || whole.request != cut.request) std::abort();
  return 0;
}
