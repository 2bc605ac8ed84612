/*
 * Checks the Tally adapter's host settings, product detection, HTTP transport and log lines by
 * running real requests over loopback sockets. Most tests script a FakeTally, start it, build a
 * client on its port and drive each coroutine to its end with run_task, then look at the result,
 * the requests the server recorded or the captured log records. RawServer and a hand-made listener
 * stand in where the bytes on the wire or the connection itself must be broken. Settings tests go
 * through environment variables, which belong to the whole process, so they set and clear them
 * through ScopedEnv.
 */
#include "adapters/tally/tally_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "adapters/tally/test_support.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/pipeline.hpp"

namespace qx::adapters::tally {
namespace {

using testing::FakeTally;
using Kind = TallyError::Kind;

// Holds an environment variable at a value for one scope, so that one table row cannot leak into
// the next. A null value means the variable is absent, which is a different input from an empty
// string; the tables try both.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Leaves the variable unset, whatever the constructor did, so the next row starts from absence.
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // The pointer is kept, not a copy of the name, so the name must outlive the object; the callers
  // here pass string literals.
  const char* name_;
};

TEST(TallyHostConfig, FromEnvFallsBackAndRefusesNonLoopback) {
  struct Case {
    const char* host;
    const char* port;
    std::string endpoint;
    bool refusal_logged;
  } cases[] = {
      {nullptr, nullptr, "127.0.0.1:9000", false},
      {"localhost", nullptr, "127.0.0.1:9000", false},
      {"127.0.0.5", "9001", "127.0.0.5:9001", false},
      {"::1", nullptr, "[::1]:9000", false},
      {"0:0:0:0:0:0:0:1", "9000", "[::1]:9000", false},
      {"192.168.1.10", "9999", "127.0.0.1:9000", true},
      {"::ffff:127.0.0.1", nullptr, "127.0.0.1:9000", true},
      {"my-pc", nullptr, "127.0.0.1:9000", false},
      {" 127.0.0.1", nullptr, "127.0.0.1:9000", false},
      {nullptr, "65535", "127.0.0.1:65535", false},
      {nullptr, "+9001", "127.0.0.1:9001", false},
      {nullptr, "0", "127.0.0.1:0", false},
      {nullptr, "65536", "127.0.0.1:9000", false},
      {nullptr, "-1", "127.0.0.1:9000", false},
      {nullptr, " 9001", "127.0.0.1:9000", false},
      {nullptr, "+", "127.0.0.1:9000", false},
      {nullptr, "", "127.0.0.1:9000", false},
  };
  for (const auto& c : cases) {
    ScopedEnv host("TALLY_HOST", c.host);
    ScopedEnv port("TALLY_PORT", c.port);
    // The capture must be in place before from_env runs, since that call is what writes the
    // refusal.
    telemetry::LogCapture cap;
    TallyHostConfig config = TallyHostConfig::from_env();
    EXPECT_EQ(config.endpoint(), c.endpoint)
        << (c.host ? c.host : "-") << " " << (c.port ? c.port : "-");
    auto logs = cap.records_for("qx_adapter_tally::config");
    EXPECT_EQ(logs.size(), c.refusal_logged ? 1u : 0u) << (c.host ? c.host : "-");
    // The count above is an EXPECT, which lets the test go on after a failure, so the emptiness
    // check keeps logs[0] from being read when there is no record.
    if (c.refusal_logged && !logs.empty()) {
      EXPECT_EQ(logs[0]["fields"]["message"], "refusing non-loopback Tally host");
      EXPECT_EQ(logs[0]["level"], "ERROR");
    }
  }
  // An IPv6 host needs brackets in a URL, or its colons could not be told from the one before the
  // port.
  EXPECT_EQ(TallyHostConfig::make("::1", 9000)->url(), "http://[::1]:9000/");
  EXPECT_FALSE(TallyHostConfig::make("10.0.0.1", 9000));
}

// Runs the same values through both time-out variables, one at a time, and checks that only the
// matching setting moves. Whole seconds from 1 to 3600 are taken; 3601, 0, an empty string, a
// leading space and a unit suffix all leave the default.
TEST(TallyHostConfig, TheHeavyAndQuickReadTimeOutsAreSettingsOfTheirOwn) {
  using std::chrono::seconds;
  struct Case {
    const char* value;
    std::chrono::seconds set;  // 0: the default
  } cases[] = {
      {nullptr, seconds(0)},   {"600", seconds(600)}, {"1", seconds(1)},
      {"3600", seconds(3600)}, {"3601", seconds(0)},  {"0", seconds(0)},
      {"", seconds(0)},        {" 60", seconds(0)},   {"60s", seconds(0)},
  };
  for (const bool quick : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(quick ? "quick " : "heavy ") + (c.value ? c.value : "-"));
      // The variable not under test is explicitly unset, so a value from the surrounding
      // environment cannot pass for its default.
      ScopedEnv heavy("TALLY_READ_TIMEOUT_SECS", quick ? nullptr : c.value);
      ScopedEnv short_read("TALLY_QUICK_READ_TIMEOUT_SECS", quick ? c.value : nullptr);
      // A port of its own shows that a rejected time-out does not throw away the other settings.
      ScopedEnv port("TALLY_PORT", "9100");
      const TallyHostConfig config = TallyHostConfig::from_env();
      // Works out the expected time-out: the row's value when this is the setting under test and
      // the row is valid, else the default. With "600" on the heavy pass, heavy is 600000 ms and
      // quick stays 30000 ms; with "3601", heavy is back at 180000 ms.
      const auto given = [&](std::chrono::seconds fallback, bool mine) {
        return std::chrono::milliseconds(mine && c.set.count() > 0 ? c.set : fallback);
      };
      EXPECT_EQ(config.heavy_timeout, given(seconds(180), !quick));
      EXPECT_EQ(config.quick_timeout, given(seconds(30), quick));
      EXPECT_EQ(config.request_timeout, seconds(30));  // the others stay as they are
      EXPECT_EQ(config.endpoint(), "127.0.0.1:9100");
    }
  }
}

