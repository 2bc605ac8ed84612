/*
 * Turns the text a caller gives as a save path into either a trimmed path or a refusal, without
 * creating or writing a file. validate_save_path first settles what the text alone can tell, hands
 * the last component to check_save_file_name, and then asks the disk about folders. dialog_issued
 * is a separate gate that asks the policy's callback, so passing one says nothing about the other.
 */
#include "application/files/save_path.hpp"

#include <array>

#include "application/named_errors.hpp"
#include "common/text/utf8.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kChooseWhere = "Choose where to save the file.";
constexpr std::string_view kNotAPlace = "That is not a place a file can be saved.";
constexpr std::string_view kChooseName = "Choose a file name.";
constexpr std::string_view kNoFolder = "That folder doesn't exist. Choose another place.";
constexpr std::string_view kNotAFolder = "Choose a file name, not a folder.";

// Entries stay lower case and without a dot, because check_save_file_name lowers the text after
// the last dot and compares it exactly.
constexpr std::array<std::string_view, 27> kRefusedExtensions = {
    "js",  "sh",  "exe", "com", "bat", "cmd", "msi", "scr",  "pif",
    "ps1", "vbs", "vbe", "jse", "wsf", "wsh", "jar", "lnk",  "dll",
    "sys", "reg", "hta", "cpl", "app", "dmg", "pkg", "psm1", "command"};

AppError path_error(std::string_view detail) { return auditor_path_error(detail); }

bool device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kNames = {"con", "prn", "aux", "nul"};
  for (auto n : kNames)
    if (stem == n) return true;
  // Matches com1 to com9 and lpt1 to lpt9: com0 fails the digit range and com10 the length test.
  // The stem must arrive in lower case.
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")))
    return stem[3] >= '1' && stem[3] <= '9';
  return false;
}

}  // namespace

Result<void, AppError> check_save_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name whose single dot comes first, such as .profile, counts as having no extension.
  const bool has_extension = name != ".." && dot != std::string_view::npos &&
                             dot + 1 < name.size() &&
                             !(dot == 0 && name.find('.', 1) == std::string_view::npos);
  if (has_extension) {
    const std::string extension = ports::ascii_lower(name.substr(dot + 1));
    for (auto refused : kRefusedExtensions)
      if (extension == refused)
        return fail(
            path_error("That kind of file can't be saved here. Use a name like report.pdf."));
  }
  // The stem ends at the first dot, not the last, so con.tar.gz is tested as con.
  const std::string stem = ports::ascii_lower(name.substr(0, name.find('.')));
  if (device_name(stem)) return fail(path_error("Choose another file name."));
  return {};
}

Result<std::string, AppError> validate_save_path(std::string_view given, SaveFolder folder) {
  const std::string path(ports::trim(given));
  if (path.empty()) return fail(path_error(kChooseWhere));
  // System calls end a path at the first NUL, so the disk would see a shorter name than the one
  // checked here.
  if (path.find('\0') != std::string::npos) return fail(path_error(kNotAPlace));
  if (path.front() != '/') return fail(path_error(kChooseWhere));
  std::string_view rest = path;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  std::string_view name;
  // Walks the components and keeps the last non-empty one. For /a/b the parts are empty, a and b,
  // so name ends as b; for / it stays empty. A component equal to .. is refused wherever it
  // stands.
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t slash = std::min(rest.find('/', at), rest.size());
    const std::string_view part = rest.substr(at, slash - at);
    if (part == "..") return fail(path_error(kNotAPlace));
    if (!part.empty()) name = part;
    at = slash + 1;
  }
  if (name.empty() || name == "." || !text::is_valid_utf8(name))
    return fail(path_error(kChooseName));
  if (auto ok = check_save_file_name(name); !ok) return fail(std::move(ok).error());
  const std::filesystem::path target{std::string(rest)};
  std::error_code ec;
  const auto parent = target.parent_path();
  if (parent.empty()) return fail(path_error(kNoFolder));
  // The error_code overload doesn't throw: a folder that cannot be examined counts as not being
  // there.
  if (folder == SaveFolder::MustExist && !std::filesystem::is_directory(parent, ec))
    return fail(path_error(kNoFolder));
  if (std::filesystem::is_directory(target, ec)) return fail(path_error(kNotAFolder));
  return path;
}

Result<void, AppError> dialog_issued(const SavePolicy& policy, std::string_view path) {
  // Calling an empty std::function throws, so the unset callback is tested first.
  if (!policy.issued || !policy.issued(std::filesystem::path(std::string(path))))
    return fail(path_error(kChooseWhere));
  return {};
}

}  // namespace qx::app
