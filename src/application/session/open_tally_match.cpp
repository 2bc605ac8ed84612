#include "application/session/open_tally_match.hpp"

#include <algorithm>

#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::session {

std::string normalize_company_name(std::string_view name) {
  std::string joined;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  auto end_word = [&](std::size_t at) {
    if (word_start == std::string_view::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(name.substr(word_start, at - word_start));
    word_start = std::string_view::npos;
  };
  while (pos < name.size()) {
    const std::size_t at = pos;
    const char32_t c = qx::text::next_code_point(name, pos);
    if (qx::text::is_white_space(c)) {
      end_word(at);
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  end_word(name.size());
  return qx::text::unicode_lower(joined);
}

OpenTallyMatch match_open_tally_company(const std::optional<std::string>& open_guid,
                                        const std::optional<std::string>& open_name,
                                        const std::vector<TallyLinkHere>& links,
                                        const std::vector<OpenTallyClient>& clients) {
  auto client_with = [&](std::int64_t id) {
    return std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c.id == id; });
  };
  if (open_guid) {
    for (const auto& link : links) {
      if (!link.company_guid || *link.company_guid != *open_guid) continue;
      if (auto it = client_with(link.company_id); it != clients.end())
        return OpenTallyLinked{it->id};
    }
  }
  OpenTallyNameMatches matches;
  if (!open_name) return matches;
  const std::string wanted = normalize_company_name(*open_name);
  if (wanted.empty()) return matches;
  for (const auto& client : clients) {
    const bool linked_here = std::any_of(links.begin(), links.end(),
                                         [&](const auto& l) { return l.company_id == client.id; });
    if (!linked_here && normalize_company_name(client.name) == wanted)
      matches.client_ids.push_back(client.id);
  }
  return matches;
}

}  // namespace qx::app::session
