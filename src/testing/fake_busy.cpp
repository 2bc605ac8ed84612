#include "testing/fake_busy.hpp"

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "common/result.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/text/windows_1252.hpp"
#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

// Sent as the Server header on the fake's own answers. OtherServer mode sends a different name,
// which lets a client tell the two apart.
constexpr const char* kServer = "wodwebserver/2.1";

// Each row becomes one element with an attribute per cell. Values are escaped, as the ampersand in
// "Sharma & Sons" needs, while column names go out as they are. No rows still gives a complete
// document with an empty data section.
std::string recordset(const std::vector<FakeBusyRow>& rows) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\r\n"
      "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'/></s:Schema>\r\n"
      "<rs:data>\r\n";
  for (const auto& row : rows) {
    xml += "<z:row";
    for (const auto& [col, value] : row) xml += " " + col + "='" + xml_escape(value) + "'";
    xml += "/>\r\n";
  }
  xml += "</rs:data>\r\n</xml>\r\n";
  return xml;
}

FakeBusyRow master(std::string code, std::string name, std::string type, std::string parent) {
  return {{"Code", std::move(code)},
          {"Name", std::move(name)},
          {"MasterType", std::move(type)},
          {"ParentGrp", std::move(parent)}};
}

// The words a read-only statement never holds.
bool would_write(std::string_view query) {
  // The words are matched as plain substrings, so a column such as CreatedOn also marks a
  // statement as a write. Requiring "select " at the start is what lets run_select cut off the
  // first seven characters unchecked.
  const std::string lower = text::ascii_lower(query);
  if (!lower.starts_with("select ")) return true;
  for (const char* w :
       {"insert", "update", "delete", "drop", "alter", "create", "into", "exec", "truncate", ";"})
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

std::string strip_brackets(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '['), s.end());
  s.erase(std::remove(s.begin(), s.end(), ']'), s.end());
  return std::string(text::trim(s));
}

