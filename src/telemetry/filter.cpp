/*
 * Turns a comma-separated directive text into a default level and a list of target prefixes, and
 * decides from them whether a record passes. Parsing sorts the list longest prefix first, and the
 * check relies on that order: it stops at the first prefix that fits.
 */
#include "telemetry/filter.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"

namespace qx::telemetry {

namespace {
// The numbers 0 to 4 equal the values of Level, so `enabled` can compare them directly; 5 lies
// above Error. Case is ignored.
std::optional<int> parse_level(std::string_view s) {
  const std::string l = text::ascii_lower(s);
  if (l == "trace") return 0;
  if (l == "debug") return 1;
  if (l == "info") return 2;
  if (l == "warn" || l == "warning") return 3;
  if (l == "error") return 4;
  if (l == "off") return 5;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}
}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter f;
  bool any = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto comma = text.find(',', pos);
    auto part = text::trim_ascii(
        text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
    // After the last part pos goes past the end, which ends the loop; "info," gives one more,
    // empty part, which is skipped.
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto lvl = parse_level(part)) {
        f.default_level_ = *lvl;
      } else if (valid_target(part)) {
        f.directives_.push_back({std::string(part), 0});  // a bare target enables everything
      } else {
        return std::nullopt;
      }
    } else {
      auto target = text::trim_ascii(part.substr(0, eq));
      auto lvl = parse_level(text::trim_ascii(part.substr(eq + 1)));
      if (!lvl || !valid_target(target)) return std::nullopt;
      f.directives_.push_back({std::string(target), *lvl});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  // Stable, so of two directives for the same prefix the one written first decides.
  std::stable_sort(
      f.directives_.begin(), f.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.prefix.size() > b.prefix.size(); });
  return f;
}

LevelFilter LevelFilter::from_env() {
  if (const char* v = std::getenv("QUORVANE_LOG")) {
    if (auto f = parse(v)) return *f;
  }
  // The dereference needs kDefaultDirectives to parse. A variable that is set but malformed also
  // ends up here.
  return *parse(kDefaultDirectives);
}

bool LevelFilter::enabled(Level level, std::string_view target) const {
  int lvl = static_cast<int>(level);
  for (const auto& d : directives_)
    if (target.starts_with(d.prefix)) return d.min_level < 5 && lvl >= d.min_level;
  return default_level_ < 5 && lvl >= default_level_;
}

}  // namespace qx::telemetry
