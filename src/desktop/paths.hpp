// AppPaths: the per-user folders, from the XDG variables, named by the application id.
//   config  $XDG_CONFIG_HOME/<id>  (~/.config/<id>)      window state, display.json
//   data    $XDG_DATA_HOME/<id>    (~/.local/share/<id>) vault.json, quorvane.db
//   cache   $XDG_CACHE_HOME/<id>   (~/.cache/<id>)
//   log     $XDG_STATE_HOME/<id>/logs (~/.local/state/<id>/logs)
//   crash   $XDG_STATE_HOME/<id>/crashes: reports of fatal signals, sent at the next start
//   runtime $XDG_RUNTIME_DIR/<id>  (else the cache folder): the single-instance socket
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qx::desktop {

struct AppPaths {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> log;
  std::optional<std::filesystem::path> runtime;
  std::optional<std::filesystem::path> crash;

  // resolve: from the environment; a folder whose base cannot be found stays none.
  static AppPaths resolve();

  // make_private: creates every folder that is known, and makes each (and the <id> folder
  // above the log and crash folders) readable by the user alone (0700): they hold the
  // database, the vault and logs that may name the user's companies. What the data and cache
  // folders hold is narrowed to the user too (the web view's storage among it): at start, and
  // again when the window closes.
  void make_private() const;
};

// make_missing_dirs: makes each missing folder on the way to `dir`, parents first, 0700 whatever
// the umask; folders that exist keep their modes. The errno of the first folder it could not
// make, that folder in `failed`; 0 when every folder is there.
int make_missing_dirs(const std::filesystem::path& dir, std::filesystem::path& failed);

// make_private_dir: creates `dir` and its missing parents, each 0700, and takes every right of
// group and others from `dir`; false on failure.
bool make_private_dir(const std::filesystem::path& dir);

// The error text of an unresolved folder (after "app data dir unavailable: ").
inline constexpr std::string_view kNoHomeText = "neither the XDG variable nor HOME is set";

}  // namespace qx::desktop
