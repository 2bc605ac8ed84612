// LogCapture: for tests, collects every record that passes the filter while it lives.
//
//   qx::telemetry::LogCapture cap;
//   do_something();
//   auto recs = cap.records();   // JSON-line objects
//   EXPECT_EQ(recs[0]["level"], "DEBUG");
#pragma once

#include <mutex>
#include <vector>

#include "common/json.hpp"
#include "common/thread_safety.hpp"
#include "telemetry/pipeline.hpp"

namespace qx::telemetry {

class LogCapture {
 public:
  LogCapture() {
    id_ = Pipeline::instance().add_capture([this](const RecordView& r) {
      MutexLock lk(mu_);
      records_.push_back(r.record());
    });
  }
  ~LogCapture() { Pipeline::instance().remove_capture(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Json> records() const {
    MutexLock lk(mu_);
    return records_;
  }
  // records_for: only those of one target.
  std::vector<Json> records_for(std::string_view target) const {
    std::vector<Json> out;
    for (auto& r : records())
      if (r["target"] == target) out.push_back(r);
    return out;
  }

 private:
  int id_ = 0;
  mutable Mutex mu_;
  std::vector<Json> records_ QX_GUARDED_BY(mu_);
};

}  // namespace qx::telemetry
