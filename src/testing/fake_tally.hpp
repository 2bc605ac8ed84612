// FakeTally: Tally's XML-over-HTTP gateway on 127.0.0.1, for tests and benchmarks.
//
// POSTed envelopes are routed by their request id (the text of <ID>) or, for imports, by
// their report name ("Vouchers", "All Masters"); a GET is answered with the banner. Every
// request body is recorded.
//
//   qx::testing::FakeTally tally;
//   tally.on("QXLedgers", FakeTally::reply("<ENVELOPE>...</ENVELOPE>"));
//   tally.on("QXCurrentCompany", [](std::string_view body) {
//     return FakeTally::reply(body.find("$$CurrentCompany") != body.npos ? prime : empty);
//   });
//   tally.start();  // then point the client at 127.0.0.1:tally.port()
//
// Failure modes: `reply_html`, `reply_status(500, ...)`, `reply_invalid_utf8`, `reply_utf16`,
// `reply_cut_off` (at any byte) build the replies; `hang` delays one; `slow_answers` delays
// every one; `refusing_port` names a closed port. `open_company` makes the fake answer like Tally
// with one company open: a read naming any other company in SVCURRENTCOMPANY gets Tally's refusal
// (`company_refusal`).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/loopback_http_server.hpp"

namespace qx::testing {

class FakeTally {
 public:
  using Handler = std::function<ScriptedReply(std::string_view body)>;

  FakeTally();
  ~FakeTally();

  // on: the reply for every request with this id or report name (replaces an earlier one).
  void on(const std::string& route, ScriptedReply reply);
  void on(const std::string& route, Handler handler);
  // on_sequence: replies given in turn; the last one repeats.
  void on_sequence(const std::string& route, std::vector<ScriptedReply> replies);
  // banner: the text of the GET answer ("TallyPrime Server is Running" by default).
  void banner(ScriptedReply reply);
  // open_company: from now on, a request whose SVCURRENTCOMPANY names another company is
  // refused as Tally refuses it, whatever its route; an empty name lifts the gate.
  void open_company(std::string name);
  // slow_answers: from now on every answer takes at least this long, as a real Tally busy
  // with a large company does; zero makes it quick again.
  void slow_answers(std::chrono::milliseconds per_answer);

  // keep_connections: answer on connections kept open between requests (see LoopbackHttpServer);
  // by default each connection is closed after its reply.
  void keep_connections(bool on) { server_.keep_connections(on); }

  void start();
  void stop();
  int port() const { return server_.port(); }
  std::string endpoint() const;  // "127.0.0.1:<port>"

  // bodies: the POSTed envelopes in order; routes: their route keys.
  std::vector<std::string> bodies() const;
  std::vector<std::string> routes() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::size_t request_count() const { return server_.request_count(); }
  void clear_requests() { server_.clear_requests(); }

  // answering_seconds: the time spent making the answers so far (the handlers' share of the
  // requests, summed), which a benchmark running the fake in its own process takes off.
  double answering_seconds() const;

  // route_of: the id of an envelope, else its REPORTNAME, else "-".
  static std::string route_of(std::string_view body);

  // Replies.
  static ScriptedReply reply(std::string body);  // 200, text/xml
  static ScriptedReply reply_status(int status, std::string body);
  static ScriptedReply reply_html();                             // some other web server
  static ScriptedReply reply_invalid_utf8(std::string body);     // body with a stray 0xFF byte
  static ScriptedReply reply_utf16(std::string_view utf8_body);  // UTF-16LE with a BOM
  static ScriptedReply reply_cut_off(std::string_view body, std::size_t keep_bytes);
  static ScriptedReply hang(ScriptedReply reply, std::chrono::milliseconds delay);
  // An import reply with these counts (and LINEERRORs, and a LASTVCHID when >= 0). A negative
  // `exceptions` leaves the EXCEPTIONS element out, as Tally.ERP 9 does.
  static ScriptedReply import_reply(int created, int altered, int exceptions,
                                    std::vector<std::string> line_errors = {},
                                    long long last_vch_id = -1);
  // The same answer as TallyPrime writes it: an ENVELOPE with a HEADER (STATUS 1) and the
  // counts in BODY/DATA/IMPORTRESULT, one element a line, indented, with CRLF line ends.
  static ScriptedReply prime_import_reply(int created, int altered, int exceptions,
                                          std::vector<std::string> line_errors = {},
                                          long long last_vch_id = -1, int deleted = 0);
  // company_refusal: Tally's answer to a read for a company it cannot select (not open,
  // renamed, none loaded): STATUS 0, a LINEERROR, no data.
  static ScriptedReply company_refusal(std::string_view company);

  // refusing_port: a loopback port with nothing listening on it.
  static int refusing_port();

 private:
  ScriptedReply answer(const RecordedRequest& req);
  ScriptedReply answer_now(const RecordedRequest& req);

  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<ScriptedReply>> sequences_;
  std::map<std::string, std::size_t> positions_;
  std::map<std::string, Handler> handlers_;
  ScriptedReply banner_;
  std::string open_company_;
  std::chrono::milliseconds slow_{0};
  std::chrono::nanoseconds answering_{0};
};

}  // namespace qx::testing
