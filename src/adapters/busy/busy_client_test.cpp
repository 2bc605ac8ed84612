/*
 * Runs the Busy client against a FakeBusy over loopback, which records what arrives and can be
 * told to delay or replace a reply, while LogCapture shows what the client logs. The fixture
 * starts one fake per test and hands out clients that read its hand-moved clock, so trust in a
 * port ages only when a test moves the time. Order matters in many tests: a first login proves the
 * port with identity and check requests, later calls may reuse that proof, and recorded requests
 * are cleared between steps so that each list shows one step. The config and reply-head tests need
 * no server.
 */
#include "adapters/busy/busy_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>

#include "telemetry/capture.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_busy.hpp"

namespace qx::adapters::busy {
namespace {

using testing::block_on;
using testing::FakeBusy;
using Kind = BusyError::Kind;
using namespace std::chrono_literals;

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads the
// choice back.
int refusing_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // In and out parameter: getsockname reads the buffer size from it and writes the address size
  // back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);  // bound, never listening: connections are refused
  return port;
}

// Shortens the three limits so that a 2 s delay in the fake is a sure timeout and the test still
// ends quickly. The remaining defaults stay, among them the 30 s of trusted_for that the trust
// test counts on.
BusyClientConfig fast_config() {
  BusyClientConfig c;
  c.request_timeout = 600ms;
  c.check_timeout = 400ms;
  c.voucher_timeout = 400ms;
  return c;
}

// A monotonic clock the test moves by hand.
struct HandClock {
  // Shared rather than held by value, so that clients built earlier see every later move of the
  // time.
  std::shared_ptr<MonotonicTime> now = std::make_shared<MonotonicTime>(std::chrono::hours(1000));
  std::function<MonotonicTime()> fn() const {
    // The pointer is captured by copy, so the function keeps the time alive by itself and reads
    // the current value at each call.
    return [now = now] { return *now; };
  }
};

// GoogleTest builds a new fixture for each test, so no recorded request, reply override or clock
// position passes from one test to the next.
class BusyClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests look for DEBUG records, which a higher level filter would keep out of the
    // capture.
    telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
    busy.start();
  }

  BusyHttpClientPtr client(BusyClientConfig config = fast_config()) {
    // The result is dereferenced without a check, so this helper is for configs the factory
    // accepts. A test of a refused config calls new_busy_client itself.
    return *new_busy_client(std::move(config), {.monotonic_now = clock.fn()});
  }
  // The defaults are a login the fake accepts. The port is read at the call, so the fake must be
  // running by then.
  BusyLogin login(std::string user = "owner", std::string password = "s3cret") const {
    return BusyLogin{static_cast<std::uint16_t>(busy.port()), std::move(user), std::move(password),
                     "127.0.0.1"};
  }
  // Gives the request kinds in recorded order, so that one comparison proves which requests went
  // out, how many and in what sequence.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& s : busy.requests()) out.push_back(s.kind);
    return out;
  }

  FakeBusy busy;
  HandClock clock;
};

// Sets one environment variable for a scope, or removes it when the value is null. The destructor
// unsets the variable and does not bring back an earlier value, so code after the scope sees it as
// unset.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* name_;
};

TEST(BusyConfig, HostIsLoopbackOnly) {
  struct Case {
    const char* value;
    std::string host;
    bool refusal_logged;
  } cases[] = {
      {nullptr, "127.0.0.1", false},         {"", "127.0.0.1", false},
      {" 127.0.0.1", "127.0.0.1", false},    {"localhost", "127.0.0.1", false},
      {"127.0.0.1:981", "127.0.0.1", false}, {"[::1]", "127.0.0.1", false},
      {"127.5.6.7", "127.5.6.7", false},     {"::1", "::1", false},
      {"192.168.1.5", "127.0.0.1", true},    {"::ffff:127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    ScopedEnv env("BUSY_HOST", c.value);
    // A new capture for each case keeps the record counts apart.
    telemetry::LogCapture cap;
    const BusyClientConfig config = load_busy_config();
    // A null char pointer must not be streamed, so the unset case prints a word instead.
    EXPECT_EQ(config.host, c.host) << (c.value ? c.value : "unset");
    auto logs = cap.records_for("qx_adapter_busy::config");
    ASSERT_EQ(logs.size(), c.refusal_logged ? 1u : 0u) << (c.value ? c.value : "unset");
    if (c.refusal_logged) {
      EXPECT_EQ(logs[0]["level"], "ERROR");
      EXPECT_EQ(logs[0]["fields"]["message"], "refusing non-loopback Busy host");
    }
  }
  // The last ScopedEnv has unset BUSY_HOST by now, so these are the plain defaults.
  EXPECT_EQ(load_busy_config().request_timeout, 60s);
  EXPECT_EQ(load_busy_config().trusted_for, 30s);
}

// The host is set directly, bypassing load_busy_config, which shows that the factory does its own
// loopback test and does not rely on how the config was made.
TEST(BusyConfig, ClientRefusesAHostElsewhere) {
  BusyClientConfig config;
  config.host = "10.0.0.7";
  telemetry::LogCapture cap;
  auto built = new_busy_client(config);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), BusyError::refused_here(std::string(kNotThisComputer)));
  EXPECT_EQ(cap.records_for("qx_adapter_busy::client").size(), 1u);
}

