/*
 * Walks from the start folder up to the filesystem root, looking in each folder for a regular file
 * named .env, and reads the first one it meets. Lines are parsed and applied one at a time, so
 * pairs set ahead of a malformed line stay in the environment although the caller gets nullopt.
 */
#include "desktop/env_file.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/text/white_space.hpp"

namespace qx::desktop {
namespace {

bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!(c == '_' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
          (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  // The empty check above makes key[0] valid; "A2" passes and "2A" does not.
  return !(key[0] >= '0' && key[0] <= '9');
}

// parse_line: false for a malformed line; `key` empty for a blank or comment line.
bool parse_line(std::string_view line, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  line = text::trim_ascii(line);
  if (line.empty() || line.front() == '#') return true;
  if (line.starts_with("export ")) line = text::trim_ascii(line.substr(7));
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const auto k = text::trim_ascii(line.substr(0, eq));
  if (!valid_key(k)) return false;
  auto v = text::trim_ascii(line.substr(eq + 1));
  // The first matching quote closes the value, with no escapes, and only blanks or a comment may
  // follow it.
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    const char quote = v.front();
    const auto close = v.find(quote, 1);
    if (close == std::string_view::npos) return false;
    const auto rest = text::trim_ascii(v.substr(close + 1));
    if (!rest.empty() && rest.front() != '#') return false;
    v = v.substr(1, close - 1);
  } else if (const auto hash = v.find(" #"); hash != std::string_view::npos) {
    // An unquoted # needs a space before it to start a comment: "a#b" stays whole, "a #b" gives
    // "a".
    v = text::trim_ascii(v.substr(0, hash));
  }
  key = std::string(k);
  value = std::string(v);
  return true;
}

}  // namespace

std::optional<std::filesystem::path> load_env_file(const std::filesystem::path& start) {
  std::error_code ec;
  auto dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  for (;; dir = dir.parent_path()) {
    const auto candidate = dir / ".env";
    // A probe error counts as no file here, and the walk goes on.
    std::error_code probe;
    if (std::filesystem::is_regular_file(candidate, probe)) {
      std::ifstream in(candidate);
      if (!in) return std::nullopt;
      std::string line, key, value;
      while (std::getline(in, line)) {
        if (!parse_line(line, key, value)) return std::nullopt;
        // The 0 forbids overwriting, so the first of two equal keys in the file wins too.
        if (!key.empty()) ::setenv(key.c_str(), value.c_str(), 0);
      }
      return candidate;
    }
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace qx::desktop
