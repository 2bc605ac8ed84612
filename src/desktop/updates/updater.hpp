// Updater: reads the release manifest of a feed, decides whether it is newer than the running
// build, downloads the package and installs it after checking its minisign signature.
//
// Manifest: {"version":"0.24.0","notes":"..","pub_date":"..","platforms":{"linux-x86_64":
//            {"url":"https://../quorvane-desktop_0.24.0","signature":"<base64 of the .minisig
//            file>"}}}
// The manifest itself is not signed, so its version is believed only as far as the signature
// vouches for it: the signed trusted comment must name the package file of the URL
// ("file:quorvane-desktop_0.24.0", as minisign writes it), and that file name must carry the
// version. An older package and its valid signature replayed under a newer version are refused.
// The package is the program file itself. Installing writes it beside the installed program
// (".<name>.new", a new file of this user's own with the installed one's permissions), flushes
// it to the disk, verifies it again and renames it over the old one, then flushes the folder: a
// failure leaves the old one intact, and once install returns the new program survives a power
// cut. A start removes a new program an interrupted install left beside the installed one. Only
// a regular file of this user at that name is taken for one: anything else there (a link, a
// folder, another user's file) is left untouched, never written through, and the install is
// refused in words that say what stands there.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/task.hpp"
#include "desktop/updates/minisign.hpp"
#include "http/http_client.hpp"

namespace qx::desktop::updates {

// UpdateSettings: the feeds, the verification key and the program file to replace.
struct UpdateSettings {
  std::string stable_feed;
  std::string beta_feed;
  std::string pubkey;     // base64 of the minisign public-key file
  std::string host_name;  // named in the user's messages
  std::string target = "linux-x86_64";
  std::string current_version;
  std::filesystem::path install_path;  // the running program's file
  static UpdateSettings builtin();     // the built-in feeds and key, this program's file
  // configured: builtin(), with the feeds on the update server QUORVANE_UPDATE_URL names when it
  // is an http:// or https:// address (<base>/desktop/latest.json and
  // <base>/desktop/beta/latest.json). Packages are still checked against the built-in key.
  static UpdateSettings configured();
};

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

struct UpdaterError {
  enum class Kind { Http, Status, Other };
  Kind kind = Kind::Other;
  std::string message;
};

// compare_versions: <0, 0, >0 by semantic-version precedence ("v" prefix allowed); none
// when either text is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// release_binding_error: why the signed trusted comment does not vouch for this release (the
// file it names is not the URL's, or that name does not carry the version), or none.
std::optional<std::string> release_binding_error(const Release& release,
                                                 std::string_view trusted_comment);

class Updater {
 public:
  Updater(std::shared_ptr<http::HttpClient> http, std::string endpoint, UpdateSettings settings)
      : http_(std::move(http)), endpoint_(std::move(endpoint)), settings_(std::move(settings)) {}

  const std::string& endpoint() const { return endpoint_; }
  // check: the release when newer than the running build, else none.
  Task<Result<std::optional<Release>, UpdaterError>> check() const;
  // download: the whole package.
  Task<Result<std::string, UpdaterError>> download(const Release& release) const;
  // vouch: the release's signature is made by the configured key and its trusted comment
  // vouches for the release (no package bytes needed).
  Result<void, UpdaterError> vouch(const Release& release) const;
  // verify: the package against the release's signature with the configured key, and vouch.
  Result<void, UpdaterError> verify(const std::string& bytes, const Release& release) const;
  // installable: nothing but this user's own leftover holds the name the new program is
  // written to (checked before the windows close, so that the user reads why not).
  Result<void, UpdaterError> installable() const;
  // install: verifies again, then replaces the program file atomically and durably.
  Result<void, UpdaterError> install(const std::string& bytes, const Release& release) const;

 private:
  Result<PublicKey, UpdaterError> key() const;
  Result<std::string, UpdaterError> signature_file(const Release& release) const;

  std::shared_ptr<http::HttpClient> http_;
  std::string endpoint_;
  UpdateSettings settings_;
};

// unfinished_install_path: where install writes the new program before it replaces `program`.
std::filesystem::path unfinished_install_path(const std::filesystem::path& program);
// remove_unfinished_install: removes what an install that never finished left there, when it is
// a regular file of this user (a link is not followed); anything else there is left as it is.
void remove_unfinished_install(const std::filesystem::path& program);

// beta_channel_selected: QX_UPDATE_CHANNEL is exactly "beta" in any letter case.
bool beta_channel_selected();

// automatic_update_checks_enabled: false when QX_UPDATE_CHECK is "off" in any letter case; the
// checks at launch and every few hours then never run (tests and the demo sandbox, which must
// not reach the update host). A check the user asks for still runs.
bool automatic_update_checks_enabled();

// updater_for_channel: an updater on the stable or beta feed, or the failure text.
Result<Updater, std::string> updater_for_channel(std::shared_ptr<http::HttpClient> http,
                                                 const UpdateSettings& settings);

// update_error_message: the sentence the user sees for a failed download or install.
std::string update_error_message(const UpdaterError& error, std::string_view host_name);

}  // namespace qx::desktop::updates