// The mark is read without regard to letter case or surrounding white space, but it must be
// exactly one known letter: TF and true are Unexpected, not T.
TEST(BusyReplyHead, MarksDescriptionsServersAndContentTypes) {
  const std::pair<const char*, ResultMark> marks[] = {
      {"T", ResultMark::T},
      {" t ", ResultMark::T},
      {"\tF\r\n", ResultMark::F},
      {"f", ResultMark::F},
      {"true", ResultMark::Unexpected},
      {"TF", ResultMark::Unexpected},
      {"", ResultMark::Unexpected},
      {"Y", ResultMark::Unexpected},
  };
  for (const auto& [value, mark] : marks)
    EXPECT_EQ(read_reply_head(200, {{"Result", value}}).mark, mark) << "[" << value << "]";
  // No Result header at all is Missing, while an empty one is Unexpected; the client reports the
  // two with different errors.
  EXPECT_EQ(read_reply_head(200, {}).mark, ResultMark::Missing);
  // The first Result header decides.
  EXPECT_EQ(read_reply_head(200, {{"Result", "F"}, {"Result", "T"}}).mark, ResultMark::F);

  // 500 characters with line breaks and double spaces: single-spaced, the first 400 kept.
  std::string long_text;
  while (long_text.size() < 500) long_text += "abcdefghijklmnopq  \r\n";
  // A chunk is 21 characters and shrinks to 18 once its spaces and line break become one space.
  // The 500 characters hold 23 chunks and 17 letters, so they clean to 23 * 18 + 17 = 431, which
  // is then cut to 400. Cutting before cleaning would leave fewer than 400, so the size check
  // below also proves the order of the two steps.
  long_text.resize(500);
  const std::string cleaned = read_reply_head(200, {{"Description", long_text}}).description;
  EXPECT_EQ(cleaned.size(), 400u);
  EXPECT_EQ(cleaned.find("  "), std::string::npos);
  EXPECT_EQ(cleaned.find('\n'), std::string::npos);
  EXPECT_TRUE(cleaned.starts_with("abcdefghijklmnopq abcdefghijklmnopq a")) << cleaned;
  // Windows-1252 bytes are decoded; control characters go.
  EXPECT_EQ(read_reply_head(200, {{"Description", " Caf\xe9\x01 closed "}}).description,
            "Caf\xc3\xa9 closed");
  EXPECT_EQ(read_reply_head(200, {}).description, "");

  // Any Server value may name Busy's server, in any letter case.
  EXPECT_TRUE(
      read_reply_head(404, {{"Server", "nginx"}, {"Server", "WODWEBSERVER/3.1"}}).from_busy);
  // The name must appear unbroken; the same words set apart by spaces do not count.
  EXPECT_FALSE(read_reply_head(200, {{"Server", "wod web server"}}).from_busy);
  EXPECT_FALSE(read_reply_head(200, {}).from_busy);

  // The value is kept as received, inner tab included. One that holds a byte outside ASCII is
  // treated as if the header were absent.
  EXPECT_EQ(read_reply_head(200, {{"Content-Type", "text/xml;\tcharset=utf-8"}}).content_type,
            "text/xml;\tcharset=utf-8");
  EXPECT_FALSE(read_reply_head(200, {{"Content-Type", "text/xml; charset=\xe9"}}).content_type);
  EXPECT_FALSE(read_reply_head(200, {}).content_type);
}

