// Scrubbing: removes URL query strings, tokens and secrets from text before it leaves the
// process (crash reports) or reaches a log line. Four replacements, applied in this order:
// URL query strings, JWT-shaped tokens, bearer tokens, key=value secrets.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::telemetry {

// The text every scrubbed text becomes when the patterns cannot be compiled.
inline constexpr std::string_view kUnscrubbedWithheld = "[unscrubbed text withheld]";

// ScrubPatterns: the replacements, compiled. The process keeps one set made from the built-in
// patterns, at the first text scrubbed (scrub_text); a set any of whose patterns does not compile
// withholds every text it is given, so nothing unscrubbed leaves.
class ScrubPatterns {
 public:
  struct Sources {
    std::string url_query, jwt, bearer, secret_value;
    std::string first_look;  // a text no replacement can match fails this one
  };
  static Sources builtin();
  explicit ScrubPatterns(const Sources& sources);
  ~ScrubPatterns();
  ScrubPatterns(const ScrubPatterns&) = delete;
  ScrubPatterns& operator=(const ScrubPatterns&) = delete;

  bool ok() const;
  std::string scrub(std::string_view text) const;
  void scrub_json(Json& value) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// scrub_text: the scrubbed copy of `text`, by the built-in patterns.
std::string scrub_text(std::string_view text);

// scrub_json_value: scrubs every string of `value` in place, at any depth (keys, numbers,
// booleans and null untouched).
void scrub_json_value(Json& value);

}  // namespace qx::telemetry
