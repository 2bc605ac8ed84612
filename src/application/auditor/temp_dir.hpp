// The auditor's files on this computer: the temporary folder of files saved only to be opened
// with the system viewer, and the checked writing of a file the user saves.
//
// The temporary folder is the user's own: "quorvane-auditor-<uid>" under the system temporary
// directory, made 0700 and used only while it is a real folder owned by this user, so another
// account on the machine can neither read the saved files nor plant a link there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "application/app_error.hpp"
#include "common/result.hpp"

namespace qx::app {

std::filesystem::path auditor_temp_dir();

// clear_auditor_temp_dir: deletes the folder with everything in it; failures are ignored.
void clear_auditor_temp_dir();

// SavedFile: the written file's path and its size.
struct SavedFile {
  std::string path;
  std::uint64_t bytes = 0;
};

// FetchedFile: a file's bytes as the service gave them, with its name when it named one.
struct FetchedFile {
  std::string bytes;
  std::optional<std::string> content_type;
  std::optional<std::string> file_name;
};

// check_save_file_name: refuses programs and scripts by extension and device names by stem
// (QX-AUDITOR-PATH).
Result<void, AppError> check_save_file_name(std::string_view name);
// validate_save_path: an absolute path without "..", naming a file (not a folder) in an
// existing folder, with a name check_save_file_name accepts; the trimmed path.
Result<std::filesystem::path, AppError> validate_save_path(std::string_view path);
// write_fetched_file: to the checked target (written beside it, then renamed over it), or,
// without one, to a new file "<uuid>-<safe name>" in the temporary folder (0600, never
// replacing a file). Blocking: run it on the blocking pool.
Result<SavedFile, AppError> write_fetched_file(const std::optional<std::filesystem::path>& target,
                                               const FetchedFile& file,
                                               std::string_view default_name);
// may_open_with_viewer: whether a saved file may be handed to the system viewer: only
// documents, images and tables by their extension; never programs, scripts or launchers.
bool may_open_with_viewer(const std::filesystem::path& path);

}  // namespace qx::app
