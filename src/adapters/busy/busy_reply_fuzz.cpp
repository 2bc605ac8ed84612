// Fuzz target of the Busy reply readers: the character-set decoding (Windows-1252 or UTF-8, with
// control characters dropped), the recordset row reader and the voucher reply check. Any body
// must never crash them, and what they answer keeps its promises: the decoded text is valid
// UTF-8 without control characters; a row set is whole (every row read, never a part); reading
// again gives the same answer.
//
// The first byte of an input picks the reply's Content-Type and kind (query or voucher); the
// rest is the body.
//
//   build-fuzz/fuzz/busy_reply_fuzz -max_total_time=60 fuzz/corpus/busy_reply_fuzz
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "adapters/busy/query_guard.hpp"
#include "adapters/busy/reply_text.hpp"
#include "adapters/busy/row_reader.hpp"
#include "common/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::adapters::busy;
  if (size == 0) return 0;
  static constexpr std::array<std::optional<std::string_view>, 4> kTypes = {
      std::nullopt, "text/xml; charset=windows-1252", "text/xml; charset=utf-8", "text/xml"};
  const auto type = kTypes[data[0] % kTypes.size()];
  const bool voucher = (data[0] & 4) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const DecodedReply decoded = decode_reply_text(body, type, voucher);
  if (!qx::text::is_valid_utf8(decoded.text)) std::abort();
  for (unsigned char c : decoded.text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') std::abort();
  const DecodedReply again = decode_reply_text(body, type, voucher);
  if (again.text != decoded.text || again.cleaned != decoded.cleaned) std::abort();

  if (voucher) {
    if (voucher_xml_problem(decoded.text) != voucher_xml_problem(decoded.text)) std::abort();
    return 0;
  }
  const auto rows = read_busy_rows(decoded.text);
  const auto rows_again = read_busy_rows(decoded.text);
  if (rows.has_value() != rows_again.has_value()) std::abort();
  if (rows) {
    if (rows->rows != rows_again->rows || rows->cleaned != rows_again->cleaned) std::abort();
    for (const auto& row : rows->rows)
      for (const auto& [column, value] : row)
        if (column.empty() || !qx::text::is_valid_utf8(value)) std::abort();
  } else {
    if (!(rows.error() == rows_again.error()) || rows.error().display().empty()) std::abort();
  }
  return 0;
}