// A probe is the identity request alone; the check that precedes a login is not part of it, and no
// password goes along.
TEST_F(BusyClientTest, ProbeIdentifiesBusyWithoutALogin) {
  auto c = client();
  EXPECT_EQ(c->host(), "127.0.0.1");
  ASSERT_TRUE(block_on(c->probe(static_cast<std::uint16_t>(busy.port()))));
  auto seen = busy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "identity");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quorvane-Desktop/0.23.1");
  EXPECT_EQ(seen[0].header("Pwd"), "");
}

TEST_F(BusyClientTest, ProbeTellsWhatAnswersOnThePort) {
  struct Case {
    FakeBusy::Mode mode;
    // When set, it replaces the fake's own answer to the identity request.
    std::optional<FakeBusy::RawReply> identity;
    // Empty when the probe must succeed.
    std::optional<Kind> expected;
  } cases[] = {
      {FakeBusy::Mode::MessageBox, {}, Kind::NotFound},
      {FakeBusy::Mode::OtherServer, {}, Kind::NotBusy},
      // Marked replies pass; an unmarked one must say welcome, in any case, within 64 bytes.
      {FakeBusy::Mode::Normal,
       FakeBusy::RawReply{200, {{"Server", "WODWEBSERVER 3.0"}, {"Result", "F"}}, ""},
       {}},
      {FakeBusy::Mode::Normal,
       FakeBusy::RawReply{200, {{"Server", "wodWebServer"}}, "   Welcome\r\n"},
       {}},
      {FakeBusy::Mode::Normal,
       FakeBusy::RawReply{200, {{"Server", "wodwebserver"}}, "welcome" + std::string(58, ' ')},
       Kind::NotBusy},
      {FakeBusy::Mode::Normal, FakeBusy::RawReply{200, {{"Server", "wodwebserver"}}, "hello"},
       Kind::NotBusy},
      {FakeBusy::Mode::Normal, FakeBusy::RawReply{404, {{"Server", "WodWebServer/2.0"}}, ""},
       Kind::NotFound},
      {FakeBusy::Mode::Normal, FakeBusy::RawReply{404, {{"Server", "nginx"}}, ""}, Kind::NotBusy},
      {FakeBusy::Mode::Normal, FakeBusy::RawReply{500, {{"Server", "wodwebserver"}}, ""},
       Kind::NotBusy},
  };
  // The welcome limit is tested one byte past its edge: 7 letters and 58 spaces make 65 bytes, so
  // that reply is NotBusy although it begins correctly. A 404 is NotFound only when the Server
  // header names Busy's server; from nginx it is NotBusy.
  for (const auto& c : cases) {
    FakeBusy fake;
    fake.set_mode(c.mode);
    if (c.identity) fake.reply_override("identity", *c.identity);
    fake.start();
    // A new client for each case carries no proven port over from the case before. The temporary
    // lives to the end of the full expression, so it is still there while block_on runs the probe.
    auto result = block_on(client()->probe(static_cast<std::uint16_t>(fake.port())));
    if (c.expected) {
      ASSERT_FALSE(result) << (c.identity ? c.identity->body : "mode");
      EXPECT_EQ(result.error().kind(), *c.expected) << result.error().debug();
    } else {
      // GoogleTest evaluates the streamed text only on failure, so error() is not called on a
      // result that succeeded.
      EXPECT_TRUE(result) << result.error().debug();
    }
  }
  // A refused connection has a kind of its own, apart from a timeout and from a server that is not
  // Busy.
  auto closed = block_on(client()->probe(static_cast<std::uint16_t>(refusing_port())));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), Kind::NotReachable);
  EXPECT_EQ(closed.error().display(), "Busy is not reachable");
}

