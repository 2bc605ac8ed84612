/*
 * Answers posted XML envelopes with scripted replies. The constructor only registers the handlers;
 * start() opens the server. A request passes through answer(), which times it and applies the
 * common delay, to answer_now(), which checks the open company, then looks for a handler, then a
 * sequence, and otherwise returns an empty envelope. The scripts, the banner and the timings are
 * guarded by one mutex, so a test can change them while requests are being answered. The static
 * builders hold no state and only compose replies.
 */
#include "testing/fake_tally.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

// Returns the text between the first open marker and the next close marker. An absent marker and
// an empty element both give an empty string, so callers that must tell them apart have to search
// for the tag themselves.
std::string between(std::string_view body, std::string_view open, std::string_view close) {
  std::size_t a = body.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  std::size_t b = body.find(close, a);
  if (b == std::string_view::npos) return {};
  return std::string(body.substr(a, b - a));
}

}  // namespace

FakeTally::FakeTally() {
  banner_ = ScriptedReply{.status = 200,
                          .body = "<RESPONSE>TallyPrime Server is Running</RESPONSE>",
                          .content_type = "text/xml"};
  auto handler = [this](const RecordedRequest& req) { return answer(req); };
  server_.on_handler("POST", "/", handler);
  server_.on_handler("GET", "/", handler);
}

// The handlers capture this, and server_ is declared first and so destroyed last. Stopping here
// ends the serving before the mutex and maps they use are gone.
FakeTally::~FakeTally() { stop(); }

void FakeTally::on(const std::string& route, ScriptedReply reply) {
  // A sequence of one repeats its only reply, which makes it a fixed answer.
  on_sequence(route, {std::move(reply)});
}

void FakeTally::on(const std::string& route, Handler handler) {
  std::lock_guard lock(mu_);
  // A route lives in one of the two maps at a time. Handlers are looked up first, so on_sequence()
  // must likewise erase an old handler or its replies would stay hidden.
  sequences_.erase(route);
  handlers_[route] = std::move(handler);
}

void FakeTally::on_sequence(const std::string& route, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mu_);
  handlers_.erase(route);
  sequences_[route] = std::move(replies);
  // Registering a route again starts its replies from the first, however many were used before.
  positions_[route] = 0;
}

void FakeTally::banner(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  banner_ = std::move(reply);
}

void FakeTally::open_company(std::string name) {
  std::lock_guard lock(mu_);
  open_company_ = std::move(name);
}

void FakeTally::start() { server_.start(); }
void FakeTally::stop() { server_.stop(); }

std::string FakeTally::endpoint() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> FakeTally::bodies() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests()) {
    if (r.method == "POST") out.push_back(r.body);
  }
  return out;
}

std::vector<std::string> FakeTally::routes() const {
  std::vector<std::string> out;
  for (const auto& b : bodies()) out.push_back(route_of(b));
  return out;
}

// An empty ID element falls through to REPORTNAME just as a missing one does. The "-" result is an
// ordinary key, so a test can script a reply for envelopes that have neither.
std::string FakeTally::route_of(std::string_view body) {
  std::string id = between(body, "<ID>", "</ID>");
  if (!id.empty()) return id;
  std::string report = between(body, "<REPORTNAME>", "</REPORTNAME>");
  return report.empty() ? "-" : report;
}

void FakeTally::slow_answers(std::chrono::milliseconds per_answer) {
  std::lock_guard lock(mu_);
  slow_ = per_answer;
}

ScriptedReply FakeTally::answer(const RecordedRequest& req) {
  const auto began = std::chrono::steady_clock::now();
  // Called before the lock is taken, because answer_now() locks the same non-recursive mutex.
  ScriptedReply r = answer_now(req);
  std::lock_guard lock(mu_);
  // The longer delay wins and they are not added: with slow_ at 200 ms, a 50 ms reply waits 200
  // and a 500 ms one keeps 500. The delay is only noted in the reply here, so it does not count
  // towards answering_.
  r.delay = std::max(r.delay, slow_);
  answering_ += std::chrono::steady_clock::now() - began;
  return r;
}

double FakeTally::answering_seconds() const {
  std::lock_guard lock(mu_);
  return std::chrono::duration<double>(answering_).count();
}

ScriptedReply FakeTally::answer_now(const RecordedRequest& req) {
  if (req.method == "GET") {
    std::lock_guard lock(mu_);
    return banner_;
  }
  std::string route = route_of(req.body);
  Handler handler;
  {
    std::lock_guard lock(mu_);
    // The tag is searched for first so that a request naming no company passes the gate, while one
    // with an empty element is refused.
    if (!open_company_.empty() && req.body.find("<SVCURRENTCOMPANY>") != std::string::npos) {
      // Unescaped before comparing, so "A &amp; B" in the envelope matches a company opened as "A
      // & B".
      std::string named =
          xml_unescape(between(req.body, "<SVCURRENTCOMPANY>", "</SVCURRENTCOMPANY>"));
      if (named != open_company_) return company_refusal(named);
    }
    if (auto it = handlers_.find(route); it != handlers_.end()) {
      // Copied out so it can run after the lock is released. A handler may then call on() or
      // another locking method without deadlock, and replacing it meanwhile does not destroy the
      // running copy.
      handler = it->second;
    } else if (auto seq = sequences_.find(route); seq != sequences_.end() && !seq->second.empty()) {
      std::size_t& at = positions_[route];
      // The index is held at the last reply: with two replies, successive requests get 0, 1, 1. An
      // empty sequence is passed over above, which keeps size() - 1 from wrapping.
      ScriptedReply r = seq->second[std::min(at, seq->second.size() - 1)];
      ++at;
      return r;
    }
  }
  if (handler) return handler(req.body);
  // Tally answers an unknown report with an empty envelope.
  return reply("<ENVELOPE></ENVELOPE>");
}

