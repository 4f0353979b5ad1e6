// ConsoleTask: the task the command-line front end hands to long database work (progress line, Ctrl-C).
#pragma once

#include "assetdb/Task.h"
#include "core/ProgressLine.h"
#include "engine/Interrupt.h"

#include <cstdio>
#include <memory>

// While it exists, Ctrl-C sets its cancel flag instead of ending the process. When `stream` is a
// terminal it shows the task's title, status, percentage, current item and rate there as one
// updating line, erased when the work finishes (so the results print on a clean line); otherwise
// it writes nothing at all, and scripts see exactly the output they would see without it.
class ConsoleTask : public VLXTask {
public:
    explicit ConsoleTask(FILE* stream = stderr, Nox::Time::Clock& clock = Nox::Time::Clock::Real());
    ~ConsoleTask() override;

    void SetProgress(double fraction) override;
    void SetItem(uint64_t done, uint64_t total, std::string_view current) override;
    void SetTitle(std::string_view title) override;
    void SetStatus(std::string_view status) override;
    void Finished() override;

    bool ShowsProgress() const { return line_ != nullptr; }

private:
    Nox::CancelOnInterrupt interrupt_;
    std::unique_ptr<ProgressLine> line_;
};