TEST_F(BusyClientTest, QueryAnswersTheRowsAfterProvingThePort) {
  telemetry::LogCapture cap;
  auto c = client();
  auto rows = block_on(c->query(login(), "  select * from Master1 "));
  ASSERT_TRUE(rows) << rows.error().debug();
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ(rows->at(2).at("Name"), "Sharma & Sons");
  EXPECT_EQ(rows->at(3).at("Name"), "Café Mocha");
  EXPECT_EQ(rows->at(3).at("ParentGrp"), "202");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"identity", "check", "query"}));

  // On the wire: title-case names, the trimmed query, the login only on the query itself.
  const auto seen = busy.requests();
  // The check is itself a small query: it has the same Sc value as the real one and the fixed text
  // select 1, but an empty password.
  EXPECT_EQ(seen[1].header("Sc"), "1");
  EXPECT_EQ(seen[1].header("Qry"), "select 1");
  EXPECT_EQ(seen[1].header("Pwd"), "");
  EXPECT_EQ(seen[2].header("Sc"), "1");
  EXPECT_EQ(seen[2].header("Qry"), "select * from Master1");
  EXPECT_EQ(seen[2].header("Username"), "owner");
  EXPECT_EQ(seen[2].header("Pwd"), "s3cret");

  // A port that answered is trusted: the next query goes alone.
  busy.clear_requests();
  rows = block_on(c->query(login(), "select Code, Name from Master1 where Code = 1001"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // Comparing the whole row also proves that no column beyond the two asked for came back.
  EXPECT_EQ(rows->at(0), (BusyRow{{"Code", "1001"}, {"Name", "Sharma & Sons"}}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"query"}));

  bool logged = false;
  // The password is searched for in the full JSON text of each record, so a leak in any field
  // would show, at debug level too. The success record must name the table and the number of rows.
  for (const auto& r : cap.records_for("qx_adapter_busy::client")) {
    EXPECT_EQ(r.dump().find("s3cret"), std::string::npos) << r.dump();
    if (r["fields"]["message"] == "Busy request" && r["fields"]["about"] == "Master1" &&
        r["fields"]["rows"] == 5) {
      EXPECT_EQ(r["level"], "INFO");
      EXPECT_EQ(r["fields"]["outcome"], "ok");
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

// The clock goes to 29 s after the first query, inside the 30 s of trust, and the query travels
// alone. A further 31 s is past the limit whether trust is counted from the first or from the
// second query, so the port is proved again.
TEST_F(BusyClientTest, TrustLastsThirtySecondsAndEndsWithAFailure) {
  auto c = client();
  ASSERT_TRUE(block_on(c->query(login(), "select * from Tran1")));
  *clock.now += 29s;
  busy.clear_requests();
  ASSERT_TRUE(block_on(c->query(login(), "select * from Tran1")));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"query"}));
  *clock.now += 31s;
  busy.clear_requests();
  ASSERT_TRUE(block_on(c->query(login(), "select * from Tran1")));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"identity", "check", "query"}));

  // A failed exchange drops the trust: the next login proves the port again.
  busy.reply_override("query", {200, {{"Server", "wodwebserver"}, {"Result", "X"}}, ""});
  // The clock has not moved since the last good query, so only this failure can explain the new
  // proof that follows.
  auto odd = block_on(c->query(login(), "select * from Tran1"));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(),
            BusyError::unreadable("the reply's result mark is not one the app knows (HTTP 200)"));
  busy.clear_requests();
  (void)block_on(c->query(login(), "select * from Tran1"));
  // The override is still in place and this query fails as well, which is why its result is
  // dropped: only the requests that were sent count here.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"identity", "check", "query"}));
}

// The check before a login passes on any mark, F included; a check without a mark stops the
// login from leaving, with a debug record and the check's error.
TEST_F(BusyClientTest, TheCheckDecidesWhetherTheLoginLeaves) {
  {
    FakeBusy fake;
    fake.reply_override("check", {200, {{"Server", "wodwebserver"}, {"Result", "F"}}, ""});
    fake.start();
    BusyLogin l{static_cast<std::uint16_t>(fake.port()), "owner", "s3cret", "127.0.0.1"};
    ASSERT_TRUE(block_on(client()->query(l, "select * from Tran1")));
    ASSERT_EQ(fake.requests_of("query").size(), 1u);
  }
  FakeBusy fake;
  fake.reply_override("check", {200, {{"Server", "wodwebserver"}}, ""});
  fake.start();
  // The capture starts after the first half, so the records searched below come from the client
  // whose check had no mark.
  telemetry::LogCapture cap;
  BusyLogin l{static_cast<std::uint16_t>(fake.port()), "owner", "s3cret", "127.0.0.1"};
  auto c = client();
  auto r = block_on(c->query(l, "select * from Tran1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BusyError::unreadable(
                           "Busy answered without saying whether the request worked (HTTP 200)"));
  // The fake saw no query request, so the user name and password were not sent with one.
  EXPECT_TRUE(fake.requests_of("query").empty());
  bool noted = false;
  for (const auto& rec : cap.records_for("qx_adapter_busy::client"))
    if (rec["fields"]["message"] ==
        "the port did not answer like Busy, so the Busy login was not sent") {
      EXPECT_EQ(rec["level"], "DEBUG");
      EXPECT_EQ(rec["fields"]["outcome"], "unreadable");
      EXPECT_EQ(rec["fields"]["port"], l.port);
      noted = true;
    }
  EXPECT_TRUE(noted);
  // The port was not proved, so a probe of it contacts Busy again.
  fake.clear_requests();
  // The check reply is still overridden, yet the probe passes because it needs only the identity
  // request. Had the client trusted the port, it would have answered without any request.
  EXPECT_TRUE(block_on(c->probe(l.port)));
  EXPECT_EQ(fake.requests_of("identity").size(), 1u);
}