// A Tally that takes every request and answers late is open, not absent: its quick reads and
// its banner are waited for within their own time-out (past the request time-out, short of the
// heavy one), each request reaches it once (a request given up and sent again would be answered
// twice), and what it never answers in time is Slow, in words that say so.
TEST(SlowTally, QuickReadsAndTheBannerWaitTheirOwnTimeOutAndAreSentOnce) {
  using std::chrono::milliseconds;
  FakeTally tally;
  tally.on("QXCurrentCompany",
           FakeTally::reply("<ENVELOPE><BODY><DATA><COLLECTION><COMPANY NAME=\"Acme\"><GUID>g-1</"
                            "GUID></COMPANY></COLLECTION></DATA></BODY></ENVELOPE>"));
  tally.on("List of Companies",
           FakeTally::reply("<ENVELOPE><BODY><DATA><COLLECTION><COMPANY NAME=\"Acme\"><NAME>Acme</"
                            "NAME></COMPANY><COMPANY NAME=\"Beta\"><NAME>Beta</NAME></COMPANY></"
                            "COLLECTION></DATA></BODY></ENVELOPE>"));
  tally.on("QXVchReport", FakeTally::reply("<ENVELOPE></ENVELOPE>"));
  // 80 ms lies above the 40 ms request time-out and far below the 3000 ms quick and heavy ones, so
  // a read that waited on the wrong setting would fail here.
  tally.slow_answers(milliseconds(80));
  tally.start();
  auto config = config_for_port(tally.port());
  config.request_timeout = milliseconds(40);  // shorter than every answer: not what they wait on
  config.quick_timeout = milliseconds(3000);
  config.heavy_timeout = milliseconds(3000);
  auto client = *TallyClient::create(config);

  auto found = run_task(client->current_company());
  ASSERT_TRUE(found) << found.error().debug();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->name, "Acme");
  auto listed = run_task(client->list_companies());
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(listed->size(), 2u);
  const ports::Date d{std::chrono::year{2025}, std::chrono::April, std::chrono::day{1}};
  auto month = run_task(client->pull_vouchers_between("Acme", d, d));
  EXPECT_TRUE(month) << month.error().debug();
  // Forgets the requests made so far, so the count below covers detect_tally alone. The client is
  // the same one, and its idiom cache was filled by the earlier current_company call; with an
  // empty cache a second form might have to be asked.
  tally.clear_requests();
  auto detected = run_task(client->detect_tally());
  ASSERT_TRUE(detected) << detected.error().debug();
  EXPECT_EQ(detected->company, "Acme");
  EXPECT_EQ(detected->product, TallyProduct::Prime);  // the banner was waited for
  // One current-company read (the idiom that found the company is asked first) and one banner.
  EXPECT_EQ(tally.requests().size(), 2u);

  // Past the quick time-out: Slow, in words that say how long it was waited for, though the
  // heavy reads would still wait.
  config.quick_timeout = milliseconds(20);
  // The client holds its own copy of the config, so a changed time-out needs a new client.
  client = *TallyClient::create(config);
  auto open = run_task(client->current_company());
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().kind(), Kind::Slow);
  // The number in the text is what proves which setting applied: an 80 ms answer would overrun the
  // 40 ms request time-out too, and the kind would be Slow in both cases.
  EXPECT_EQ(open.error().display(),
            "Tally did not answer within 20 ms on 127.0.0.1:" + std::to_string(tally.port()));
}

