/*
 * Decides from a file's name and size whether it may be uploaded, and derives its MIME type and
 * stored name. One constant table of kinds drives both the check and the MIME type, so a kind
 * added there is accepted and typed together. The two find the extension differently: the check is
 * strict about names such as ".json", the MIME lookup is not. The safe name is worked out without
 * the table. A separate reader takes the in_tally flag from a JSON reply.
 */
#include "application/uploads/upload_files.hpp"

#include <array>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"

namespace qx::app::uploads {
namespace {

struct FileKind {
  std::string_view extension;
  std::string_view mime;
  std::uint64_t max_bytes;  // 0: no limit here
};

// Extensions must be lower case, because kind_of lowers its input before comparing. The array size
// must equal the number of rows: a spare row would have an empty extension and would match
// "report.", letting that name through.
constexpr std::array<FileKind, 14> kKinds = {{
    {"pdf", "application/pdf", 0},
    {"png", "image/png", 0},
    {"jpg", "image/jpeg", 0},
    {"jpeg", "image/jpeg", 0},
    {"webp", "image/webp", 0},
    {"heic", "image/heic", 0},
    {"heif", "image/heif", 0},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 0},
    {"xls", "application/vnd.ms-excel", 0},
    {"csv", "text/csv", 0},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     kMaxTextFileBytes},
    {"txt", "text/plain", kMaxTextFileBytes},
    {"md", "text/markdown", kMaxTextFileBytes},
    {"json", "application/json", kMaxJsonFileBytes},
}};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown kind.
const FileKind* kind_of(std::string_view extension) {
  const std::string lower = text::ascii_lower(extension);
  for (const auto& k : kKinds)
    if (k.extension == lower) return &k;
  return nullptr;
}

// attachment_extension: after the last '.', unless the name has none, is "..", or its only
// '.' is the first character.
std::optional<std::string_view> attachment_extension(std::string_view name) {
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // For "report." this is an empty text, not nullopt; it is still refused because no row has an
  // empty extension. The view points into the caller's name.
  return name.substr(dot + 1);
}

// Spelled-out ranges make this independent of the locale and false for every byte of a multi-byte
// UTF-8 character.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Kind comes before size, so an unknown kind is refused whatever its size. A file exactly at its
// limit passes: 26214400 bytes of "md" is accepted, 26214401 is not.
Result<void, AppError> check_attachment_file(std::string_view file_name, std::uint64_t size) {
  const auto extension = attachment_extension(file_name);
  const FileKind* kind = extension ? kind_of(*extension) : nullptr;
  if (kind == nullptr)
    return fail(AppError::invalid_input_with(
        "QX-UPLOAD-FILE-TYPE",
        std::string(file_name) +
            " can't be read. Quorvane reads PDF, images, Excel, CSV, Word (.docx), text, "
            "Markdown and JSON."));
  if (kind->max_bytes != 0 && size > kind->max_bytes)
    return fail(AppError::invalid_input_with(
        "QX-UPLOAD-FILE-SIZE",
        std::string(file_name) +
            " is too large. Word, text and Markdown files can be up to 25 MB, and JSON files up "
            "to 10 MB."));
  return {};
}

// A name without a dot is taken as an extension itself, so "pdf" gives "application/pdf", and
// ".json" counts as JSON although check_attachment_file refuses it.
std::string mime_type_for(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  const FileKind* kind = extension.empty() ? nullptr : kind_of(extension);
  return std::string(kind ? kind->mime : "application/octet-stream");
}

std::string sanitize_upload_file_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot does not split, so ".env" is all stem and comes out unchanged.
  const bool split = dot != std::string_view::npos && dot != 0;
  const std::string stem = text::unicode_lower(split ? file_name.substr(0, dot) : file_name);
  const std::string extension = text::unicode_lower(split ? file_name.substr(dot) : "");

  std::string safe_stem;
  bool in_run = false;
  for (char c : stem) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_') {
      safe_stem += c;
      // Only replaced characters form a run; a dash in the name is kept and ends it. So "a- b"
      // becomes "a--b".
      in_run = false;
    } else if (!in_run) {
      // A multi-byte character is one run of bytes outside the kept set: one '-'.
      safe_stem += '-';
      in_run = true;
    }
  }
  const std::size_t first = safe_stem.find_first_not_of('-');
  const std::size_t last = safe_stem.find_last_not_of('-');
  // A stem of nothing but dashes has no first position, and substr would throw on npos. "***"
  // becomes "-", then "", so "***.pdf" is stored as ".pdf".
  safe_stem = first == std::string::npos ? "" : safe_stem.substr(first, last - first + 1);

  std::string safe_extension;
  // Other characters are dropped here, not dashed: ".p d f" becomes ".pdf".
  for (char c : extension)
    if (c == '.' || ascii_alnum(c)) safe_extension += c;
  return safe_stem + safe_extension;
}

bool upload_in_tally(const Json& reply) {
  const Json* looked = &reply;
  if (reply.is_object())
    if (auto it = reply.find("upload"); it != reply.end()) looked = &*it;
  if (!looked->is_object()) return false;
  auto flag = looked->find("in_tally");
  return flag != looked->end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace qx::app::uploads