// A method failing the same way again is written at debug level; another kind of failure, or
// the first after a success, at its own level again.
TEST_F(BusyClientTest, RepeatedFailuresAreWrittenLower) {
  telemetry::LogCapture cap;
  auto c = client();
  (void)block_on(c->query(login(), "delete from Master1"));
  (void)block_on(c->query(login(), "drop table Master1"));
  // The first delete is WARN and the drop, blocked for the same reason, is DEBUG. This success
  // ends the streak, so the next delete is WARN again. The accented query fails with another kind,
  // Refused instead of WriteBlocked, and is therefore WARN too.
  ASSERT_TRUE(block_on(c->query(login(), "select * from Tran1")));
  (void)block_on(c->query(login(), "delete from Master1"));
  (void)block_on(c->query(login(), "select Name from Master1 where Name = 'Caf\u00e9'"));
  std::vector<std::pair<std::string, std::string>> seen;
  // The successful query between the failures is left out, so the list shows the levels of the
  // failures alone.
  for (const auto& r : cap.records_for("qx_adapter_busy::client"))
    if (r["fields"]["method"] == "query" && r["fields"]["outcome"] != "ok")
      seen.emplace_back(r["level"], r["fields"]["message"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"WARN", "Busy request failed"},
                      {"DEBUG", "Busy request failed again"},
                      {"WARN", "Busy request failed"},
                      {"WARN", "Busy request failed"}}));
}

// Trust won by a login also answers a probe of the same port. Only one port is remembered at a
// time, so contacting another, even one that refuses, gives the trust up.
TEST_F(BusyClientTest, ProbeOfTheLoginPortNeedsNoRequest) {
  auto c = client();
  const auto port = static_cast<std::uint16_t>(busy.port());
  ASSERT_TRUE(block_on(c->query(login(), "select * from Tran1")));
  busy.clear_requests();
  EXPECT_TRUE(block_on(c->probe(port)));
  EXPECT_TRUE(busy.requests().empty());
  // A check of another port contacts Busy and forgets the login port.
  (void)block_on(c->probe(static_cast<std::uint16_t>(refusing_port())));
  EXPECT_TRUE(block_on(c->probe(port)));
  // The requests were cleared before the first probe, which sent nothing, so this single identity
  // belongs to the last probe.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"identity"}));
}

