// The stored form of the run manifest (the `payload_json` of a queued manifest): the
// manifest as a whole, its header with the two alter-id pins, and the rows of its sections.
// The records are the port's (ports/recon_manifest.hpp); their table declarations live here,
// in the records' namespace so the kit finds them, and nowhere else. The cloud client sends
// them in a request form of its own.
//
//   std::string text = qx::json::write(manifest);
//   auto back = qx::json::read_text<push::RunManifest>(text);
#pragma once

#include <optional>
#include <vector>

#include "common/json/record.hpp"
#include "ports/recon_manifest.hpp"

namespace qx::app::push {

// RunManifest: the whole document. `cost_centres` is none when they could not be read.
struct RunManifest {
  ports::ManifestHeader header;
  std::vector<ports::ManifestVoucher> vouchers;
  std::vector<ports::ManifestBalance> balances;
  std::vector<ports::ManifestStockItem> stock_items;
  // None and an empty vector say different things here: an empty vector stands for a read that
  // found no cost centres.
  std::optional<std::vector<ports::ManifestCostCentre>> cost_centres;
};

}  // namespace qx::app::push

namespace qx::ports {

// The pointer in these overloads has no name and is not read: its type alone picks the
// description, so a null pointer of the right type will do. The record goes by "ManifestPin",
// which is not the C++ type's name.
inline auto json_record(const AlterIdPair*) {
  using namespace qx::json;
  using R = AlterIdPair;
  return record<R>("ManifestPin", field("master", &R::master), field("voucher", &R::voucher));
}

inline auto json_record(const ManifestHeader*) {
  using namespace qx::json;
  using R = ManifestHeader;
  // The strings are the keys of manifests already queued. A C++ member can be renamed freely, but
  // a changed string changes what stored text is matched against. skip_summary and held_summary
  // are the two fields marked required() here.
  return record<R>(
      "ManifestHeader", field("run_key", &R::run_key), field("integration_id", &R::integration_id),
      field("tally_company_guid", &R::tally_company_guid), field("device_id", &R::device_id),
      field("trigger", &R::trigger), field("trigger_reason", &R::trigger_reason),
      field("w0", &R::w0), field("w1", &R::w1), field("pinned", &R::pinned),
      field("rewound", &R::rewound), field("complete", &R::complete),
      field("batch_keys", &R::batch_keys), field("skip_summary", &R::skip_summary).required(),
      field("held_summary", &R::held_summary).required(),
      field("balances_as_on", &R::balances_as_on), field("chunks_expected", &R::chunks_expected));
}

inline auto json_record(const ManifestLeg*) {
  using namespace qx::json;
  using R = ManifestLeg;
  // ledger_name is marked skip_none but not omittable, while the voucher's marker has both marks.
  // The cost allocation below follows the leg.
  return record<R>("ManifestLeg", field("ledger_guid", &R::ledger_guid),
                   field("ledger_name", &R::ledger_name).skip_none(),
                   field("amount_paise", &R::amount_paise));
}

inline auto json_record(const ManifestCostAllocation*) {
  using namespace qx::json;
  using R = ManifestCostAllocation;
  // An allocation carries its own ledger_guid and ledger_name, as a leg does, and holds no index
  // into the voucher's legs.
  return record<R>(
      "ManifestCostAllocation", field("ledger_guid", &R::ledger_guid),
      field("ledger_name", &R::ledger_name).skip_none(), field("cost_centre", &R::cost_centre),
      field("category", &R::category).skip_none(), field("amount_paise", &R::amount_paise));
}

inline auto json_record(const ManifestVoucher*) {
  using namespace qx::json;
  using R = ManifestVoucher;
  // The voucher writer further down goes through these fields in this order, so moving one moves
  // its key in the stored text. It finds cost_allocations by this exact string and drops it when
  // the list is empty, so the reader has to accept a voucher without that key.
  return record<R>(
      "ManifestVoucher", field("external_id", &R::external_id),
      field("voucher_type", &R::voucher_type), field("reserved_type", &R::reserved_type),
      field("date", &R::date), field("number", &R::number), field("alter_id", &R::alter_id),
      field("total_paise", &R::total_paise), field("legs", &R::legs),
      field("future_dated", &R::future_dated), field("marker", &R::marker).skip_none().omittable(),
      field("cost_allocations", &R::cost_allocations).defaulted());
}

inline auto json_record(const ManifestBalance*) {
  using namespace qx::json;
  using R = ManifestBalance;
  return record<R>("ManifestBalance", field("ledger_guid", &R::ledger_guid),
                   field("ledger_name", &R::ledger_name), field("opening_paise", &R::opening_paise),
                   field("closing_paise", &R::closing_paise),
                   field("parent", &R::parent).skip_none().omittable());
}

inline auto json_record(const ManifestStockItem*) {
  using namespace qx::json;
  using R = ManifestStockItem;
  return record<R>("ManifestStockItem", field("item_guid", &R::item_guid), field("name", &R::name),
                   field("unit", &R::unit), field("closing_qty", &R::closing_qty),
                   field("closing_value_paise", &R::closing_value_paise),
                   field("closing_rate", &R::closing_rate),
                   field("costing_method", &R::costing_method));
}

inline auto json_record(const ManifestCostCentre*) {
  using namespace qx::json;
  using R = ManifestCostCentre;
  return record<R>("ManifestCostCentre", field("guid", &R::guid), field("name", &R::name),
                   field("parent", &R::parent).skip_none().omittable(),
                   field("category", &R::category).skip_none().omittable());
}

}  // namespace qx::ports

namespace qx::app::push {

inline auto json_record(const RunManifest*) {
  using namespace qx::json;
  using R = RunManifest;
  // cost_centres has omittable() but not skip_none(), unlike the optional fields of the rows.
  return record<R>("RunManifest", field("header", &R::header), field("vouchers", &R::vouchers),
                   field("balances", &R::balances),
                   field("stock_items", &R::stock_items).defaulted(),
                   field("cost_centres", &R::cost_centres).omittable());
}

}  // namespace qx::app::push

namespace qx::json {

// A voucher leaves `cost_allocations` out when it has none.
template <>
struct Codec<ports::ManifestVoucher> {
  static bool read(Cursor& c, ports::ManifestVoucher& out) {
    const auto& d = describe<ports::ManifestVoucher>();
    // Both the object and the array form are read with the same description, so a field added to
    // json_record above needs no change here. A token of another kind is refused with the
    // description's own expecting text.
    switch (c.peek().kind) {
      case TokenKind::BeginObject:
        return detail::read_object(c, d, out);
      case TokenKind::BeginArray:
        return detail::read_array(c, d, out);
      default:
        return c.invalid_type(d.expecting);
    }
  }
  static void write(Writer& w, const ports::ManifestVoucher& v) {
    const auto& d = describe<ports::ManifestVoucher>();
    w.begin_object();
    // The fold visits the field tuple from left to right. For a voucher without cost allocations,
    // that one key takes the void() arm and the other ten fields still go to write_field. If the
    // key here and the one in json_record drift apart, the test never matches and an empty list is
    // passed on like the rest.
    std::apply(
        [&](const auto&... f) {
          ((f.key == "cost_allocations" && v.cost_allocations.empty()
                ? void()
                : detail::write_field(w, f, v)),
           ...);
        },
        d.fields);
    w.end_object();
  }
};

}  // namespace qx::json
