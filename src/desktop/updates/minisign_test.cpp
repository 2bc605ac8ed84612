/*
 * Checks the minisign code against signatures that TestSigner makes in the process, and against
 * the installed minisign tool in both directions. The first two tests compare exact error texts,
 * so they also pin which check fails first. The tool tests share a fixture that fills a scratch
 * folder with a package file and runs shell commands there; they are skipped where the tool is
 * absent.
 */
#include "desktop/updates/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "desktop/updates/test_signer.hpp"

namespace qx::desktop::updates {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Minisign, OwnSignaturesVerifyAndTamperingFails) {
  TestSigner signer, other;
  auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  const std::string data = "the package bytes";
  for (bool prehashed : {true, false}) {
    const std::string sig = signer.sign(data, "timestamp:1 file:pkg", prehashed);
    auto ok = verify(*key, data, sig);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "timestamp:1 file:pkg");
    EXPECT_EQ(verify(*key, data + "!", sig).error(), "signature verification failed");
    EXPECT_EQ(verify(*key, data, other.sign(data, "x", prehashed)).error(),
              "the signature was made with another key");
    // A changed trusted comment breaks the global signature.
    std::string forged = sig;
    // Both texts are 11 characters and the package signature is untouched, so only the global
    // signature can fail.
    forged.replace(forged.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(verify(*key, data, forged).error(), "the trusted comment's signature is not valid");
  }
  EXPECT_FALSE(verify(*key, data, "not a signature"));
  // AAAA decodes to 3 bytes, not the 42 a key needs.
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nAAAA\n"));
}

TEST(Minisign, TrustedCommentWithoutThePackage) {
  TestSigner signer, forger;
  // With the signer's key id, the forger's signature gets past the id check and reaches the global
  // signature; otherwise the error would be about another key.
  forger.claim_key_id_of(signer);
  auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key);
  const std::string sig = signer.sign("bytes", "timestamp:1\tfile:quorvane-desktop_0.24.0\thashed");
  EXPECT_EQ(trusted_comment(*key, sig).value(),
            "timestamp:1\tfile:quorvane-desktop_0.24.0\thashed");
  std::string forged = sig;
  forged.replace(forged.find("0.24.0"), 6, "0.25.0");
  EXPECT_EQ(trusted_comment(*key, forged).error(), "the trusted comment's signature is not valid");
  EXPECT_EQ(trusted_comment(*key, forger.sign("bytes", "file:x")).error(),
            "the trusted comment's signature is not valid");
  // Only a tab separates fields: after a blank, "file:pkg" is still part of the timestamp field
  // and gives no name. A bare "file:" gives an empty name, which differs from none.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"timestamp:1\tfile:pkg\thashed", "pkg"}, {"file:a b", "a b"}, {"timestamp:1", std::nullopt},
      {"timestamp:1 file:pkg", std::nullopt},   {"", std::nullopt},  {"file:", ""}};
  for (const auto& [comment, want] : cases) EXPECT_EQ(signed_file_name(comment), want) << comment;
}

// Compatibility with Debian's minisign, keys made here and now.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/minisign")) GTEST_SKIP() << "minisign is not installed";
    // The process id keeps test processes that run at once out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("qx_minisign_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir_ / "pkg", std::ios::binary) << std::string(100000, 'q') << "end";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the status from std::system, 0 on success. The cd affects only the child shell, so
  // commands can use bare file names.
  int sh(const std::string& cmd) {
    return std::system(("cd " + dir_.string() + " && " + cmd + " >/dev/null 2>&1").c_str());
  }
  std::filesystem::path dir_;
};

TEST_F(MinisignTool, ToolSignaturesVerifyHere) {
  // -W makes a key without a password, so the tool does not stop to ask for one.
  ASSERT_EQ(sh("minisign -G -W -p k.pub -s k.key"), 0);
  ASSERT_EQ(sh("minisign -S -s k.key -m pkg -x pkg.ed -t 'made by the tool'"), 0);  // prehashed
  ASSERT_EQ(sh("minisign -S -l -s k.key -m pkg -x pkg.legacy"), 0);                 // legacy
  auto key = parse_public_key(read(dir_ / "k.pub"));
  ASSERT_TRUE(key) << key.error();
  const std::string data = read(dir_ / "pkg");
  auto prehashed = verify(*key, data, read(dir_ / "pkg.ed"));
  ASSERT_TRUE(prehashed) << prehashed.error();
  EXPECT_EQ(*prehashed, "made by the tool");
  auto legacy = verify(*key, data, read(dir_ / "pkg.legacy"));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(signed_file_name(*legacy), "pkg");  // the tool's own trusted comment names the file
  EXPECT_FALSE(verify(*key, data.substr(1), read(dir_ / "pkg.ed")));
}

TEST_F(MinisignTool, OurSignaturesVerifyWithTheTool) {
  TestSigner signer;
  std::ofstream(dir_ / "ours.pub") << signer.public_key_file();
  const std::string data = read(dir_ / "pkg");
  // The tool looks for pkg.minisig beside pkg when no -x is given.
  std::ofstream(dir_ / "pkg.minisig") << signer.sign(data, "ours", true);
  EXPECT_EQ(sh("minisign -V -p ours.pub -m pkg"), 0);
  std::ofstream(dir_ / "pkg.minisig", std::ios::trunc) << signer.sign(data, "ours legacy", false);
  EXPECT_EQ(sh("minisign -V -p ours.pub -m pkg"), 0);
  // This signature is well formed but covers one byte more than pkg holds, so the tool must refuse
  // it.
  std::ofstream(dir_ / "pkg.minisig", std::ios::trunc)
      << signer.sign(data + "x", "other bytes", true);
  EXPECT_NE(sh("minisign -V -p ours.pub -m pkg"), 0);
}

}  // namespace
}  // namespace qx::desktop::updates
