#include "utils/retry_pacing.h"

#include <oxa/system/handle.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using zorv::RetryPacing;

constexpr uint64_t Minute = RetryPacing::RecordIntervalMs;

TEST(RetryPacingTest, TracesTheFirstFailureOfARunThenOnceAMinuteWithTheAttemptsBetween) {
    RetryPacing pacing;
    EXPECT_EQ(pacing.Failed(5, 1000), 0u);
    for (uint64_t now = 1010; now < 1000 + Minute; now += 10)
        EXPECT_EQ(pacing.Failed(5, now), std::nullopt);
    EXPECT_EQ(pacing.Failed(5, 1000 + Minute), Minute / 10 - 1);
    EXPECT_EQ(pacing.Failed(5, 1010 + Minute), std::nullopt);
    EXPECT_EQ(pacing.Failed(5, 1000 + 2 * Minute), 1u);
}

TEST(RetryPacingTest, AnotherResultOrAReadStartsANewRun) {
    RetryPacing pacing;
    EXPECT_EQ(pacing.Failed(5, 0), 0u);
    EXPECT_EQ(pacing.Failed(5, 1), std::nullopt);
    EXPECT_EQ(pacing.Failed(6, 2), 0u);
    EXPECT_EQ(pacing.Failed(6, 3), std::nullopt);
    pacing.Succeeded();
    EXPECT_EQ(pacing.Failed(6, 4), 0u);
}

TEST(RetryPacingTest, ThePauseDoublesToASecondAndEndsWithARead) {
    RetryPacing pacing;
    EXPECT_EQ(pacing.PauseMs(), 0u);
    std::vector<DWORD> pauses;
    for (int attempt = 0; attempt < 9; ++attempt) {
        pacing.Failed(attempt % 2, 0);
        pauses.push_back(pacing.PauseMs());
    }
    EXPECT_EQ(pauses, (std::vector<DWORD>{10, 20, 40, 80, 160, 320, 640, 1000, 1000}));
    pacing.Succeeded();
    EXPECT_EQ(pacing.PauseMs(), 0u);
    pacing.Failed(1, 0);
    EXPECT_EQ(pacing.PauseMs(), 10u);
}

TEST(RetryPacingTest, AStopEndsThePause) {
    RetryPacing pacing;
    for (int attempt = 0; attempt < 8; ++attempt)
        pacing.Failed(1, 0);
    const oxa::KernelHandle stop(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_TRUE(pacing.Pause(stop.Get()));
    ResetEvent(stop.Get());
    pacing.Succeeded();
    EXPECT_FALSE(pacing.Pause(stop.Get()));
}

} // namespace
