// TallyEngine: the Tally connection command's way to Tally. It shares the state's Tally port
// object and has no state of its own.
#pragma once

#include <utility>

#include "ports/tally_gateway.hpp"

namespace qx::app {

class TallyEngine {
 public:
  explicit TallyEngine(ports::TallyGatewayPtr tally) : tally_(std::move(tally)) {}
  const ports::TallyGatewayPtr& tally() const { return tally_; }

 private:
  ports::TallyGatewayPtr tally_;
};

}  // namespace qx::app
