#include "application/busy_sync/busy_records.hpp"

#include <limits>

#include "common/json.hpp"
#include "common/text/white_space.hpp"

namespace qx::app {

std::vector<const BusyRememberedRow*> iter_unseen_masters(
    const std::unordered_map<std::int64_t, BusyRememberedRow>& masters,
    const std::set<std::int64_t>& wanted, const std::set<std::int64_t>& excluded) {
  std::vector<const BusyRememberedRow*> out;
  for (const auto& [code, row] : masters)
    if (row.kind != ports::BusyRecordKind::Voucher &&
        row.state != ports::BusyManifestState::Deleted && wanted.contains(code) &&
        !excluded.contains(code))
      out.push_back(&row);
  return out;
}

std::vector<std::int64_t> iter_unseen_master_keys(const std::set<std::int64_t>& codes,
                                                  const std::set<std::int64_t>& excluded) {
  std::vector<std::int64_t> out;
  for (auto code : codes)
    if (!excluded.contains(code)) out.push_back(code);
  return out;
}

std::pair<std::vector<const BusyRecord*>, std::vector<const BusyRecord*>> partition_by_key_set(
    const std::vector<const BusyRecord*>& records, const std::set<BusyRecordKey>& keys) {
  std::pair<std::vector<const BusyRecord*>, std::vector<const BusyRecord*>> out;
  for (const auto* r : records)
    (keys.contains({r->voucher, r->code}) ? out.second : out.first).push_back(r);
  return out;
}
namespace {

std::int64_t next_version(std::int64_t floor, std::int64_t remembered) {
  const std::int64_t plus =
      remembered == std::numeric_limits<std::int64_t>::max() ? remembered : remembered + 1;
  return floor < plus ? plus : floor;
}

bool all_digits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::int64_t> digits_value(std::string_view t, bool signed_ok) {
  std::string_view d = t;
  if (signed_ok && !d.empty() && (d.front() == '-' || d.front() == '+')) d.remove_prefix(1);
  if (!all_digits(d)) return std::nullopt;
  return parse_busy_int(t);  // overflow reads as nothing
}

std::string yyyymmdd(BusyDate d) {
  std::string s = format_busy_date(d);
  return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
}

}  // namespace

BusyRecord build_busy_record(const BusyRecordFields& f) {
  BusyRecord r;
  r.version =
      f.remembered_version ? next_version(f.version_base, *f.remembered_version) : f.version_base;
  r.payload = "{\"code\":" + std::to_string(f.code) + ",\"kind\":\"" +
              (f.voucher ? "voucher" : "master") + "\",\"version\":" + std::to_string(r.version) +
              ",\"is_deleted\":false," + f.members + "}";
  r.vch_type = f.vch_type;
  r.base_version = f.remembered_version;
  r.fingerprint = f.fingerprint;
  r.reference = f.reference;
  r.header_stamp = f.header_stamp;
  r.code = f.code;
  r.voucher = f.voucher;
  r.kind = f.kind;
  return r;
}

std::optional<BusyRecord> busy_deletion_record(const BusyRememberedRow& row,
                                               std::int64_t version_base) {
  auto kind = busy_resource_type_from_name(row.resource_type);
  if (!kind) return std::nullopt;
  BusyRecord r;
  r.version = next_version(version_base, row.version);
  const bool voucher = row.kind == ports::BusyRecordKind::Voucher;
  if (voucher)
    r.payload = "{\"code\":" + std::to_string(row.code) + ",\"kind\":\"voucher\",\"vch_type\":" +
                (row.vch_type ? std::to_string(*row.vch_type) : std::string("null")) +
                ",\"is_deleted\":true,\"version\":" + std::to_string(r.version) + "}";
  else
    r.payload =
        "{\"code\":" + std::to_string(row.code) +
        ",\"kind\":\"master\",\"is_deleted\":true,\"version\":" + std::to_string(r.version) + "}";
  r.vch_type = row.vch_type;
  r.base_version = row.version;
  r.reference = "Busy code " + std::to_string(row.code);
  r.code = row.code;
  r.voucher = voucher;
  r.removal = true;
  r.kind = *kind;
  return r;
}

BusyMasterCheck check_busy_master(const BusyMasterRecord& m, const BusyRemembered& memory,
                                  bool full, std::int64_t version_base) {
  BusyRecordFields f{.voucher = false,
                     .code = m.code,
                     .kind = m.resource_type,
                     .members = m.payload,
                     .fingerprint = m.fingerprint,
                     .reference = m.name.empty() ? "Busy code " + std::to_string(m.code) : m.name,
                     .version_base = version_base};
  const auto* row = memory.find(false, m.code);
  if (!row) return {BusyMasterCheck::Verdict::Send, build_busy_record(f)};
  if (!full && row->content_hash == m.fingerprint &&
      row->resource_type == busy_kind_name(m.resource_type)) {
    if (row->state == ports::BusyManifestState::Live)
      return {BusyMasterCheck::Verdict::Unchanged, {}};
    if (row->state == ports::BusyManifestState::SecondTripDue) {
      f.remembered_version = row->version;
      auto r = build_busy_record(f);
      // Sent again exactly as remembered: the same version, not a newer one.
      r.payload = "{\"code\":" + std::to_string(m.code) +
                  ",\"kind\":\"master\",\"version\":" + std::to_string(row->version) +
                  ",\"is_deleted\":false," + m.payload + "}";
      r.version = row->version;
      r.second_trip = true;
      return {BusyMasterCheck::Verdict::SendAsRemembered, std::move(r)};
    }
  }
  f.remembered_version = row->version;
  return {BusyMasterCheck::Verdict::Send, build_busy_record(f)};
}

BusyRememberedRow remembered_row_from_record(const BusyRecord& r) {
  BusyRememberedRow row;
  row.kind = r.voucher ? ports::BusyRecordKind::Voucher : ports::BusyRecordKind::Master;
  row.code = r.code;
  row.content_hash = r.fingerprint;
  row.signature = r.header_stamp;
  row.version = r.version;
  row.resource_type = std::string(busy_kind_name(r.kind));
  row.vch_type = r.vch_type;
  row.state = r.removal ? ports::BusyManifestState::Deleted : ports::BusyManifestState::Live;
  return row;
}

BusyRememberedRow receipt_due_row_from_record(const BusyRecord& r) {
  auto row = remembered_row_from_record(r);
  row.state = ports::BusyManifestState::SecondTripDue;
  return row;
}

const BusyRememberedRow* remembered_under_other_kind(const BusyRemembered& memory,
                                                     std::int64_t code, BusyResourceType kind) {
  const auto* row = memory.find(true, code);
  if (!row || row->state == ports::BusyManifestState::Deleted) return nullptr;
  auto known = busy_resource_type_from_name(row->resource_type);
  if (!known || *known == kind) return nullptr;
  return row;
}

std::optional<BusyRecordId> parse_busy_record_id(std::string_view text, BusyDate year_start,
                                                 std::optional<BusyIdKind> default_kind) {
  text = text::trim(text);
  if (all_digits(text)) {
    if (!default_kind) return std::nullopt;
    auto v = digits_value(text, false);
    if (!v) return std::nullopt;
    return BusyRecordId{*default_kind, *v};
  }
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!text.starts_with(prefix)) return std::nullopt;
    return text.substr(prefix.size());
  };
  if (auto rest = after("master:"))
    if (auto v = digits_value(*rest, false)) return BusyRecordId{BusyIdKind::Master, *v};
  if (auto rest = after("voucher:"))
    if (auto v = digits_value(*rest, false)) return BusyRecordId{BusyIdKind::Voucher, *v};
  if (auto rest = after("busy-m-")) {
    std::string_view r = *rest;
    if (r.ends_with(":opening")) r.remove_suffix(8);
    if (auto v = digits_value(r, false)) return BusyRecordId{BusyIdKind::Master, *v};
  }
  if (auto rest = after("busy-v-" + yyyymmdd(year_start) + "-")) {
    std::string_view r = *rest;
    if (r.ends_with(":cash")) r.remove_suffix(5);
    if (auto v = digits_value(r, true)) return BusyRecordId{BusyIdKind::Voucher, *v};
  }
  return std::nullopt;
}

