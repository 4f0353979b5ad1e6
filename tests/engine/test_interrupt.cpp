// Ctrl-C as a cancel flag: SIGINT sets the flag instead of ending the process, once, and the previous handler returns.
#include "engine/Interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

volatile sig_atomic_t gOuterCalls = 0;
extern "C" void OuterHandler(int) { gOuterCalls = gOuterCalls + 1; }

TEST(CancelOnInterrupt, SetsTheFlagOnceThenRestoresThePreviousHandler)
{
    struct sigaction outer {};
    outer.sa_handler = OuterHandler;
    sigemptyset(&outer.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(0, sigaction(SIGINT, &outer, &saved));

    std::atomic<bool> cancel{false};
    {
        Nox::CancelOnInterrupt guard(cancel);
        raise(SIGINT);
        EXPECT_TRUE(cancel.load());
        EXPECT_EQ(gOuterCalls, 0);
        // One-shot: a second Ctrl-C gets the default action (ending the process) again.
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    raise(SIGINT);
    EXPECT_EQ(gOuterCalls, 1);
    sigaction(SIGINT, &saved, nullptr);
}

} // namespace
