// Records the push engine keeps as JSON text beside its runs: what a run skipped and held
// (`SkipSummary`, `HeldSummary`), the vouchers waiting on the desktop (`HeldVouchers`), a run's
// pauses and cancel (`SessionControl`), the per-record answers of the integrations service
// (`RecordErr`, `RecordWarning`) and the renumbering notice (`NumberingNotes`).
//
//   auto skips = qx::json::read_text<push::SkipSummary>(stored);   // failure: treat as absent
//   std::string text = qx::json::write(skips);
//   qx::Json tree = push::held_summary_to_value(skips.held);               // keys in byte order
//
// Every record is read and written by the JSON record kit; maps are written in ascending byte
// order of their keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json/record.hpp"

namespace qx::app::push {

using CountMap = std::map<std::string, std::uint32_t>;

// HeldSummary: held vouchers per hold reason, each a map of voucher type name to count.
struct HeldSummary {
  CountMap stock;
  CountMap order;
  CountMap unknown_type;
  CountMap awaiting_number;

  bool operator==(const HeldSummary&) const = default;
};

// count_records: the sum of every count of the four maps.
std::uint64_t count_records(const HeldSummary& held);

// SkipSummary: what one run did not send, and why.
struct SkipSummary {
  std::uint32_t optional = 0;
  std::uint32_t non_posting = 0;
  std::uint32_t no_ledger_lines = 0;
  HeldSummary held;
  std::int64_t max_alterid = 0;  // the highest alter id among the skipped and held vouchers
  std::optional<std::string> session_id;

  bool operator==(const SkipSummary&) const = default;
};

// HeldVoucher: one voucher kept on the desktop; `kind` is the hold reason's word.
struct HeldVoucher {
  std::string kind;
  std::string voucher_type;
  std::int64_t alterid = 0;
  std::string date;
  std::optional<std::string> voucher_number;
  std::optional<std::int64_t> master_id;

  bool operator==(const HeldVoucher&) const = default;
};

// HeldVouchers: the held set of one Tally company, by voucher GUID.
struct HeldVouchers {
  std::map<std::string, HeldVoucher> vouchers;

  bool operator==(const HeldVouchers&) const = default;
};

// ControlStamp: one act on a run (a pause, a cancel).
struct ControlStamp {
  std::string at;
  std::optional<std::int64_t> by_user_id;
  std::optional<std::string> by_name;

  bool operator==(const ControlStamp&) const = default;
};

// PauseSpan: one pause; open while `resumed_at` is none. Object form only.
struct PauseSpan {
  std::string at;
  std::optional<std::int64_t> by_user_id;
  std::optional<std::string> by_name;
  std::optional<std::string> resumed_at;

  bool operator==(const PauseSpan&) const = default;
};

// SessionControl: a run's pauses, oldest first, and its cancel.
struct SessionControl {
  std::vector<PauseSpan> pauses;
  std::optional<ControlStamp> cancelled;

  bool operator==(const SessionControl&) const = default;
};

// SessionControl is written `{}` for a run neither paused nor cancelled; `pauses` only when
// there is one, `cancelled` only when set.

// RecordErr: one record the integrations service refused or held, with the identity of the
// record that was sent. Every field but `message` is left out of the JSON when absent; a
// stored entry without `message` reads with an empty one.
struct RecordErr {
  std::optional<std::string> external_id;
  std::string message;
  std::optional<std::string> kind;  // "failed" or "held"; absent counts as failed
  std::optional<std::string> internal_record_type;
  std::optional<std::int64_t> internal_record_id;
  std::optional<std::string> name;
  std::optional<std::string> gstin;
  std::optional<std::string> voucher_number;
  std::optional<std::string> party;
  std::optional<std::string> date;
  std::optional<std::string> batch_key;

  bool operator==(const RecordErr&) const = default;
};

// RecordWarning: an advisory on an imported record. Written with every key, absent ones
// null; `message` is required when read.
struct RecordWarning {
  std::optional<std::string> resource_type;
  std::optional<std::string> external_id;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> registration_type;
  std::string message;

  bool operator==(const RecordWarning&) const = default;
};

// NumberingNotes: the voucher types whose numbers Tally may change after a deletion.
struct NumberingNotes {
  std::vector<std::string> renumbering_types;

