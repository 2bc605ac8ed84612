/*
 * Holds the names, labels and order under which a sync reports its records, and writes the live
 * record of a run as JSON. Two fixed tables drive it: one gives a label for each kind, the other
 * the order of the progress groups. Group indexes returned here fit the list of groups built here,
 * because both come from the same table.
 */
#include "application/busy_sync/busy_outcomes.hpp"

namespace qx::app {
namespace {

// The position is the numeric value of the kind, so this table has to keep the order of the enum.
// Kinds without a progress group have a label here as well.
constexpr std::array<std::string_view, kBusyKinds> kLabels = {
    "Accounts",        "Customers",      "Suppliers",      "Items",
    "Journals",        "Sales invoices", "Purchase bills", "Receipts and payments",
    "Credit notes",    "Debit notes",    "Journals",       "Sales orders",
    "Purchase orders", "Journals"};

// The group order: accounts, customers, suppliers, items, sales orders, purchase orders,
// sales invoices, purchase bills, credit notes, debit notes, receipts and payments, journals.
constexpr std::array<BusyResourceType, 12> kGroupOrder = {
    BusyResourceType::Account,        BusyResourceType::Client,
    BusyResourceType::Vendor,         BusyResourceType::Inventory,
    BusyResourceType::SalesOrder,     BusyResourceType::PurchaseOrder,
    BusyResourceType::SalesInvoice,   BusyResourceType::PurchaseInvoice,
    BusyResourceType::CreditNote,     BusyResourceType::DebitNote,
    BusyResourceType::InvoicePayment, BusyResourceType::JournalEntry};

// An absent text becomes an explicit null, so the member is present in the JSON either way.
Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

std::string_view busy_kind_name(BusyResourceType t) { return ports::to_text(t); }

std::string_view busy_kind_label(BusyResourceType t) {
  // The kind is used directly as index with no range check, so a new kind needs a label and a
  // larger `kBusyKinds`.
  return kLabels[static_cast<std::size_t>(t)];
}

std::optional<BusyResourceType> busy_resource_type_from_name(std::string_view name) {
  return ports::parse_resource_type(name);
}

std::vector<BusySyncGroup> busy_sync_groups() {
  std::vector<BusySyncGroup> out;
  for (auto t : kGroupOrder)
    out.push_back({std::string(busy_kind_name(t)), std::string(busy_kind_label(t))});
  return out;
}

// Client gives 1 and SalesOrder gives 4. The result can be empty, so callers have to test it
// before they index the groups.
std::optional<std::size_t> busy_group_of(BusyResourceType t) {
  for (std::size_t i = 0; i < kGroupOrder.size(); ++i)
    if (kGroupOrder[i] == t) return i;
  return std::nullopt;
}

std::string_view busy_issue_kind_name(BusyIssueKind k) {
  switch (k) {
    case BusyIssueKind::Error:
      return "error";
    case BusyIssueKind::Warning:
      return "warning";
    case BusyIssueKind::Skipped:
      return "skipped";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets a compiler
  // warn when a new kind is not handled.
  return "error";
}

std::string_view busy_sync_state_name(BusySyncState s) {
  switch (s) {
    case BusySyncState::Reading:
      return "reading";
    case BusySyncState::Sending:
      return "sending";
    case BusySyncState::Done:
      return "done";
    case BusySyncState::DoneWithErrors:
      return "done_with_errors";
    case BusySyncState::Failed:
      return "failed";
    case BusySyncState::Cancelled:
      return "cancelled";
  }
  return "failed";
}

Json serialize_busy_sync_snapshot(const BusySyncSnapshot& s) {
  Json groups = Json::array();
  for (const auto& g : s.groups)
    groups.push_back(Json{{"resource_type", g.resource_type},
                          {"label", g.label},
                          {"total", g.total},
                          {"sent", g.sent},
                          {"created", g.created},
                          {"updated", g.updated},
                          {"deleted", g.deleted},
                          {"skipped", g.skipped},
                          {"failed", g.failed}});
  // The kept issues can be fewer than all that occurred, which is why `issues_total` is written
  // separately from this array.
  Json issues = Json::array();
  for (const auto& i : s.issues)
    issues.push_back(Json{{"kind", busy_issue_kind_name(i.kind)},
                          {"resource_type", opt(i.resource_type)},
                          {"reference", opt(i.reference)},
                          {"message", i.message}});
  // Stays null while there is no reading progress, which differs from a progress of 0 of 0.
  Json read = nullptr;
  if (s.read) read = Json{{"done", s.read->done}, {"total", s.read->total}};
  return Json{{"session_id", s.session_id},
              {"state", busy_sync_state_name(s.state)},
              {"full", s.full},
              {"started_at", s.started_at},
              {"finished_at", opt(s.finished_at)},
              {"step", s.step},
              {"read", read},
              {"groups", groups},
              {"issues", issues},
              {"issues_total", s.issues_total},
              {"message", opt(s.message)}};
}

}  // namespace qx::app
