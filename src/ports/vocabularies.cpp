/*
 * Maps fixed texts to enum values by a linear search of constant tables, giving nullopt for a text
 * that equals no entry. Each document kind has two spellings, so that mapping runs one way;
 * section names pair with enum values by position and can be turned back into text.
 */
#include "ports/vocabularies.hpp"

#include <array>
#include <utility>

namespace qx::ports {

namespace {

constexpr std::array<std::pair<std::string_view, DocumentKind>, 10> kDocumentKinds = {{
    {"purchase", DocumentKind::PurchaseInvoice},
    {"purchase_invoices", DocumentKind::PurchaseInvoice},
    {"sales", DocumentKind::SalesInvoice},
    {"sales_invoices", DocumentKind::SalesInvoice},
    {"bank", DocumentKind::BankDetails},
    {"bank_details", DocumentKind::BankDetails},
    {"credit_note", DocumentKind::CreditNote},
    {"credit_notes", DocumentKind::CreditNote},
    {"debit_note", DocumentKind::DebitNote},
    {"debit_notes", DocumentKind::DebitNote},
}};

// The order must follow DashboardSection, since a name's position is its enum value: "liquidity"
// stands at index 6, which is Liquidity.
constexpr std::array<std::string_view, kDashboardSectionCount> kSectionNames = {
    "overview_cards",
    "overview_graphs",
    "overview_tables",
    "overview_receivables_payables",
    "overview_accounts",
    "profitability",
    "liquidity",
    "efficiency",
    "taxation",
    "growth_performance",
    "growth_performance_graphs",
    "risk_compliance",
};

}  // namespace

std::optional<DocumentKind> parse_document_kind(std::string_view text) {
  for (const auto& [name, kind] : kDocumentKinds)
    if (name == text) return kind;
  return std::nullopt;
}

std::optional<DashboardSection> parse_dashboard_section(std::string_view text) {
  for (std::size_t i = 0; i < kSectionNames.size(); ++i)
    if (kSectionNames[i] == text) return static_cast<DashboardSection>(i);
  return std::nullopt;
}

std::string_view dashboard_section_name(DashboardSection section) {
  // The index is not checked, so the value must be one of the enumerators.
  return kSectionNames[static_cast<std::size_t>(section)];
}

}  // namespace qx::ports
