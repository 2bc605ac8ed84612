// Durable files: every file the program says it saved is on the disk, whole and under its name,
// before it says so, and the file it replaces stays whole until then.
//
//   if (auto saved = durable::write_file(path, bytes); !saved) show(saved.error());
//
//   auto pending = durable::PendingFile::beside(path);     // a writer of its own makes the file
//   workbook_new(pending.temp_path().c_str());  ...  workbook_close(book);
//   if (auto saved = pending.commit(); !saved) show(saved.error());
//
// A save writes a temporary file in the target's folder, flushes it to the disk (fsync), renames
// it over the target and flushes the folder (fsync), so that after a power cut the name holds
// either the old file or the whole new one. Every failing step fails the save with the system's
// error text. Up to the rename the temporary file is removed and the target is left as it was;
// a folder that cannot be flushed fails the save after the rename, when the target already holds
// the new bytes but they are not known to be on the disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qx::durable {

struct Options {
  // The new file's permission bits; the umask narrows them unless `exact_mode` is set.
  ::mode_t mode = 0644;
  bool exact_mode = false;
  // false: a file already at the target is never replaced (the save fails with "File exists").
  bool replace = true;
  // The temporary file; empty: a fresh hidden name beside the target (".<name>.<uuid>.part").
  // A named one is always a new file of this user's own: a regular file of this user an earlier
  // write left at the name is removed first (`remove_own_file`), and anything else there (a
  // link, a folder, another user's file) is never written through and fails the open with
  // "File exists".
  std::filesystem::path temp;
};

// write_file: `bytes` as the whole content of `target`, created or replaced.
Result<void, std::string> write_file(const std::filesystem::path& target, std::string_view bytes,
                                     const Options& options = {});

// copy_file: the content of the file at `from` as the whole content of `target`.
Result<void, std::string> copy_file(const std::filesystem::path& from,
                                    const std::filesystem::path& target,
                                    const Options& options = {});

// sync_folder: the folder's entries flushed to the disk.
Result<void, std::string> sync_folder(const std::filesystem::path& folder);

// link_target: the words of the symbolic link `name` in the open folder `folder` (with an empty
// name, the link `folder` holds open with O_PATH), or the errno: ENAMETOOLONG for one too long to
// follow, EINVAL for no link.
Result<std::string, int> link_target(int folder, const std::filesystem::path& name);

// create_folders: `folder` and its missing ancestors, parents first, each new one made with
// `mode` whatever the umask and its entry flushed to the disk in its parent before the next is
// made. A name that is there already is no error and is left as it is (a folder keeps its
// mode); a symbolic link that leads nowhere where a folder is missing is never followed (the call
// fails: "cannot make <link>: a symbolic link to nothing (it points to <target>)"), and a folder
// another user made at a missing name in the meantime is neither changed nor entered (the call
// fails: "cannot make <folder>: the folder of user <uid>"). The error names the folder that could
// not be made or flushed.
Result<void, std::string> create_folders(const std::filesystem::path& folder, ::mode_t mode);

// is_leftover_name: whether `name` has the shape of the temporary file a save names itself
// (".<name>.<uuid>.part"), which only a save stopped before its rename leaves behind.
bool is_leftover_name(std::string_view name);

// Leftovers: what remove_leftovers removed, and why it could not remove the rest.
struct Leftovers {
  std::vector<std::string> removed;  // the names
  std::string error;                 // empty when nothing was left that should have gone
};

// remove_leftovers: the temporary files interrupted saves left directly in `folder` (a folder
// of this user's, not followed as a link), removed: only this user's regular files whose name
// has the shape above; links, folders and other users' files of that name stay.
Leftovers remove_leftovers(const std::filesystem::path& folder);

// foreign_entry: what stands at `name`, as lstat sees it, when it is anything but a regular file
// of this user (a link, a folder, a fifo, anything of another user); none when the name is free
// (or cannot be looked at) or holds a file of this user's own.
std::optional<struct stat> foreign_entry(const std::filesystem::path& name);

// remove_own_file: removes `name` when it holds a regular file of this user (a hard link among
// them: its other names keep the data); anything else there is left as it is. True when it
// removed a file; the system's error text when the name could not be looked at or removed.
Result<bool, std::string> remove_own_file(const std::filesystem::path& name);

// PendingFile: one save under way. Dropped before `commit` succeeded, it removes its temporary
// file.
class PendingFile {
 public:
  // open: the temporary file created and open for `write`.
  static Result<PendingFile, std::string> open(std::filesystem::path target, Options options = {});
  // beside: only the temporary file's name, for a writer that creates, fills and closes the file
  // itself before `commit`.
  static PendingFile beside(std::filesystem::path target, Options options = {});

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }

  // write: appends the bytes to the temporary file.
  Result<void, std::string> write(std::string_view bytes);
  // sync: the temporary file flushed to the disk and closed (for a check of what is on the
  // disk before it replaces the target).
  Result<void, std::string> sync();
  // commit: sync (unless done), the rename over the target, then the folder flushed.
  Result<void, std::string> commit();

 private:
  PendingFile(std::filesystem::path target, Options options);
  Result<void, std::string> give_up(int error);
  void drop();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  Options options_;
  int fd_ = -1;
  bool synced_ = false;
  bool settled_ = false;  // renamed, or given up with the temporary file removed
};

}  // namespace qx::durable
