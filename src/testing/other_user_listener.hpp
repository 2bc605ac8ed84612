// OtherUserListener: a process of another local user ("nobody", uid and gid 65534; the test
// must run as root) that listens on Unix sockets and answers every caller one byte, as a running
// program answers a start it took: another user who took a socket's place first. A socket name
// is looked up from the folder `dir`, which is opened before the process changes user, so the
// folders above it need not be open to that user; a name starting with '@' is in the abstract
// namespace.
//
//   OtherUserListener squatter(folder, {"instance.sock", "@some-abstract-name"});
//   ASSERT_TRUE(squatter.listening());
//   ...
//   EXPECT_EQ(squatter.callers(), 0);
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qx::testing {

class OtherUserListener {
 public:
  static constexpr uid_t kUid = 65534;

  OtherUserListener(const std::filesystem::path& dir, const std::vector<std::string>& names);
  ~OtherUserListener();  // ends the process if callers() did not
  OtherUserListener(const OtherUserListener&) = delete;
  OtherUserListener& operator=(const OtherUserListener&) = delete;

  // listening: every socket is bound and listening under the other user.
  bool listening() const { return listening_; }
  // callers: ends the process; how many callers it answered, or -1 when it failed.
  int callers();

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool listening_ = false;
};

}  // namespace qx::testing
