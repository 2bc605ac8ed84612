// LoopbackHttpServer: the base of every fake outside service in tests. Binds 127.0.0.1 on a
// free port, answers scripted replies per method and path, and records each request.
//
//   qx::testing::LoopbackHttpServer srv;
//   srv.on("POST", "/api/v1/things", {.status = 201, .body = R"({"id":1})"});
//   srv.start();
//   ... client talks to srv.base_url() ...
//   EXPECT_EQ(srv.requests().at(0).body, "...");
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qx::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // raw query text after '?', as sent
  std::string target;  // the request target as sent (path still percent-encoded, and query)
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int peer_port = 0;  // the client's port: requests that share it came on one connection

  std::string header(const std::string& lower_name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::multimap<std::string, std::string> headers;
  std::chrono::milliseconds delay{0};  // sleep before answering (to exercise time-outs)
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // on: the reply for every request to (method, path). Replaces an earlier script.
  void on(const std::string& method, const std::string& path, ScriptedReply reply);
  // on_sequence: replies given in turn; the last one repeats.
  void on_sequence(const std::string& method, const std::string& path,
                   std::vector<ScriptedReply> replies);
  // on_handler: computed replies (routing by body, counting, ...).
  void on_handler(const std::string& method, const std::string& path, Handler handler);
  // fallback: the reply for unscripted routes (404 by default).
  void fallback(Handler handler);
  // gate: asked first for every request; a reply it gives answers the request in place of its
  // route (a service that refuses a request without its credential before it routes it).
  using Gate = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;
  void gate(Gate gate);

  // keep_connections: from start() on, a connection is kept open for the client's next request,
  // as an HTTP/1.1 server that allows it does (replies go out without waiting for the client's
  // acknowledgement of the last). Off, the default: each reply says "Connection: close" and its
  // connection is closed. A kept connection the client leaves idle holds stop() until the client
  // closes it or it times out (a second): let the client go first.
  void keep_connections(bool on);

  void start();
  void stop();

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();

 private:
  struct Route {
    std::deque<ScriptedReply> sequence;
    Handler handler;
  };
  ScriptedReply answer(const RecordedRequest& req);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  Handler fallback_;
  Gate gate_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qx::testing
