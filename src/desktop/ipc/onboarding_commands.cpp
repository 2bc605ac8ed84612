// The sign-up and mobile-verification commands. Thin wrappers: each reads its arguments by
// their camelCase keys (records by their snake_case keys), calls the handler and writes its
// reply or its AppError; trimming, lower-casing and the vault are the handlers' business.
#include "application/session/onboarding.hpp"
#include "application/session/onboarding_records_json.hpp"
#include "common/json/record.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

namespace {

namespace session = app::session;

}  // namespace

// Arguments are read first, then the app state, then the handler runs: a malformed argument is
// refused with an `invalid args` text and nothing is sent to the cloud. The account type may be
// null or left out, while the e-mail must be a string. The strings are moved into the handler, so
// they must not be read after the call.
Task<void> cmd_onboarding_start(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  QX_ARG(auto account_type, call.optional_string("accountType"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call,
         co_await session::onboarding_start(*state, std::move(email), std::move(account_type)));
}

Task<void> cmd_onboarding_state(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_state(*state, std::move(email)));
}

Task<void> cmd_onboarding_resend(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto sent = co_await session::onboarding_resend(*state, std::move(email));
  // Handled by hand rather than through answer() because the success value is an optional text
  // that has to be wrapped in an object.
  if (!sent) {
    reject_app_error(call, std::move(sent).error());
    co_return;
  }
  // `*sent` is the optional and `**sent` its text. The `message` key is there in both cases, as
  // null when the handler had no message.
  call.resolve(Json{{"message", *sent ? Json(**sent) : Json(nullptr)}});
}

Task<void> cmd_onboarding_verify(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  QX_ARG(std::string otp, call.string("otp"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_verify(*state, std::move(email), std::move(otp)));
}

Task<void> cmd_onboarding_profile(CommandCall& call) {
  // The whole record is decoded in one step, so a missing field, a wrong type or a key given twice
  // refuses the command before the state is looked up.
  QX_ARG(ports::ProfileInput input, call.args().required<ports::ProfileInput>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_profile(*state, std::move(input)));
}

Task<void> cmd_onboarding_create_firm(CommandCall& call) {
  QX_ARG(ports::FirmInput input, call.args().required<ports::FirmInput>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto created = co_await session::onboarding_create_firm(*state, std::move(input));
  if (!created) {
    reject_app_error(call, std::move(created).error());
    co_return;
  }
  // The typed result goes through its JSON text to become an editable Json, since a key has to be
  // taken out before the reply is sent.
  Json reply = Json::parse(json::write(*created));
  reply["ca_firm"].erase("billing_email");  // the UI's firm record has five keys
  call.resolve(std::move(reply));
}

Task<void> cmd_onboarding_lookup_gstin(CommandCall& call) {
  QX_ARG(std::string gstin, call.string("gstin"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_lookup_gstin(*state, std::move(gstin)));
}

Task<void> cmd_onboarding_create_company(CommandCall& call) {
  QX_ARG(ports::CompanyInput input, call.args().required<ports::CompanyInput>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_create_company(*state, std::move(input)));
}

Task<void> cmd_onboarding_request_access(CommandCall& call) {
  // The token comes from the `match_token` in the detail of a QX-ONB-COMPANY-EXISTS refusal by
  // onboarding_create_company.
  QX_ARG(std::string match_token, call.string("matchToken"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_request_access(*state, std::move(match_token)));
}

Task<void> cmd_onboarding_finish(CommandCall& call) {
  // Takes no arguments: which sign-up is meant, and how far it got, comes from what the earlier
  // steps stored in the vault.
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::onboarding_finish(*state));
}

Task<void> cmd_phone_verification_show(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::phone_verification_show(*state));
}

Task<void> cmd_phone_verification_send_code(CommandCall& call) {
  QX_ARG(std::string phone_number, call.string("phoneNumber"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::phone_verification_send_code(*state, std::move(phone_number)));
}

Task<void> cmd_phone_verification_verify(CommandCall& call) {
  // A blank code is no argument error; it passes through here and is refused by the cloud.
  QX_ARG(std::string code, call.string("code"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await session::phone_verification_verify(*state, std::move(code)));
}

}  // namespace qx::desktop::ipc
