// Reply text: Busy's reply bodies as UTF-8 text, whatever character set Busy wrote them in,
// with stray control characters removed.
//
//   auto reply = decode_reply_text(body, "text/xml; charset=windows-1252", false);
//   reply.text;      // the whole reply as UTF-8
//   reply.cleaned;   // how many control characters were dropped
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qx::adapters::busy {

struct DecodedReply {
  std::string text;
  std::uint64_t cleaned = 0;
};

enum class DeclaredCharset { Utf8, Other, Unstated };

// declared_charset: the character set a Content-Type value ("charset") or an XML declaration
// ("encoding") names. Any name but utf-8 / utf8 is Other, which is read as Windows-1252.
DeclaredCharset declared_charset(std::string_view text, std::string_view key);

// strip_control_chars: the text without the characters below U+0020 other than tab, line
// feed and carriage return, and how many were removed.
std::pair<std::string, std::uint64_t> strip_control_chars(std::string_view text);

// decode_reply_text: the body as text. The Content-Type's charset decides first, then the
// XML declaration's encoding; a reply naming neither is Windows-1252 when
// `unstated_is_windows_1252` (voucher replies), else UTF-8. A body that is not valid UTF-8
// is read as Windows-1252. Never fails.
DecodedReply decode_reply_text(std::string_view body, std::optional<std::string_view> content_type,
                               bool unstated_is_windows_1252);

}  // namespace qx::adapters::busy
