#pragma once

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace d1framework
{
namespace test
{
constexpr const char* dejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* dejaVuSansBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

/** Runs each test between the framework's font start-up and shutdown: the font
    library exists during the test; the shutdown registry and the library are
    emptied after it. */
class FontLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
} // namespace test
} // namespace d1framework