// The whole text must parse, so "S-1" and "2024-04-02" are not numbers; the date stops at its
// first hyphen. Empty text is ruled out first, since strtold would consume nothing and end would
// equal the string's end.
std::optional<long double> number_of(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long double v = std::strtold(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// compare: numbers as numbers, other values as text.
int compare(const std::string& a, const std::string& b) {
  // Two numbers compare by value, so "9" comes before "10". If either side is not a number both
  // compare as text, which still orders year-first dates correctly.
  auto x = number_of(a), y = number_of(b);
  if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The pointer leads into the row itself and lives only as long as the row does. Null means the
// column is absent, which differs from a cell with empty text.
const std::string* cell(const FakeBusyRow& row, const std::string& col) {
  for (const auto& [k, v] : row)
    if (text::equals_ignore_ascii_case(k, col)) return &v;
  return nullptr;
}

std::string unquote(std::string v) {
  v = std::string(text::trim(v));
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one.
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return v;
}

// One test of the where clause; a row must pass all of them. Comparisons hold exactly one value,
// "in" holds the list.
struct Condition {
  std::string column, op;
  std::vector<std::string> values;
};

// find_word: a keyword of the statement outside quotes, case-insensitive, from `from`.
std::size_t find_word(const std::string& lower, const std::string& word, std::size_t from = 0) {
  return lower.find(word, from);
}

// Cuts the statement apart from the outside in: the select list, then order by, then where, and
// what remains is the table name. Rows are then filtered, sorted, cut to the top count and
// projected. An error comes back as text, which answer() sends on as a declined reply.
Result<std::vector<FakeBusyRow>, std::string> run_select(const FakeBusyCompany& company,
                                                         const std::string& query) {
  // The lowered copy serves only to find keywords. Pieces are cut from the original at the same
  // offsets, so names and values keep their case.
  const std::string lower = text::ascii_lower(query);
  const auto from = find_word(lower, " from ");
  if (from == std::string::npos) return std::unexpected("Incorrect syntax");
  // Seven is the length of "select ". In "select Code from Tran1" the keyword is found at 11, so
  // four characters remain: "Code".
  std::string head(text::trim(std::string_view(query).substr(7, from - 7)));
  std::optional<std::size_t> top;
  // For "top 5 Code", dropping four characters leaves "5 Code"; the space at 1 splits it into a
  // top of 5 and a select list of "Code".
  if (text::ascii_lower(head).starts_with("top ")) {
    head = std::string(text::trim(std::string_view(head).substr(4)));
    const auto sp = head.find(' ');
    top = std::stoul(head.substr(0, sp));
    head = std::string(text::trim(std::string_view(head).substr(sp)));
  }
  std::string rest(text::trim(std::string_view(query).substr(from + 6)));
  std::string rest_lower = text::ascii_lower(rest);
  std::string order_col;
  // The order by part is cut off before where is searched; otherwise it would end up inside the
  // value of the last condition.
  if (auto o = rest_lower.find(" order by "); o != std::string::npos) {
    order_col = strip_brackets(rest.substr(o + 10));
    rest = rest.substr(0, o);
    rest_lower = rest_lower.substr(0, o);
  }
  std::string where;
  if (auto w = rest_lower.find(" where "); w != std::string::npos) {
    where = rest.substr(w + 7);
    rest = rest.substr(0, w);
  }
  const std::string table = strip_brackets(rest);
  auto it = company.tables.find(table);
  if (it == company.tables.end()) return std::unexpected("Invalid object name '" + table + "'.");

  std::vector<Condition> conds;
  if (!where.empty()) {
    std::string wl = text::ascii_lower(where);
    std::size_t at = 0;
    while (at <= where.size()) {
      auto next = wl.find(" and ", at);
      std::string part =
          where.substr(at, next == std::string::npos ? std::string::npos : next - at);
      std::string pl = text::ascii_lower(part);
      Condition c;
      // The offset 5 skips " in (" and rfind drops the closing bracket. "Code in (201, 202)" gives
      // column Code with the values 201 and 202, each trimmed and unquoted.
      if (auto in = pl.find(" in ("); in != std::string::npos) {
        c.column = strip_brackets(part.substr(0, in));
        c.op = "in";
        std::string list = part.substr(in + 5);
        list = list.substr(0, list.rfind(')'));
        std::size_t s2 = 0;
        while (s2 <= list.size()) {
          auto comma = list.find(',', s2);
          c.values.push_back(unquote(
              list.substr(s2, comma == std::string::npos ? std::string::npos : comma - s2)));
          if (comma == std::string::npos) break;
          s2 = comma + 1;
        }
      } else {
        // The operator is the whole run of these characters, so two-character ones stay together.
        // In "VchType<>9" it starts at 7 and ends at 9, leaving "9" as the value.
        std::size_t op_at = part.find_first_of("<>=");
        if (op_at == std::string::npos) return std::unexpected("Incorrect syntax near 'where'");
        std::size_t op_end = op_at;
        while (op_end < part.size() &&
               std::string_view("<>=").find(part[op_end]) != std::string_view::npos)
          ++op_end;
        c.column = strip_brackets(part.substr(0, op_at));
        c.op = part.substr(op_at, op_end - op_at);
        c.values.push_back(unquote(part.substr(op_end)));
      }
      conds.push_back(std::move(c));
      if (next == std::string::npos) break;
      at = next + 5;
    }
  }
  // Sized like conds so that one index serves both; entries for other operators stay empty. Built
  // once, before the row loop, so long lists are not searched again for each row.
  std::vector<std::unordered_set<std::string>> in_sets(conds.size());
  for (std::size_t i = 0; i < conds.size(); ++i)
    if (conds[i].op == "in") in_sets[i] = {conds[i].values.begin(), conds[i].values.end()};
  // Holds pointers into the company's rows instead of copies. They stay valid because answer()
  // holds mu_ for the whole call and edit() needs the same lock.
  std::vector<const FakeBusyRow*> picked;
  for (const auto& row : it->second) {
    bool ok = true;
    for (std::size_t i = 0; ok && i < conds.size(); ++i) {
      const auto* v = cell(row, conds[i].column);
      // A row without the column fails the condition even for "<>", much as a comparison with NULL
      // does in SQL.
      if (!v) {
        ok = false;
        break;
      }
      const auto& op = conds[i].op;
      if (op == "in") {
        // Membership is by exact text, unlike "=": a cell "01" equals 1 under "=" but is not found
        // in a list holding "1".
        ok = in_sets[i].contains(*v);
        continue;
      }
      const int cmp = compare(*v, conds[i].values[0]);
      ok = (op == "=" && cmp == 0) || (op == ">" && cmp > 0) || (op == "<" && cmp < 0) ||
           (op == ">=" && cmp >= 0) || (op == "<=" && cmp <= 0) || (op == "<>" && cmp != 0);
    }
    if (ok) picked.push_back(&row);
  }
  // Rows with equal keys keep their table order, and a row without the column sorts as empty text.
  if (!order_col.empty())
    std::stable_sort(picked.begin(), picked.end(), [&](const FakeBusyRow* x, const FakeBusyRow* y) {
      const auto* a = cell(*x, order_col);
      const auto* b = cell(*y, order_col);
      return compare(a ? *a : "", b ? *b : "") < 0;
    });
  if (top && picked.size() > *top) picked.resize(*top);

  // The columns: *, names, or aggregates "count(*) as X", "min(col) as X", "max(col) as X".
  std::vector<std::string> columns;
  for (std::size_t s2 = 0; s2 <= head.size();) {
    auto comma = head.find(',', s2);
    std::string col(text::trim(std::string_view(head).substr(
        s2, comma == std::string::npos ? std::string::npos : comma - s2)));
    if (!col.empty()) columns.push_back(col);
    if (comma == std::string::npos) break;
    s2 = comma + 1;
  }
  bool aggregate = false;
  for (const auto& c : columns)
    aggregate = aggregate || text::ascii_lower(c).find('(') != std::string::npos;
  std::vector<FakeBusyRow> out;
  if (aggregate) {
    FakeBusyRow row;
    for (const auto& c : columns) {
      const std::string cl = text::ascii_lower(c);
      const auto as = cl.find(" as ");
      // An aggregate without a name gets Expr1000, the column name the "check" answer uses too.
      const std::string name =
          as == std::string::npos ? "Expr1000" : strip_brackets(c.substr(as + 4));
      const std::string fn = cl.substr(0, cl.find('('));
      std::string arg = strip_brackets(c.substr(c.find('(') + 1, c.find(')') - c.find('(') - 1));
      if (fn == "count") {
        row.emplace_back(name, std::to_string(picked.size()));
        continue;
      }
      // With no value to look at, min and max leave their cell out of the row, whereas count still
      // reports 0.
      std::optional<std::string> best;
      for (const auto* r : picked)
        if (const auto* v = cell(*r, arg))
          if (!best || (fn == "min" ? compare(*v, *best) < 0 : compare(*v, *best) > 0)) best = *v;
      if (best) row.emplace_back(name, *best);
    }
    out.push_back(std::move(row));
    return out;
  }
  for (const auto* row : picked) {
    if (columns.size() == 1 && columns[0] == "*") {
      out.push_back(*row);
      continue;
    }
    FakeBusyRow p;
    // Cells come in the order the query names them but with the row's own spelling of the name. A
    // column the row lacks is skipped, so its attribute is simply absent in the XML.
    for (const auto& col : columns) {
      const std::string name = strip_brackets(col);
      for (const auto& [k, v] : *row)
        if (text::equals_ignore_ascii_case(k, name)) p.emplace_back(k, v);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

FakeBusyCompany sample_busy_company() {
  FakeBusyCompany c;
  // ParentGrp refers to the Code of another row: Sharma & Sons and Café Mocha both carry 202, the
  // code of Sundry Debtors.
  c.tables["Master1"] = {
      master("201", "Cash", "2", "0"),
      master("202", "Sundry Debtors", "1", "0"),
      master("1001", "Sharma & Sons", "2", "202"),
      master("1002", "Café Mocha", "2", "202"),
      master("1501", "Blue Pen", "6", "0"),
  };
  c.tables["Tran1"] = {
      {{"VchCode", "5001"}, {"VchType", "9"}, {"Date", "2024-04-02"}, {"VchNo", "S-1"}},
      {{"VchCode", "5002"}, {"VchType", "9"}, {"Date", "2024-04-03"}, {"VchNo", "S-2"}},
      {{"VchCode", "5003"}, {"VchType", "2"}, {"Date", "2024-04-05"}, {"VchNo", "P-1"}},
  };
  // The keys match the VchCode values in Tran1, so a row found by query leads to its voucher.
  // Dates are day-first here, 02-04-2024, where the Tran1 row has 2024-04-02.
  c.vouchers[5001] =
      "<Sale><VchNo>S-1</VchNo><Date>02-04-2024</Date><Party>Café Mocha</Party>"
      "<Item Name=\"Blue Pen\" Qty=\"10\" Amt=\"500.00\"/></Sale>";
  c.vouchers[5002] =
      "<Sale><VchNo>S-2</VchNo><Date>03-04-2024</Date><Party>Sharma &amp; Sons</Party>"
      "<Item Name=\"Blue Pen\" Qty=\"4\" Amt=\"200.00\"/></Sale>";
  c.vouchers[5003] = "<Purc><VchNo>P-1</VchNo><Date>05-04-2024</Date></Purc>";
  // The tables a sync reads besides these, empty: no addresses, no opening balances.
  c.tables["MasterAddressInfo"];
  // Indexing creates the table with no rows. run_select then answers with none, where a missing
  // table would give "Invalid object name".
  c.tables["Folio1"];
  return c;
}

// The name must match exactly as the client wrote it, case included. The first match wins, and an
// absent header reads as empty text.
std::string FakeBusy::Seen::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

struct FakeBusy::Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "text/xml";
};

FakeBusy::FakeBusy(FakeBusyCompany company)
    : company_(std::move(company)), server_(std::make_unique<httplib::Server>()) {
  // One request per connection: the server closes the line after each answer.
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Seen seen;
    for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
    auto has = [&](const char* name) { return req.headers.find(name) != req.headers.end(); };
    // get_header_value gives empty text for a missing header, so has() is needed to tell a request
    // without Sc from one with an empty Sc. The first is "identity", the second "other".
    const std::string sc = req.get_header_value("Sc");
    if (!has("Sc")) {
      seen.kind = "identity";
    } else if (sc == "1") {
      seen.kind = has("Username") ? "query" : "check";
    } else if (sc == "8") {
      seen.kind = "voucher";
    } else {
      seen.kind = "other";
    }
    const int now = ++in_flight_;
    // Raises the maximum without a lock. When another thread changes it first, the exchange fails,
    // reloads seen_most, and the loop tries again only while this count is still larger.
    for (int seen_most = max_in_flight_.load();
         now > seen_most && !max_in_flight_.compare_exchange_weak(seen_most, now);) {
    }
    // The destructor lowers the count on each way out of the handler, early returns and exceptions
    // included. Held and delayed requests count as in flight meanwhile.
    struct Leave {
      std::atomic<int>& n;
      ~Leave() { --n; }
    } leave{in_flight_};
    std::chrono::milliseconds wait{0};
    std::optional<RawReply> raw;
    bool broken = false;
    {
      // The request is logged before any wait, so a test can see a held request in requests(). The
      // settings are copied out here so that the waits below do not need them again.
      std::lock_guard lk(mu_);
      seen_.push_back(seen);
      if (auto it = broken_.find(seen.kind); it != broken_.end() && it->second > 0) {
        broken = true;
        if (--it->second == 0) broken_.erase(it);
      }
      if (auto it = delays_.find(seen.kind); it != delays_.end()) wait = it->second;
      if (auto it = overrides_.find(seen.kind); it != overrides_.end()) raw = it->second;
    }
    // Waiting on the condition variable instead of sleeping lets stop() cut a long delay short.
    if (wait.count() > 0) {
      std::unique_lock lk(mu_);
      stopping_cv_.wait_for(lk, wait, [this] { return stopping_; });
    }
    {
      // The predicate is tested before waiting, so a request that is not held passes straight
      // through. The block must end before answer() is called, because answer() locks mu_ itself.
      std::unique_lock lk(mu_);
      stopping_cv_.wait(lk, [&] {
        const bool query_held = !held_query_.empty() && seen.kind == "query" &&
                                seen.header("Qry").starts_with(held_query_);
        return stopping_ || (!held_.contains(seen.kind) && !query_held);
      });
    }
    if (broken) {
      // The head says a body follows; the provider gives none, so the server drops the line.
      res.set_content_provider(64, "text/xml",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    // An override skips answer() entirely, so modes, login and countdowns play no part. The body
    // is set directly, which means a content type appears only if the override's headers carry
    // one.
    if (raw) {
      res.status = raw->status;
      for (const auto& [k, v] : raw->headers) res.set_header(k, v);
      res.body = raw->body;
      return;
    }
    // Built after the waits, so a company edit or mode change made while the request was held
    // shows in its answer.
    Answer a = answer(seen);
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    res.set_content(a.body, a.content_type);
  });
}

FakeBusy::~FakeBusy() { stop(); }

void FakeBusy::start() {
  // Binding happens before the thread starts, so port_ is known and a failure can be thrown to the
  // caller. The wait at the end keeps start() from returning before the server accepts requests.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeBusy: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBusy::stop() {
  {
    std::lock_guard lk(mu_);
    // The flag must be set and the waiters woken before the join below, or a held handler would
    // keep the server thread from ending. The joinable test lets stop() run twice, or without a
    // start().
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

// The callback runs with mu_ held, so it must not call methods of this object that take the lock.
void FakeBusy::edit(const std::function<void(FakeBusyCompany&)>& change) {
  std::lock_guard lk(mu_);
  change(company_);
}

// The first n requests of the kind are answered as usual and the next one makes the switch: with n
// = 2, the third. From then on the mode holds for all kinds until set_mode changes it.
// show_message_after uses the same three fields, so the later call wins.
void FakeBusy::answer_as_other_server_after(const std::string& kind, int n) {
  std::lock_guard lk(mu_);
  away_kind_ = kind;
  away_after_ = n;
  away_mode_ = Mode::OtherServer;
}

// Affects only queries that start with this text and leaves mode_ alone. An empty prefix turns it
// off.
void FakeBusy::answer_as_other_server_to(const std::string& prefix) {
  std::lock_guard lk(mu_);
  away_query_ = prefix;
}

void FakeBusy::answer_no_rows_to(const std::string& prefix) {
  std::lock_guard lk(mu_);
  empty_query_ = prefix;
}

void FakeBusy::show_message_after(const std::string& kind, int n) {
  std::lock_guard lk(mu_);
  away_kind_ = kind;
  away_after_ = n;
  away_mode_ = Mode::MessageBox;
}

void FakeBusy::set_mode(Mode mode) {
  std::lock_guard lk(mu_);
  mode_ = mode;
}

// Sets the count and does not add to an earlier one. Each broken request lowers it, and the entry
// goes away at zero.
void FakeBusy::break_next(const std::string& kind, int n) {
  std::lock_guard lk(mu_);
  broken_[kind] = n;
}

void FakeBusy::delay(const std::string& kind, std::chrono::milliseconds wait) {
  std::lock_guard lk(mu_);
  delays_[kind] = wait;
}

void FakeBusy::hold(const std::string& kind) {
  std::lock_guard lk(mu_);
  held_.insert(kind);
}

void FakeBusy::release(const std::string& kind) {
  {
    std::lock_guard lk(mu_);
    held_.erase(kind);
  }
  stopping_cv_.notify_all();
}

void FakeBusy::hold_queries(const std::string& prefix) {
  {
    // An empty prefix lifts the hold, so waiters must be woken here as well to test their
    // condition again.
    std::lock_guard lk(mu_);
    held_query_ = prefix;
  }
  stopping_cv_.notify_all();
}

void FakeBusy::reply_override(const std::string& kind, RawReply reply) {
  std::lock_guard lk(mu_);
  overrides_[kind] = std::move(reply);
}

std::vector<FakeBusy::Seen> FakeBusy::requests() const {
  std::lock_guard lk(mu_);
  return seen_;
}

std::vector<FakeBusy::Seen> FakeBusy::requests_of(const std::string& kind) const {
  std::vector<Seen> out;
  // requests() returns a copy and takes the lock itself, so this method must not lock mu_ as well.
  for (auto& s : requests())
    if (s.kind == kind) out.push_back(s);
  return out;
}

std::vector<std::string> FakeBusy::writes() const {
  std::lock_guard lk(mu_);
  return writes_;
}

void FakeBusy::clear_requests() {
  std::lock_guard lk(mu_);
  seen_.clear();
}

FakeBusy::Answer FakeBusy::answer(const Seen& seen) {
  std::lock_guard lk(mu_);
  Answer a;
  // The countdown runs before the mode is looked at, so the request that finds it at 0 already
  // gets the new mode. A value of -1 means no switch is pending.
  if (away_after_ >= 0 && seen.kind == away_kind_) {
    if (away_after_ == 0) {
      mode_ = away_mode_;
      away_after_ = -1;
    } else {
      --away_after_;
    }
  }
  const bool away_query =
      !away_query_.empty() && seen.kind == "query" && seen.header("Qry").starts_with(away_query_);
  if (mode_ == Mode::OtherServer || away_query) {
    a.headers.emplace_back("Server", "nginx/1.22");
    a.content_type = "text/html";
    a.body = "<html><body>It works</body></html>";
    return a;
  }
  a.headers.emplace_back("Server", kServer);
  if (mode_ == Mode::MessageBox) {
    a.status = 404;
    a.content_type = "text/html";
    a.body = "Not Found";
    return a;
  }
  // A refusal keeps HTTP status 200; the failure is told by the Result and Description headers, so
  // a client cannot go by the status alone.
  auto declined = [&](std::string why) {
    a.headers.emplace_back("Result", "F");
    a.headers.emplace_back("Description", std::move(why));
    a.body = "<Result>F</Result>";
    return a;
  };
  if (seen.kind == "identity") {
    a.content_type = "text/plain";
    a.body = "Welcome";
    return a;
  }
  // Identity and check are answered before the login test, since a check is by definition a
  // request without a Username.
  if (seen.kind == "check") {
    a.headers.emplace_back("Result", "T");
    a.body = recordset({{{"Expr1000", "1"}}});
    return a;
  }
  if (seen.kind == "other") return declined("Unknown service code");
  // The password is compared in Windows-1252 bytes, so a client has to send it in that encoding
  // and not in UTF-8.
  const auto password = text::encode_windows_1252(company_.password).value_or("");
  if (seen.header("Username") != company_.user || seen.header("Pwd") != password)
    return declined("Please enter valid user name and password");
  if (mode_ == Mode::NoCompany) return declined("Please open a company first");

  if (seen.kind == "voucher") {
    std::int64_t code = 0;
    // std::stoll throws on a missing, non-numeric or too large code, and all of these become a
    // declined reply.
    try {
      code = std::stoll(seen.header("Vchcode"));
    } catch (...) {
      return declined("Invalid voucher code");
    }
    auto it = company_.vouchers.find(code);
    if (it == company_.vouchers.end()) return declined("No Voucher Found");
    a.headers.emplace_back("Result", "T");
    // Vouchers go out in Windows-1252, where the é of Café is one byte instead of two. Text with a
    // character outside that set is sent unchanged.
    a.body = text::encode_windows_1252(it->second).value_or(it->second);
    return a;
  }

  // A query: select [top N] <columns|*|aggregates> from <table> [where <conditions>]
  // [order by <column>].
  const std::string query = seen.header("Qry");
  // Tested before would_write, so a statement matching this prefix is not recorded in writes_.
  if (!empty_query_.empty() && query.starts_with(empty_query_)) {
    a.headers.emplace_back("Result", "T");
    a.body = recordset({});
    return a;
  }
  if (would_write(query)) {
    // The write is only recorded, for writes() to return; the company stays as it was and the
    // client is told it succeeded.
    writes_.push_back(query);
    a.headers.emplace_back("Result", "T");
    a.body = recordset({});
    return a;
  }
  auto rows = run_select(company_, query);
  if (!rows) return declined(rows.error());
  std::vector<FakeBusyRow> result = std::move(*rows);
  a.headers.emplace_back("Result", "T");
  a.body = recordset(result);
  return a;
}

}  // namespace qx::testing
