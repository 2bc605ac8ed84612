// SessionFixture: the account and live-event commands as the web UI reaches them: a loopback
// host with the real dispatcher over an application state whose account port is the real
// cloud client talking to the fake cloud, and whose vault is a real vault file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "adapters/cloud/auth_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/onboarding_client.hpp"
#include "adapters/vault/file_vault.hpp"
#include "application/app_state.hpp"
#include "common/runtime.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::desktop::ipc {

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_session_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    vault = adapters::vault::FileVault::open(dir_ / "vault.json", {.use_secret_service = false});
  }

  // start: the host over a state built from `adapters` (the vault and the account and sign-up
  // ports filled in when left empty).
  void start(app::AppState::Adapters adapters = {}) {
    if (!adapters.vault) adapters.vault = vault;
    if (!adapters.auth) {
      auto client = adapters::cloud::new_auth_client(
          adapters::cloud::CloudConfig{.base_url = cloud.base_url()});
      ASSERT_TRUE(client);
      adapters.auth = std::make_shared<adapters::cloud::CloudAuthGateway>(*client);
    }
    if (!adapters.onboarding) {
      auto client = adapters::cloud::new_onboarding_client(
          adapters::cloud::CloudConfig{.base_url = cloud.base_url()});
      ASSERT_TRUE(client);
      adapters.onboarding = std::make_shared<adapters::cloud::CloudOnboardingGateway>(*client);
    }
    state = app::AppState::create(std::move(adapters));
    app_.start(state);
  }

  void TearDown() override {
    app_.stop();  // with the host the managed state and the ports it holds
    std::filesystem::remove_all(dir_);
  }

  // call: the command as the UI sends it; the HTTP status (200 resolved, 400 rejected) and body.
  std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
    auto r = app_.call(command, args);
    return {r.status, std::move(r.body)};
  }

  std::pair<int, Json> call_text(const std::string& command, const std::string& args_text) {
    auto r = app_.call_text(command, args_text);
    return {r.status, std::move(r.body)};
  }

  // Vault access for the test's own checks and seeding.
  std::optional<std::string> entry(const std::string& name) {
    auto got = vault->get_now(name);
    if (!got) return std::nullopt;
    return *got;
  }
  void put(const std::string& name, const std::string& value) {
    ASSERT_TRUE(vault->set_now(name, value));
  }

  // user: an active user with one default company.
  std::int64_t add_signed_up_user(const std::string& email = "asha@example.in") {
    const auto id =
        cloud.add_user({.email = email, .password = "correct horse", .full_name = "Asha Rao"});
    company_id = cloud.add_company(id, {.name = "Acme Traders", .company_seo = "acme"}, true);
    return id;
  }

  std::size_t count_requests(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : cloud.requests()) n += r.method == method && r.path == path;
    return n;
  }

  const std::filesystem::path& dir() const { return dir_; }

  testing::FakeCloud cloud;
  std::shared_ptr<adapters::vault::FileVault> vault;
  app::AppStatePtr state;
  std::int64_t company_id = 0;

 private:
  std::filesystem::path dir_;
  DispatcherTestHost app_;
};

}  // namespace qx::desktop::ipc
