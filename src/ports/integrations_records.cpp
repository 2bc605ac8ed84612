/*
 * Converts two enums to and from their wire texts through constant tables. Both directions scan
 * the same table, so a value and its text are paired in one place. A value without an entry
 * becomes an empty view, and an unknown text becomes no value, so neither direction throws.
 */
#include "ports/integrations_records.hpp"

#include <array>
#include <utility>

namespace qx::ports {

namespace {

// Keep the size equal to the rows: a spare slot would be zero-filled as Account with an empty
// text, and parsing "" would then give Account.
constexpr std::array<std::pair<ResourceType, std::string_view>, 14> kResourceTypes{{
    {ResourceType::Account, "account"},
    {ResourceType::Client, "client"},
    {ResourceType::Vendor, "vendor"},
    {ResourceType::Inventory, "inventory"},
    {ResourceType::JournalEntry, "journal_entry"},
    {ResourceType::SalesInvoice, "sales_invoice"},
    {ResourceType::PurchaseInvoice, "purchase_invoice"},
    {ResourceType::InvoicePayment, "invoice_payment"},
    {ResourceType::CreditNote, "credit_note"},
    {ResourceType::DebitNote, "debit_note"},
    {ResourceType::NumberSeries, "number_series"},
    {ResourceType::SalesOrder, "sales_order"},
    {ResourceType::PurchaseOrder, "purchase_order"},
    {ResourceType::StockVoucher, "stock_voucher"},
}};

constexpr std::array<std::pair<DispatchStatus, std::string_view>, 7> kDispatchStatuses{{
    {DispatchStatus::Queued, "queued"},
    {DispatchStatus::Processing, "processing"},
    {DispatchStatus::Completed, "completed"},
    {DispatchStatus::Partial, "partial"},
    {DispatchStatus::Failed, "failed"},
    {DispatchStatus::Skipped, "skipped"},
    {DispatchStatus::Cancelled, "cancelled"},
}};

// The returned view points into a string literal, so it stays valid for the whole run.
template <class E, std::size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [v, t] : table)
    if (v == value) return t;
  return {};
}

template <class E, std::size_t N>
std::optional<E> value_of(const std::array<std::pair<E, std::string_view>, N>& table,
                          std::string_view text) {
  for (const auto& [v, t] : table)
    if (t == text) return v;
  return std::nullopt;
}

}  // namespace

std::string_view to_text(ResourceType t) { return text_of(kResourceTypes, t); }

std::optional<ResourceType> parse_resource_type(std::string_view text) {
  return value_of(kResourceTypes, text);
}

std::string_view to_text(DispatchStatus s) { return text_of(kDispatchStatuses, s); }

std::optional<DispatchStatus> parse_dispatch_status(std::string_view text) {
  return value_of(kDispatchStatuses, text);
}

// Defined by exclusion: Partial and Skipped count as final, and so would an enumerator added
// later.
bool is_final(DispatchStatus s) {
  return s != DispatchStatus::Queued && s != DispatchStatus::Processing;
}

}  // namespace qx::ports
