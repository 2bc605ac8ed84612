/*
 * Turns one raw upload request into a stored file and the item that describes it. The headers, the
 * company guard and the file's name and size are checked first, in that order, so a refused file
 * never reaches storage. Then a key is built, the uploads port gives a presigned form for it, and
 * the bytes are sent with that form. The returned item is put together from the form's answer.
 */
#include "application/banking/statement_upload.hpp"

#include <charconv>

#include "application/agent/company_guard.hpp"
#include "application/error_mappings.hpp"
#include "application/session/session_vault.hpp"
#include "application/uploads/upload_file.hpp"
#include "application/uploads/upload_files.hpp"
#include "common/uuid.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app::banking {
namespace {

// parse_company_header: an optional '+' or '-', then digits only, within i64.
std::optional<std::int64_t> parse_company_header(std::string_view text) {
  std::string_view digits = text;
  // Only one sign is taken off, so "+-5" fails the digit test and a lone "-" is left empty and
  // refused.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // std::from_chars reads a leading '-' but not a '+', so the plus has to go first: "+12" is
  // parsed as "12".
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond the 64-bit range set ec, so a too large number gives none, not a clipped value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Task<Result<ports::VaspUploadItem, AppError>> banking_upload_statement_bytes(const AppState& state,
                                                                             StatementFile file) {
  // A missing header and an unreadable one end alike, with the company-changed error.
  const auto company_id =
      file.company_header ? parse_company_header(*file.company_header) : std::nullopt;
  if (!company_id) co_return fail(agent_company_changed_error());
  const std::string name =
      file.name_header ? ports::decoded_file_name(*file.name_header, "") : std::string();
  if (name.empty())
    co_return fail(AppError::invalid_input("QX-UPLOAD-FILE-TYPE", "The file has no name."));
  auto guard = co_await require_agent_company(state, *company_id);
  if (!guard) co_return fail(std::move(guard).error());
  if (!file.bytes)
    co_return fail(AppError::invalid_input("QX-UPLOAD-READ",
                                           "The file could not be read. Try adding it again."));
  // The size must be read here, as the bytes are moved away by the upload below.
  if (auto ok = uploads::check_attachment_file(name, file.bytes->size()); !ok)
    co_return fail(std::move(ok).error());

  const std::string storage_name = uploads::sanitize_upload_file_name(name);
  const std::string built = uploads::upload_storage_key(
      co_await uploads::active_company_label(*state.vault),
      co_await session::read_user_id(*state.vault), Uuid::new_v4().to_string(), storage_name);
  auto form = co_await state.uploads->get_presigned_url(guard->token, *company_id, built);
  if (!form) co_return fail(app_error_from_uploads(std::move(form).error()));
  auto sent = co_await state.uploads->upload_bytes(*form, storage_name, std::move(*file.bytes),
                                                   uploads::mime_type_for(storage_name));
  if (!sent) co_return fail(app_error_from_uploads(std::move(sent).error()));

  // The form's own "key" field wins over the key asked for, so the item names the key the form was
  // made with.
  auto field = form->url_fields.find("key");
  const std::string key = field != form->url_fields.end() ? field->second : built;
  std::string address = form->url;
  while (!address.empty() && address.back() == '/') address.pop_back();
  // The item keeps the decoded name for display; the sanitized one was only for storage.
  co_return ports::VaspUploadItem{.name = name,
                                  .file_path = address + "/" + key,
                                  .s3_key = key,
                                  .document_intent = "bank_statement",
                                  .expected_bank_detail_id = std::nullopt,
                                  .page_count = std::nullopt};
}

}  // namespace qx::app::banking
