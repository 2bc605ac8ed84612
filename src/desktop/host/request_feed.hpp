// feed_parser: hands a request parser what has arrived of its body, one step at a time, the way
// the loopback host reads every body (the fuzz target of the host's request reading drives the
// same step over arbitrary splits of its input).
//
//   for (;;) {
//     const Fed fed = feed_parser(parser, buffer, ec);
//     if (fed == Fed::done || fed == Fed::failed) break;
//     if (fed == Fed::need_bytes) ... read more into buffer ...
//   }
//
// Why not Beast's own read loop: Boost.Beast up to 1.85 asserts (basic_parser.ipp,
// parse_chunk_header, `n >= 5`) when a chunked body that has no data chunk ("0\r\n\r\n") reaches
// the parser as "0\r\n" and then "0\r\n\r": a valid stream, which it parses rightly once the
// assertion is compiled out (boostorg/beast#2861 relaxed it). A build with assertions on (the
// sanitizer build) would stop on a caller that sends its last chunk a byte at a time. Such a
// four-byte remainder can never finish a message (the last chunk and the blank line after it are
// five bytes at least), so it is held back until a fifth byte arrives, and the parser never sees
// that shape.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstring>

namespace qx::desktop::host {

enum class Fed {
  done,        // the message is complete
  need_bytes,  // read more into the buffer, then feed again
  failed,      // `ec` says why
};

// last_chunk_cut: the remainder is "0\r\n" and one byte more, which the parser must not see alone.
inline bool last_chunk_cut(const boost::beast::flat_buffer& buffer) {
  if (buffer.size() != 4) return false;
  const auto* p = static_cast<const char*>(buffer.data().data());
  return std::memcmp(p, "0\r\n", 3) == 0;
}

template <class Parser>
Fed feed_parser(Parser& parser, boost::beast::flat_buffer& buffer, boost::system::error_code& ec) {
  namespace http = boost::beast::http;
  ec = {};
  while (!parser.is_done()) {
    if (buffer.size() == 0 || (parser.chunked() && last_chunk_cut(buffer))) return Fed::need_bytes;
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) {
      ec = {};
      return Fed::need_bytes;
    }
    if (ec) return Fed::failed;
    if (used == 0) return Fed::need_bytes;
  }
  return Fed::done;
}

// feed_end: the peer closed before the message was complete; `ec` says how it ends.
template <class Parser>
void feed_end(Parser& parser, boost::system::error_code& ec) {
  ec = {};
  parser.put_eof(ec);
  if (!ec && !parser.is_done()) ec = boost::beast::http::error::partial_message;
}

}  // namespace qx::desktop::host
