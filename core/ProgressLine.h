// ProgressLine: one self-overwriting status line for people watching a long command on a terminal.
#pragma once

#include "engine/Time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Draws "<title>: <status>  <percent>%  <done>/<total>  <current item>  <rate>/s" as one line that
// each redraw overwrites ("\r", the text, erase to the end of the line). Redraws are limited to one
// per kRedrawMs, except that a new title or status is drawn at once. The percentage stops at 99
// however far the work says it got: the line never claims "done", it is erased when the work ends
// (Erase, or the destructor), so whatever is printed next starts on a clean line.
// The caller decides whether to show progress at all; the command-line front end does so only when
// standard error is a terminal, so output to files and pipes stays exactly as without it.
class ProgressLine {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr uint64_t kRedrawMs = 100;

    // `columns`: the terminal width; the line is cut to one column less so it never wraps (0: no
    // limit).
    ProgressLine(Sink sink, Nox::Time::Clock& clock, int columns = 0);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void SetTitle(std::string_view title);
    // A new step of the work: the item count and the rate start again from zero.
    void SetStatus(std::string_view status);
    // How far the whole work is, 0 to 1; the line keeps the highest value it was given.
    void SetFraction(double fraction);
    // Items done in the current step, of `total` (0: not known), and the item in hand.
    void SetItem(uint64_t done, uint64_t total, std::string_view current);
    // Removes the line when one is shown.
    void Erase();

    // The text the next redraw shows (without the control characters).
    std::string Text();
    bool IsShown() const { return shown_; }

private:
    void Draw(bool force);

    Sink sink_;
    Nox::Time::Clock& clock_;
    int columns_;
    std::string title_;
    std::string status_;
    double fraction_ = 0.0;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    std::string current_;
    uint64_t stepStartMs_ = 0;
    uint64_t lastDrawMs_ = 0;
    bool shown_ = false;
};
