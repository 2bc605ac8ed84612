// The test programs' precompiled header: the libraries' one plus GoogleTest and GoogleMock.
#pragma once

#include "qx_pch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
