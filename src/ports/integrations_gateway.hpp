// IntegrationsGateway: the Tally side of the integrations service, which holds one
// integration per linked set of books, receives batches of records ("dispatches"), applies
// them to the cloud company and keeps the link's configuration and watermarks.
//
// The integrations client implements it; the Tally link, the push engine and the heartbeat
// call it. One object is shared by every task: implementations must be safe to call from
// several tasks at once and hold no state between calls. `base_url` is a plain accessor.
//
// The company id (the cloud company) goes with every request; arguments are taken by value
// so a started operation owns what it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"
#include "ports/integrations_records.hpp"

namespace qx::ports {

class IntegrationsGateway {
 public:
  virtual ~IntegrationsGateway() = default;

  // Creates an integration of type "tally"; answers its id.
  virtual Task<Result<std::int64_t, IntegrationsError>> create_integration(
      std::string name, std::int64_t company_id) = 0;
  // The company's integrations with their types (one page of 100).
  virtual Task<Result<std::vector<IntegrationListItem>, IntegrationsError>> list_integrations(
      std::int64_t company_id) = 0;
  virtual Task<Result<void, IntegrationsError>> delete_integration(std::int64_t integration_id,
                                                                   std::int64_t company_id,
                                                                   std::string reason) = 0;
  // Who holds the Tally company file with that GUID. Default: an empty list.
  virtual Task<Result<std::vector<FileHolder>, IntegrationsError>> file_holders(
      std::int64_t company_id, std::string tally_company_guid);
  virtual Task<Result<TallyConfig, IntegrationsError>> bind(std::int64_t integration_id,
                                                            std::int64_t company_id,
                                                            BindRequest request) = 0;
  virtual Task<Result<TallyConfig, IntegrationsError>> config(std::int64_t integration_id,
                                                              std::int64_t company_id) = 0;
  virtual Task<Result<TallyConfig, IntegrationsError>> heartbeat(std::int64_t integration_id,
                                                                 std::int64_t company_id,
                                                                 std::string desktop_version,
                                                                 std::string machine_id) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> send_records(std::int64_t integration_id,
                                                                 std::int64_t company_id,
                                                                 RecordBatch batch) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> dispatch(std::int64_t integration_id,
                                                             std::int64_t company_id,
                                                             std::string dispatch_id) = 0;
  // A dispatch the service no longer knows counts as deleted.
  virtual Task<Result<void, IntegrationsError>> delete_dispatch(std::int64_t integration_id,
                                                                std::int64_t company_id,
                                                                std::string dispatch_id) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> cancel_dispatch(std::int64_t integration_id,
                                                                    std::int64_t company_id,
                                                                    std::string dispatch_id) = 0;
  // The service's base address without a trailing "/". No default.
  virtual std::string base_url() const = 0;
  // Default: succeeds, nothing sent.
  virtual Task<Result<void, IntegrationsError>> start_session(std::int64_t integration_id,
                                                              std::int64_t company_id,
                                                              SessionStart start);
  // Default: succeeds, nothing sent.
  virtual Task<Result<void, IntegrationsError>> finish_session(std::int64_t integration_id,
                                                               std::int64_t company_id,
                                                               std::string session_id,
                                                               SessionFinish finish);
  // Sends the company GUID always, each watermark only when given.
  virtual Task<Result<TallyConfig, IntegrationsError>> update_watermark(
      std::int64_t integration_id, std::int64_t company_id, std::string tally_company_guid,
      std::optional<std::int64_t> master_alter_id,
      std::optional<std::int64_t> voucher_alter_id) = 0;
};

using IntegrationsGatewayPtr = std::shared_ptr<IntegrationsGateway>;

// StubIntegrationsGateway: nobody is signed in to the integrations service. Every call that
// would reach it fails with `IntegrationsError::Unauthenticated`; `file_holders` and the
// session operations keep their defaults; `base_url` is empty. Drops what it is given.
class StubIntegrationsGateway : public IntegrationsGateway {
 public:
  Task<Result<std::int64_t, IntegrationsError>> create_integration(std::string,
                                                                   std::int64_t) override;
  Task<Result<std::vector<IntegrationListItem>, IntegrationsError>> list_integrations(
      std::int64_t) override;
  Task<Result<void, IntegrationsError>> delete_integration(std::int64_t, std::int64_t,
                                                           std::string) override;
  Task<Result<TallyConfig, IntegrationsError>> bind(std::int64_t, std::int64_t,
                                                    BindRequest) override;
  Task<Result<TallyConfig, IntegrationsError>> config(std::int64_t, std::int64_t) override;
  Task<Result<TallyConfig, IntegrationsError>> heartbeat(std::int64_t, std::int64_t, std::string,
                                                         std::string) override;
  Task<Result<Dispatch, IntegrationsError>> send_records(std::int64_t, std::int64_t,
                                                         RecordBatch) override;
  Task<Result<Dispatch, IntegrationsError>> dispatch(std::int64_t, std::int64_t,
                                                     std::string) override;
  Task<Result<void, IntegrationsError>> delete_dispatch(std::int64_t, std::int64_t,
                                                        std::string) override;
  Task<Result<Dispatch, IntegrationsError>> cancel_dispatch(std::int64_t, std::int64_t,
                                                            std::string) override;
  std::string base_url() const override;
  Task<Result<TallyConfig, IntegrationsError>> update_watermark(
      std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>,
      std::optional<std::int64_t>) override;
};

}  // namespace qx::ports