BusyBatches split_busy_batches(const std::vector<BusyRecord>& records, std::size_t max_records,
                               std::size_t max_bytes) {
  BusyBatches out;
  std::vector<const BusyRecord*> open;
  std::size_t bytes = 0;
  bool has_removal = false;
  for (const auto& r : records) {
    if (r.size() >= max_bytes) {
      out.too_large.push_back(&r);
      continue;
    }
    const std::size_t cap =
        (has_removal || r.removal) ? std::min<std::size_t>(max_records, 200) : max_records;
    if (!open.empty() && (open.size() >= cap || bytes + r.size() + 1 > max_bytes)) {
      out.batches.push_back(std::move(open));
      open.clear();
      bytes = 0;
      has_removal = false;
    }
    open.push_back(&r);
    bytes += r.size() + 1;
    has_removal = has_removal || r.removal;
  }
  if (!open.empty()) out.batches.push_back(std::move(open));
  return out;
}

std::string busy_batch_key(const BusyBatchScope& scope, BusyResourceType type,
                           const std::vector<const BusyRecord*>& records,
                           std::string_view key_text) {
  std::uint64_t h = fnv1a(scope.full ? "full" : "changes");
  h = fnv1a("\x1f", h);
  if (records.empty())
    h = fnv1a(std::string(key_text) + "-" + scope.session_id, h);
  else
    h = fnv1a(key_text, h);
  h = fnv1a("\x1f", h);
  for (const auto* r : records) {
    h = fnv1a(std::to_string(r->code), h);
    h = fnv1a("\x1f", h);
    h = fnv1a(r->removal ? std::string_view("-") : std::string_view(r->fingerprint), h);
    h = fnv1a("\x1f", h);
    if (r->base_version) h = fnv1a(std::to_string(*r->base_version), h);
    h = fnv1a("\x1f", h);
  }
  std::string ymd = format_busy_date(scope.year_start);
  ymd = ymd.substr(0, 4) + ymd.substr(5, 2) + ymd.substr(8, 2);
  return "busy-" + fnv_hex(scope.company_key).substr(0, 8) + "-" + ymd + "-" +
         std::string(busy_kind_name(type)) + "-" + hex16(h);
}

ports::BusyRecordBatch build_busy_batch_request(const BusyBatchScope& scope, BusyResourceType type,
                                                const std::vector<const BusyRecord*>& records,
                                                std::string_view key_text) {
  ports::BusyRecordBatch b;
  b.busy_company_key = scope.company_key;
  b.financial_year_from = format_busy_date(scope.year_start);
  b.resource_type = type;
  b.batch_key = busy_batch_key(scope, type, records, key_text);
  b.batch_number = 0;
  b.total_batches = 0;
  b.restore = scope.full;
  b.session_id = scope.session_id;
  b.sends_follow_ups = true;
  for (const auto* r : records) {
    auto j = Json::parse(r->payload, nullptr, false);
    if (!j.is_discarded()) b.records.push_back(std::move(j));
  }
  return b;
}

}  // namespace qx::app
