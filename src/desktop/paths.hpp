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
#include <vector>

#include "common/result.hpp"

namespace qx::desktop {

// The error text of an unresolved folder (after "app data dir unavailable: ").
inline constexpr std::string_view kNoHomeText = "neither the XDG variable nor HOME is set";

struct AppPaths {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> log;
  std::optional<std::filesystem::path> runtime;
  std::optional<std::filesystem::path> crash;
  // Why `data`, and why `log`, is none: unresolved, or not used (make_private).
  std::string no_data{kNoHomeText};
  std::string no_log{kNoHomeText};

  // resolve: from the environment; a folder whose base cannot be found stays none.
  static AppPaths resolve();

  // make_private: creates every folder that is known (and the <id> folder above the log and
  // crash folders), missing base folders too, each 0700 and flushed into its parent; then opens
  // each and keeps it only when it is a folder of this user's, which loses every right of group
  // and others: it holds the database, the vault or logs that may name the user's companies. A
  // symbolic link at a folder's name (the user's folder moved to another disk) is followed only
  // when the link is this user's and leads to a folder of this user's, through no link on the way
  // but this user's or root's (one another user made, in a shared or sticky folder or in one of
  // theirs, would let them choose which of this user's folders is taken); the folder is then kept
  // under its own path, where it is, so nothing later follows the link again. What the data and
  // cache folders hold of this user's is narrowed the same way, entered only through folders
  // opened without following a link (the web view's storage among it; links below are neither
  // followed nor changed). A folder that is another user's link, a link to another user's folder,
  // to no folder, to nothing or through another user's link, not a folder, another user's or not
  // to be made is not used: it becomes none, as an unresolved one, and nothing in it or behind it
  // is made or changed. One line for each folder not used, saying why. At start, and again when
  // the window closes.
  std::vector<std::string> make_private();
};

// open_private_dir: `dir`, made when missing (0700, with its missing parents), opened without
// following a symbolic link (a link at the name is never taken), and taken only when it is a folder
// owned by this user; one that gave group or others any right keeps the user's rights alone. The
// open descriptor, or why the folder is not taken.
Result<int, std::string> open_private_dir(const std::filesystem::path& dir);

// make_private_dir: open_private_dir without keeping the descriptor; false when not taken.
bool make_private_dir(const std::filesystem::path& dir);

}  // namespace qx::desktop
