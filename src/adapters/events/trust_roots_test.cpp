// The live-events socket's trust: the system's roots (SSL_CERT_FILE and SSL_CERT_DIR) together
// with the roots the program holds, against a TLS endpoint on 127.0.0.1 whose certificate is its
// own root, as a company's TLS proxy's is.
#include "adapters/events/trust_roots.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "adapters/events/cable_socket.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_tls_socket_server.hpp"

namespace qx::adapters::events {
namespace {

namespace fs = std::filesystem;

// SystemRoots: for one test, the system's roots are what `file` holds (an empty folder stands
// for the hashed folder), as SSL_CERT_FILE and SSL_CERT_DIR make them; restored afterwards.
class SystemRoots {
 public:
  explicit SystemRoots(const std::string& pem) {
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("qx_roots_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir_ / "hashed");
    std::ofstream(dir_ / "roots.pem") << pem;
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    ::setenv("SSL_CERT_FILE", (dir_ / "roots.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (dir_ / "hashed").c_str(), 1);
  }
  ~SystemRoots() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// subjects_trusted: the common name of every certificate the context's store holds.
std::multiset<std::string> subjects_trusted(boost::asio::ssl::context& tls) {
  std::multiset<std::string> out;
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (!cert) continue;
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    out.insert(cn);
  }
  return out;
}

// open_and_close: "open", or why the socket did not open ("tls: ..." for the TLS layer's refusal).
Task<std::string> open_and_close(std::string url) {
  auto socket = co_await open_cable_socket(std::move(url), "https://127.0.0.1", {});
  if (!socket) co_return (socket.error().tls ? "tls: " : "other: ") + socket.error().text;
  (*socket)->close();
  co_return "open";
}

TEST(TrustRoots, TheHeldRootsAreTheMozillaListAndAllRead) {
  EXPECT_GT(builtin_root_pems().size(), 100u) << builtin_roots_source();
  SystemRoots none("");
  auto tls = make_tls_client_context();
  const auto trusted = subjects_trusted(*tls);
  EXPECT_EQ(trusted.size(), builtin_root_pems().size());
  for (const char* root : {"ISRG Root X1", "DigiCert Global Root G2", "GlobalSign Root CA"})
    EXPECT_TRUE(trusted.contains(root)) << root;
}

// A system store narrowed to a company's own root keeps that root and the public ones.
TEST(TrustRoots, ASystemStoreOfOneProxyRootStillTrustsThePublicRoots) {
  testing::FakeTlsSocketServer proxy;
  SystemRoots narrowed(proxy.root_pem());
  auto tls = make_tls_client_context();
  const auto trusted = subjects_trusted(*tls);
  EXPECT_TRUE(trusted.contains("127.0.0.1"));  // the proxy's
  EXPECT_TRUE(trusted.contains("ISRG Root X1"));
  EXPECT_EQ(trusted.size(), builtin_root_pems().size() + 1);
}

TEST(TrustRoots, ASocketOpensThroughAProxyTheSystemTrustsAndIsRefusedAtTlsOtherwise) {
  testing::FakeTlsSocketServer proxy;
  {
    SystemRoots trusted(proxy.root_pem());
    EXPECT_EQ(qx::testing::block_on(open_and_close(proxy.socket_url())), "open");
    // The server counts the upgrade once its answer is written; the limit only stops a hang.
    for (int i = 0; i < 6000 && proxy.upgrades() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(proxy.upgrades(), 1);
  }
  {
    SystemRoots other(std::string(builtin_root_pems().front()));
    const std::string refused = qx::testing::block_on(open_and_close(proxy.socket_url()));
    EXPECT_TRUE(refused.starts_with("tls: TLS handshake: ")) << refused;
    EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;
  }
  // Nothing listens: the network's failure, not the TLS layer's.
  std::string closed = proxy.socket_url();
  closed.replace(closed.rfind(':') + 1, std::string::npos, "1/cable");
  EXPECT_TRUE(qx::testing::block_on(open_and_close(closed)).starts_with("other: "));
}

}  // namespace
}  // namespace qx::adapters::events
