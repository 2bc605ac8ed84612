// LevelFilter: the directives of QUORVANE_LOG ("info,quorvane_desktop=debug,qx_=debug").
// A bare level applies to every target; target=level to every target beginning with that
// text; the longest matching target wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/log.hpp"

namespace qx::telemetry {

// Info for every target: debug records of our own components are asked for with QUORVANE_LOG.
inline constexpr std::string_view kDefaultDirectives = "info";

class LevelFilter {
 public:
  // parse: nullopt when the text is not a list of directives.
  static std::optional<LevelFilter> parse(std::string_view directives);
  // from_env: QUORVANE_LOG when it parses, else the built-in directives.
  static LevelFilter from_env();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string prefix;
    int min_level;  // 5 means off
  };
  int default_level_ = 2;              // info
  std::vector<Directive> directives_;  // longest prefix first
};

}  // namespace qx::telemetry
