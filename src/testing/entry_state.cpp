/*
 * Turns what lstat reports about a path, and the contents behind it, into one comparable string,
 * and does the same for a whole folder as a sorted map. The map is built from the single-entry
 * string, so two snapshots are equal only when kind, mode, owner and contents are. A small helper
 * writes a fixed tree to take snapshots of.
 */
#include "testing/entry_state.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace qx::testing {

std::string entry_state(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  const char* kind = S_ISREG(st.st_mode)    ? "file"
                     : S_ISLNK(st.st_mode)  ? "link"
                     : S_ISDIR(st.st_mode)  ? "folder"
                     : S_ISFIFO(st.st_mode) ? "fifo"
                                            : "other";
  // The longest line is "folder", four octal digits and a ten-digit uid, 26 characters, so 64 is
  // enough.
  char head[64];
  std::snprintf(head, sizeof head, "%s %04o uid %u", kind,
                static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid));
  std::string out = head;
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    out += ": " + std::string(std::istreambuf_iterator<char>(in), {});
  } else if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    out += " -> " + std::filesystem::read_symlink(path, ec).string();
  }
  return out;
}

std::map<std::string, std::string> tree_state(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out = {{"", entry_state(dir)}};
  std::error_code ec;
  // An error ends the walk without throwing: a `dir` that is no folder yields just the "" entry.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out[it->path().lexically_relative(dir).string()] = entry_state(it->path());
  return out;
}

void plant_tree(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  fs::create_directories(top / "sub");
  std::ofstream(top / "file", std::ios::binary | std::ios::trunc) << "f";
  std::ofstream(top / "sub" / "file", std::ios::binary | std::ios::trunc) << "g";
  // Modes are set explicitly because those given at creation depend on the umask of the process.
  for (const auto& d : {top, top / "sub"}) fs::permissions(d, static_cast<fs::perms>(0755));
  for (const auto& f : {top / "file", top / "sub" / "file"})
    fs::permissions(f, static_cast<fs::perms>(0644));
}

}  // namespace qx::testing