  bool operator==(const NumberingNotes&) const = default;
};

// held_summary_to_value, skip_summary_to_value: the summaries as JSON value trees (written with
// their keys in byte order), for the reconciliation manifest header.
Json held_summary_to_value(const HeldSummary& held);
Json skip_summary_to_value(const SkipSummary& skips);

inline auto json_record(const HeldSummary*) {
  using namespace qx::json;
  using R = HeldSummary;
  return record<R>("HeldSummary", field("stock", &R::stock).defaulted(),
                   field("order", &R::order).defaulted(),
                   field("unknown_type", &R::unknown_type).defaulted(),
                   field("awaiting_number", &R::awaiting_number).defaulted());
}

inline auto json_record(const SkipSummary*) {
  using namespace qx::json;
  using R = SkipSummary;
  return record<R>(
      "SkipSummary", field("optional", &R::optional), field("non_posting", &R::non_posting),
      field("no_ledger_lines", &R::no_ledger_lines), field("held", &R::held).defaulted(),
      field("max_alterid", &R::max_alterid), field("session_id", &R::session_id).skip_none());
}

inline auto json_record(const HeldVoucher*) {
  using namespace qx::json;
  using R = HeldVoucher;
  return record<R>("HeldVoucher", field("kind", &R::kind), field("voucher_type", &R::voucher_type),
                   field("alterid", &R::alterid), field("date", &R::date),
                   field("voucher_number", &R::voucher_number).skip_none().omittable(),
                   field("master_id", &R::master_id).skip_none().omittable());
}

inline auto json_record(const HeldVouchers*) {
  using namespace qx::json;
  using R = HeldVouchers;
  return record<R>("HeldVouchers", field("vouchers", &R::vouchers).defaulted());
}

inline auto json_record(const ControlStamp*) {
  using namespace qx::json;
  using R = ControlStamp;
  return record<R>("ControlStamp", field("at", &R::at),
                   field("by_user_id", &R::by_user_id).skip_none().omittable(),
                   field("by_name", &R::by_name).skip_none().omittable());
}

// Pauses are objects only: an array where a pause belongs fails.
bool read_pause_spans(qx::json::Cursor& c, std::vector<PauseSpan>& out);

inline auto json_record(const PauseSpan*) {
  using namespace qx::json;
  using R = PauseSpan;
  return record<R>(
      "PauseSpan", field("at", &R::at), field("by_user_id", &R::by_user_id).skip_none(),
      field("by_name", &R::by_name).skip_none(), field("resumed_at", &R::resumed_at).skip_none());
}

inline auto json_record(const SessionControl*) {
  using namespace qx::json;
  using R = SessionControl;
  return record<R>("SessionControl",
                   field("pauses", &R::pauses).defaulted().read_with(&read_pause_spans),
                   field("cancelled", &R::cancelled).skip_none());
}

inline auto json_record(const RecordErr*) {
  using namespace qx::json;
  using R = RecordErr;
  return record<R>("RecordErr", field("external_id", &R::external_id).skip_none(),
                   field("message", &R::message).defaulted(), field("kind", &R::kind).skip_none(),
                   field("internal_record_type", &R::internal_record_type).skip_none(),
                   field("internal_record_id", &R::internal_record_id).skip_none(),
                   field("name", &R::name).skip_none(), field("gstin", &R::gstin).skip_none(),
                   field("voucher_number", &R::voucher_number).skip_none(),
                   field("party", &R::party).skip_none(), field("date", &R::date).skip_none(),
                   field("batch_key", &R::batch_key).skip_none())
      .optionals_may_end_array();
}

inline auto json_record(const RecordWarning*) {
  using namespace qx::json;
  using R = RecordWarning;
  return record<R>("RecordWarning", field("resource_type", &R::resource_type),
                   field("external_id", &R::external_id), field("name", &R::name),
                   field("code", &R::code), field("registration_type", &R::registration_type),
                   field("message", &R::message))
      .optionals_may_end_array();
}

inline auto json_record(const NumberingNotes*) {
  using namespace qx::json;
  using R = NumberingNotes;
  return record<R>("NumberingNotes", field("renumbering_types", &R::renumbering_types).defaulted());
}

}  // namespace qx::app::push

namespace qx::json {

// A run neither paused nor cancelled is written `{}`: `pauses` only when there is one.
template <>
struct Codec<app::push::SessionControl> {
  static bool read(Cursor& c, app::push::SessionControl& out) {
    const auto& d = describe<app::push::SessionControl>();
    switch (c.peek().kind) {
      case TokenKind::BeginObject:
        return detail::read_object(c, d, out);
      case TokenKind::BeginArray:
        return detail::read_array(c, d, out);
      default:
        return c.invalid_type(d.expecting);
    }
  }
  static void write(Writer& w, const app::push::SessionControl& v) {
    w.begin_object();
    if (!v.pauses.empty()) {
      w.key("pauses");
      Codec<std::vector<app::push::PauseSpan>>::write(w, v.pauses);
    }
    if (v.cancelled) {
      w.key("cancelled");
      Codec<app::push::ControlStamp>::write(w, *v.cancelled);
    }
    w.end_object();
  }
};

}  // namespace qx::json
