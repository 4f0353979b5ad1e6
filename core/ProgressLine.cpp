// The self-overwriting progress line: composing, throttling, cutting to the terminal width, erasing.
#include "core/ProgressLine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kEraseToEnd = "\x1b[K";
// A rate is shown once a step has run this long, so the first items do not give silly figures.
constexpr uint64_t kRateAfterMs = 500;

// Cuts `text` to at most `limit` characters, never inside a UTF-8 sequence.
void CutToColumns(std::string& text, size_t limit)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((uint8_t(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == limit) {
            text.resize(i);
            return;
        }
        ++characters;
    }
}

} // namespace

ProgressLine::ProgressLine(Sink sink, Nox::Time::Clock& clock, int columns)
    : sink_(std::move(sink)), clock_(clock), columns_(columns), stepStartMs_(clock.NowMs())
{
}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::SetTitle(std::string_view title)
{
    title_ = std::string(title);
    Draw(true);
}

void ProgressLine::SetStatus(std::string_view status)
{
    status_ = std::string(status);
    done_ = 0;
    total_ = 0;
    current_.clear();
    stepStartMs_ = clock_.NowMs();
    Draw(true);
}

void ProgressLine::SetFraction(double fraction)
{
    // Shown as it only ever grows: work that goes over a step again does not move the line back.
    fraction_ = std::max(fraction_, std::clamp(fraction, 0.0, 1.0));
    Draw(false);
}

void ProgressLine::SetItem(uint64_t done, uint64_t total, std::string_view current)
{
    done_ = done;
    total_ = total;
    current_ = std::string(current);
    Draw(false);
}

std::string ProgressLine::Text()
{
    std::string text = title_;
    if (!status_.empty())
        text += (text.empty() ? "" : ": ") + status_;
    // The work is only done when it says so by ending; until then at most 99%.
    const int percent = std::min(99, int(std::floor(fraction_ * 100.0)));
    text += "  " + std::to_string(percent) + "%";
    if (total_ > 0)
        text += "  " + std::to_string(done_) + "/" + std::to_string(total_);
    else if (done_ > 0)
        text += "  " + std::to_string(done_);
    if (!current_.empty())
        text += "  " + current_;
    const uint64_t elapsed = clock_.NowMs() - stepStartMs_;
    if (done_ > 0 && elapsed >= kRateAfterMs)
        text += "  " + std::to_string(uint64_t(double(done_) * 1000.0 / double(elapsed))) + "/s";
    if (columns_ > 1)
        CutToColumns(text, size_t(columns_ - 1));
    return text;
}

void ProgressLine::Draw(bool force)
{
    const uint64_t now = clock_.NowMs();
    if (!force && shown_ && now - lastDrawMs_ < kRedrawMs)
        return;
    lastDrawMs_ = now;
    shown_ = true;
    sink_("\r" + Text() + std::string(kEraseToEnd));
}

void ProgressLine::Erase()
{
    if (!shown_)
        return;
    shown_ = false;
    sink_("\r" + std::string(kEraseToEnd));
}
