/*
 * Carries files between the local disk, the uploads port and the auditor page port. Each command
 * starts with require_agent_company, whose answer supplies the token for any later port call. The
 * two attach commands differ in where the bytes come from and then meet in upload_chat_attachment;
 * the two commands that fetch a file meet in finish_save, which repeats the company guard before
 * it writes. A path named by the caller must pass the dialog check before the disk is touched.
 * Disk work goes through on_pool, so it can leave the coroutine's thread.
 */
#include "application/auditor/file_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "application/agent/company_guard.hpp"
#include "application/auditor/temp_dir.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/session/session_vault.hpp"
#include "application/uploads/upload_file.hpp"
#include "application/uploads/upload_files.hpp"
#include "common/fs/durable_file.hpp"
#include "common/runtime.hpp"
#include "common/text/percent.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "common/uuid.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {
namespace fs = std::filesystem;

namespace {

template <class T>
using Outcome = Task<Result<T, AppError>>;

AppError read_error(std::string_view why) {
  return AppError::invalid_input_with("QX-UPLOAD-READ",
                                      "Could not read the file: " + std::string(why));
}
// The 100 MB in the text is kMaxAttachmentBytes, 104,857,600 bytes or 100 x 1024 x 1024. Both
// callers compare with a strict greater-than, so a file of exactly that size passes.
AppError too_large_to_attach() {
  return AppError::invalid_input("QX-UPLOAD-FILE-SIZE",
                                 "That file is too large to attach. The limit is 100 MB.");
}
AppError write_error(std::string_view why) {
  return AppError::invalid_input_with("QX-AUDITOR-WRITE",
                                      "Could not save the file: " + std::string(why));
}

// The ranges are spelled out, so the answer does not depend on the locale, and each byte of a
// non-ASCII character is refused.
bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// strict_i64: an optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> strict_i64(std::string_view text) {
  // The sign is kept aside and the digits gather in an unsigned value, because the magnitude of
  // INT64_MIN, 2^63, does not fit a signed 64-bit integer.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Leading zeros are digits like any other; only the value has to fit.
  constexpr std::uint64_t kMagnitude = std::uint64_t(INT64_MAX) + 1;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v never passes 2^63 and cannot wrap. With v at
    // 922337203685477580, a next digit of 8 gives a bound of 922337203685477580 and is let through
    // to make exactly 2^63, while a 9 gives 922337203685477579 and is refused.
    if (v > (kMagnitude - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  // The loop admits 2^63 for either sign. Here "9223372036854775808" is refused, while the same
  // digits after a minus go on to become INT64_MIN.
  if (!negative && v > std::uint64_t(INT64_MAX)) return std::nullopt;
  if (negative && v > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
  // Negation is done on the unsigned value, where it wraps by definition; negating a signed 2^63
  // would overflow. For "-5", 0 - 5 wraps to 2^64 - 5, which converts to -5.
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// display_name: the path's last component, "upload" when it has none.
std::string display_name(const std::string& path) {
  // "/tmp/a.pdf" gives "a.pdf", while "/tmp/" has an empty last component and gives "upload". A
  // name that is not valid UTF-8 gets the same fallback.
  const fs::path p(path);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return "upload";
  return name;
}

// Suspends the calling coroutine until fn has run on the pool. A null pool is allowed and runs fn
// in place, which blocks the calling thread for as long as the work takes. Since fn may run on
// another thread, the callers here pass closures that hold their data by value.
template <class F>
auto on_pool(boost::asio::thread_pool* pool, F fn) -> Task<std::invoke_result_t<F>> {
  if (pool) co_return co_await run_blocking(*pool, std::move(fn));
  co_return fn();
}

// When ok is false only error means something; folder and size keep their defaults.
struct Metadata {
  bool ok = false;
  bool folder = false;
  std::uint64_t size = 0;
  std::string error;
};

// Follows symbolic links, so a link to a folder is reported as a folder. errno is turned into text
// straight after the failed call, before another call can overwrite it.
Metadata stat_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {.error = std::strerror(errno)};
  return {
      .ok = true, .folder = S_ISDIR(st.st_mode), .size = static_cast<std::uint64_t>(st.st_size)};
}

// Holds the entire file in memory, so the caller must check the size beforehand, as
// auditor_attach_upload does.
Result<std::string, std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string(std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::string("the read stopped part-way"));
  return bytes;
}

// Owns everything one upload needs, so it can be moved into the coroutine and stay valid across
// its suspensions. Its members are moved out step by step as the upload proceeds, so a later step
// must not read one that has already been given away.
struct UploadJob {
  std::string bytes;
  std::string file_name;
  std::optional<std::string> conversation_id;
  std::string token;
  std::int64_t company_id = 0;
  ports::ProgressCallback progress;  // empty: no progress
};

// upload_chat_attachment: the file stored through a presigned form, then registered as a draft
// attachment of the box, unless the company changed while it went out.
Outcome<ports::ChatAttachment> upload_chat_attachment(AppStatePtr state, UploadJob job) {
  // Taken now because job.bytes is moved away by the upload, and the size is needed again when the
  // attachment is registered.
  const std::uint64_t size = job.bytes.size();
  if (auto ok = uploads::check_attachment_file(job.file_name, size); !ok)
    co_return fail(std::move(ok).error());
  // The checks on the name and size are made here for both routes: raw bytes arrive without an
  // earlier size check, and a file on disk may have changed between stat_path and read_whole.
  if (size == 0)
    co_return fail(AppError::invalid_input("QX-UPLOAD-FILE-EMPTY", "That file is empty."));
  if (size > kMaxAttachmentBytes) co_return fail(too_large_to_attach());
  // The sanitized name serves the storage key, the content type and the form upload. The
  // registration further down is given job.file_name as it came, so the two names can differ.
  const std::string safe = uploads::sanitize_upload_file_name(job.file_name);
  const std::string content_type = uploads::mime_type_for(safe);
  const std::string label = co_await uploads::active_company_label(*state->vault);
  const auto user = co_await session::read_user_id(*state->vault);
  // The unique segment keeps two files of one name apart in the storage.
  const std::string key =
      uploads::upload_storage_key(label, user, Uuid::new_v4().to_string(), safe);

  // The bridge only borrows the state; the state pointer held in this coroutine's frame keeps it
  // valid across the awaits below.
  const AttachmentUploadBridge bridge(*state);
  auto post = co_await bridge.request_presigned_url(job.token, job.company_id, key);
  if (!post) co_return fail(app_error_from_uploads(std::move(post).error()));
  // The key to register is the one in the returned form, not the one asked for. It must be copied
  // out before the form is moved into upload_file. A form without that field leaves stored empty,
  // which stops the registration below.
  const auto field = post->url_fields.find("key");
  const std::string stored = field == post->url_fields.end() ? std::string() : field->second;
  auto sent = co_await bridge.upload_file(std::move(*post), safe, std::move(job.bytes),
                                          content_type, std::move(job.progress));
  if (!sent) co_return fail(app_error_from_uploads(std::move(sent).error()));
  if (stored.empty())
    co_return fail(AppError::invalid_input("QX-UPLOAD-NO-KEY",
                                           "The upload could not be registered. Try again."));
  // The user may switch company while the bytes go out. Asking after the upload and just before
  // attachment_create keeps a draft from being registered for a company that is no longer
  // selected.
  const bool still_selected = co_await bridge.is_selected_company(job.company_id);
  if (!still_selected) co_return fail(company_changed_error());
  // The cast to a signed size cannot overflow, because the limit check above bounds it at
  // 104,857,600.
  auto created = co_await state->auditor_page->attachment_create(
      std::move(job.token), job.company_id, std::move(job.conversation_id),
      std::move(job.file_name), stored, content_type, static_cast<std::int64_t>(size));
  if (!created) co_return fail(app_error_from_auditor(std::move(created).error()));
  co_return std::move(*created);
}

// save_target: none for the temporary folder; else the checked path the save dialog gave.
Result<std::optional<fs::path>, AppError> save_target(const std::optional<std::string>& path,
                                                      bool temp, const SavePolicy& policy) {
  // temp wins over path: a path sent along with it is ignored. The empty optional returned here is
  // a success meaning the temporary folder, unlike a missing path without temp, which is an error.
  if (temp) return std::optional<fs::path>();
  if (!path) return fail(auditor_path_error("Choose where to save the file."));
  auto checked = validate_save_path(*path);
  if (!checked) return fail(std::move(checked).error());
  // The dialog check is made on the validated form of the path, the same form that is returned for
  // writing, so what was checked and what is written cannot differ.
  if (auto issued = dialog_issued(policy, *checked); !issued)
    return fail(std::move(issued).error());
  return std::optional<fs::path>(fs::path(*checked));
}

// finish_save: the company guard again now that the file has arrived, then the write.
Outcome<SavedFile> finish_save(AppStatePtr state, std::int64_t company_id,
                               std::optional<fs::path> target, ports::FetchedFile file,
                               std::string default_name, SavePolicy policy) {
  // The first guard ran before the fetch, and the company may have changed while it was awaited.
  // On failure the fetched file is dropped before anything reaches the disk. Only the success of
  // this guard matters; its token is not used.
  auto again = co_await require_agent_company(*state, company_id);
  if (!again) co_return fail(std::move(again).error());
  // The closure owns the target, the bytes and the name, because it may run on a pool thread. An
  // empty target passes through to write_fetched_file unchanged.
  auto write = [target = std::move(target), file = std::move(file),
                name = std::move(default_name)] { return write_fetched_file(target, file, name); };
  co_return co_await on_pool(policy.blocking, std::move(write));
}

}  // namespace

Task<Result<ports::PresignedPost, ports::CloudError>> AttachmentUploadBridge::request_presigned_url(
    std::string token, std::int64_t company_id, std::string key) const {
  co_return co_await state_.uploads->get_presigned_url(std::move(token), company_id,
                                                       std::move(key));
}

Task<Result<std::monostate, ports::CloudError>> AttachmentUploadBridge::upload_file(
    ports::PresignedPost post, std::string file_name, ports::FileBytes bytes,
    std::string content_type, ports::ProgressCallback progress) const {
  // An empty callback selects upload_bytes, which takes no progress argument, so the port is not
  // handed a callback that cannot be called.
  if (progress)
    co_return co_await state_.uploads->upload_file(std::move(post), std::move(file_name),
                                                   std::move(bytes), std::move(content_type),
                                                   std::move(progress));
  co_return co_await state_.uploads->upload_bytes(std::move(post), std::move(file_name),
                                                  std::move(bytes), std::move(content_type));
}

Task<bool> AttachmentUploadBridge::is_selected_company(std::int64_t company_id) const {
  // Having no company selected counts as a mismatch, the same as having another one selected.
  const auto selected = co_await selected_company_id(*state_.vault);
  co_return selected&&* selected == company_id;
}

Result<std::optional<std::string>, AppError> check_conversation_id(
    const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  const std::string trimmed(text::trim(*id));
  if (trimmed.empty()) return std::optional<std::string>();
  // The length is measured after trimming, so 128 permitted characters with spaces around them are
  // accepted. A space inside the id is refused, since trimming touches only the ends.
  if (trimmed.size() > 128 || !std::all_of(trimmed.begin(), trimmed.end(), id_char))
    return fail(AppError::invalid_input("QX-AUDITOR-NOT-FOUND", "This chat no longer exists."));
  return std::optional<std::string>(trimmed);
}

Result<UploadHeaders, AppError> read_upload_headers(
    const std::function<std::optional<std::string>(std::string_view)>& header) {
  UploadHeaders out;
  const auto company = header("x-company-id");
  // An absent header and a malformed number end in the same refusal. Unlike the chat id, this
  // value is not trimmed, so " 12" is refused while "+12" gives 12.
  const auto id = company ? strict_i64(*company) : std::nullopt;
  if (!id)
    return fail(AppError::invalid_input("QX-AGENT-COMPANY",
                                        "The company is missing. Open this chat again."));
  out.company_id = *id;
  auto conversation = check_conversation_id(header("x-conversation-id"));
  if (!conversation) return fail(std::move(conversation).error());
  out.conversation_id = std::move(*conversation);
  const auto name = header("x-file-name");
  // Decoding comes before sanitizing, so characters hidden in escapes are seen by the sanitizer.
  // The empty fallback matters: a name with nothing usable left, such as "%00%0A", stays empty and
  // is caught by the next check instead of getting a made-up name.
  if (name) out.file_name = ports::sanitize_file_name(text::percent_decode(*name), "");
  if (out.file_name.empty())
    return fail(AppError::invalid_input("QX-UPLOAD-FILE-TYPE", "The file has no name."));
  return out;
}

Outcome<ports::ChatAttachment> auditor_attach_upload(AppStatePtr state, std::int64_t company_id,
                                                     std::optional<std::string> conversation_id,
                                                     std::string path,
                                                     ports::ProgressCallback progress,
                                                     FileAccess access) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto conversation = check_conversation_id(conversation_id);
  if (!conversation) co_return fail(std::move(conversation).error());
  // The name is derived from the text of the path alone; the disk is not consulted yet.
  const std::string name = display_name(path);
  // A path the web view named is read only when this run's file dialog gave it.
  if (!access.opened || !access.opened(fs::path(path)))
    co_return fail(read_error("it was not chosen in the file dialog."));
  // The disk is first touched here, after the dialog check, so an unchosen path gets the same
  // refusal whether or not it exists.
  const Metadata meta = co_await on_pool(access.save.blocking, [path] { return stat_path(path); });
  if (!meta.ok) co_return fail(read_error(meta.error));
  if (meta.folder)
    co_return fail(AppError::invalid_input("QX-UPLOAD-READ", "Choose a file, not a folder."));
  // Checked on the metadata so that a file of the wrong kind or size is refused before it is read
  // into memory.
  if (auto ok = uploads::check_attachment_file(name, meta.size); !ok)
    co_return fail(std::move(ok).error());
  if (meta.size > kMaxAttachmentBytes) co_return fail(too_large_to_attach());
  auto read_job = [path] { return read_whole(path); };
  auto bytes = co_await on_pool(access.save.blocking, std::move(read_job));
  if (!bytes) co_return fail(read_error(bytes.error()));
  // The token moves out of the guard here, so the guard must not be used for another port call
  // afterwards.
  UploadJob job{.bytes = std::move(*bytes),
                .file_name = name,
                .conversation_id = std::move(*conversation),
                .token = std::move(guard->token),
                .company_id = company_id,
                .progress = std::move(progress)};
  co_return co_await upload_chat_attachment(std::move(state), std::move(job));
}