// Covers the pure text helpers, which need no server. Banner matching ignores case, and a banner
// that names Tally but no product stays Unknown.
TEST(TallyProduct, FromBannerAndNames) {
  struct Case {
    std::optional<std::string> banner;
    TallyProduct product;
  } cases[] = {
      {std::nullopt, TallyProduct::Unknown},
      {"TallyPrime Server is Running", TallyProduct::Prime},
      {"TALLY PRIME", TallyProduct::Prime},
      {"Tally.ERP 9 Server is Running", TallyProduct::Erp9},
      {"Tally is running", TallyProduct::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(product_from_banner(c.banner), c.product);
  EXPECT_EQ(product_name(TallyProduct::Erp9), "Erp9");
  EXPECT_EQ(envelope_id("<ENVELOPE><ID>QXLedgers</ID></ENVELOPE>"), "QXLedgers");
  // Without a closing tag the id runs to the end of the envelope.
  EXPECT_EQ(envelope_id("<ENVELOPE><ID>open"), "open");
  EXPECT_EQ(envelope_id("<ENVELOPE></ENVELOPE>"), "-");
}

// A server that answers every connection with fixed bytes, then hangs up.
class RawServer {
 public:
  // Binds, listens and only then starts the thread, so a client may connect as soon as the
  // constructor returns, even before accept is reached.
  explicit RawServer(std::string bytes) : bytes_(std::move(bytes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and the system picks a free one; getsockname then reads
    // back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    // Serves a single connection and ends, so one RawServer is good for one request.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      // Reached when the listener is shut down before a client came, which lets the thread end.
      if (c < 0) return;
      // The request is read once and its content ignored: the reply is the same whatever was
      // asked.
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      (void)::send(c, bytes_.data(), bytes_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // Shutting the listener down wakes a thread still waiting in accept; without that the join below
  // could wait for ever.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The thread reads bytes_ and fd_, so it must end before the members go; destroying a
    // std::thread that is still joinable would also terminate the program.
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::string bytes_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Sends the same envelope against a table of replies. What decides is whether the decoded text
// holds an envelope or response tag in either case, not the HTTP status: a 500 with an envelope is
// a reply, while an empty body or an HTML page is not Tally. Decoding shows in the text: a
// byte-order mark is dropped, and in C3 followed by "(" only the C3 byte becomes U+FFFD, the
// bracket being kept.
TEST(PostXml, EveryReplyShapeMapsToTextOrTheRightError) {
  const std::string envelope = "<ENVELOPE><HEADER><ID>QXTest</ID></HEADER></ENVELOPE>";
  // Several megabytes, so the body arrives in many pieces into its Content-Length.
  const std::string large = "<ENVELOPE>" + std::string(5'000'000, 'x') + "\xE2\x82\xAC</ENVELOPE>";
  struct Case {
    const char* what;
    testing::ScriptedReply reply;
    std::optional<std::string> text;  // the reply text, or nothing for NotReachable
  } cases[] = {
      {"plain", FakeTally::reply("<ENVELOPE>ok</ENVELOPE>"), "<ENVELOPE>ok</ENVELOPE>"},
      {"status 500 with an envelope", FakeTally::reply_status(500, "<ENVELOPE/>"), "<ENVELOPE/>"},
      {"response only", FakeTally::reply("<RESPONSE>Unknown Request</RESPONSE>"),
       "<RESPONSE>Unknown Request</RESPONSE>"},
      {"lower-case tags", FakeTally::reply("<envelope></envelope>"), "<envelope></envelope>"},
      {"empty body", FakeTally::reply(""), std::nullopt},
      {"html page", FakeTally::reply_html(), std::nullopt},
      {"invalid utf-8", FakeTally::reply_invalid_utf8("<ENVELOPE>x</ENVELOPE>"),
       "<ENVELOPE>\xEF\xBF\xBDx</ENVELOPE>"},
      {"utf-16 with a mark", FakeTally::reply_utf16("<ENVELOPE>\xE2\x82\xAC</ENVELOPE>"),
       "<ENVELOPE>\xE2\x82\xAC</ENVELOPE>"},
      // Without its mark a UTF-16 body reads as bytes, with no "envelope" in them.
      {"utf-16 without a mark",
       FakeTally::reply(FakeTally::reply_utf16("<ENVELOPE>x</ENVELOPE>").body.substr(2)),
       std::nullopt},
      {"utf-8 with a mark", FakeTally::reply("\xEF\xBB\xBF<ENVELOPE>\xC3\xA9</ENVELOPE>"),
       "<ENVELOPE>\xC3\xA9</ENVELOPE>"},
      {"a mark then invalid utf-8", FakeTally::reply("\xEF\xBB\xBF<ENVELOPE>\xC3(</ENVELOPE>"),
       "<ENVELOPE>\xEF\xBF\xBD(</ENVELOPE>"},
      {"a large reply", FakeTally::reply(large), large},
  };
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  for (const auto& c : cases) {
    // Scripts the reply anew for the same id on a running server, so one client goes through the
    // whole table.
    tally.on("QXTest", c.reply);
    auto got = run_task(client->send_envelope(envelope, std::chrono::milliseconds(3000)));
    if (c.text) {
      ASSERT_TRUE(got) << c.what << ": " << got.error().debug();
      EXPECT_EQ(*got, *c.text) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().kind(), Kind::NotReachable) << c.what;
    }
  }
  // The envelope must reach the server byte for byte as it was given.
  auto req = tally.bodies();
  ASSERT_FALSE(req.empty());
  EXPECT_EQ(req[0], envelope);
}

// Pins what goes on the wire. The é is two bytes in UTF-8, so the body check also shows that the
// text is sent in the charset the content type announces.
TEST(PostXml, RequestLineHeadersAndBody) {
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  ASSERT_TRUE(
      run_task(client->send_envelope("<ENVELOPE>é</ENVELOPE>", std::chrono::milliseconds(2000))));
  auto reqs = tally.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/");
  EXPECT_EQ(reqs[0].header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(reqs[0].header("user-agent"), "Quorvane-Desktop/0.23.1");
  EXPECT_EQ(reqs[0].body, "<ENVELOPE>é</ENVELOPE>");
}

// The client keeps its connection to Tally for the next request when Tally leaves it open, and
// makes a new one for each when Tally closes it; either way each request reaches Tally once.
TEST(PostXml, ReadsShareAConnectionTallyKeepsOpen) {
  // Three envelopes and a banner GET make four requests in each pass. The banner shares the kept
  // connection too, although it is a GET among POSTs.
  for (const bool keeps : {true, false}) {
    FakeTally tally;
    tally.keep_connections(keeps);
    tally.on("QXTest", FakeTally::reply("<ENVELOPE>ok</ENVELOPE>"));
    tally.start();
    {
      auto client = client_for(tally);
      for (int i = 0; i < 3; ++i) {
        auto got = run_task(
            client->send_envelope("<ENVELOPE><ID>QXTest</ID>" + std::to_string(i) + "</ENVELOPE>",
                                  std::chrono::seconds(5)));
        ASSERT_TRUE(got) << keeps << ": " << got.error().debug();
        EXPECT_EQ(*got, "<ENVELOPE>ok</ENVELOPE>");
      }
      EXPECT_TRUE(run_task(client->fetch_banner()));
    }
    const auto reqs = tally.requests();
    ASSERT_EQ(reqs.size(), 4u) << keeps;
    // The client's own port identifies a connection as the server sees it, so the number of
    // distinct ports is the number of connections: 1 when kept open, 4 when closed after each
    // reply.
    std::set<int> ports;
    for (std::size_t i = 0; i < reqs.size(); ++i) {
      ports.insert(reqs[i].peer_port);
      // The index in the body shows that no request was repeated, lost or reordered; the fourth
      // entry is the banner and has no envelope to compare.
      if (i < 3)
        EXPECT_EQ(reqs[i].body, "<ENVELOPE><ID>QXTest</ID>" + std::to_string(i) + "</ENVELOPE>");
    }
    EXPECT_EQ(ports.size(), keeps ? 1u : 4u) << keeps;
  }
}

// Separates three failures a user would act on differently: nobody listening, someone listening
// but late, and a reply that broke off.
TEST(PostXml, RefusedHungAndBrokenTransfers) {
  const std::string envelope = "<ENVELOPE><ID>QXTest</ID></ENVELOPE>";
  {
    const int port = FakeTally::refusing_port();
    auto client = *TallyClient::create(config_for_port(port));
    auto got = run_task(client->send_envelope(envelope, std::chrono::milliseconds(2000)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), Kind::NotReachable);
    EXPECT_FALSE(got.error().is_time_out());
    EXPECT_EQ(got.error().display(), "Tally not reachable on 127.0.0.1:" + std::to_string(port));
  }
  {
    FakeTally tally;
    // The answer is held for 800 ms against a 200 ms time-out, so the connection is made and the
    // request taken before the wait runs out. That is what makes it Slow and not NotReachable.
    tally.on("QXTest",
             FakeTally::hang(FakeTally::reply("<ENVELOPE/>"), std::chrono::milliseconds(800)));
    tally.start();
    auto client = client_for(tally);
    auto got = run_task(client->send_envelope(envelope, std::chrono::milliseconds(200)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), Kind::Slow);  // open but slow, not absent
    EXPECT_TRUE(got.error().is_time_out());
  }
  {
    // The body stops short of its announced length: a transport failure, not Tally's word.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<ENVELOPE>");
    auto client = *TallyClient::create(config_for_port(raw.port()));
    auto got = run_task(client->send_envelope(envelope, std::chrono::milliseconds(2000)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), Kind::Network) << got.error().debug();
    EXPECT_TRUE(got.error().display().starts_with("Network error: ")) << got.error().display();
  }
}

// Checks that a current-company request logs more quietly than others. Answered, it is TRACE where
// others are INFO; failed, it is DEBUG where others are WARN. A 404 counts as answered: the status
// is recorded and the level does not change.
TEST(PostXml, LogLevelsFollowTheRequestId) {
  auto& pipeline = telemetry::Pipeline::instance();
  // The filter sits on the shared pipeline instance and has to admit TRACE, or the quietest
  // records would not reach the capture.
  pipeline.override_filter(*telemetry::LevelFilter::parse("trace"));
  FakeTally tally;
  tally.on("QXCurrentCompany", FakeTally::reply("<ENVELOPE/>"));
  tally.on("QXMissing", FakeTally::reply_status(404, "<ENVELOPE/>"));
  tally.start();
  auto client = client_for(tally);
  struct Case {
    std::string envelope;
    int status;
    std::string level, id;
  } cases[] = {
      {"<ENVELOPE><ID>QXCurrentCompany</ID></ENVELOPE>", 200, "TRACE", "QXCurrentCompany"},
      {"<ENVELOPE><ID>QXMissing</ID></ENVELOPE>", 404, "INFO", "QXMissing"},
      {"<ENVELOPE><REPORTNAME>All Masters</REPORTNAME></ENVELOPE>", 200, "INFO", "-"},
  };
  for (const auto& c : cases) {
    // A new capture for each row, so the expected count of one belongs to that request alone.
    telemetry::LogCapture cap;
    ASSERT_TRUE(run_task(client->send_envelope(c.envelope, std::chrono::milliseconds(2000))));
    auto logs = cap.records_for("qx_adapter_tally::client");
    ASSERT_EQ(logs.size(), 1u) << c.id;
    EXPECT_EQ(logs[0]["level"], c.level);
    EXPECT_EQ(logs[0]["fields"]["message"], "tally XML request");
    EXPECT_EQ(logs[0]["fields"]["id"], c.id);
    EXPECT_EQ(logs[0]["fields"]["status"], c.status);
    EXPECT_TRUE(logs[0]["fields"]["elapsed_ms"].is_number());
  }
  {
    telemetry::LogCapture cap;
    // Nothing listens on this port, so both sends fail and the two captured records differ in
    // level by request id only.
    auto client2 = *TallyClient::create(config_for_port(FakeTally::refusing_port()));
    (void)run_task(client2->send_envelope(cases[0].envelope, std::chrono::milliseconds(2000)));
    (void)run_task(client2->send_envelope(cases[1].envelope, std::chrono::milliseconds(2000)));
    auto logs = cap.records_for("qx_adapter_tally::client");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0]["level"], "DEBUG");
    EXPECT_EQ(logs[1]["level"], "WARN");
    EXPECT_EQ(logs[1]["fields"]["message"], "tally XML request failed");
    EXPECT_NE(logs[1]["fields"]["error"].get<std::string>().find("127.0.0.1:"), std::string::npos);
  }
}

// A port whose connection is never made (its listener's queue is full, so the handshake goes
// unanswered until the connect time-out) is Tally not reachable, not Tally slow to answer.
TEST(PostXml, AConnectionNeverMadeIsNotReachable) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // The smallest backlog, so that a few unaccepted connections are enough to fill the queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  // Never accepted: these fill the queue, and the next handshake is left unanswered.
  std::vector<int> queued;
  // Non-blocking sockets let connect return at once; a blocking one would hang the test itself as
  // soon as the queue was full. They stay open until the client has finished, to keep the queue
  // full.
  for (int i = 0; i < 4; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    queued.push_back(c);
  }
  auto config = config_for_port(ntohs(addr.sin_port));
  // Much shorter than the 3000 ms given to the request, so the connect limit runs out first; which
  // limit expires decides between NotReachable and Slow.
  config.connect_timeout = std::chrono::milliseconds(300);
  auto client = *TallyClient::create(config);
  auto got = run_task(client->send_envelope("<ENVELOPE><ID>QXTest</ID></ENVELOPE>",
                                            std::chrono::milliseconds(3000)));
  // The sockets are closed before the assertions, because a failing ASSERT returns from the test
  // and would skip the clean-up.
  for (int c : queued) ::close(c);
  ::close(listener);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::NotReachable) << got.error().debug();
}

// A reply whose status and headers arrived and whose body then broke off is logged as a reply,
// with its status, and fails as a network error; it is not logged as a failed send.
TEST(PostXml, ABodyCutShortIsLoggedWithItsStatus) {
  auto& pipeline = telemetry::Pipeline::instance();
  pipeline.override_filter(*telemetry::LevelFilter::parse("trace"));
  // Announces 100 bytes and sends 10, then closes: the headers are whole and the body is not.
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<ENVELOPE>");
  auto client = *TallyClient::create(config_for_port(raw.port()));
  telemetry::LogCapture cap;
  auto got = run_task(client->send_envelope("<ENVELOPE><ID>QXTest</ID></ENVELOPE>",
                                            std::chrono::milliseconds(2000)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::Network) << got.error().debug();
  auto logs = cap.records_for("qx_adapter_tally::client");
  // Exactly one record: the broken body must not add a "request failed" line to the one that
  // carries the status.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "INFO");
  EXPECT_EQ(logs[0]["fields"]["message"], "tally XML request");
  EXPECT_EQ(logs[0]["fields"]["id"], "QXTest");
  EXPECT_EQ(logs[0]["fields"]["status"], 200);
  EXPECT_TRUE(logs[0]["fields"]["elapsed_ms"].is_number());
}

// The banner is optional information, so a failure or a blank body gives none and not an error.
// Trimming comes first, so a body of spaces alone counts as empty.
TEST(FetchBanner, TrimsCutsAndSwallowsFailures) {
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  struct Case {
    std::string body;
    std::optional<std::string> banner;
  } cases[] = {
      {"  TallyPrime Server is Running \r\n", "TallyPrime Server is Running"},
      {std::string(500, 'x'), std::string(200, 'x')},
      {std::string(300, 'e'), std::string(200, 'e')},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Sent with status 404 on purpose: the text is taken whatever the status.
    tally.banner(FakeTally::reply_status(404, c.body));
    EXPECT_EQ(run_task(client->fetch_banner()), c.banner);
  }
  // 200 characters, not bytes.
  std::string euros;
  // 250 euro signs of three bytes each make 750 bytes. Cutting to 200 characters leaves 600 bytes;
  // a cut at 200 bytes would split the 67th sign.
  for (int i = 0; i < 250; ++i) euros += "\xE2\x82\xAC";
  tally.banner(FakeTally::reply(euros));
  EXPECT_EQ(run_task(client->fetch_banner())->size(), 600u);
  // A refused connection also ends as none, so callers need no error path for the banner.
  auto closed = *TallyClient::create(config_for_port(FakeTally::refusing_port()));
  EXPECT_EQ(run_task(closed->fetch_banner()), std::nullopt);
}

}  // namespace
}  // namespace qx::adapters::tally
