/*
 * Decides whether a feed offers a newer build, fetches its package and replaces the program file
 * with it. `check` turns the manifest into a `Release` and vouches for it before handing it out;
 * `download` returns raw bytes that nothing has verified yet; `install` verifies them, writes them
 * beside the program, reads them back and verifies again before the rename. `vouch` and `verify`
 * share the key, the signature decoding and `release_binding_error`, so both hold a release to the
 * same binding. An `Updater` keeps no state between calls, so the caller carries the `Release` and
 * the bytes from one step to the next.
 */
#include "desktop/updates/updater.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/fs/durable_file.hpp"
#include "common/json.hpp"
#include "common/net/base_address.hpp"
#include "common/text/ascii.hpp"
#include "common/version.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/updates/minisign.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::updates {
namespace {

// A parsed version. An empty `pre` means a full release, which `compare_versions` relies on; build
// metadata after "+" is dropped in parsing and so never affects the order.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// Reads a whole string as a decimal number, or none. It serves both the version parts and the
// pre-release identifiers, where none means "compare as text".
std::optional<std::uint64_t> number(std::string_view s) {
  // A lone "0" is a number but "024" is not, since semantic versions allow no leading zeros.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // `from_chars` stops at the first character that is not a digit, so "1a" parses as 1 with `end`
  // short of the end; that and a value too large for 64 bits are both refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits "v0.24.0-beta.1+x7" into 0, 24, 0 and the identifiers "beta" and "1". Anything malformed
// gives none, never a partly filled version.
std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The "+" part goes first, so that a dash inside it, as in "1.0.0+a-b", is not taken for the
  // start of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  SemVer v;
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    while (true) {
      auto dot = pre.find('.');
      // Without a further dot, `dot` is npos and `substr` takes all that is left, so the last
      // identifier is stored before the loop ends. An empty one, as in "beta..1", refuses the
      // version.
      v.pre.emplace_back(pre.substr(0, dot));
      if (v.pre.back().empty()) return std::nullopt;
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

UpdaterError other(std::string message) { return {UpdaterError::Kind::Other, std::move(message)}; }

// package_file_name: the last segment of a package URL's path.
std::string_view package_file_name(std::string_view url) {
  // The query and fragment are cut before the last slash is sought, so "/pkg/app_0.24.0?from=a/b"
  // gives "app_0.24.0" and not "b". The result is a view into the caller's URL and must not
  // outlive it.
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// carries_version: the name holds the version as a whole part: after the start, "-" or "_"
// (with an optional "v"), and before the end, "_" or an extension ("." and a letter), so
// "app_0.24.0_amd64.AppImage" carries 0.24.0 but "app_0.24.0-beta.1" and "app_10.24.0" do not.
bool carries_version(std::string_view name, std::string_view version) {
  // An empty version would be found at the start of any name.
  if (version.empty()) return false;
  // An occurrence that is not a whole part does not end the search: in "app_10.24.0_0.24.0" the
  // first match follows a "1" and fails, and the second one passes.
  for (auto at = name.find(version); at != std::string_view::npos;
       at = name.find(version, at + 1)) {
    std::size_t before = at;
    if (before > 0 && name[before - 1] == 'v') --before;
    const bool starts = before == 0 || name[before - 1] == '-' || name[before - 1] == '_';
    const std::size_t after = at + version.size();
    const bool ends = after == name.size() || name[after] == '_' ||
                      (name[after] == '.' && after + 1 < name.size() && is_letter(name[after + 1]));
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

// Compares names only and checks no signature itself: the comment passed in must already have been
// authenticated with the key, as `vouch` and `verify` do. The returned text reaches the user as
// part of an error message.
std::optional<std::string> release_binding_error(const Release& release,
                                                 std::string_view trusted_comment) {
  const std::string_view file = package_file_name(release.url);
  const auto signed_file = signed_file_name(trusted_comment);
  if (!signed_file) return "the package signature names no file";
  if (*signed_file != file) {
    return "the package signature is for " + *signed_file + ", not " + std::string(file);
  }
  if (!carries_version(file, release.version)) {
    return "the package " + std::string(file) + " is not version " + release.version;
  }
  return std::nullopt;
}

// Compares the numbers first, then the pre-release identifiers one by one. None is distinct from
// 0, so a caller must test for it before reading the order.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  auto cmp = [](auto p, auto q) { return p < q ? -1 : (p > q ? 1 : 0); };
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A release outranks its own pre-releases.
  if (x->pre.empty() || y->pre.empty()) return cmp(x->pre.empty() ? 1 : 0, y->pre.empty() ? 1 : 0);
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    // Identifiers that are both numbers compare by value, so beta.2 comes before beta.10; as text
    // "10" would sort before "2".
    const auto nx = number(x->pre[i]), ny = number(y->pre[i]);
    int c = 0;
    if (nx && ny)
      c = cmp(*nx, *ny);
    else if (nx)
      c = -1;  // numeric identifiers sort before alphanumeric ones
    else if (ny)
      c = 1;
    else
      c = cmp(x->pre[i], y->pre[i]);
    if (c) return c;
  }
  // With all shared identifiers equal, the longer list is the later version: 1.0.0-beta comes
  // before 1.0.0-beta.1.
  return cmp(x->pre.size(), y->pre.size());
}

UpdateSettings UpdateSettings::builtin() {
  UpdateSettings s;
  s.stable_feed = std::string(host::kStableFeedUrl);
  s.beta_feed = std::string(host::kBetaFeedUrl);
  s.pubkey = std::string(host::kUpdaterPubkey);
  s.host_name = std::string(host::kUpdateHost);
  s.current_version = std::string(kAppVersion);
  // With an error code the lookup does not throw. On failure the path stays empty, which
  // `installable` refuses and `remove_unfinished_install` ignores.
  std::error_code ec;
  s.install_path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return s;
}

UpdateSettings UpdateSettings::configured() {
  UpdateSettings s = builtin();
  if (auto base = net::base_address(std::getenv("QUORVANE_UPDATE_URL"))) {
    s.stable_feed = *base + "/desktop/latest.json";
    s.beta_feed = *base + "/desktop/beta/latest.json";
    // The host shown in messages follows the feeds; when no host can be taken from the address,
    // the whole address is shown instead.
    s.host_name = http::url_host(*base).value_or(*base);
  }
  return s;
}

// An empty optional is a success that means "nothing newer"; a failure means the feed could not be
// read or its release could not be accepted.
Task<Result<std::optional<Release>, UpdaterError>> Updater::check() const {
  http::Request req;
  req.url = endpoint_;
  req.headers = {{"Accept", "application/json"}};
  auto res = co_await http_->send(std::move(req));
  if (!res) co_return fail(UpdaterError{UpdaterError::Kind::Http, res.error().display()});
  // Handled before the general 2xx test because 204 carries no body, and parsing it as a manifest
  // would report an error where there is simply no update.
  if (res->status == 204) co_return std::optional<Release>{};
  if (res->status < 200 || res->status > 299) {
    co_return fail(other("Could not fetch a valid release JSON from the remote (status " +
                         std::to_string(res->status) + ")"));
  }
  // Parsing without exceptions yields a discarded value for malformed text, which is not an object
  // and so ends in the failure below.
  Json m = Json::parse(res->body, nullptr, false);
  if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) {
    co_return fail(other("the release manifest could not be read"));
  }
  Release r;
  r.version = m["version"].get<std::string>();
  // The bare version is what `carries_version` looks for in the file name and what messages print.
  if (r.version.starts_with('v')) r.version.erase(0, 1);
  if (m.contains("notes") && m["notes"].is_string()) r.notes = m["notes"];
  if (m.contains("pub_date") && m["pub_date"].is_string()) r.pub_date = m["pub_date"];
  auto cmp = compare_versions(r.version, settings_.current_version);
  if (!cmp) co_return fail(other("the release manifest names no valid version: " + r.version));
  // An equal or older version ends here, before the package is looked up, so a feed that has
  // nothing newer is no error even if it lacks this platform. With 0.23.1 running, 0.24.0 goes on
  // and 0.23.1 does not.
  if (*cmp <= 0) co_return std::optional<Release>{};
  const Json* platform = nullptr;
  if (m.contains("platforms") && m["platforms"].is_object() &&
      m["platforms"].contains(settings_.target)) {
    // Points into `m`, which must stay alive and unchanged until the URL and signature are copied
    // out.
    platform = &m["platforms"][settings_.target];
  }
  if (platform == nullptr || !platform->is_object() || !platform->contains("url") ||
      !(*platform)["url"].is_string() || !platform->contains("signature") ||
      !(*platform)["signature"].is_string()) {
    co_return fail(other("the release has no package for " + settings_.target));
  }
  r.url = (*platform)["url"];
  r.signature = (*platform)["signature"];
  // Judged before it is parked or announced: a replayed signature is no update at all.
  if (auto vouched = vouch(r); !vouched) co_return fail(vouched.error());
  co_return std::optional<Release>(std::move(r));
}

// The bytes come back unverified; `install` checks them against the same `Release`. A transport
// failure and a refused status keep separate kinds because `update_error_message` words them
// differently.
Task<Result<std::string, UpdaterError>> Updater::download(const Release& release) const {
  http::Request req;
  req.url = release.url;
  req.headers = {{"Accept", "application/octet-stream"}};
  req.timeout = std::chrono::minutes(10);
  auto res = co_await http_->send(std::move(req));
  if (!res) co_return fail(UpdaterError{UpdaterError::Kind::Http, res.error().display()});
  if (res->status < 200 || res->status > 299) {
    // `update_error_message` cuts this text at its last ": " to show the status alone, so the
    // number must stay last.
    co_return fail(
        UpdaterError{UpdaterError::Kind::Status,
                     "Download request failed with status: " + std::to_string(res->status)});
  }
  co_return std::move(res->body);
}

Result<PublicKey, UpdaterError> Updater::key() const {
  auto key_text = base64_decode(settings_.pubkey);
  if (!key_text) return fail(other("the update key is not valid base64"));
  auto key = parse_public_key(*key_text);
  if (!key) return fail(other(key.error()));
  return *key;
}

Result<std::string, UpdaterError> Updater::signature_file(const Release& release) const {
  auto sig_text = base64_decode(release.signature);
  if (!sig_text) return fail(other("the package signature is not valid base64"));
  return std::move(*sig_text);
}

// Checks what can be known before downloading: that the key signed the trusted comment and that
// the comment fits the release. It says nothing about the package bytes, which need `verify`.
Result<void, UpdaterError> Updater::vouch(const Release& release) const {
  const PublicKey key = QX_TRY(this->key());
  const std::string sig = QX_TRY(signature_file(release));
  auto comment = trusted_comment(key, sig);
  if (!comment) return fail(other(comment.error()));
  if (auto why = release_binding_error(release, *comment)) return fail(other(std::move(*why)));
  return {};
}

Result<void, UpdaterError> Updater::verify(const std::string& bytes, const Release& release) const {
  const PublicKey key = QX_TRY(this->key());
  const std::string sig = QX_TRY(signature_file(release));
  // The qualifier is needed: inside the class, plain `verify` finds the member function and hides
  // the namespace's function.
  auto comment = updates::verify(key, bytes, sig);
  if (!comment) return fail(other(comment.error()));
  if (auto why = release_binding_error(release, *comment)) return fail(other(std::move(*why)));
  return {};
}

// The same folder keeps the final rename within one directory. For "/opt/q/quorvane-desktop" it
// gives "/opt/q/.quorvane-desktop.new". Install and cleanup both take the name from here, so a
// leftover is found again after a restart.
std::filesystem::path unfinished_install_path(const std::filesystem::path& program) {
  return program.parent_path() / ("." + program.filename().string() + ".new");
}

namespace {

// entry_words: what an entry is, in the user's words ("a symbolic link", "a file of another
// user").
std::string entry_words(const struct stat& entry) {
  std::string what = S_ISREG(entry.st_mode)   ? "a file"
                     : S_ISLNK(entry.st_mode) ? "a symbolic link"
                     : S_ISDIR(entry.st_mode) ? "a folder"
                                              : "a special file";
  // The effective user is compared, the same test that decides in `install_blocked` who is told to
  // remove the entry.
  if (entry.st_uid != ::geteuid()) what += " of another user";
  return what;
}

// install_blocked: why the new program cannot be written beside `program`: the name holds
// something that is not a file an earlier install of this user left (which install removes).
std::optional<std::string> install_blocked(const std::filesystem::path& program) {
  const auto beside = unfinished_install_path(program);
  const auto entry = durable::foreign_entry(beside);
  if (!entry) return std::nullopt;
  const bool ours = entry->st_uid == ::geteuid();
  return entry_words(*entry) + " stands at " + beside.string() +
         ", where the new program is written. " +
         (ours ? "Remove it" : "Ask its owner or the computer's administrator to remove it") +
         ", then click the update again.";
}

}  // namespace

void remove_unfinished_install(const std::filesystem::path& program) {
  // An empty path would turn into the name "..new" in the current working directory.
  if (program.empty()) return;
  const auto left = unfinished_install_path(program);
  auto removed = durable::remove_own_file(left);
  if (!removed) {
    // Three outcomes are told apart: an error, a file removed, and nothing removed. Each is at
    // most logged, so a failed cleanup does not stop the caller.
    QX_WARN("quorvane_desktop_lib::updates",
            "update: could not remove what an interrupted install left", {"path", left.string()},
            {"error", removed.error()});
  } else if (*removed) {
    QX_WARN("quorvane_desktop_lib::updates",
            "update: removed a new program an interrupted install left beside the installed one",
            {"path", left.string()});
  } else if (auto entry = durable::foreign_entry(left)) {
    // Nothing was removed either because the name is free, which stays silent, or because
    // something foreign holds it, which is logged.
    QX_WARN("quorvane_desktop_lib::updates",
            "update: the new program's name beside the installed one holds something else; left "
            "as it is",
            {"path", left.string()}, {"entry", entry_words(*entry)});
  }
}

Result<void, UpdaterError> Updater::installable() const {
  const auto& program = settings_.install_path;
  if (program.empty()) return fail(other("the installed program could not be found"));
  if (auto why = install_blocked(program)) return fail(other(std::move(*why)));
  return {};
}

Result<void, UpdaterError> Updater::install(const std::string& bytes,
                                            const Release& release) const {
  // Verified before anything on the disk is touched, so refused bytes leave no file behind.
  QX_TRY(verify(bytes, release));
  QX_TRY(installable());
  const auto& program = settings_.install_path;
  const auto beside = unfinished_install_path(program);
  // The new program takes the installed one's permissions.
  struct stat st {};
  // Only the permission bits are kept; set-user-ID, set-group-ID and sticky bits are masked off.
  // If the installed file cannot be examined, 0755 keeps the new one executable.
  const ::mode_t mode = ::stat(program.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
  // A new file of this user's own: a leftover of an earlier install is removed first, and
  // whatever took the name after `installable` looked is never written through.
  auto pending =
      durable::PendingFile::open(program, {.mode = mode, .exact_mode = true, .temp = beside});
  if (!pending) {
    // The name may have been taken since `installable` looked, so it is examined again to give the
    // user the specific reason rather than a bare write error.
    if (auto why = install_blocked(program)) return fail(other(std::move(*why)));
    return fail(other("could not write " + beside.string() + ": " + pending.error()));
  }
  if (auto written = pending->write(bytes); !written)
    return fail(other("could not write " + beside.string() + ": " + written.error()));
  if (auto synced = pending->sync(); !synced)
    return fail(other("could not write " + beside.string() + ": " + synced.error()));
  // The file on disk is what will run: check it once more before it replaces the program.
  std::ifstream in(beside, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), {});
  if (auto again = verify(written, release); !again) return again;  // `pending` removes it
  // Up to this point the installed program is untouched, and each earlier return leaves it as it
  // was.
  if (auto replaced = pending->commit(); !replaced)
    return fail(other("could not replace the program: " + replaced.error()));
  return {};
}

bool beta_channel_selected() {
  const char* v = std::getenv("QX_UPDATE_CHANNEL");
  if (v == nullptr) return false;
  return text::equals_ignore_ascii_case(v, "beta");
}

// Unset, empty or any other value, such as "0", leaves the checks on.
bool automatic_update_checks_enabled() {
  const char* v = std::getenv("QX_UPDATE_CHECK");
  return v == nullptr || !text::equals_ignore_ascii_case(v, "off");
}

// The channel is read from the environment at each call, while the returned updater keeps its own
// endpoint and copy of the settings; a later change takes effect only in a new updater.
Result<Updater, std::string> updater_for_channel(std::shared_ptr<http::HttpClient> http,
                                                 const UpdateSettings& settings) {
  const std::string& endpoint = beta_channel_selected() ? settings.beta_feed : settings.stable_feed;
  if (!endpoint.starts_with("https://") && !endpoint.starts_with("http://")) {
    return fail("relative URL without a base: " + endpoint);
  }
  return Updater(std::move(http), endpoint, settings);
}

std::string update_error_message(const UpdaterError& error, std::string_view host_name) {
  const std::string host_sentence =
      "Allow " + std::string(host_name) + " in it, then click the update again.";
  switch (error.kind) {
    case UpdaterError::Kind::Http:
      return "The update could not be downloaded. Check the internet connection; if it is fine, an "
             "antivirus or "
             "web filter may be stopping the download. " +
             host_sentence;
    case UpdaterError::Kind::Status: {
      // "Download request failed with status: 503" becomes "503"; a message without ": " is shown
      // whole.
      const auto at = error.message.rfind(": ");
      const std::string detail =
          at == std::string::npos ? error.message : error.message.substr(at + 2);
      return "The update was blocked before it reached this computer (" + detail +
             "). This is usually an antivirus or web filter stopping the download. " +
             host_sentence;
    }
    case UpdaterError::Kind::Other:
      // These messages already state their own cause, so no advice about filters or the host is
      // added.
      break;
  }
  return "The update could not be installed: " + error.message;
}

}  // namespace qx::desktop::updates
