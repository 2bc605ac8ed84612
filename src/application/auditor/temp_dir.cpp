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
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/uuid.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {

namespace {

constexpr std::array<std::string_view, 29> kRefusedExtensions = {
    "js",  "sh",  "exe", "com", "bat", "cmd", "msi", "scr",  "pif",
    "ps1", "vbs", "vbe", "jse", "wsf", "wsh", "jar", "lnk",  "dll",
    "sys", "reg", "hta", "cpl", "app", "dmg", "pkg", "psm1", "command"};
constexpr std::array<std::string_view, 22> kDeviceStems = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
// The types the system viewer may open: documents, images and tables.
constexpr std::array<std::string_view, 14> kViewerExtensions = {
    "pdf", "csv", "xlsx", "xls", "ods", "docx", "odt",
    "txt", "md",  "json", "png", "jpg", "jpeg", "webp"};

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
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(std::string(std::strerror(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail(std::string("the temporary folder is not this user's own"));
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(std::string(std::strerror(errno)));
  return {};
}

Result<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string(n < 0 ? std::strerror(errno) : "nothing was written"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

std::filesystem::path auditor_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / ("quorvane-auditor-" + std::to_string(::getuid()));
}

void clear_auditor_temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(auditor_temp_dir(), ec);
}

Result<void, AppError> check_save_file_name(std::string_view name) {
  const std::string ext = extension_of(name);
  if (std::find(kRefusedExtensions.begin(), kRefusedExtensions.end(), ext) !=
      kRefusedExtensions.end())
    return fail(
        auditor_path_error("That kind of file can't be saved here. Use a name like report.pdf."));
  const std::string stem = text::ascii_lower(name.substr(0, name.find('.')));
  if (std::find(kDeviceStems.begin(), kDeviceStems.end(), stem) != kDeviceStems.end())
    return fail(auditor_path_error("Choose another file name."));
  return {};
}

Result<std::filesystem::path, AppError> validate_save_path(std::string_view raw) {
  const std::string_view text = text::trim(raw);
  if (text.empty()) return fail(auditor_path_error("Choose where to save the file."));
  if (text.find('\0') != std::string_view::npos)
    return fail(auditor_path_error("That is not a place a file can be saved."));
  const std::filesystem::path path{std::string(text)};
  if (!path.is_absolute()) return fail(auditor_path_error("Choose where to save the file."));
  for (const auto& part : path)
    if (part == "..") return fail(auditor_path_error("That is not a place a file can be saved."));
  std::filesystem::path file = path;
  if (!file.has_filename()) file = file.parent_path();  // a trailing separator
  const std::string name = file.filename().string();
  if (name.empty() || name == "/") return fail(auditor_path_error("Choose a file name."));
  if (auto ok = check_save_file_name(name); !ok) return fail(std::move(ok.error()));
  std::error_code ec;
  const auto parent = file.parent_path();
  if (parent.empty() || !std::filesystem::is_directory(parent, ec))
    return fail(auditor_path_error("That folder doesn't exist. Choose another place."));
  if (std::filesystem::is_directory(path, ec))
    return fail(auditor_path_error("Choose a file name, not a folder."));
  return file;
}

Result<SavedFile, AppError> write_fetched_file(const std::optional<std::filesystem::path>& target,
                                               const FetchedFile& file,
                                               std::string_view default_name) {
  if (target) {
    // Written beside the target and renamed over it, so a failed save never leaves half a file
    // where the user's file was.
    const auto partial = target->parent_path() / ("." + target->filename().string() + "." +
                                                  Uuid::new_v4().to_string() + ".part");
    const int fd =
        ::open(partial.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(write_error(std::strerror(errno)));
    auto written = write_all(fd, file.bytes);
    ::close(fd);
    if (!written) {
      ::unlink(partial.c_str());
      return fail(write_error(written.error()));
    }
    if (::rename(partial.c_str(), target->c_str()) != 0) {
      const std::string why = std::strerror(errno);
      ::unlink(partial.c_str());
      return fail(write_error(why));
    }
    return SavedFile{target->string(), file.bytes.size()};
  }
  const std::string name = ports::sanitize_file_name(file.file_name.value_or(""), default_name);
  if (auto ok = check_save_file_name(name); !ok) return fail(std::move(ok.error()));
  const auto dir = auditor_temp_dir();
  if (auto own = ensure_own_folder(dir); !own) return fail(write_error(own.error()));
  const auto path = dir / (Uuid::new_v4().to_string() + "-" + name);
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_error(std::strerror(errno)));
  auto written = write_all(fd, file.bytes);
  ::close(fd);
  if (!written) return fail(write_error(written.error()));
  return SavedFile{path.string(), file.bytes.size()};
}

bool may_open_with_viewer(const std::filesystem::path& path) {
  const std::string ext = extension_of(path.filename().string());
  return std::find(kViewerExtensions.begin(), kViewerExtensions.end(), ext) !=
         kViewerExtensions.end();
}

}  // namespace qx::app
