// AppInfo: the program's name, version, build profile and the web application's address.
#pragma once

#include <string>

#include "common/json.hpp"

namespace qx::desktop::ipc {

struct AppInfo {
  std::string name;
  std::string version;
  std::string build_profile;
  std::string web_url;
};

Json to_json(const AppInfo& info);  // keys in the order name, version, build_profile, web_url

// web_base_url: QUORVANE_WEB_URL when set and valid (trimmed, trailing "/" removed, an
// http:// or https:// address), else the built-in web-app address. Read on every call.
std::string web_base_url();

AppInfo build_app_info();

}  // namespace qx::desktop::ipc
