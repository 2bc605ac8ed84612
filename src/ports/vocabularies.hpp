// Two small vocabularies read from the web UI and the cloud: document kinds and dashboard
// sections. Both parse exactly (case counts, nothing trimmed).
//
//   ports::parse_document_kind("sales_invoices")   // DocumentKind::SalesInvoice
//   ports::parse_dashboard_section("liquidity")    // DashboardSection::Liquidity (index 6)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qx::ports {

// DocumentKind: the kinds of document the uploads feature handles (the review kind of the
// uploads screens).
enum class DocumentKind : std::uint8_t {
  PurchaseInvoice,
  SalesInvoice,
  BankDetails,
  CreditNote,
  DebitNote,
};

// parse_document_kind: the UI's review kind ("purchase") or the cloud's upload type
// ("purchase_invoices"); the record names ("purchase_invoice") give none.
std::optional<DocumentKind> parse_document_kind(std::string_view text);

// DashboardSection: the dashboard's sections; the value is the index the port receives.
enum class DashboardSection : std::uint8_t {
  OverviewCards,
  OverviewGraphs,
  OverviewTables,
  OverviewReceivablesPayables,
  OverviewAccounts,
  Profitability,
  Liquidity,
  Efficiency,
  Taxation,
  GrowthPerformance,
  GrowthPerformanceGraphs,
  RiskCompliance,
};

inline constexpr std::size_t kDashboardSectionCount = 12;

std::optional<DashboardSection> parse_dashboard_section(std::string_view text);
// dashboard_section_name: the canonical name, e.g. "overview_receivables_payables".
std::string_view dashboard_section_name(DashboardSection section);

}  // namespace qx::ports
