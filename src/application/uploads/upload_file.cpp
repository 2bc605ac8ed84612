/*
 * Takes a file picked in the file dialog to cloud storage and returns the item that describes the
 * stored object. Control runs through a fixed order of gates: dialog check, kind and size check,
 * full read into memory, and only then the request for a presigned form and the post. A refused or
 * unreadable file therefore never causes a request. The key is built from vault data (company
 * label, user id), a unique part and the safe name. Each failure ends the coroutine with an
 * AppError.
 */
#include "application/uploads/upload_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "application/error_mappings.hpp"
#include "application/session/companies.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/upload_files.hpp"
#include "common/text/utf8.hpp"
#include "common/uuid.hpp"

namespace qx::app::uploads {
namespace fs = std::filesystem;

std::string upload_display_name(const fs::path& path) {
  // filename() is empty for a path that ends in a separator. The fallback "upload" has no
  // extension, so check_attachment_file then refuses it as an unknown kind.
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return "upload";
  return name;
}

namespace {

AppError read_failure(std::string_view why) {
  return AppError::invalid_input_with("QX-UPLOAD-READ",
                                      "Could not read the file: " + std::string(why));
}

}  // namespace

Result<void, AppError> check_chosen_in_dialog(
    const std::function<bool(const std::filesystem::path&)>& path_allowed,
    const std::filesystem::path& path) {
  // The empty test must come first, since calling an unset std::function throws.
  if (!path_allowed || !path_allowed(path))
    return fail(read_failure("it was not chosen in the file dialog."));
  return {};
}

// Three cases end in "no-company": no active id, an id absent from the stored companies, and a
// company stored without a label.
Task<std::string> active_company_label(ports::CredentialVault& vault) {
  const auto active = co_await read_active_company_id(vault);
  if (!active) co_return "no-company";
  const auto companies = co_await session::read_stored_companies(vault);
  for (const auto& c : companies)
    if (c.id == *active) co_return c.company_seo.value_or("no-company");
  co_return "no-company";
}

std::string upload_storage_key(std::string_view label, std::optional<std::int64_t> user_id,
                               std::string_view unique, std::string_view safe_name) {
  std::string key(label);
  key += "/vasp-uploads-invoices/";
  key += user_id ? std::to_string(*user_id) : std::string("user");
  key += '/';
  // The file's segment is one segment: a "/" the safe name kept would add a folder.
  std::string file(unique);
  file += '-';
  file += safe_name;
  // Only the file's segment is rewritten, before it joins the key, so the separators already in
  // the key stay.
  std::replace(file.begin(), file.end(), '/', '-');
  key += file;
  return key;
}

Task<Result<ports::VaspUploadItem, AppError>> upload_document_file(ports::UploadDocuments& uploads,
                                                                   ports::CredentialVault& vault,
                                                                   UploadFileRequest request) {
  // A path the web view named is looked at only when this run's file dialog gave it.
  if (auto chosen = check_chosen_in_dialog(request.path_allowed, request.path); !chosen)
    co_return fail(std::move(chosen).error());
  const std::string name = upload_display_name(request.path);
  std::error_code ec;
  std::uint64_t size = fs::file_size(request.path, ec);
  // A failed size lookup counts as 0, which passes every limit, so the kind is still judged; a
  // missing "gone.pdf" is then refused at the open below.
  if (ec) size = 0;
  if (auto ok = check_attachment_file(name, size); !ok) co_return fail(std::move(ok.error()));
  std::ifstream in(request.path, std::ios::binary);
  if (!in) co_return fail(read_failure(std::error_code(errno, std::generic_category()).message()));
  ports::FileBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) co_return fail(read_failure("the read stopped part-way."));

  const std::string safe = sanitize_upload_file_name(name);
  const std::string label = co_await active_company_label(vault);
  const auto user = co_await session::read_user_id(vault);
  const std::string unique =
      request.unique_part ? request.unique_part() : Uuid::new_v4().to_string();
  const std::string key = upload_storage_key(label, user, unique, safe);

  auto post = co_await uploads.get_presigned_url(request.token, request.company_id, key);
  if (!post) co_return fail(app_error_from_uploads(std::move(post.error())));
  // A "key" field in the form wins over the key asked for. It and the URL are copied out here
  // because the post is moved into upload_file below.
  const std::string stored = post->url_fields.contains("key") ? post->url_fields.at("key") : key;
  std::string base = post->url;
  while (base.ends_with('/')) base.pop_back();
  ports::VaspUploadItem item{.name = name, .file_path = base + "/" + stored, .s3_key = stored};

  auto sent = co_await uploads.upload_file(std::move(*post), safe, std::move(bytes),
                                           mime_type_for(safe), std::move(request.progress));
  if (!sent) co_return fail(app_error_from_uploads(std::move(sent.error())));
  co_return item;
}

}  // namespace qx::app::uploads