TEST_F(BusyClientTest, VoucherFetchReadsWindows1252AndKnowsNoVoucher) {
  telemetry::LogCapture cap;
  auto c = client();
  auto sale = block_on(c->voucher(login(), 5001));
  // Two layers are checked: the outer result fails on an error, while the inner optional is empty
  // when Busy answered but has no such voucher.
  ASSERT_TRUE(sale) << sale.error().debug();
  ASSERT_TRUE(sale->has_value());
  EXPECT_TRUE((*sale)->starts_with("<Sale>"));
  // The literal is UTF-8, so finding it proves that the reply's Windows-1252 bytes were converted.
  EXPECT_NE((*sale)->find("<Party>Café Mocha</Party>"), std::string::npos);
  const auto seen = busy.requests_of("voucher");
  ASSERT_EQ(seen.size(), 1u);
  // Vouchers use Sc 8 with the code in a header, where queries use Sc 1 with the SQL text.
  EXPECT_EQ(seen[0].header("Sc"), "8");
  EXPECT_EQ(seen[0].header("Vchcode"), "5001");

  // An unknown code is a success without a value, logged with the outcome no_voucher and zero
  // bytes, not a failure.
  auto none = block_on(c->voucher(login(), 9999));
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_FALSE(none->has_value());
  bool logged = false;
  for (const auto& r : cap.records_for("qx_adapter_busy::client"))
    if (r["fields"]["outcome"] == "no_voucher") {
      EXPECT_EQ(r["fields"]["bytes"], 0);
      EXPECT_EQ(r["fields"]["about"], "9999");
      logged = true;
    }
  EXPECT_TRUE(logged);

  // A code below 1 never reaches Busy.
  busy.clear_requests();
  for (std::int64_t code : {0, -4}) {
    auto bad = block_on(c->voucher(login(), code));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), BusyError::refused_here("A voucher code is a whole number above zero."));
  }
  EXPECT_TRUE(busy.requests().empty());

  // A cut-off voucher is no voucher.
  busy.reply_override("voucher",
                      {200, {{"Server", "wodwebserver"}, {"Result", "T"}}, "<Sale><Item/>"});
  // Status 200 and mark T are not enough: the body lacks the closing Sale tag, so the text is
  // refused instead of being handed on in part.
  auto cut = block_on(c->voucher(login(), 5001));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(),
            "could not read Busy's reply: the voucher's XML stops before its end");
}

// Wrong logins are logged at INFO, and repeats are tracked for each method. The second bad query
// is DEBUG, but the first bad voucher is INFO again although its failure is of the same kind.
TEST_F(BusyClientTest, RefusedLoginsAndClosedCompanies) {
  telemetry::LogCapture cap;
  auto c = client();
  auto wrong = block_on(c->query(login("owner", "guess"), "select * from Master1"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), Kind::BadLogin);
  EXPECT_EQ(wrong.error().display(), "Busy did not accept the user name or password");
  wrong = block_on(c->query(login("owner", "guess"), "select * from Master1"));
  ASSERT_FALSE(wrong);
  auto voucher = block_on(c->voucher(login("nobody", "s3cret"), 5001));
  ASSERT_FALSE(voucher);
  EXPECT_EQ(voucher.error().kind(), Kind::BadLogin);

  std::vector<std::pair<std::string, std::string>> levels;
  for (const auto& r : cap.records_for("qx_adapter_busy::client")) {
    // A rejected password must stay out of the log just like a correct one.
    EXPECT_EQ(r.dump().find("guess"), std::string::npos) << r.dump();
    if (r["fields"]["outcome"] == "bad_login")
      levels.emplace_back(r["level"], r["fields"]["message"]);
  }
  EXPECT_EQ(levels, (std::vector<std::pair<std::string, std::string>>{
                        {"INFO", "Busy request not answered"},
                        {"DEBUG", "Busy request failed again"},
                        {"INFO", "Busy request not answered"}}));

  busy.set_mode(FakeBusy::Mode::NoCompany);
  auto closed = block_on(c->query(login(), "select * from Master1"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), Kind::NoCompany);
}

// The guard runs before the port is proved, so a blocked query causes not even an identity
// request. The list covers plain writes, a select that writes through into, a second statement
// after a semicolon, an SQL comment and a tab as separator.
TEST_F(BusyClientTest, GuardRefusesWritesBeforeAnythingIsSent) {
  auto c = client();
  for (const char* sql : {"delete from Master1", "select Name into Copy from Master1",
                          "select 1; drop table Master1", "select Name from Master1 -- x",
                          "update Master1 set Name = 'x'", "select\tName from Master1"}) {
    auto r = block_on(c->query(login(), sql));
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().kind(), Kind::WriteBlocked) << sql;
    EXPECT_EQ(r.error().display(), "only read requests are sent to Busy");
  }
  // A letter outside ASCII in the SQL is Refused, not WriteBlocked: the text is no write but still
  // cannot be sent.
  auto accented = block_on(c->query(login(), "select Name from Master1 where Name = 'Café'"));
  ASSERT_FALSE(accented);
  EXPECT_EQ(accented.error().kind(), Kind::Refused);
  // Covers the whole loop and the accented query, since the requests were not cleared in between.
  EXPECT_TRUE(busy.requests().empty());
  EXPECT_TRUE(busy.writes().empty());

  // A login meant for another computer is refused too.
  BusyLogin elsewhere = login();
  // The client's own config is on loopback here, so the refusal comes from the host inside the
  // login.
  elsewhere.host = "192.168.1.5";
  auto far = block_on(c->query(elsewhere, "select * from Master1"));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), BusyError::refused_here(std::string(kNotThisComputer)));
  EXPECT_TRUE(busy.requests().empty());
}

