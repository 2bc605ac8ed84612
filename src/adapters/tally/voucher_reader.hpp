// The reader of the voucher report (QXVchReport): one pass over the reply's XML events that
// fills each record from the elements of its own level, keeps the first usable value of each
// text field, and leaves out the records that lack their identifying field.
//
//   VoucherReport report = read_vouchers(reply);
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

#include <cstddef>
#include <functional>
#include <memory>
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

// read_vouchers: reads one reply. Pure; never throws; safe on any bytes.
VoucherReport read_vouchers(std::string_view reply);

// VoucherReportReader: the same reading of a reply while it arrives. Each read_arrived reads
// what has come so far up to its last VOUCHER start tag (short of the last bytes, which a
// reading step may look at); finish reads the rest. A step that ends in a fault may have met
// only the end of what had come, so then, as when the reply's memory has moved (finish given
// other memory than the steps were), finish reads the whole reply afresh: the report is always
// read_vouchers's. The bytes a step was given must stay as they were until finish.
class VoucherReportReader {
 public:
  // expected_bytes: the reply's announced length (0 when unknown), to size the list.
  explicit VoucherReportReader(std::size_t expected_bytes);
  ~VoucherReportReader();
  VoucherReportReader(const VoucherReportReader&) = delete;
  VoucherReportReader& operator=(const VoucherReportReader&) = delete;

  // Helpers: other threads that may read parts of a long stretch still to read (what has come
  // since the last step, or what is left at finish). `spawn` runs a task on another thread, now,
  // later or never: the step reads itself any part no task has begun by the time it comes to
  // it, and waits only for those begun. The stretch is split at VOUCHER start tags into at most
  // `parts` of at least `least_part_bytes`; each is read from where it starts as if the reading
  // before it had ended there between vouchers, and kept only when it did (else the reading
  // goes on from the part before, as without helpers).
  struct Helpers {
    std::function<void(std::function<void()>)> spawn;
    std::size_t parts = 3;
    std::size_t least_part_bytes = std::size_t{256} << 10;
  };

  // read_arrived: `arrived` is the reply's first bytes, in the memory of the earlier steps;
  // with helpers, what has come beyond the last step is read in parts at once, as at finish.
  void read_arrived(std::string_view arrived);
  void read_arrived(std::string_view arrived, const Helpers& helpers);
  // finish: the report of the whole reply; with helpers, what is left is read in parts at once.
  VoucherReport finish(std::string_view reply);
  VoucherReport finish(std::string_view reply, const Helpers& helpers);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// store_trimmed: the slot takes the text trimmed of Unicode white space, unless nothing is
// left (then it keeps what it held). Control characters inside stay.
void store_trimmed(std::optional<std::string>& slot, std::string_view text);
void store_trimmed(OptionalText& slot, std::string_view text);
// store_trimmed_applicable: the same, except that a trimmed text beginning with U+0004 also
// leaves the slot as it was.
void store_trimmed_applicable(std::optional<std::string>& slot, std::string_view text);
void store_trimmed_applicable(OptionalText& slot, std::string_view text);

}  // namespace qx::adapters::tally
