/*
 * Runs an httplib server on a thread of its own, records each request it handles and answers it
 * from a table of scripts. The handler built in the constructor copies the request, stores the
 * copy and asks answer() for the reply, which comes from the gate, the route or the fallback, in
 * that order. mu_ guards the scripts and the recordings, because requests are handled on server
 * threads while the test thread changes or reads them. It is not held while a callback runs or a
 * delay is slept.
 */
#include "testing/loopback_http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/text/ascii.hpp"

namespace qx::testing {

// The match is exact against lower-cased names: `x-company-id` finds what `X-Company-Id` never
// would. An absent header and an empty one both give an empty string.
std::string RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {
  fallback_ = [](const RecordedRequest&) {
    return ScriptedReply{.status = 404, .body = R"({"error":"not found"})"};
  };
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) rec.headers.emplace(text::ascii_lower(k), v);
    rec.body = req.body;
    rec.peer_port = req.remote_port;
    // The server parses a form itself and leaves the body empty: record its parts instead, in
    // name order, as `name="n"[; filename="f"\r\nContent-Type: t]\r\n\r\n<content>\r\n`.
    if (req.is_multipart_form_data())
      for (const auto& [name, part] : req.files) {
        rec.body += "name=\"" + name + "\"";
        if (!part.filename.empty())
          rec.body += "; filename=\"" + part.filename + "\"\r\nContent-Type: " + part.content_type;
        rec.body += "\r\n\r\n" + part.content + "\r\n";
      }
    {
      // Stored before the reply is worked out, so a client that has its answer, or gave up during
      // the delay, already finds its request in requests().
      std::lock_guard lk(mu_);
      requests_.push_back(rec);
    }
    ScriptedReply reply = answer(rec);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // As set_content, without copying the body: a fake's reply runs to megabytes.
    res.body = std::move(reply.body);
    // set_header adds a value and does not replace one, so a Content-Type among the scripted
    // headers is erased first and content_type wins.
    auto typed = res.headers.equal_range("Content-Type");
    res.headers.erase(typed.first, typed.second);
    res.set_header("Content-Type", reply.content_type);
  };
  // One request per connection, so stop() never waits on an idle keep-alive socket.
  server_->set_keep_alive_max_count(1);
  for (auto* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    std::string method = m;
    if (method == "GET") server_->Get(".*", handle);
    if (method == "POST") server_->Post(".*", handle);
    if (method == "PUT") server_->Put(".*", handle);
    if (method == "PATCH") server_->Patch(".*", handle);
    if (method == "DELETE") server_->Delete(".*", handle);
  }
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::keep_connections(bool on) {
  server_->set_keep_alive_max_count(on ? 1000000 : 1);
  server_->set_keep_alive_timeout(1);
  server_->set_tcp_nodelay(on);
}

void LoopbackHttpServer::on(const std::string& method, const std::string& path,
                            ScriptedReply reply) {
  on_sequence(method, path, {std::move(reply)});
}

// `replies` must hold at least one entry, since answer() reads the front of the sequence.
void LoopbackHttpServer::on_sequence(const std::string& method, const std::string& path,
                                     std::vector<ScriptedReply> replies) {
  std::lock_guard lk(mu_);
  Route r;
  r.sequence.assign(replies.begin(), replies.end());
  // The whole Route is replaced, so a half-used sequence or a handler set earlier for this method
  // and path is gone.
  routes_[{method, path}] = std::move(r);
}

void LoopbackHttpServer::on_handler(const std::string& method, const std::string& path, Handler h) {
  std::lock_guard lk(mu_);
  Route r;
  r.handler = std::move(h);
  routes_[{method, path}] = std::move(r);
}

void LoopbackHttpServer::fallback(Handler handler) {
  std::lock_guard lk(mu_);
  fallback_ = std::move(handler);
}

void LoopbackHttpServer::gate(Gate gate) {
  std::lock_guard lk(mu_);
  gate_ = std::move(gate);
}

ScriptedReply LoopbackHttpServer::answer(const RecordedRequest& req) {
  Handler h;
  Gate g;
  {
    std::lock_guard lk(mu_);
    // Callbacks are copied under the lock and run after it is released, so a gate or handler may
    // itself call on() or requests() without a deadlock on mu_.
    g = gate_;
  }
  if (g) {
    if (auto refused = g(req)) return *refused;
  }
  {
    std::lock_guard lk(mu_);
    // The key holds the path without its query, so `/a?x=1` is answered by the script for `/a`.
    auto it = routes_.find({req.method, req.path});
    if (it == routes_.end()) {
      h = fallback_;
    } else if (it->second.handler) {
      h = it->second.handler;
    } else {
      auto& seq = it->second.sequence;
      ScriptedReply r = seq.front();
      // With replies 500 and 201, the first request takes 500 and pops it; later ones find a
      // single entry, which stays and gives 201 each time.
      if (seq.size() > 1) seq.pop_front();
      return r;
    }
  }
  return h(req);
}

void LoopbackHttpServer::start() {
  // Binding on the calling thread settles port_ before start() returns and lets a failure throw to
  // the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LoopbackHttpServer: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackHttpServer::stop() {
  // Without start(), or after an earlier stop(), there is no thread to join, so the destructor can
  // call this in either case.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy, so the caller can walk it while new requests are being recorded.
std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lk(mu_);
  return requests_.size();
}

void LoopbackHttpServer::clear_requests() {
  std::lock_guard lk(mu_);
  requests_.clear();
}

}  // namespace qx::testing
