/*
 * Finds the first record marker in a narration and names the resource type for a posting kind. The
 * scan tries each "QX-" in turn and goes on after one that no valid code and digit follow, so a
 * false start does not hide a later marker.
 */
#include "application/uploads/record_marker.hpp"

namespace qx::app {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The marker starting at `at` (just past "QX-"), or none.
std::optional<std::string> marker_at(std::string_view text, std::size_t at) {
  static constexpr std::string_view kCodes[] = {"PAY", "SI", "PI", "CN", "DN", "JE"};
  for (std::string_view code : kCodes) {
    // The 2 covers the dash and one digit, keeping text[p] and text[p + 1] in range.
    if (text.size() < at + code.size() + 2) continue;
    bool same = true;
    for (std::size_t i = 0; i < code.size() && same; ++i) same = upper(text[at + i]) == code[i];
    std::size_t p = at + code.size();
    if (!same || text[p] != '-' || !digit(text[p + 1])) continue;
    // For "qx-pi-120 (bill 7)", at is 3, p is 5 and end stops at 9, giving "QX-PI-120".
    std::size_t end = p + 1;
    while (end < text.size() && digit(text[end])) ++end;
    std::string out = "QX-";
    out.append(code).append(text.substr(p, end - p));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_record_marker(std::string_view narration) {
  for (std::size_t i = 0; i + 3 <= narration.size(); ++i) {
    if (upper(narration[i]) != 'Q' || upper(narration[i + 1]) != 'X' || narration[i + 2] != '-')
      continue;
    if (auto m = marker_at(narration, i + 3)) return m;
  }
  return std::nullopt;
}

std::string_view posting_failure_type(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "PurchaseInvoice";
    case PostingKind::Sales:
      return "SalesInvoice";
    case PostingKind::CreditNote:
      return "CreditNote";
    case PostingKind::DebitNote:
      return "DebitNote";
  }
  return "SalesInvoice";
}

}  // namespace qx::app
