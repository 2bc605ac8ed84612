// parse_record_marker: the marker the uploads poster writes into a voucher's narration to tie
// it to the cloud document it came from: "QX-", one of the codes SI, PI, PAY, CN, DN or JE,
// "-" and at least one digit. The first such marker, found in any letter case, comes back in
// upper case; none when the text holds none.
//
//   qx::app::parse_record_marker("Posted by Quorvane qx-pi-120 (bill 7)")  // "QX-PI-120"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::app {

std::optional<std::string> parse_record_marker(std::string_view narration);

// PostingKind: the documents that become an invoice-style Tally voucher.
enum class PostingKind { Purchase, Sales, CreditNote, DebitNote };
// posting_failure_type: the resource type a failure report names ("PurchaseInvoice", ...).
std::string_view posting_failure_type(PostingKind kind);

}  // namespace qx::app
