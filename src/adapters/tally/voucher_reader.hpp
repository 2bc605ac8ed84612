// The reader of the voucher report (QXVchReport): one pass over the reply's XML events that
// fills each record from the elements of its own level, keeps the first usable value of each
// text field, and leaves out the records that lack their identifying field.
//
//   VoucherReport report = parse_voucher_report(reply);
//   if (!report.complete()) ...;  // cut off or malformed: the list may be missing vouchers
//
// Nesting the reader relies on: ENTRY and ITEM inside their VOUCHER; BILLALLOC and CATALLOC
// inside an ENTRY; ACCALLOC and BATCHALLOC inside an ITEM; CATALLOC also inside an ACCALLOC;
// CCALLOC inside a CATALLOC. Element names are compared exactly; unknown elements (the
// ENVELOPE around the report, anything Tally adds) are passed over.
//
// Values stay the text Tally wrote (amounts, quantities, dates); a value beginning with
// U+0004 (Tally's mark of a built-in value, "&#4;") counts as not set in the fields that
// carry Tally's built-in values (persisted view, GST registration, number series, numbering
// style, batch fields, cost categories and centres).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/tally/read_list.hpp"
#include "ports/tally_records.hpp"

namespace qx::adapters::tally {

// VoucherReport: the vouchers of one reply, in reply order, as every list reader answers
// (read_list.hpp): a reply cut off or malformed keeps the vouchers closed before the fault,
// and any voucher after it is unknown. A caller that moves a watermark past what it read must
// not take an incomplete report as the whole period.
using VoucherReport = ReadList<ports::TallyVoucher>;

// parse_voucher_report: reads one reply. Pure; never throws; safe on any bytes.
VoucherReport parse_voucher_report(std::string_view reply);

// store_trimmed: the slot takes the text trimmed of Unicode white space, unless nothing is
// left (then it keeps what it held). Control characters inside stay.
void store_trimmed(std::optional<std::string>& slot, std::string_view text);
void store_trimmed(OptionalText& slot, std::string_view text);
// store_trimmed_applicable: the same, except that a trimmed text beginning with U+0004 also
// leaves the slot as it was.
void store_trimmed_applicable(std::optional<std::string>& slot, std::string_view text);
void store_trimmed_applicable(OptionalText& slot, std::string_view text);

}  // namespace qx::adapters::tally
