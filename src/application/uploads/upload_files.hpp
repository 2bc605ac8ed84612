// What may go to the cloud as a file, and under which type and name: the kinds of file a
// document, an auditor attachment or a bank statement may be, their size limits, the MIME type
// declared for them and the safe name they are stored under; and whether a reply about one
// upload says its document is already in Tally.
//
//   if (auto refused = check_attachment_file(name, size); !refused) return refused.error();
//   post the bytes as mime_type_for(name), stored under sanitize_upload_file_name(name)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "application/app_error.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace qx::app::uploads {

// Word, text and Markdown files up to 25 MiB; JSON up to 10 MiB; the other kinds any size.
inline constexpr std::uint64_t kMaxTextFileBytes = 25ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxJsonFileBytes = 10ull * 1024 * 1024;

// check_attachment_file: "QX-UPLOAD-FILE-TYPE" for a kind the cloud cannot read,
// "QX-UPLOAD-FILE-SIZE" for a file over its kind's limit.
Result<void, AppError> check_attachment_file(std::string_view file_name, std::uint64_t size);
// mime_type_for: the type of the text after the last '.', "application/octet-stream" when
// there is none of the table's.
std::string mime_type_for(std::string_view file_name);
// sanitize_upload_file_name: "Tax Invoice #12 (final).PDF" gives "tax-invoice-12-final.pdf".
std::string sanitize_upload_file_name(std::string_view file_name);
// upload_in_tally: the boolean "in_tally" of the reply's "upload" (or of the reply itself).
bool upload_in_tally(const Json& reply);

}  // namespace qx::app::uploads
