// Saving a file where the user chose: the check of a path that came back from the save
// dialog, and the writer that puts the bytes there.
//
//   auto path = validate_save_path(given);                     // trimmed path, or the refusal
//   if (auto ok = dialog_issued(policy, *path); !ok) ...      // only paths the dialog gave
//   auto written = durable::write_file(*path, bytes);          // the system error text on failure
//
// A path that came from the web view is written only when the native save dialog returned it
// in this run (`SavePolicy::issued`), so a page can never name a file of its own choosing.
// The write (common/fs/durable_file.hpp) goes to a temporary file beside the target, flushed to
// the disk, which then replaces it, and the folder is flushed after it: a failed write leaves
// the old file as it was, nothing is written unless the bytes arrived whole, and a save said
// done survives a power cut.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "application/app_error.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

// SavedFile: where a file went and how many bytes it holds.
struct SavedFile {
  std::string path;
  std::uint64_t bytes = 0;
};

// SavePolicy: which paths may be written, and where the write runs.
struct SavePolicy {
  std::function<bool(const std::filesystem::path&)> issued;  // unset: nothing may be written
  boost::asio::thread_pool* blocking = nullptr;              // null: on the calling thread
};

// validate_save_path: the trimmed path, or "QX-AUDITOR-PATH" with one of "Choose where to save
// the file.", "That is not a place a file can be saved.", "Choose a file name.", the refusals
// of check_save_file_name, "That folder doesn't exist. Choose another place." and "Choose a
// file name, not a folder.". With SaveFolder::WriterSays a folder that does not exist is left
// to the writer, whose own error then says why the file could not be created.
enum class SaveFolder { MustExist, WriterSays };
Result<std::string, AppError> validate_save_path(std::string_view path,
                                                 SaveFolder folder = SaveFolder::MustExist);
// check_save_file_name: programs and scripts (exe, sh, js, ...) and the device names (con,
// nul, com1 ...) as a stem are refused.
Result<void, AppError> check_save_file_name(std::string_view name);
// dialog_issued: the path is one the native save dialog returned (else "QX-AUDITOR-PATH",
// "Choose where to save the file.").
Result<void, AppError> dialog_issued(const SavePolicy& policy, std::string_view path);

}  // namespace qx::app
