/*
 * Holds the fixed answers the host asks for: which plug-in commands a page may call, which targets
 * may be opened, and how large the window starts. The grant table is expanded once into a sorted
 * list of full command names, which the permission check then searches. The context object carries
 * the assets and settings, while the open check and the window fitting are free functions that
 * need no context.
 */
#include "desktop/host/app_context.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/version.hpp"

namespace qx::desktop::host {
namespace {

// The views point at string literals, which outlive the table. Words must be parted by exactly one
// blank, since a second one would yield a grant with an empty command name.
struct PluginCommands {
  std::string_view plugin;
  std::string_view commands;  // blank-separated
};

// The host commands granted to local content in the main window, by plug-in.
constexpr std::array<PluginCommands, 15> kGrants = {{
    {"app",
     "bundle_type identifier register_listener remove_listener supports_multiple_windows version "
     "host_version"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"log", "log"},
    {"menu",
     "append create_default insert is_checked is_enabled items popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"os", "exe_extension family locale os_type platform version"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window-state", "filename restore_state save_window_state"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
     "outer_size primary_monitor scale_factor scene_identifier theme title"},
}};

// Builds the list on the first call and returns the same one afterwards. The entry for "dialog"
// with "message open save" becomes "plugin:dialog|message", "plugin:dialog|open" and
// "plugin:dialog|save".
const std::vector<std::string>& granted_commands() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& group : kGrants) {
      std::string_view rest = group.commands;
      while (!rest.empty()) {
        const auto blank = rest.find(' ');
        // For the last word blank is npos, so substr takes all that remains and the next step
        // empties rest to end the loop.
        const auto word = rest.substr(0, blank);
        out.push_back("plugin:" + std::string(group.plugin) + "|" + std::string(word));
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
      }
    }
    // The binary search in host_command_allowed depends on this order.
    std::ranges::sort(out);
    return out;
  }();
  return names;
}

}  // namespace

// Takes a share in the assets, which must not be null because assets() dereferences the pointer.
// The window keeps the defaults of WindowConfig.
ApplicationContext::ApplicationContext(std::shared_ptr<const AssetBundle> assets)
    : assets_(std::move(assets)),
      plugins_(Json::object()),
      icons_{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"} {
  plugins_["shell"] = Json{{"open", std::string(kShellOpenScope)}};
  plugins_["updater"] = Json{{"active", true},
                             {"dialog", false},
                             {"endpoints", Json::array({std::string(kStableFeedUrl)})},
                             {"pubkey", std::string(kUpdaterPubkey)}};
}

std::string_view ApplicationContext::version() const { return kAppVersion; }
std::string_view ApplicationContext::identifier() const { return kAppIdentifier; }

bool ApplicationContext::host_command_allowed(std::string_view name, std::string_view window_label,
                                              bool local_content) const {
  // Both conditions come before the name lookup, so remote content or another window's label is
  // refused whatever the command.
  if (!local_content || window_label != window_.label) return false;
  const auto& names = granted_commands();
  // The projection compares entries as views, so no string is built for the name.
  return std::ranges::binary_search(names, name, {},
                                    [](const std::string& s) { return std::string_view(s); });
}

std::size_t ApplicationContext::granted_command_count() const { return granted_commands().size(); }

ApplicationContext generated_context(std::shared_ptr<const AssetBundle> assets) {
  return ApplicationContext(std::move(assets));
}

bool shell_open_allowed(std::string_view target) {
  static const RE2 scope{std::string(kShellOpenScope)};
  return RE2::FullMatch(re2::StringPiece(target.data(), target.size()), scope);
}

// Width and height are fitted independently on a by-value copy. A width of 1280 with minimum 960
// becomes 1024 and 960 on an area 1024 wide, but 800 and 800 on one 800 wide.
WindowSize fit_to_work_area(WindowSize want, int area_width, int area_height) {
  auto fit = [](int& side, int& min_side, int area) {
    if (area <= 0) return;
    side = std::min(side, area);
    // Without this the smallest size could stay larger than the area and than the side just
    // reduced.
    min_side = std::min(min_side, area);
  };
  fit(want.width, want.min_width, area_width);
  fit(want.height, want.min_height, area_height);
  return want;
}

}  // namespace qx::desktop::host
