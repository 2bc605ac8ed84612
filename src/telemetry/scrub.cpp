#include "telemetry/scrub.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace qx::telemetry {

namespace {

struct Replacement {
  const char* pattern;
  const char* rewrite;  // RE2 rewrite syntax: \1 is the first group
};

// The order matters: the bearer rule must run before the key=value rule (so
// "Authorization: Bearer x" ends as "Authorization: [REDACTED] [TOKEN]").
constexpr std::array<Replacement, 3> kReplacements{{
    {R"((?i)(https?://[^\s?"'<>()]+)\?[^\s"'<>()]*)", R"(\1?[REDACTED])"},
    {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{4,}(\.[A-Za-z0-9_-]*)?)", "[TOKEN]"},
    {R"((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]{8,})", R"(\1 [TOKEN])"},
}};
// The fourth rule, key=value secrets, is kSecretValue below (applied by hand, last).

// A cheap first look: text that holds none of these cannot match any replacement.
constexpr const char* kMaybeSecret =
    R"((?i)(https?://|eyJ|bearer|token|passw|secret|otp|api[_-]?key|authorization|signature|credential))";

// The key=value rule with the value as its own group, so a value that is already a
// replacement ("[REDACTED]", "[TOKEN]") is kept: scrubbing a scrubbed text changes nothing.
constexpr const char* kSecretValue =
    R"((?i)\b((?:access_|refresh_|id_|resume_|auth_)?token|password|passwd|secret|otp|api[_-]?key|authorization|signature|credential)("?\s*[:=]\s*(?:Some\()?"?)([^\s"',;&)}\]]+))";

std::string replace_secret_values(const std::string& in, const RE2& re) {
  std::string out;
  re2::StringPiece m[4];
  std::size_t pos = 0;
  while (pos <= in.size() && re.Match(in, pos, in.size(), RE2::UNANCHORED, m, 4)) {
    std::size_t start = static_cast<std::size_t>(m[0].data() - in.data());
    out.append(in, pos, start - pos);
    std::string_view value(m[3].data(), m[3].size());
    if (value.starts_with("[REDACTED") || value.starts_with("[TOKEN")) {
      out.append(m[0].data(), m[0].size());
    } else {
      out.append(m[1].data(), m[1].size()).append(m[2].data(), m[2].size()).append("[REDACTED]");
    }
    pos = start + m[0].size();
    if (m[0].empty()) {
      if (pos < in.size()) out.push_back(in[pos]);
      ++pos;
    }
  }
  if (pos < in.size()) out.append(in, pos, std::string::npos);
  return out;
}

struct Patterns {
  std::array<std::unique_ptr<RE2>, 3> compiled;
  std::unique_ptr<RE2> secret_value;
  std::unique_ptr<RE2> maybe;
  bool ok = true;

  Patterns() {
    RE2::Options opts;
    opts.set_log_errors(false);
    for (std::size_t i = 0; i < kReplacements.size(); ++i) {
      compiled[i] = std::make_unique<RE2>(kReplacements[i].pattern, opts);
      ok = ok && compiled[i]->ok();
    }
    maybe = std::make_unique<RE2>(kMaybeSecret, opts);
    secret_value = std::make_unique<RE2>(kSecretValue, opts);
    ok = ok && maybe->ok() && secret_value->ok();
  }
};

const Patterns& patterns() {
  static const Patterns p;  // compiled once; concurrent first users wait
  return p;
}

}  // namespace

std::string scrub_text(std::string_view text) {
  const Patterns& p = patterns();
  if (!p.ok) return std::string(kUnscrubbedWithheld);
  std::string out(text);
  if (!RE2::PartialMatch(out, *p.maybe)) return out;
  for (std::size_t i = 0; i < kReplacements.size(); ++i)
    RE2::GlobalReplace(&out, *p.compiled[i], kReplacements[i].rewrite);
  return replace_secret_values(out, *p.secret_value);
}

void scrub_json_value(Json& value) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& v : value) scrub_json_value(v);
  }
}

}  // namespace qx::telemetry
