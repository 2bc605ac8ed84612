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
#include "application/files/save_path.hpp"
#include "common/result.hpp"
#include "ports/auditor_records.hpp"

namespace qx::app {

std::filesystem::path auditor_temp_dir();

// clear_auditor_temp_dir: deletes the folder with everything in it when it is a real folder of
// this user's; anything else at its name (a link, a file, another user's folder) is left as it is
// and the log says so. Failures are ignored.
void clear_auditor_temp_dir();

using FetchedFile = ports::FetchedFile;

// write_fetched_file: to a target that passed validate_save_path (written beside it, then renamed
// over it), or, without one, to a new file "<uuid>-<safe name>" in the temporary folder (0600,
// never replacing a file). Blocking: run it on the blocking pool.
Result<SavedFile, AppError> write_fetched_file(const std::optional<std::filesystem::path>& target,
                                               const FetchedFile& file,
                                               std::string_view default_name);
// may_open_with_viewer: whether a saved file may be handed to the system viewer: only
// documents, images and tables by their extension; never programs, scripts or launchers.
bool may_open_with_viewer(const std::filesystem::path& path);
// openable_saved_file: whether `path` names a file saved in the temporary folder to be opened:
// absolute and without "." or ".." parts, straight inside the folder (which is still this
// user's own), a regular file of this user rather than a link, and of a type the viewer may
// open. The page names the path it asks to open; nothing else on the machine passes.
bool openable_saved_file(const std::filesystem::path& path);

}  // namespace qx::app
