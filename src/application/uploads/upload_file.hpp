// upload_document_file: stores a file the user picked on this computer in the cloud's file
// storage through a presigned form and answers the stored file as a `VaspUploadItem`, ready
// for `create_uploads`. It registers nothing.
//
//   UploadFileRequest req{.token = token, .company_id = company, .path = picked,
//                         .path_allowed = dialog_paths, .progress = send_progress};
//   auto item = co_await upload_document_file(*state->uploads, *state->vault, std::move(req));
//
// The file is read only when `path_allowed` says the native file dialog gave that path (a
// path from the web view alone reads nothing). The storage key has four segments,
// "{company label}/vasp-uploads-invoices/{user id or "user"}/{unique}-{safe name}", the shape
// the storage service checks: the unique prefix of the file's segment keeps two files of one
// name apart, where the same key would let the second overwrite the first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "application/app_error.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"
#include "ports/upload_documents.hpp"

namespace qx::app::uploads {

struct UploadFileRequest {
  std::string token;
  std::int64_t company_id = 0;
  std::filesystem::path path;
  // path_allowed: whether this run's file dialog gave the path; unset refuses every path.
  std::function<bool(const std::filesystem::path&)> path_allowed;
  ports::ProgressCallback progress;  // (sent, total); may be empty
  // unique_part: the key's unique segment; a new UUID when unset (tests fix it).
  std::function<std::string()> unique_part;
};

// active_company_label: the stored "company_seo" of the active company, else "no-company".
Task<std::string> active_company_label(ports::CredentialVault& vault);

// check_chosen_in_dialog: "QX-UPLOAD-READ" unless this run's open dialog gave the path. It
// comes before anything looks at the file, so a refusal says nothing of whether it exists.
Result<void, AppError> check_chosen_in_dialog(
    const std::function<bool(const std::filesystem::path&)>& path_allowed,
    const std::filesystem::path& path);

// upload_display_name: the path's last component as text, "upload" when it has none or it is
// not valid UTF-8.
std::string upload_display_name(const std::filesystem::path& path);

// upload_storage_key: the key a file is asked for under (also the auditor's attachments and
// the bank statements); a "/" in the safe name becomes "-", so the key always has four segments.
std::string upload_storage_key(std::string_view label, std::optional<std::int64_t> user_id,
                               std::string_view unique, std::string_view safe_name);

Task<Result<ports::VaspUploadItem, AppError>> upload_document_file(ports::UploadDocuments& uploads,
                                                                   ports::CredentialVault& vault,
                                                                   UploadFileRequest request);

}  // namespace qx::app::uploads
