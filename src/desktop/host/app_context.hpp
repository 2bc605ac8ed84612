// ApplicationContext: what the program tells its host about itself: identity, the one window,
// the content-security policy, the plug-in settings, the host-command grants and the embedded
// assets. Every value here is fixed when the program is built.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "desktop/host/asset_bundle.hpp"

namespace qx::desktop::host {

// Built-in addresses and keys. Each has one home here; callers that allow another value
// (settings, tests) take these as defaults.
inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kPackageName = "quorvane-desktop";
inline constexpr std::string_view kPackageDescription =
    "Quorvane desktop: the Tally Prime gateway of the Quorvane cloud service";
inline constexpr std::string_view kServiceDomain = "quorvane.com";
inline constexpr std::string_view kWebAppUrl = "https://app.quorvane.com";
inline constexpr std::string_view kUpdateHost = "updates.quorvane.com";
inline constexpr std::string_view kStableFeedUrl =
    "https://updates.quorvane.com/desktop/latest.json";
inline constexpr std::string_view kBetaFeedUrl =
    "https://updates.quorvane.com/desktop/beta/latest.json";
// The updater's minisign public key: base64 of the public-key file (comment line, key line).
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzVGNEUzNEUxRkRCQzBDRQpSV1RPd05zZlR1UDBk"
    "ZENFWkpCMm9zM2JNWHFaVGZBWlpjSU5MK3dOaHg3eDBGU0UrZmtycUEyVgo=";
inline constexpr std::string_view kShellOpenScope =
    R"(^(https?://.+|[A-Za-z]:[\\/].+\.(xlsx|csv|pdf|docx|txt|png|jpe?g|webp)|/.+\.(xlsx|csv|pdf|docx|txt|png|jpe?g|webp))$)";
inline constexpr std::string_view kDevServerUrl = "http://localhost:5173/";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = std::string(kProductName);
  int width = 1280;
  int height = 820;
  int min_width = 960;
  int min_height = 520;
  bool center = true;
  bool visible = false;  // the set-up hook shows it once placed
  bool resizable = true;
  bool decorations = true;
  bool drag_drop = false;  // drops reach the page as plain drag-and-drop events
};

// WindowSize: a window's size and its smallest size, in the screen's logical pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool operator==(const WindowSize&) const = default;
};

// fit_to_work_area: the size a window of `want` opens at on a screen whose work area (the
// screen less its panels) is area_width x area_height: each side no larger than the area, the
// smallest size no larger either; a side is kept as asked where the area is unknown (0 or less).
WindowSize fit_to_work_area(WindowSize want, int area_width, int area_height);

// CommandGrant: who may call one host command ("plugin:<name>|<command>").
struct CommandGrant {
  bool local_only = true;
  std::string window_pattern = "main";
};

class ApplicationContext {
 public:
  explicit ApplicationContext(std::shared_ptr<const AssetBundle> assets);

  std::string_view product_name() const { return kProductName; }
  std::string_view version() const;
  std::string_view identifier() const;
  const WindowConfig& main_window() const { return window_; }
  const AssetBundle& assets() const { return *assets_; }
  std::shared_ptr<const AssetBundle> assets_ptr() const { return assets_; }
  // plugin_settings: {"shell": {"open": scope}, "updater": {...}}.
  const Json& plugin_settings() const { return plugins_; }
  const std::vector<std::string>& icons() const { return icons_; }

  // host_command_allowed: whether a page in window `window_label` may call the host command
  // `name` ("plugin:shell|open"); only local content is ever granted.
  bool host_command_allowed(std::string_view name, std::string_view window_label,
                            bool local_content) const;
  std::size_t granted_command_count() const;

 private:
  std::shared_ptr<const AssetBundle> assets_;
  WindowConfig window_;
  Json plugins_;
  std::vector<std::string> icons_;
};

// generated_context: builds the context around the embedded assets (once, at start).
ApplicationContext generated_context(std::shared_ptr<const AssetBundle> assets);

// shell_open_allowed: whether the whole of `target` matches the shell plug-in's open scope.
bool shell_open_allowed(std::string_view target);

}  // namespace qx::desktop::host
