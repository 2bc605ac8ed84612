// Trust roots of the live-events socket: the operating system's (which honour SSL_CERT_FILE and
// SSL_CERT_DIR) together with a root list the program holds, so that a system store narrowed to
// a company's own roots (a TLS proxy's) still trusts the public ones, and a system without a
// usable store still connects.
//
//   auto tls = make_tls_client_context();  // fresh per connection
//   tls->set_verify_mode(asio::ssl::verify_peer);
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <span>
#include <string_view>

namespace qx::adapters::events {

// builtin_root_pems: the held roots, one PEM certificate each (the root certificates of the
// Mozilla CA program as the build machine's ca-certificates package ships them).
std::span<const std::string_view> builtin_root_pems();
// builtin_roots_source: where the held roots were taken from at build time, and how many.
std::string_view builtin_roots_source();

// make_tls_client_context: a TLS client context trusting the system's roots, read now, and the
// held ones.
std::shared_ptr<boost::asio::ssl::context> make_tls_client_context();

}  // namespace qx::adapters::events
