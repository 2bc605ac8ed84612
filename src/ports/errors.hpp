// The port error types in one include, for code that handles several areas.
#pragma once

#include "ports/auth_error.hpp"
#include "ports/busy_error.hpp"
#include "ports/cloud_error.hpp"
#include "ports/integrations_error.hpp"
#include "ports/store_error.hpp"
#include "ports/tally_error.hpp"
#include "ports/vault_error.hpp"