ScriptedReply FakeTally::reply(std::string body) { return reply_status(200, std::move(body)); }

ScriptedReply FakeTally::reply_status(int status, std::string body) {
  return ScriptedReply{
      .status = status, .body = std::move(body), .content_type = "text/xml; charset=utf-8"};
}

ScriptedReply FakeTally::reply_html() {
  return ScriptedReply{.status = 200,
                       .body = "<!DOCTYPE html><html><body><h1>It works!</h1></body></html>",
                       .content_type = "text/html"};
}

// The byte 0xFF cannot occur in valid UTF-8. It goes after the first ">", so "<A>x</A>" is broken
// inside its text rather than its tag; a body without ">" gets it at the front.
ScriptedReply FakeTally::reply_invalid_utf8(std::string body) {
  std::size_t at = body.find('>');
  body.insert(at == std::string::npos ? 0 : at + 1, "\xFF");
  return reply(std::move(body));
}

// Decodes each code point and writes it as little-endian UTF-16 after the byte order mark. The
// input is expected to be valid UTF-8, as malformed bytes are not rejected. The euro sign, E2 82
// AC, gives 0x02, then 0x82, then 0x20AC, and is written as AC 20.
ScriptedReply FakeTally::reply_utf16(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      len = 2;
    }
    // The size check keeps a character cut short at the end from reading past the view.
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += len;
    auto put = [&out](char16_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (cp >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose top bits give D83D
      // and whose low ten bits give DE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return ScriptedReply{
      .status = 200, .body = std::move(out), .content_type = "text/xml; charset=utf-16"};
}

ScriptedReply FakeTally::reply_cut_off(std::string_view body, std::size_t keep_bytes) {
  // substr clamps the length, so a keep_bytes beyond the end returns the whole body. The cut
  // counts bytes and may split a UTF-8 character.
  return reply(std::string(body.substr(0, keep_bytes)));
}

ScriptedReply FakeTally::hang(ScriptedReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

ScriptedReply FakeTally::import_reply(int created, int altered, int exceptions,
                                      std::vector<std::string> line_errors, long long last_vch_id) {
  std::string body = "<RESPONSE>";
  body += "<CREATED>" + std::to_string(created) + "</CREATED>";
  body += "<ALTERED>" + std::to_string(altered) + "</ALTERED>";
  body += "<DELETED>0</DELETED>";
  if (last_vch_id >= 0) body += "<LASTVCHID>" + std::to_string(last_vch_id) + "</LASTVCHID>";
  body += "<LASTMID>0</LASTMID><COMBINED>0</COMBINED><IGNORED>0</IGNORED>";
  // Derived from the list, so the count agrees with the LINEERROR elements below. Their text is
  // inserted as given and must already be escaped for XML.
  body += "<ERRORS>" + std::to_string(line_errors.size()) + "</ERRORS>";
  body += "<CANCELLED>0</CANCELLED>";
  if (exceptions >= 0) body += "<EXCEPTIONS>" + std::to_string(exceptions) + "</EXCEPTIONS>";
  for (const auto& e : line_errors) body += "<LINEERROR>" + e + "</LINEERROR>";
  body += "</RESPONSE>";
  return reply(std::move(body));
}

ScriptedReply FakeTally::prime_import_reply(int created, int altered, int exceptions,
                                            std::vector<std::string> line_errors,
                                            long long last_vch_id, int deleted) {
  auto line = [](int depth, const std::string& tag, const std::string& text) {
    return std::string(std::size_t(depth) * 1, ' ') + "<" + tag + ">" + text + "</" + tag + ">\r\n";
  };
  std::string body = "<ENVELOPE>\r\n <HEADER>\r\n" + line(2, "VERSION", "1") +
                     line(2, "STATUS", "1") +
                     " </HEADER>\r\n <BODY>\r\n  <DESC>\r\n  </DESC>\r\n"
                     "  <DATA>\r\n";
  // Here the line errors come before the result block, while import_reply() puts them after the
  // counts.
  for (const auto& e : line_errors) body += line(3, "LINEERROR", e);
  body += "   <IMPORTRESULT>\r\n";
  body += line(4, "CREATED", std::to_string(created));
  body += line(4, "ALTERED", std::to_string(altered));
  body += line(4, "DELETED", std::to_string(deleted));
  if (last_vch_id >= 0) body += line(4, "LASTVCHID", std::to_string(last_vch_id));
  body += line(4, "LASTMID", "0") + line(4, "COMBINED", "0") + line(4, "IGNORED", "0");
  body += line(4, "ERRORS", std::to_string(line_errors.size()));
  body += line(4, "CANCELLED", "0");
  if (exceptions >= 0) body += line(4, "EXCEPTIONS", std::to_string(exceptions));
  body += "   </IMPORTRESULT>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
  return reply(std::move(body));
}

ScriptedReply FakeTally::company_refusal(std::string_view company) {
  // The refusal still goes out as HTTP 200; a client has to read STATUS and LINEERROR to notice
  // it. The name is escaped again because answer_now() passes it unescaped.
  return reply(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA>"
      "<LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;" +
      xml_escape(company) + "&apos;</LINEERROR></DATA></BODY></ENVELOPE>");
}

int FakeTally::refusing_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reports in network byte order.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening: connections to it are refused
  return port;
}

}  // namespace qx::testing
