/*
 * Runs a TLS websocket server on one background thread, with a self-signed certificate made at
 * construction. Start-up builds the certificate, loads it into the TLS context, binds and listens,
 * and only then starts the thread, so the URL and PEM are ready once the constructor returns. One
 * coroutine accepts connections and spawns another for each, which does the TLS handshake, then
 * the upgrade, then reads until an error. The destructor stops the context and joins the thread
 * before the state goes away.
 */
#include "testing/fake_tls_socket_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <stdexcept>
#include <thread>

#include "common/task.hpp"

namespace qx::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// Makes awaited operations return their error code in a tuple instead of throwing, so a failed
// handshake ends just its own coroutine.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

// Throws on failure. In start() these checks come before the thread exists, so an exception leaves
// nothing to join.
void need(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from the subject's public key, so the key must be set before this is called.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so values must be complete in themselves and cannot
  // refer to sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  need(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores its own copy, which leaves this one to be freed here.
  X509_EXTENSION_free(ext);
}

// A P-256 key and a certificate for 127.0.0.1 that signs itself, valid from an hour ago for a day.
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> make_root() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  need(key != nullptr, "key");
  std::unique_ptr<X509, CertFree> cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting an hour back tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Company TLS proxy"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject is what makes this certificate its own root.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,keyCertSign,digitalSignature");
  // Clients that connect by address check it against an IP entry here, so the common name alone
  // would not do.
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's length, hence the test for more than zero.
  need(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");
  return {std::move(key), std::move(cert)};
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO and has no terminating zero, so it is copied by length before the
  // BIO is freed.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

// The coroutines hold the Impl by pointer: the io_context, destroyed with it, ends them.
struct FakeTlsSocketServer::Impl {
  // Declared before io so that it outlives it: destroying io destroys suspended coroutines, whose
  // TLS streams use this context.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  unsigned short port = 0;
  std::string root_pem;
  // Atomic because the server thread increments it while tests read it. The port and PEM need no
  // such care, being written before the thread starts.
  std::atomic<int> upgrades{0};

  void start() {
    auto [key, cert] = make_root();
    root_pem = pem_of(cert.get());
    // The context takes its own references, so key and cert may be released when start() returns.
    // With the certificate loaded first, loading the key also checks that the two match.
    need(SSL_CTX_use_certificate(tls.native_handle(), cert.get()) == 1, "use certificate");
    need(SSL_CTX_use_PrivateKey(tls.native_handle(), key.get()) == 1, "use key");
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    // Spawned before run(), which would return at once if it found no work. The pending accept
    // then keeps it running.
    asio::co_spawn(io, accept_loop(this), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  static Task<void> accept_loop(Impl* self) {
    for (;;) {
      auto [ec, s] = co_await self->acceptor.async_accept(kTuple);
      if (ec) co_return;
      // Each connection gets its own coroutine, so a client slow in its handshake does not hold up
      // the next accept.
      asio::co_spawn(self->io, serve(self, std::move(s)), asio::detached);
    }
  }

  static Task<void> serve(Impl* self, tcp::socket s) {
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(s), self->tls);
    auto [hec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, kTuple);
    if (hec) co_return;  // the client did not trust us
    auto [aec] = co_await ws.async_accept(kTuple);
    if (aec) co_return;
    // Counted after both handshakes succeed, so clients that reject the certificate leave it
    // unchanged.
    ++self->upgrades;
    for (;;) {
      beast::flat_buffer buffer;
      // Messages are read and dropped. The pending read also lets the stream answer pings and
      // notice a close, and returning destroys the stream and its socket.
      auto [rec, n] = co_await ws.async_read(buffer, kTuple);
      (void)n;
      if (rec) co_return;
    }
  }
};

FakeTlsSocketServer::FakeTlsSocketServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

FakeTlsSocketServer::~FakeTlsSocketServer() {
  // run() returns with coroutines still suspended. Joining before impl_ is destroyed ensures the
  // thread no longer uses it.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeTlsSocketServer::socket_url() const {
  return "wss://127.0.0.1:" + std::to_string(impl_->port) + "/cable";
}

const std::string& FakeTlsSocketServer::root_pem() const { return impl_->root_pem; }

int FakeTlsSocketServer::upgrades() const { return impl_->upgrades.load(); }

}  // namespace qx::testing
