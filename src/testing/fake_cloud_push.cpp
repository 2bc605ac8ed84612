// The Tally push registration endpoints of the fake cloud.
#include "testing/fake_cloud_push.hpp"

#include <algorithm>

#include "testing/fake_cloud_banking.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

std::string stamp(std::int64_t seconds) { return "t+" + std::to_string(seconds); }

ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }

// authorised: a live bearer and an "X-Company-Id" of one of the user's companies.
bool authorised(FakeCall& c) {
  FakeUser* user = c.state.bearer_user(c.request);
  if (!user) return false;
  const std::string company = c.request.header("x-company-id");
  for (std::int64_t id : user->company_ids) {
    if (std::to_string(id) == company) return true;
  }
  return false;
}

std::pair<std::string, std::string> doc_key(const Json& j) {
  auto text = [&](const char* k) {
    auto it = j.find(k);
    return (it != j.end() && it->is_string()) ? it->get<std::string>() : std::string();
  };
  return {text("resource_type"), text("record_id")};
}

std::string snake_case(const std::string& type) {
  std::string out;
  for (char ch : type) {
    if (ch >= 'A' && ch <= 'Z') {
      if (!out.empty()) out += '_';
      out += static_cast<char>(ch - 'A' + 'a');
    } else {
      out += ch;
    }
  }
  return out;
}

// mark_bank_lines: a bank line's posted record is in Tally while what Tally took of it is
// registered: the journal entry its post made, or the payment by the invoice payment it holds
// (the document's payment, or the amount booked on account).
void mark_bank_lines(FakeCloudState& st, const std::string& company,
                     const std::pair<std::string, std::string>& key, bool in) {
  if (key.first != "journal_entry" && key.first != "invoice_payment") return;
  for (auto& [id, co] : st.area<FakeBankingState>().companies) {
    if (std::to_string(id) != company) continue;
    for (auto& line : co.lines) {
      auto record = line.find("posted_record");
      if (record == line.end() || !record->is_object()) continue;
      const std::string type = row_value(*record, "type", "");
      const bool made =
          key.first == "journal_entry"
              ? type == "JournalEntry" && id_text(row_value(*record, "id", Json())) == key.second
              : (type == "InvoicePayment" &&
                 id_text(row_value(*record, "id", Json())) == key.second) ||
                    (type == "PaymentVoucher" &&
                     id_text(row_value(line, "on_account_payment_id", Json())) == key.second);
      if (made) (*record)["in_tally"] = in;
    }
  }
}

// mark_in_tally: what was made of the record follows its registration, as the cloud's
// "in_tally" does: the uploads booked into it, and the bank lines whose post made it.
void mark_in_tally(FakeCloudState& st, const std::string& company,
                   const std::pair<std::string, std::string>& key, bool in) {
  mark_bank_lines(st, company, key, in);
  static const std::map<std::string, std::string> kUploadType = {
      {"purchase_invoice", "purchase_invoices"},
      {"sales_invoice", "sales_invoices"},
      {"credit_note", "credit_notes"},
      {"debit_note", "debit_notes"}};
  auto type = kUploadType.find(key.first);
  if (type == kUploadType.end()) return;
  auto& uploads = st.area<FakeUploadsState>();
  for (auto& [id, u] : uploads.uploads)
    if (u.upload_type == type->second && u.record_id &&
        std::to_string(*u.record_id) == key.second) {
      if (in && !u.in_tally) u.listed_in_tally = uploads.ready_list_lag;
      u.in_tally = in;
    }
}

// busy_first_link: whether the request links a GUID to a voucher of a batch the cloud is too
// busy for at the first asking, and that asking is this one: the first such request of each
// batch is answered busy, whichever of its vouchers it carries; every later one is taken.
bool busy_first_link(FakeCloudState& st, const Json& registrations) {
  auto& push = st.area<FakePushState>();
  if (push.busy_first_link_batches.empty()) return false;
  const auto& batches = st.area<FakeUploadsState>().batches;
  auto busy_batch_of = [&](const std::string& record_id) -> const std::string* {
    for (const auto& id : push.busy_first_link_batches) {
      auto b = batches.find(id);
      if (b == batches.end()) continue;
      for (const auto& inv : b->second.created)
        if (id_text(row_value(inv, "id", Json())) == record_id) return &id;
    }
    return nullptr;
  };
  bool busy = false;
  for (const auto& reg : registrations) {
    const auto key = doc_key(reg);
    auto held = push.registrations.find(key);
    const bool links_guid = reg.is_object() && !row_value(reg, "tally_guid", "").empty() &&
                            held != push.registrations.end() &&
                            row_value(held->second, "tally_guid", "").empty();
    if (!links_guid) continue;
    const std::string* batch = busy_batch_of(key.second);
    if (batch && push.busy_batches_answered.insert(*batch).second) busy = true;
  }
  return busy;
}

}  // namespace

