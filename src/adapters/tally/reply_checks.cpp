/*
 * Judges a complete reply text without keeping any state between calls. Refusal detection goes
 * from the cheap signal to the structured one: line errors are looked for first, and only when
 * they yield no text is the status in the header consulted. Wholeness is judged in two ways, by
 * running the XML reader to its last event or by matching the closing tag against the first
 * element.
 */
#include "adapters/tally/reply_checks.hpp"

#include <string.h>  // memmem

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/text/ascii.hpp"

namespace qx::adapters::tally {
namespace {

// The HEADER of a Tally envelope opens it; a STATUS further in belongs to the data.
constexpr std::size_t kHeadBytes = 1024;

std::string refusal_text(std::string_view company, std::string_view reason) {
  return "Tally could not select the company \"" + std::string(company) +
         "\" (is it open in Tally?): " + std::string(reason);
}

}  // namespace

bool contains_markup(std::string_view text, std::string_view needle) {
  // The scan below reads needle[1], so an empty or one-byte needle goes to memmem instead.
  if (needle.size() < 2)
    return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  // Without this the unsigned subtraction below would wrap to a huge last place.
  if (text.size() < needle.size()) return false;
  const std::size_t last = text.size() - needle.size();  // the last place the needle can start
  auto here = [&](std::size_t at) {
    return std::memcmp(text.data() + at, needle.data(), needle.size()) == 0;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places a step: where the needle's first two bytes stand side by side.
  const __m128i first = _mm_set1_epi8(needle[0]), second = _mm_set1_epi8(needle[1]);
  // The second load reads up to byte i + 16, which is inside the text because last is at most size
  // - 2. With 40 bytes of text and an 11-byte needle, last is 29: one step covers places 0 to 15
  // and the plain loop takes 16 to 29.
  for (; i + 16 <= last; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
    auto m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
    // Each set bit is a candidate place; m &= m - 1 clears the lowest one, so candidates are tried
    // from left to right.
    for (; m != 0; m &= m - 1)
      if (here(i + std::size_t(std::countr_zero(m)))) return true;
  }
#endif
  for (; i <= last; ++i)
    if (text[i] == needle[0] && here(i)) return true;
  return false;
}

std::optional<ports::TallyError> company_refusal(std::string_view reply, std::string_view company,
                                                 std::optional<bool> has_line_error) {
  if (has_line_error ? *has_line_error : contains_markup(reply, "<LINEERROR>")) {
    std::vector<std::string> errors = decoded_line_errors(reply);
    // An empty line error says nothing, so a reply with only such errors still goes on to the
    // status check.
    std::erase_if(errors, [](const std::string& e) { return e.empty(); });
    if (!errors.empty()) {
      // Only a refusal to select the company is worded as one; any other line error (a report
      // Tally does not know, a TDL fault) is carried in Tally's own words.
      const bool about_company = std::any_of(errors.begin(), errors.end(), [](const auto& e) {
        return text::contains_ignore_ascii_case(e, "company");
      });
      if (!about_company) return ports::TallyError::responded(join(errors, "; "));
      return ports::TallyError::responded(refusal_text(company, join(errors, "; ")));
    }
  }
  std::string_view head = reply.substr(0, std::min(reply.size(), kHeadBytes));
  std::size_t open = head.find("<HEADER>");
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = head.find("</HEADER>", open);
  // The header may run past the head or be cut off; what is there is still searched for a status.
  if (close == std::string_view::npos) close = head.size();
  auto status = read_count(head.substr(open, close - open), "STATUS");
  if (status && *status < 1) {
    return ports::TallyError::responded(refusal_text(
        company, "it answered with status " + std::to_string(*status) + " and no data"));
  }
  return std::nullopt;
}

std::optional<std::string> reply_fault(std::string_view reply) {
  XmlReader r(reply);
  XmlEvent e = r.next();
  while (!e.is_last()) e = r.next();
  // Asked only after the last event, since a fault can lie anywhere up to the end.
  if (r.failed()) return r.error();
  return std::nullopt;
}

bool closes_envelope(std::string_view reply) {
  XmlReader r(reply);
  std::string_view root;
  // Reading stops at the first start tag, so nothing between it and the end is checked here.
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      root = e.name;
      break;
    }
  }
  if (root.empty()) return false;
  std::string_view rest = trim_ws(reply);
  const std::string end = "</" + std::string(root) + ">";
  return rest.size() > end.size() && rest.ends_with(end);
}

}  // namespace qx::adapters::tally