Outcome<ports::ChatAttachment> auditor_attach_upload_bytes(AppStatePtr state, UploadHeaders headers,
                                                           std::string bytes) {
  // Expects headers that came from read_upload_headers: the form of the chat id is not checked
  // again here.
  auto guard = co_await require_agent_company(*state, headers.company_id);
  if (!guard) co_return fail(std::move(guard).error());
  // The empty progress callback makes the bridge take its upload_bytes branch.
  UploadJob job{.bytes = std::move(bytes),
                .file_name = std::move(headers.file_name),
                .conversation_id = std::move(headers.conversation_id),
                .token = std::move(guard->token),
                .company_id = headers.company_id,
                .progress = {}};
  co_return co_await upload_chat_attachment(std::move(state), std::move(job));
}

Outcome<SavedFile> auditor_attach_save(AppStatePtr state, std::int64_t company_id,
                                       std::string attachment_id, std::optional<std::string> path,
                                       bool temp, SavePolicy policy) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  // The target is settled before the download, so a missing or refused path costs no request.
  auto target = save_target(path, temp, policy);
  if (!target) co_return fail(std::move(target).error());
  auto file = co_await state->auditor_page->attachment_bytes(std::move(guard->token), company_id,
                                                             std::move(attachment_id));
  if (!file) co_return fail(app_error_from_auditor(std::move(file).error()));
  co_return co_await finish_save(state, company_id, std::move(*target), std::move(*file),
                                 "attachment", std::move(policy));
}