const Json* tally_push_of(FakeCloudState& st, const std::string& resource_type,
                          const std::string& record_id) {
  auto& held = st.area<FakePushState>().registrations;
  auto it = held.find({resource_type, record_id});
  return it == held.end() ? nullptr : &it->second;
}

Json with_tally_side(FakeCloudState& st, Json record, const std::string& resource_type,
                     const std::string& record_id) {
  const Json* push = tally_push_of(st, resource_type, record_id);
  if (!push || !record.is_object()) return record;
  record["tally_state"] = "in_tally";
  record["tally_pushed_at"] = row_value(*push, "pushed_at", Json());
  record["tally_push"] = *push;
  return record;
}

FakePushState fake_push_state(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& st) { return st.area<FakePushState>(); });
}

void install_push_routes(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/tally/push_registrations", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    if (!c.body.is_object() || !c.body["integration_id"].is_string() ||
        !c.body["registrations"].is_array()) {
      return message_reply(422, "integration_id and registrations are required");
    }
    if (busy_first_link(c.state, c.body["registrations"]))
      return message_reply(503, "The service is busy. Try again in a moment.");
    auto& push = c.state.area<FakePushState>();
    Json results = Json::array();
    for (const auto& reg : c.body["registrations"]) {
      auto key = doc_key(reg);
      Json result = {{"resource_type", key.first}, {"record_id", key.second}};
      auto held = push.registrations.find(key);
      if (key.first.empty() || key.second.empty() || !reg.contains("remote_id")) {
        result["status"] = "error";
        result["error"] = "resource_type, record_id and remote_id are required";
      } else if (held != push.registrations.end() &&
                 held->second["remote_id"] != reg["remote_id"]) {
        result["status"] = "error";
        result["error"] = "already registered under another remote id";
      } else {
        // A registration again (its GUID found later) adds to what the cloud holds of it.
        if (held == push.registrations.end())
          push.registrations[key] = reg;
        else
          held->second.update(reg);
        ++push.times_registered[key];
        push.claims.erase(key);
        mark_in_tally(c.state, c.request.header("x-company-id"), key, true);
        result["status"] = "registered";
      }
      results.push_back(std::move(result));
    }
    return json_reply(200, Json{{"results", std::move(results)}});
  });

  cloud.route("POST", "/api/v1/tally/push_registrations/claim", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& push = c.state.area<FakePushState>();
    const auto key = doc_key(c.body);
    const std::string device = c.text("device_id");
    if (key.first.empty() || key.second.empty() || device.empty()) {
      return message_reply(422, "resource_type, record_id and device_id are required");
    }
    if (auto owner = push.integration_companies.find(c.text("integration_id"));
        owner != push.integration_companies.end() &&
        std::to_string(owner->second) != c.request.header("x-company-id")) {
      return json_reply(409, Json{{"code", "QX-TALLY-OTHER-COMPANY"},
                                  {"message", "This Tally company is linked to another company."}});
    }
    // A claim names the record's class ("PurchaseInvoice"), a registration its snake-case type
    // ("purchase_invoice"): one record to the cloud.
    auto reg = push.registrations.find(key);
    if (reg == push.registrations.end())
      reg = push.registrations.find({snake_case(key.first), key.second});
    if (reg != push.registrations.end()) {
      return json_reply(409, Json{{"code", "QX-TALLY-ALREADY-IN"}, {"tally_push", reg->second}});
    }
    bool taken_over = false;
    if (auto held = push.claims.find(key);
        held != push.claims.end() && held->second.device_id != device) {
      if (held->second.expires_at > c.state.now) {
        return json_reply(409, Json{{"code", "QX-TALLY-CLAIMED"},
                                    {"message", "Another computer is posting this document."},
                                    {"device_id", held->second.device_id},
                                    {"expires_at", stamp(held->second.expires_at)}});
      }
      taken_over = true;
    }
    const std::int64_t expires = c.state.now + kFakeClaimSeconds;
    push.claims[key] = {device, expires};
    return json_reply(201, Json{{"claimed_at", stamp(c.state.now)},
                                {"expires_at", stamp(expires)},
                                {"taken_over", taken_over}});
  });

  cloud.route("POST", "/api/v1/tally/push_registrations/unlink", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& push = c.state.area<FakePushState>();
    // The unlink names the record's class ("PurchaseInvoice"); the registration its snake-case
    // type ("purchase_invoice"): the cloud takes both for one record.
    auto key = doc_key(c.body);
    key.first = snake_case(key.first);
    if (push.registrations.erase(key) == 0) return message_reply(404, "Not registered");
    mark_in_tally(c.state, c.request.header("x-company-id"), key, false);
    push.unlinks.push_back(c.body);
    return ScriptedReply{.status = 204, .body = ""};
  });

  cloud.route("POST", "/api/v1/tally/push_registrations/failure", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& push = c.state.area<FakePushState>();
    const auto key = doc_key(c.body);
    push.claims.erase(key);
    push.failure_reports.push_back(c.body);
    return json_reply(200, Json{{"ok", true}});
  });
}

}  // namespace qx::testing
