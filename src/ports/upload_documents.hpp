// UploadDocuments: the uploads port's role for the documents themselves: storing a file through
// a presigned form, registering stored files as uploads, listing them, reading a file again,
// replacing or deleting an upload, and fetching a stored file back.
//
// Every operation but the storage uploads and `fetch_document` takes the signed-in user's
// access token and the cloud company id first. Ids are opaque texts exactly as the UI holds
// them; the adapter percent-encodes each into one path segment. Most results are the cloud's
// JSON handed on unchanged; "JSON data" is its `data` member when the answer has one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"
#include "ports/uploads_records.hpp"

namespace qx::ports {

class UploadDocuments {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadDocuments() = default;

  // 1. The presigned storage form for `key`.
  virtual R<PresignedPost> get_presigned_url(std::string token, std::int64_t company_id,
                                             std::string key) = 0;
  // 2. Sends a file to the storage service as a form: every field of `url_fields`, then the file.
  virtual R<Nothing> upload_bytes(PresignedPost post, std::string file_name, FileBytes bytes,
                                  std::string content_type) = 0;
  // 3. As `upload_bytes`, reporting progress and, once accepted, sent == total. The
  // default uploads without progress.
  virtual R<Nothing> upload_file(PresignedPost post, std::string file_name, FileBytes bytes,
                                 std::string content_type, ProgressCallback progress);
  // 21.
  virtual R<Json> create_uploads(std::string token, std::int64_t company_id,
                                 std::vector<VaspUploadItem> items) = 0;
  // 22.
  virtual R<Json> list_uploads(std::string token, std::int64_t company_id, QueryPairs query) = 0;
  // 23.
  virtual R<Json> retry_parsing(std::string token, std::int64_t company_id, std::string upload_id,
                                std::optional<std::string> force_type) = 0;
  // 25.
  virtual R<Json> replace_existing(std::string token, std::int64_t company_id,
                                   std::string upload_id) = 0;
  // 26.
  virtual R<Json> delete_upload(std::string token, std::int64_t company_id,
                                std::string upload_id) = 0;
  // 38. A signed file address; no token.
  virtual R<DownloadedDocument> fetch_document(std::string url) = 0;
};

}  // namespace qx::ports
