// BusyIngest: the Busy side of the integrations service. Its operations mean the same as
// the Tally ones of the same name (IntegrationsGateway), with the Busy records in place of
// the Tally ones; it has no file holders, dispatch delete or watermark.
//
// The integrations client implements it; the Busy sync calls it. One object is shared by
// every task: implementations must be safe to call from several tasks at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"
#include "ports/integrations_records.hpp"

namespace qx::ports {

class BusyIngest {
 public:
  virtual ~BusyIngest() = default;

  // Creates an integration of type "busy"; answers its id.
  virtual Task<Result<std::int64_t, IntegrationsError>> create_integration(
      std::string name, std::int64_t company_id) = 0;
  // The ids of the company's Busy integrations, gathered page by page.
  virtual Task<Result<std::vector<std::int64_t>, IntegrationsError>> list_integrations(
      std::int64_t company_id) = 0;
  virtual Task<Result<void, IntegrationsError>> delete_integration(std::int64_t integration_id,
                                                                   std::int64_t company_id,
                                                                   std::string reason) = 0;
  virtual Task<Result<BusyConfig, IntegrationsError>> bind(std::int64_t integration_id,
                                                           std::int64_t company_id,
                                                           BusyBindRequest request) = 0;
  virtual Task<Result<BusyConfig, IntegrationsError>> config(std::int64_t integration_id,
                                                             std::int64_t company_id) = 0;
  virtual Task<Result<BusyConfig, IntegrationsError>> heartbeat(std::int64_t integration_id,
                                                                std::int64_t company_id,
                                                                std::string desktop_version,
                                                                std::string machine_id) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> send_records(std::int64_t integration_id,
                                                                 std::int64_t company_id,
                                                                 BusyRecordBatch batch) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> dispatch(std::int64_t integration_id,
                                                             std::int64_t company_id,
                                                             std::string dispatch_id) = 0;
  virtual Task<Result<Dispatch, IntegrationsError>> cancel_dispatch(std::int64_t integration_id,
                                                                    std::int64_t company_id,
                                                                    std::string dispatch_id) = 0;
  // Default: succeeds, nothing sent.
  virtual Task<Result<void, IntegrationsError>> start_session(std::int64_t integration_id,
                                                              std::int64_t company_id,
                                                              BusySessionStart start);
  // Default: succeeds, nothing sent.
  virtual Task<Result<void, IntegrationsError>> finish_session(std::int64_t integration_id,
                                                               std::int64_t company_id,
                                                               std::string session_id,
                                                               BusySessionFinish finish);
};

using BusyIngestPtr = std::shared_ptr<BusyIngest>;

// StubBusyIngest: nobody is signed in. Every call that would reach the service fails with
// `IntegrationsError::Unauthenticated`; the session operations keep their defaults.
class StubBusyIngest : public BusyIngest {
 public:
  Task<Result<std::int64_t, IntegrationsError>> create_integration(std::string,
                                                                   std::int64_t) override;
  Task<Result<std::vector<std::int64_t>, IntegrationsError>> list_integrations(
      std::int64_t) override;
  Task<Result<void, IntegrationsError>> delete_integration(std::int64_t, std::int64_t,
                                                           std::string) override;
  Task<Result<BusyConfig, IntegrationsError>> bind(std::int64_t, std::int64_t,
                                                   BusyBindRequest) override;
  Task<Result<BusyConfig, IntegrationsError>> config(std::int64_t, std::int64_t) override;
  Task<Result<BusyConfig, IntegrationsError>> heartbeat(std::int64_t, std::int64_t, std::string,
                                                        std::string) override;
  Task<Result<Dispatch, IntegrationsError>> send_records(std::int64_t, std::int64_t,
                                                         BusyRecordBatch) override;
  Task<Result<Dispatch, IntegrationsError>> dispatch(std::int64_t, std::int64_t,
                                                     std::string) override;
  Task<Result<Dispatch, IntegrationsError>> cancel_dispatch(std::int64_t, std::int64_t,
                                                            std::string) override;
};

}  // namespace qx::ports
