// company_input_to_json: the JSON body that creates a company, for a signed-in user (POST
// "/companies") and for a CA firm's new client. Texts are trimmed of Unicode white space and a
// blank one is left out; `gst` comes from `gstin`; `address` and `gsts` appear only when they
// hold something; `value_sources` is copied exactly. Write it with json::write_compact so every
// object lists its keys in byte order.
#pragma once

#include "common/json.hpp"
#include "ports/new_company.hpp"

namespace qx::adapters::cloud {

Json company_input_to_json(const ports::NewCompany& input);

}  // namespace qx::adapters::cloud
