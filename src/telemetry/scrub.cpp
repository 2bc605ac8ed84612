#include "telemetry/scrub.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace qx::telemetry {

namespace {

// The replacement texts (RE2 rewrite syntax: \1 is the first group) of the first three patterns.
// The order matters: the bearer rule must run before the key=value rule (so
// "Authorization: Bearer x" ends as "Authorization: [REDACTED] [TOKEN]"). The fourth rule,
// key=value secrets, is applied by hand, last (replace_secret_values).
constexpr std::array<const char*, 3> kRewrites{R"(\1?[REDACTED])", "[TOKEN]", R"(\1 [TOKEN])"};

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

const ScrubPatterns& builtin_patterns() {
  static const ScrubPatterns p(ScrubPatterns::builtin());  // once; concurrent first users wait
  return p;
}

}  // namespace

struct ScrubPatterns::Impl {
  std::array<std::unique_ptr<RE2>, 3> compiled;
  std::unique_ptr<RE2> secret_value;
  std::unique_ptr<RE2> first_look;
  bool ok = true;
};

ScrubPatterns::Sources ScrubPatterns::builtin() {
  return {
      .url_query = R"((?i)(https?://[^\s?"'<>()]+)\?[^\s"'<>()]*)",
      .jwt = R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{4,}(\.[A-Za-z0-9_-]*)?)",
      .bearer = R"((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]{8,})",
      // The key=value rule with the value as its own group, so a value that is already a
      // replacement ("[REDACTED]", "[TOKEN]") is kept: scrubbing a scrubbed text changes nothing.
      .secret_value =
          R"((?i)\b((?:access_|refresh_|id_|resume_|auth_)?token|password|passwd|secret|otp|api[_-]?key|authorization|signature|credential)("?\s*[:=]\s*(?:Some\()?"?)([^\s"',;&)}\]]+))",
      .first_look =
          R"((?i)(https?://|eyJ|bearer|token|passw|secret|otp|api[_-]?key|authorization|signature|credential))",
  };
}

ScrubPatterns::ScrubPatterns(const Sources& sources) : impl_(std::make_unique<Impl>()) {
  RE2::Options opts;
  opts.set_log_errors(false);
  const std::array<const std::string*, 3> three{&sources.url_query, &sources.jwt, &sources.bearer};
  for (std::size_t i = 0; i < three.size(); ++i) {
    impl_->compiled[i] = std::make_unique<RE2>(*three[i], opts);
    impl_->ok = impl_->ok && impl_->compiled[i]->ok();
  }
  impl_->secret_value = std::make_unique<RE2>(sources.secret_value, opts);
  impl_->first_look = std::make_unique<RE2>(sources.first_look, opts);
  impl_->ok = impl_->ok && impl_->secret_value->ok() && impl_->first_look->ok() &&
              impl_->secret_value->NumberOfCapturingGroups() >= 3;
}

ScrubPatterns::~ScrubPatterns() = default;

bool ScrubPatterns::ok() const { return impl_->ok; }

std::string ScrubPatterns::scrub(std::string_view text) const {
  if (!impl_->ok) return std::string(kUnscrubbedWithheld);
  std::string out(text);
  if (!RE2::PartialMatch(out, *impl_->first_look)) return out;
  for (std::size_t i = 0; i < kRewrites.size(); ++i)
    RE2::GlobalReplace(&out, *impl_->compiled[i], kRewrites[i]);
  return replace_secret_values(out, *impl_->secret_value);
}

void ScrubPatterns::scrub_json(Json& value) const {
  if (value.is_string()) {
    value = scrub(value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& v : value) scrub_json(v);
  }
}

std::string scrub_text(std::string_view text) { return builtin_patterns().scrub(text); }

void scrub_json_value(Json& value) { builtin_patterns().scrub_json(value); }

}  // namespace qx::telemetry
