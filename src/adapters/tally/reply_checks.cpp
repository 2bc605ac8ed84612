#include "adapters/tally/reply_checks.hpp"

#include <string.h>  // memmem

#include <algorithm>

#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/text/ascii.hpp"

namespace qx::adapters::tally {
namespace {

// The HEADER of a Tally envelope opens it; a STATUS further in belongs to the data.
constexpr std::size_t kHeadBytes = 1024;

bool contains(std::string_view text, std::string_view needle) {
  // memmem, not string_view::find: replies run to tens of megabytes, and '<' is everywhere.
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::string refusal_text(std::string_view company, std::string_view reason) {
  return "Tally could not select the company \"" + std::string(company) +
         "\" (is it open in Tally?): " + std::string(reason);
}

}  // namespace

std::optional<ports::TallyError> company_refusal(std::string_view reply, std::string_view company) {
  if (contains(reply, "<LINEERROR>")) {
    std::vector<std::string> errors = decoded_line_errors(reply);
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
  if (close == std::string_view::npos) close = head.size();
  auto status = tag_int(head.substr(open, close - open), "STATUS");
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
  if (r.failed()) return r.error();
  return std::nullopt;
}

bool closes_envelope(std::string_view reply) {
  XmlReader r(reply);
  std::string_view root;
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
