// A fixture that puts back every stand-in host setting a test may change, so
// tests do not leak state into each other.
#pragma once

#include <gtest/gtest.h>

#include "../../standin/core/standin_core.h"

class StandinHostTest : public ::testing::Test {
public:
    static constexpr int DEFAULT_TICKS_PER_FRAME = 160;

protected:
    void SetUp() override { savedRange = standin::TheInterface()->TimeRange(); }

    void TearDown() override {
        standin::SetTicksPerFrame(DEFAULT_TICKS_PER_FRAME);
        standin::SetCurrentTime(0);
        standin::SetTimeRange(savedRange);
        standin::SetAnimateMode(false);
        standin::ClearControllerRefusals();
        standin::RefuseNodes(false);
        standin::ClearUndo();
        standin::ClearHoldRecord();
    }

private:
    TimeInterval savedRange = {};
};
