// TallyGateway: the voucher reads. The voucher report and its reader live in
// voucher_report.* and voucher_reader.*; until they are wired here these operations say so.
#include "adapters/tally/tally_client.hpp"

namespace qx::adapters::tally {

Task<Result<std::vector<ports::TallyVoucher>, TallyError>> TallyClient::pull_vouchers_between(
    std::string, ports::Date, ports::Date) {
  co_return fail(TallyError::responded("voucher reads are not supported by this gateway yet"));
}

Task<Result<std::optional<std::string>, TallyError>> TallyClient::voucher_guid_by_master_id(
    std::string, std::int64_t) {
  co_return fail(TallyError::responded("voucher reads are not supported by this gateway yet"));
}

}  // namespace qx::adapters::tally