Outcome<SavedFile> auditor_artifact_save(AppStatePtr state, std::int64_t company_id,
                                         std::string artifact_id, std::optional<std::string> path,
                                         std::optional<std::string> format, bool temp,
                                         SavePolicy policy) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto target = save_target(path, temp, policy);
  if (!target) co_return fail(std::move(target).error());
  std::optional<std::string> chosen;
  // A blank format counts as none and leads to the plain download. " pdf " becomes "pdf", but the
  // comparison is case-sensitive, so "PDF" is refused.
  if (format && !text::is_blank(*format)) chosen = std::string(text::trim(*format));
  if (chosen && *chosen != "pdf" && *chosen != "xlsx")
    co_return fail(AppError::invalid_input("QX-AUDITOR-REFUSED", "Choose PDF or Excel."));
  ports::FetchedFile file;
  // The branches are exclusive, which is why each may move the token and the artifact id. Both
  // leave their result in file, so the saving step is the same for an export and a download.
  if (chosen) {
    auto exported = co_await state->auditor_page->artifact_export(
        std::move(guard->token), company_id, std::move(artifact_id), std::move(*chosen));
    if (!exported) co_return fail(app_error_from_auditor(std::move(exported).error()));
    file = std::move(exported->file);
  } else {
    auto downloaded = co_await state->auditor_page->artifact_download(
        std::move(guard->token), company_id, std::move(artifact_id));
    if (!downloaded) co_return fail(app_error_from_auditor(std::move(downloaded).error()));
    file = std::move(*downloaded);
  }
  co_return co_await finish_save(state, company_id, std::move(*target), std::move(file), "report",
                                 std::move(policy));
}

Outcome<SavedFile> auditor_save_text(AppStatePtr state, std::int64_t company_id, std::string path,
                                     std::string content, SavePolicy policy) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  if (text::is_blank(path)) co_return fail(auditor_path_error("Choose where to save the file."));
  // The limit itself is allowed: 20,971,520 bytes pass and one more is refused. The size counts
  // bytes, not characters.
  if (content.size() > kMaxSavedTextBytes)
    co_return fail(
        AppError::invalid_input("QX-AUDITOR-REFUSED", "That file is too large to save."));
  auto checked = validate_save_path(path);
  if (!checked) co_return fail(std::move(checked).error());
  if (auto issued = dialog_issued(policy, *checked); !issued)
    co_return fail(std::move(issued).error());
  // Read before content is moved into the closure, where this function can no longer see it.
  const std::uint64_t size = content.size();
  auto write = [target = fs::path(*checked), data = std::move(content)] {
    return durable::write_file(target, data);
  };
  auto written = co_await on_pool(policy.blocking, std::move(write));
  if (!written) co_return fail(write_error(written.error()));
  // The answer repeats the path as the caller gave it, while the write used its checked form.
  co_return SavedFile{std::move(path), size};
}

}  // namespace qx::app
