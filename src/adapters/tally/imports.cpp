// TallyGateway: master creation, voucher imports and voucher deletion.
#include "adapters/tally/tally_client.hpp"

namespace qx::adapters::tally {
namespace {
std::unexpected<TallyError> not_yet() {
  return fail(TallyError::responded("imports are not supported by this gateway yet"));
}
}  // namespace

Task<Result<void, TallyError>> TallyClient::create_cost_centre(std::string, std::string) {
  co_return not_yet();
}
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_voucher(ports::DocumentVoucher) {
  co_return not_yet();
}
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_payment_voucher(
    ports::PaymentVoucher) {
  co_return not_yet();
}
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_journal_voucher(
    ports::JournalVoucher) {
  co_return not_yet();
}
Task<Result<void, TallyError>> TallyClient::import_party_ledger(std::string, ports::NewPartyLedger) {
  co_return not_yet();
}
Task<Result<void, TallyError>> TallyClient::create_ledger(std::string, std::string, std::string) {
  co_return not_yet();
}
Task<Result<bool, TallyError>> TallyClient::delete_voucher(std::string, ports::VoucherDeletion) {
  co_return not_yet();
}

}  // namespace qx::adapters::tally
