#include "desktop/ipc/app_info.hpp"

#include <cstdlib>

#include "common/version.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "telemetry/span.hpp"

namespace qx::desktop::ipc {

Json to_json(const AppInfo& info) {
  return Json{{"name", info.name},
              {"version", info.version},
              {"build_profile", info.build_profile},
              {"web_url", info.web_url}};
}

std::string web_base_url() {
  const char* raw = std::getenv("QUORVANE_WEB_URL");
  if (raw != nullptr) {
    std::string_view v(raw);
    // ASCII and the common Unicode blanks at both ends (NBSP, the U+2000 block, ideographic).
    auto is_blank_prefix = [](std::string_view s) -> std::size_t {
      if (s.empty()) return 0;
      const unsigned char c = static_cast<unsigned char>(s[0]);
      if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
      if (s.starts_with("\xc2\xa0") || s.starts_with("\xc2\x85")) return 2;
      if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
          ((static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a) ||
           static_cast<unsigned char>(s[2]) == 0xa8 || static_cast<unsigned char>(s[2]) == 0xa9 ||
           static_cast<unsigned char>(s[2]) == 0xaf))
        return 3;
      if (s.starts_with("\xe3\x80\x80") || s.starts_with("\xe2\x81\x9f") || s.starts_with("\xe1\x9a\x80")) return 3;
      return 0;
    };
    auto blank_suffix = [&](std::string_view s) -> std::size_t {
      for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (s.size() >= n && is_blank_prefix(s.substr(s.size() - n)) == n) return n;
      }
      return 0;
    };
    while (std::size_t n = is_blank_prefix(v)) v.remove_prefix(n);
    while (std::size_t n = blank_suffix(v)) v.remove_suffix(n);
    while (v.ends_with('/')) v.remove_suffix(1);
    if ((v.starts_with("http://") && v.size() >= 7) || (v.starts_with("https://") && v.size() >= 8)) {
      return std::string(v);
    }
  }
  return std::string(host::kWebAppUrl);
}

AppInfo build_app_info() {
  telemetry::SpanScope span(telemetry::enabled(telemetry::Level::Debug, "qx_application::commands")
                                ? telemetry::make_span("app_info")
                                : telemetry::current_span());
#ifdef NDEBUG
  constexpr const char* kProfile = "release";
#else
  constexpr const char* kProfile = "debug";
#endif
  return AppInfo{"qx-application", std::string(kAppVersion), kProfile, web_base_url()};
}

void cmd_app_info(CommandCall& call) { call.resolve(to_json(build_app_info())); }

}  // namespace qx::desktop::ipc
