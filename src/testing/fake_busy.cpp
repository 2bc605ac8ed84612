#include "testing/fake_busy.hpp"

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/text/windows_1252.hpp"

namespace qx::testing {
namespace {

constexpr const char* kServer = "wodwebserver/2.1";

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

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
  const std::string lower = text::ascii_lower(query);
  if (!lower.starts_with("select ")) return true;
  for (const char* w :
       {"insert", "update", "delete", "drop", "alter", "create", "into", "exec", "truncate", ";"})
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

FakeBusyCompany sample_busy_company() {
  FakeBusyCompany c;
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
  c.vouchers[5001] =
      "<Sale><VchNo>S-1</VchNo><Date>02-04-2024</Date><Party>Café Mocha</Party>"
      "<Item Name=\"Blue Pen\" Qty=\"10\" Amt=\"500.00\"/></Sale>";
  c.vouchers[5002] =
      "<Sale><VchNo>S-2</VchNo><Date>03-04-2024</Date><Party>Sharma &amp; Sons</Party>"
      "<Item Name=\"Blue Pen\" Qty=\"4\" Amt=\"200.00\"/></Sale>";
  c.vouchers[5003] = "<Purc><VchNo>P-1</VchNo><Date>05-04-2024</Date></Purc>";
  return c;
}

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
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Seen seen;
    for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
    auto has = [&](const char* name) { return req.headers.find(name) != req.headers.end(); };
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
    std::chrono::milliseconds wait{0};
    std::optional<RawReply> raw;
    {
      std::lock_guard lk(mu_);
      seen_.push_back(seen);
      if (auto it = delays_.find(seen.kind); it != delays_.end()) wait = it->second;
      if (auto it = overrides_.find(seen.kind); it != overrides_.end()) raw = it->second;
    }
    if (wait.count() > 0) {
      std::unique_lock lk(mu_);
      stopping_cv_.wait_for(lk, wait, [this] { return stopping_; });
    }
    if (raw) {
      res.status = raw->status;
      for (const auto& [k, v] : raw->headers) res.set_header(k, v);
      res.body = raw->body;
      return;
    }
    Answer a = answer(seen);
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    res.set_content(a.body, a.content_type);
  });
}

FakeBusy::~FakeBusy() { stop(); }

void FakeBusy::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeBusy: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBusy::stop() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void FakeBusy::set_mode(Mode mode) {
  std::lock_guard lk(mu_);
  mode_ = mode;
}

void FakeBusy::delay(const std::string& kind, std::chrono::milliseconds wait) {
  std::lock_guard lk(mu_);
  delays_[kind] = wait;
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
  if (mode_ == Mode::OtherServer) {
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
  if (seen.kind == "check") {
    a.headers.emplace_back("Result", "T");
    a.body = recordset({{{"Expr1000", "1"}}});
    return a;
  }
  if (seen.kind == "other") return declined("Unknown service code");
  const auto password = text::encode_windows_1252(company_.password).value_or("");
  if (seen.header("Username") != company_.user || seen.header("Pwd") != password)
    return declined("Please enter valid user name and password");
  if (mode_ == Mode::NoCompany) return declined("Please open a company first");

  if (seen.kind == "voucher") {
    std::int64_t code = 0;
    try {
      code = std::stoll(seen.header("Vchcode"));
    } catch (...) {
      return declined("Invalid voucher code");
    }
    auto it = company_.vouchers.find(code);
    if (it == company_.vouchers.end()) return declined("No Voucher Found");
    a.headers.emplace_back("Result", "T");
    a.body = text::encode_windows_1252(it->second).value_or(it->second);
    return a;
  }

  // A query: select <columns|*> from <table> [where <column> = <value>].
  const std::string query = seen.header("Qry");
  if (would_write(query)) {
    writes_.push_back(query);
    a.headers.emplace_back("Result", "T");
    a.body = recordset({});
    return a;
  }
  const std::string lower = text::ascii_lower(query);
  const auto from = lower.find(" from ");
  if (from == std::string::npos) return declined("Incorrect syntax");
  std::vector<std::string> columns;
  {
    std::string list(text::trim(std::string_view(query).substr(7, from - 7)));
    for (std::size_t start = 0; start <= list.size();) {
      auto comma = list.find(',', start);
      std::string col(text::trim(std::string_view(list).substr(start, comma - start)));
      col.erase(std::remove(col.begin(), col.end(), '['), col.end());
      col.erase(std::remove(col.begin(), col.end(), ']'), col.end());
      if (!col.empty()) columns.push_back(col);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string rest(text::trim(std::string_view(query).substr(from + 6)));
  std::string table = rest.substr(0, rest.find(' '));
  table.erase(std::remove(table.begin(), table.end(), '['), table.end());
  table.erase(std::remove(table.begin(), table.end(), ']'), table.end());
  std::string where_col, where_value;
  if (auto w = text::ascii_lower(rest).find(" where "); w != std::string::npos) {
    std::string cond = rest.substr(w + 7);
    auto eq = cond.find('=');
    if (eq == std::string::npos) return declined("Incorrect syntax near 'where'");
    where_col = std::string(text::trim(std::string_view(cond).substr(0, eq)));
    where_value = std::string(text::trim(std::string_view(cond).substr(eq + 1)));
    if (where_value.size() >= 2 && where_value.front() == '\'' && where_value.back() == '\'')
      where_value = where_value.substr(1, where_value.size() - 2);
  }
  auto it = company_.tables.find(table);
  if (it == company_.tables.end()) return declined("Invalid object name '" + table + "'.");
  std::vector<FakeBusyRow> rows;
  for (const auto& row : it->second) {
    if (!where_col.empty()) {
      bool match = false;
      for (const auto& [k, v] : row) match = match || (k == where_col && v == where_value);
      if (!match) continue;
    }
    if (columns.size() == 1 && columns[0] == "*") {
      rows.push_back(row);
      continue;
    }
    FakeBusyRow picked;
    for (const auto& col : columns)
      for (const auto& [k, v] : row)
        if (text::equals_ignore_ascii_case(k, col)) picked.emplace_back(k, v);
    rows.push_back(std::move(picked));
  }
  a.headers.emplace_back("Result", "T");
  a.body = recordset(rows);
  return a;
}

}  // namespace qx::testing
