/*
 * Checks how the web address setting is read and what the app info answer looks like. Both tests
 * change QUORVANE_WEB_URL, which the whole process shares, and unset it when done, so they must
 * not run at the same time in one process.
 */
#include "desktop/ipc/app_info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qx::desktop::ipc {
namespace {

TEST(WebBaseUrl, ReadsTheSettingWhenValid) {
  const std::string builtin = "https://app.quorvane.com";
  // Blanks are cut before slashes: in "/x/ \t" the tab stands last, and the slash could not go
  // until it had. No-break and em spaces count as blanks too, and an upper-case scheme is refused.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"https://books.example.com/app//", "https://books.example.com/app"},
      {"  https://books.example.com/x/ \t", "https://books.example.com/x"},
      {"\xc2\xa0http://localhost:3000/\xe2\x80\x83", "http://localhost:3000"},
      {"http://", builtin},  // the slashes go first, leaving "http:"
      {"HTTPS://upper.example", builtin},
      {"ftp://files.example", builtin},
      {"", builtin},
      {"   ", builtin},
      {"https:///", builtin},
      {"https://a\xff"
       "b.example",
       builtin},  // not UTF-8
      {"https://a\xc0\xaf"
       "b.example",
       builtin},  // an overlong "/"
      {"https://caf\xc3\xa9.example/", "https://caf\xc3\xa9.example"},
  };
  for (const auto& [value, want] : cases) {
    ::setenv("QUORVANE_WEB_URL", value, 1);
    // The brackets in the message make blank and empty settings visible when a case fails.
    EXPECT_EQ(web_base_url(), want) << "[" << value << "]";
  }
  ::unsetenv("QUORVANE_WEB_URL");
  EXPECT_EQ(web_base_url(), builtin);
}

TEST(AppInfo, KeysInOrderAndReadAfresh) {
  ::setenv("QUORVANE_WEB_URL", "https://one.example/", 1);
  const Json first = to_json(build_app_info());
#ifdef NDEBUG
  const std::string profile = "release";
#else
  const std::string profile = "debug";
#endif
  // Comparing the compact text pins the order of the keys as well as their values.
  EXPECT_EQ(to_compact(first), R"({"name":"qx-application","version":"0.23.1","build_profile":")" +
                                   profile + R"(","web_url":"https://one.example"})");
  EXPECT_EQ(to_json(build_app_info()), first);
  ::setenv("QUORVANE_WEB_URL", "https://two.example", 1);
  EXPECT_EQ(to_json(build_app_info())["web_url"], "https://two.example");
  ::unsetenv("QUORVANE_WEB_URL");
}

}  // namespace
}  // namespace qx::desktop::ipc
