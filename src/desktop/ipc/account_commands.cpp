// The account commands: sign-in, the session and its renewal, sign-out, the company list and
// company creation. Thin wrappers: each
// reads its arguments by their camelCase keys (never trimmed or checked here), calls the
// handler and writes its reply or its AppError.
#include "application/session/companies.hpp"
#include "application/session/renewal.hpp"
#include "application/session/session_report.hpp"
#include "application/session/sign_in.hpp"
#include "application/session/sign_out.hpp"
#include "common/json/record.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "ports/account_records_json.hpp"
#include "ports/new_company_json.hpp"

namespace qx::desktop::ipc {

Task<void> cmd_auth_session(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::session::auth_session(*state));
}

Task<void> cmd_auth_sign_in_password(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  QX_ARG(std::string password, call.string("password"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::session::auth_sign_in_password(*state, std::move(email),
                                                            std::move(password)));
}

Task<void> cmd_auth_send_otp(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::session::auth_send_otp(*state, std::move(email)));
}

Task<void> cmd_auth_verify_otp(CommandCall& call) {
  QX_ARG(std::string email, call.string("email"));
  QX_ARG(std::string otp_code, call.string("otpCode"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call,
         co_await app::session::auth_verify_otp(*state, std::move(email), std::move(otp_code)));
}

Task<void> cmd_auth_renew_session(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  const auto outcome = co_await app::session::auth_renew_session(*state);
  call.resolve(Json(std::string(app::session::renewal_text(outcome))));
}

Task<void> cmd_auth_sign_out(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  co_await app::session::auth_sign_out(*state);
  call.resolve(nullptr);
}

Task<void> cmd_auth_companies(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  const auto list = co_await app::session::auth_companies(*state);
  call.resolve(Json::parse(json::write(list)));
}

Task<void> cmd_auth_create_company(CommandCall& call) {
  QX_ARG(ports::NewCompany input, call.args().required<ports::NewCompany>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::session::auth_create_company(*state, std::move(input)));
}

}  // namespace qx::desktop::ipc
