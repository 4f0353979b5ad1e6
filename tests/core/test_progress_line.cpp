// The progress line: what it shows, how often it redraws, that it never claims done, and erasing.
#include "core/ProgressLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeClock : public Nox::Time::Clock {
public:
    uint64_t now = 1000;
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
};

struct Capture {
    std::vector<std::string> writes;
    ProgressLine::Sink Sink()
    {
        return [this](std::string_view text) { writes.emplace_back(text); };
    }
};

TEST(ProgressLine, ShowsStepCountItemAndRateButNeverDone)
{
    FakeClock clock;
    Capture out;
    ProgressLine line(out.Sink(), clock);
    line.SetTitle("Repairing");
    line.SetStatus("Looking for changed assets");
    EXPECT_EQ(out.writes.back(), "\rRepairing: Looking for changed assets  0%\x1b[K");

    struct Step {
        uint64_t advanceMs;
        double fraction;
        uint64_t done, total;
        const char* current;
        const char* text;
    } steps[] = {
        // No rate before half a second: a figure from the first few items means nothing.
        {100, 0.25, 10, 40, "<kuid:1:2>", "Repairing: Looking for changed assets  25%  10/40  <kuid:1:2>"},
        {900, 0.5, 20, 40, "<kuid:1:3>", "Repairing: Looking for changed assets  50%  20/40  <kuid:1:3>  20/s"},
        // Unknown totals show the count alone; the end of the work still reads 99%.
        {1000, 1.0, 40, 0, "", "Repairing: Looking for changed assets  99%  40  20/s"},
    };
    for (const Step& step : steps) {
        clock.now += step.advanceMs;
        line.SetFraction(step.fraction);
        line.SetItem(step.done, step.total, step.current);
        EXPECT_EQ(line.Text(), step.text);
    }

    // A new step starts its count and rate afresh.
    line.SetStatus("Working out dependencies");
    EXPECT_EQ(line.Text(), "Repairing: Working out dependencies  99%");
}

TEST(ProgressLine, RedrawsAtMostTenTimesASecondExceptForNewSteps)
{
    FakeClock clock;
    Capture out;
    ProgressLine line(out.Sink(), clock);
    line.SetStatus("one");
    for (int i = 0; i < 50; ++i) {
        clock.now += 1;
        line.SetItem(uint64_t(i), 50, "x");
    }
    EXPECT_EQ(out.writes.size(), 1u);  // 50 items within 50 ms
    clock.now += ProgressLine::kRedrawMs;
    line.SetItem(50, 50, "x");
    EXPECT_EQ(out.writes.size(), 2u);
    line.SetStatus("two");  // at once, however recent the last redraw
    EXPECT_EQ(out.writes.size(), 3u);
}

TEST(ProgressLine, ErasedOnceWhenShownAndNeverWhenNot)
{
    FakeClock clock;
    Capture out;
    {
        ProgressLine line(out.Sink(), clock);
        line.Erase();
        EXPECT_TRUE(out.writes.empty());  // nothing shown, nothing to erase
        line.SetStatus("step");
        line.Erase();
        line.Erase();
        EXPECT_EQ(out.writes, (std::vector<std::string>{"\rstep  0%\x1b[K", "\r\x1b[K"}));
        line.SetStatus("again");
    }
    // The destructor erases what is still shown.
    EXPECT_EQ(out.writes.back(), "\r\x1b[K");
}

TEST(ProgressLine, CutToTheTerminalWidthWithoutSplittingCharacters)
{
    FakeClock clock;
    Capture out;
    ProgressLine line(out.Sink(), clock, 12);
    line.SetStatus("Ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // 11 characters (one column is left free so the line never wraps), 9 of them two bytes long.
    EXPECT_EQ(line.Text(), "Ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    line.SetStatus("Ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(line.Text(), "Ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

} // namespace