TEST_F(BusyClientTest, LoginValuesTravelAsWindows1252OrNotAtAll) {
  testing::FakeBusyCompany company = testing::sample_busy_company();
  company.password = "pässwörd";
  FakeBusy fake(company);
  fake.start();
  auto c = client();
  BusyLogin l{static_cast<std::uint16_t>(fake.port()), "owner", "pässwörd", "127.0.0.1"};
  ASSERT_TRUE(block_on(c->query(l, "select * from Tran1")));
  // Each accented letter is two bytes in the UTF-8 source but one on the wire, E4 and F6. The fake
  // holds the same password, so the accepted login shows that both sides agree.
  EXPECT_EQ(fake.requests_of("query").at(0).header("Pwd"), "p\xE4ssw\xF6rd");

  fake.clear_requests();
  // Each case pairs one field with one cause, a control character or a character that Windows-1252
  // lacks, because the message must tell the user which value to change and how.
  struct Case {
    std::string user, password, text;
  } cases[] = {
      {"own\ter", "x",
       "The Busy user name holds a line break or another hidden character. Type it again."},
      {"owner", "pass\n",
       "The Busy password holds a line break or another hidden character. Type it again."},
      {"\u0915\u092e\u0932", "x",
       "The Busy user name holds a letter or symbol that cannot be sent to Busy. Use a Busy "
       "user whose name has only English letters, digits and common symbols."},
      {"owner", "\u20B9100",
       "The Busy password holds a letter or symbol that cannot be sent to Busy. Change it in "
       "Busy to English letters, digits and common symbols."},
  };
  for (const auto& k : cases) {
    BusyLogin bad{l.port, k.user, k.password, "127.0.0.1"};
    auto r = block_on(c->query(bad, "select * from Tran1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BusyError::refused_here(k.text));
  }
  EXPECT_TRUE(fake.requests().empty());
  // The euro and trade mark signs sit at 80 and 99, in the range where Windows-1252 differs from
  // Latin-1, so a plain Latin-1 conversion would fail here.
  EXPECT_EQ(login_header_value("\u20AC\u2122", LoginValue::Password)->bytes(), "\x80\x99");
}

TEST_F(BusyClientTest, RepliesThatCannotBeRead) {
  auto c = client();
  // Both rows are complete, but the closing tag of the container is missing, so the caller gets an
  // error and not the two rows.
  const std::string cut =
      "<xml><rs:data><z:row Code='1'/><z:row Code='2'/>";  // cut off inside the container
  struct Case {
    FakeBusy::RawReply reply;
    BusyError error;
  } cases[] = {
      {{200, {{"Server", "wodwebserver"}, {"Result", "T"}}, cut},
       BusyError::unreadable("the reply stops before the end of the rows (after row 2)")},
      {{200, {{"Server", "wodwebserver"}}, "<xml/>"},
       BusyError::unreadable("Busy answered without saying whether the request worked (HTTP 200)")},
      {{500, {{"Server", "wodwebserver"}, {"Result", "T"}}, ""},
       BusyError::unreadable("the reply's result mark is not one the app knows (HTTP 500)")},
      {{200, {{"Server", "wodwebserver"}, {"Result", "F"}}, ""},
       BusyError::refused("Busy gave no reason.")},
      {{200,
        {{"Server", "wodwebserver"}, {"Result", " f "}, {"Description", "  Table  is \t locked "}},
        ""},
       BusyError::refused("Table is locked")},
      {{200,
        {{"Server", "wodwebserver"},
         {"Result", "F"},
         {"Description", "Please enter VALID USER NAME"}},
        ""},
       BusyError::bad_login()},
      {{404, {{"Server", "wodwebserver"}}, ""}, BusyError::not_found()},
  };
  for (const auto& k : cases) {
    // Each override replaces the one before. Only the query reply is changed, so the identity and
    // check that prove the port again after a failure still succeed.
    busy.reply_override("query", k.reply);
    auto r = block_on(c->query(login(), "select * from Master1"));
    ASSERT_FALSE(r) << k.reply.body;
    EXPECT_EQ(r.error(), k.error) << r.error().debug();
  }
}

TEST_F(BusyClientTest, NotFoundIsWarnedOncePerRun) {
  telemetry::LogCapture cap;
  auto c = client();
  const auto port = static_cast<std::uint16_t>(busy.port());
  // Counts afresh from the capture at each call, so the number is the total since the test began.
  auto warnings = [&] {
    std::size_t n = 0;
    for (const auto& r : cap.records_for("qx_adapter_busy::client"))
      if (r["level"] == "WARN" &&
          r["fields"]["message"].get<std::string>().starts_with("Busy answers \"not found\""))
        ++n;
    return n;
  };
  busy.set_mode(FakeBusy::Mode::MessageBox);
  // Three equal failures give one warning. The successful probe below ends the run, so the next
  // NotFound warns again and the total becomes two.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(block_on(c->probe(port)).error().kind(), Kind::NotFound);
  EXPECT_EQ(warnings(), 1u);
  busy.set_mode(FakeBusy::Mode::Normal);
  ASSERT_TRUE(block_on(c->probe(port)));
  busy.set_mode(FakeBusy::Mode::MessageBox);
  (void)block_on(c->probe(port));
  EXPECT_EQ(warnings(), 2u);
}

// The fake waits 2 s each time, well past the 600 ms for a query and the 400 ms for a voucher or
// an identity request.
TEST_F(BusyClientTest, TimeOutsAreEachAClearError) {
  auto c = client();
  const auto port = static_cast<std::uint16_t>(busy.port());
  busy.delay("query", 2s);
  auto slow_query = block_on(c->query(login(), "select * from Master1"));
  ASSERT_FALSE(slow_query);
  EXPECT_EQ(slow_query.error().kind(), Kind::Timeout);
  EXPECT_EQ(slow_query.error().display(), "Busy took too long to answer");

  busy.delay("voucher", 2s);
  auto slow_voucher = block_on(c->voucher(login(), 5001));
  ASSERT_FALSE(slow_voucher);
  EXPECT_EQ(slow_voucher.error().kind(), Kind::Timeout);

  busy.delay("identity", 2s);
  // A new client has no trusted port, so the probe has to send the delayed identity request.
  auto slow_probe = block_on(client()->probe(port));
  ASSERT_FALSE(slow_probe);
  EXPECT_EQ(slow_probe.error().kind(), Kind::Timeout);
}

// The query holds the lock while the fake delays its reply by 400 ms. The check starts at about
// 100 ms and may wait 150 ms, so it gives up near 250 ms, before the lock is free. Its port
// refuses connections, so NotReachable would mean that it got as far as connecting; Timeout proves
// that it was still waiting.
TEST_F(BusyClientTest, PortCheckGivesUpWaitingForTheRequestLock) {
  BusyClientConfig config = fast_config();
  config.request_timeout = 2s;
  auto c = client(config);
  busy.delay("query", 400ms);
  boost::asio::io_context io;
  auto query = boost::asio::co_spawn(io, c->query(login(), "select * from Master1"),
                                     boost::asio::use_future);
  // The client and the port are taken by value, so they live in the coroutine frame across the
  // timer wait.
  auto later = [](BusyHttpClientPtr c, std::uint16_t port) -> Task<Result<void, BusyError>> {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 100ms);
    co_await t.async_wait(boost::asio::use_awaitable);
    co_return co_await c->check_busy_port(port, 150ms);
  };
  auto check = boost::asio::co_spawn(io, later(c, static_cast<std::uint16_t>(refusing_port())),
                                     boost::asio::use_future);
  // Both coroutines share this one thread. run() returns when neither has work left, so the get()
  // calls below do not block.
  io.run();
  auto checked = check.get();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), Kind::Timeout);
  // The check that gave up must not disturb the query that held the lock.
  EXPECT_TRUE(query.get());
  EXPECT_EQ(kinds(), (std::vector<std::string>{"identity", "check", "query"}));
}

}  // namespace
}  // namespace qx::adapters::busy
