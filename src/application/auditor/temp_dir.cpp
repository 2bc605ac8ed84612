/*
 * Saves fetched files and decides which saved files may be opened. A file goes either to the path
 * the user chose or, without one, under a unique name into a private folder for this user;
 * openable_saved_file later accepts only files directly in that folder. The folder's owner, type
 * and mode are checked on each use, because its name is predictable and lies in a shared place.
 */
#include "application/auditor/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "application/named_errors.hpp"
#include "common/fs/durable_file.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/uuid.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

namespace {

// The auditor page's file work logs under the page's files target.
constexpr std::string_view kTarget = "qx_application::commands::auditor_page::files";

// The types the system viewer may open: documents, images and tables.
constexpr std::array<std::string_view, 14> kViewerExtensions = {
    "pdf", "csv", "xlsx", "xls", "ods", "docx", "odt",
    "txt", "md",  "json", "png", "jpg", "jpeg", "webp"};

// Gives the part after the last dot in lower case: "Report.PDF" gives "pdf" and "a.tar.gz" gives
// "gz". A name with no dot, only a leading one (".pdf") or a trailing one ("notes.") gives an
// empty string, which is not in the viewer's list.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name == "..")
    return {};
  return text::ascii_lower(name.substr(dot + 1));
}

AppError write_error(const std::string& why) {
  return AppError::invalid_input_with("QX-AUDITOR-WRITE", "Could not save the file: " + why);
}

// ensure_own_folder: the temporary folder exists, is a real folder of this user, and is 0700.
Result<void, std::string> ensure_own_folder(const std::filesystem::path& dir) {
  // A folder that already exists is no error here; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(std::string(std::strerror(errno)));
  struct stat st {};
  // lstat doesn't follow a link, so a symbolic link under this name fails the folder check even
  // when it points to a real folder.
  if (::lstat(dir.c_str(), &st) != 0) return fail(std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail(std::string("the temporary folder is not this user's own"));
  // An own folder with another mode, say 0755, is narrowed to 0700 and kept.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(std::string(std::strerror(errno)));
  return {};
}

// One write may take only part of the bytes: if 4 of 10 go out, the loop goes on with the
// remaining 6. An interrupted call is repeated, and a result of zero counts as a failure, since
// repeating it might never end.
Result<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string(n < 0 ? std::strerror(errno) : "nothing was written"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failed flush fails the save, as some disk errors show up only here.
  if (::fsync(fd) != 0) return fail(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

// The user id in the name gives each user of a shared temporary place a separate folder.
std::filesystem::path auditor_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / ("quorvane-auditor-" + std::to_string(::getuid()));
}

void clear_auditor_temp_dir() {
  const auto dir = auditor_temp_dir();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;  // nothing there
  // Only this user's own folder is the program's: what another user keeps under the name (or a
  // link, or a file) stays as it is.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    QX_WARN(kTarget, "the auditor's temporary folder is left as it is", {"path", dir.string()},
            {"why", S_ISLNK(st.st_mode)    ? std::string("a symbolic link")
                    : !S_ISDIR(st.st_mode) ? std::string("not a folder")
                                           : "the folder of user " + std::to_string(st.st_uid)});
    return;
  }
  // Errors are dropped: the clean-up is best effort and its caller isn't told.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

Result<SavedFile, AppError> write_fetched_file(const std::optional<std::filesystem::path>& target,
                                               const FetchedFile& file,
                                               std::string_view default_name) {
  if (target) {
    // Written beside the target and renamed over it, so a failed save never leaves half a file
    // where the user's file was.
    if (auto written = durable::write_file(*target, file.bytes); !written)
      return fail(write_error(written.error()));
    return SavedFile{target->string(), file.bytes.size()};
  }
  const std::string name = ports::sanitize_file_name(file.file_name.value_or(""), default_name);
  if (auto ok = check_save_file_name(name); !ok) return fail(std::move(ok.error()));
  const auto dir = auditor_temp_dir();
  if (auto own = ensure_own_folder(dir); !own) return fail(write_error(own.error()));
  // The fresh UUID in front lets the same file name be fetched twice without a clash, and the
  // name's extension stays at the end for the viewer check.
  const auto path = dir / (Uuid::new_v7().to_string() + "-" + name);
  // O_EXCL makes the open fail if anything, even a link, already has this path, so the bytes go
  // only into a newly made file; 0600 keeps it to this user.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_error(std::strerror(errno)));
  auto written = write_all(fd, file.bytes);
  ::close(fd);
  if (!written) return fail(write_error(written.error()));
  return SavedFile{path.string(), file.bytes.size()};
}

// Judges by the name's extension alone; the file isn't read and need not exist.
bool may_open_with_viewer(const std::filesystem::path& path) {
  const std::string ext = extension_of(path.filename().string());
  return std::find(kViewerExtensions.begin(), kViewerExtensions.end(), ext) !=
         kViewerExtensions.end();
}

bool openable_saved_file(const std::filesystem::path& path) {
  // The path must already be in normal form: "/tmp/x/../y.pdf" is refused, not resolved.
  if (!path.is_absolute() || path.lexically_normal() != path || !path.has_filename()) return false;
  for (const auto& part : path)
    if (part == "." || part == "..") return false;
  const auto dir = auditor_temp_dir();
  // The parent must be the folder itself, so a file in a subfolder is refused as well.
  if (path.parent_path() != dir || !may_open_with_viewer(path)) return false;
  struct stat st {};
  // The folder is checked again, as it may have changed since the save. Any group or other bit
  // refuses it: 0700 passes, 0750 doesn't.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return false;
  // lstat again, so a link inside the folder is refused whatever it points to.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace qx::app
