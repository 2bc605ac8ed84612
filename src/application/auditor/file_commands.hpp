// The auditor page's file commands that do more than one port call: attaching a file (picked
// in the file dialog, or dropped on the window as raw bytes) through the uploads gateway's
// presigned form, saving an attachment's or an artifact's file to a chosen path or to the
// program's temporary folder, and saving text the page built.
//
// A path from the web view is read or written only when this run's native file dialog gave it
// (`FileAccess`), so a page can never name a file of its own choosing.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/files/save_path.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auditor_records.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"
#include "ports/uploads_records.hpp"

namespace qx::app {

inline constexpr std::string_view kAuditorFilesTarget =
    "qx_application::commands::auditor_page::files";
inline constexpr std::uint64_t kMaxAttachmentBytes = 104'857'600;
inline constexpr std::uint64_t kMaxSavedTextBytes = 20'971'520;

// FileAccess: the paths the dialogs gave (opened and saved), and where file work runs.
struct FileAccess {
  std::function<bool(const std::filesystem::path&)> opened;  // unset: nothing may be read
  SavePolicy save;
};

// AttachmentUploadBridge: what the attachment upload needs of the state: the uploads port's
// presigned form and file upload (answers and errors unchanged), and whether a company is
// still the selected one. Borrows the state; keeps nothing.
class AttachmentUploadBridge {
 public:
  explicit AttachmentUploadBridge(const AppState& state) : state_(state) {}
  Task<Result<ports::PresignedPost, ports::CloudError>> request_presigned_url(
      std::string token, std::int64_t company_id, std::string key) const;
  // upload_file: with progress when a callback is given.
  Task<Result<std::monostate, ports::CloudError>> upload_file(
      ports::PresignedPost post, std::string file_name, ports::FileBytes bytes,
      std::string content_type, ports::ProgressCallback progress) const;
  Task<bool> is_selected_company(std::int64_t company_id) const;

 private:
  const AppState& state_;
};

// check_conversation_id: the trimmed id (none for absent or blank), or QX-AUDITOR-NOT-FOUND
// "This chat no longer exists." for one over 128 characters or outside A-Z a-z 0-9 '-' '_'.
Result<std::optional<std::string>, AppError> check_conversation_id(
    const std::optional<std::string>& id);

// UploadHeaders: the raw-body upload's "x-company-id", "x-conversation-id" and "x-file-name".
struct UploadHeaders {
  std::int64_t company_id = 0;
  std::optional<std::string> conversation_id;
  std::string file_name;  // percent-decoded and made safe
};
// read_upload_headers: the headers by name (lower case), or the refusal of the first bad one.
Result<UploadHeaders, AppError> read_upload_headers(
    const std::function<std::optional<std::string>(std::string_view)>& header);

Task<Result<ports::ChatAttachment, AppError>> auditor_attach_upload(
    AppStatePtr state, std::int64_t company_id, std::optional<std::string> conversation_id,
    std::string path, ports::ProgressCallback progress, FileAccess access);
Task<Result<ports::ChatAttachment, AppError>> auditor_attach_upload_bytes(AppStatePtr state,
                                                                          UploadHeaders headers,
                                                                          std::string bytes);

Task<Result<SavedFile, AppError>> auditor_attach_save(AppStatePtr state, std::int64_t company_id,
                                                      std::string attachment_id,
                                                      std::optional<std::string> path, bool temp,
                                                      SavePolicy policy);
Task<Result<SavedFile, AppError>> auditor_artifact_save(AppStatePtr state, std::int64_t company_id,
                                                        std::string artifact_id,
                                                        std::optional<std::string> path,
                                                        std::optional<std::string> format,
                                                        bool temp, SavePolicy policy);
Task<Result<SavedFile, AppError>> auditor_save_text(AppStatePtr state, std::int64_t company_id,
                                                    std::string path, std::string content,
                                                    SavePolicy policy);

}  // namespace qx::app
