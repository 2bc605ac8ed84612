#include "adapters/events/trust_roots.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "telemetry/log.hpp"

namespace qx::adapters::events {
namespace {

constexpr std::string_view kRootsTarget = "qx_adapter_events";

struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};

// held_roots: the held list read once; a certificate that does not read is left out and logged.
const std::vector<std::unique_ptr<X509, X509Free>>& held_roots() {
  static const auto roots = [] {
    std::vector<std::unique_ptr<X509, X509Free>> out;
    for (std::string_view pem : builtin_root_pems()) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
      BIO_free(bio);
      if (cert)
        out.emplace_back(cert);
      else
        QX_WARN(kRootsTarget, "a held root certificate does not read; it is left out");
    }
    ERR_clear_error();
    return out;
  }();
  return roots;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> make_tls_client_context() {
  auto tls = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  boost::system::error_code ec;
  tls->set_default_verify_paths(ec);
  if (ec)
    QX_DEBUG(kRootsTarget, "the system's trust roots could not all be read", {"err", ec.message()});
  X509_STORE* store = SSL_CTX_get_cert_store(tls->native_handle());
  for (const auto& root : held_roots()) X509_STORE_add_cert(store, root.get());
  ERR_clear_error();  // a root the system store holds already is no error
  return tls;
}

}  // namespace qx::adapters::events
