// FakeBusy: Busy's own web server on 127.0.0.1, as the Busy client sees it. Every exchange is
// a GET whose parameters travel in headers (Sc, Qry, Username, Pwd, Vchcode); every reply
// names the server "wodwebserver" and says in its "Result" header whether the request worked
// (T, or F with the reason in "Description"), with an XML body.
//
//   qx::testing::FakeBusy busy;                     // the sample company, user "owner"
//   busy.start();
//   ... login.port = busy.port() ...
//   busy.requests_of("query").size();
//
// Without Sc it answers "Welcome" (the identity request). Sc 1 runs a query: "select 1"
// needs no login; any other needs the company's user and password, and
// "select [top N] <columns|*|count(*)|min(c)|max(c) as name> from <table> [where <conditions
// joined by and: =, >, <, >=, <=, in (...)>] [order by <column>]" is answered with the
// table's rows as an ADO recordset (numbers compare as numbers). A query that would change the
// books is not refused here: it is recorded in `writes()` and answered as done, as a careless
// server would, so tests can show that the client never sends one. Sc 8 returns one voucher's XML
// by its Vchcode, in Windows-1252 without a declared charset, as Busy does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace qx::testing {

using FakeBusyRow = std::vector<std::pair<std::string, std::string>>;  // column, value

struct FakeBusyCompany {
  std::string name = "ABC Traders Pvt Ltd";
  std::string user = "owner";
  std::string password = "s3cret";  // UTF-8; compared with the Windows-1252 bytes sent
  std::map<std::string, std::vector<FakeBusyRow>> tables;  // "Master1", "Tran1", ...
  std::map<std::int64_t, std::string> vouchers;            // VchCode -> voucher XML (UTF-8)
};

// sample_busy_company: a few masters (Master1) and vouchers (Tran1 and their XML).
FakeBusyCompany sample_busy_company();

class FakeBusy {
 public:
  enum class Mode {
    Normal,
    MessageBox,   // a message box is open: 404 from "wodwebserver" to everything
    OtherServer,  // another web server holds the port
    NoCompany,    // Busy is open but no company is: logins are declined
  };
  // What one request was, with its headers as they came on the wire (names unchanged).
  struct Seen {
    std::string kind;  // "identity", "check", "query", "voucher" or "other"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const;  // exact name; empty when absent
  };

  explicit FakeBusy(FakeBusyCompany company = sample_busy_company());
  ~FakeBusy();
  FakeBusy(const FakeBusy&) = delete;
  FakeBusy& operator=(const FakeBusy&) = delete;

  void start();
  void stop();
  int port() const { return port_; }

  void set_mode(Mode mode);
  // edit: changes the books while Busy runs (a master added, a voucher edited or deleted).
  void edit(const std::function<void(FakeBusyCompany&)>& change);
  // answer_as_other_server_after: after `n` more requests of one kind, every request is
  // answered as by another web server (Busy went away part-way); a negative `n` stops that.
  void answer_as_other_server_after(const std::string& kind, int n);
  // answer_as_other_server_to: every query whose SQL starts with `prefix` is answered as by
  // another web server, the others as usual; an empty prefix stops that.
  void answer_as_other_server_to(const std::string& prefix);
  // answer_no_rows_to: every query whose SQL starts with `prefix` is answered with an empty
  // record set (a reply with no row to read); an empty prefix stops that.
  void answer_no_rows_to(const std::string& prefix);
  // show_message_after: after `n` more requests of one kind, Busy shows a message box (every
  // request answered 404) until the mode is set back.
  void show_message_after(const std::string& kind, int n);
  // delay: wait this long before answering requests of one kind (time-outs).
  void delay(const std::string& kind, std::chrono::milliseconds wait);
  // break_next: the next `n` requests of one kind get the start of a reply and then a closed
  // connection (the link to Busy broke while it answered).
  void break_next(const std::string& kind, int n);
  // hold / release: requests of one kind wait, unanswered, until released (a Busy that has
  // stopped answering for a while).
  void hold(const std::string& kind);
  void release(const std::string& kind);
  // hold_queries: queries whose SQL starts with `prefix` wait, unanswered, until it is called
  // again with an empty prefix.
  void hold_queries(const std::string& prefix);
  // reply_override: the raw reply to requests of one kind (status, headers, body), for
  // garbled, cut-off or unmarked replies.
  struct RawReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  void reply_override(const std::string& kind, RawReply reply);

  std::vector<Seen> requests() const;
  // max_in_flight: the most requests Busy was answering at once so far.
  int max_in_flight() const { return max_in_flight_.load(); }
  std::vector<Seen> requests_of(const std::string& kind) const;
  std::vector<std::string> writes() const;
  void clear_requests();

 private:
  struct Answer;
  Answer answer(const Seen& seen);

  FakeBusyCompany company_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  Mode mode_ = Mode::Normal;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::set<std::string> held_;
  std::map<std::string, int> broken_;
  std::map<std::string, RawReply> overrides_;
  std::vector<Seen> seen_;
  std::vector<std::string> writes_;
  std::string away_kind_;
  int away_after_ = -1;
  std::string away_query_;
  std::string held_query_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::string empty_query_;
  Mode away_mode_ = Mode::OtherServer;
};

}  // namespace qx::testing
