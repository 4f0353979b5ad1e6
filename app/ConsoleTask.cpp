// The front end's task: a progress line on a terminal's standard error, and Ctrl-C as cancel.
#include "app/ConsoleTask.h"

#include "engine/Console.h"

// The cancel guard is set up even when no line is drawn. When the stream is not a terminal, line_
// stays null and every setter below does nothing.
ConsoleTask::ConsoleTask(FILE* stream, Nox::Time::Clock& clock) : interrupt_(CancelFlag())
{
    if (!Nox::Console::IsTerminal(stream))
        return;
    line_ = std::make_unique<ProgressLine>(
        [stream](std::string_view text) {
            fwrite(text.data(), 1, text.size(), stream);
            fflush(stream);
        },
        clock, Nox::Console::Columns(stream));
}

ConsoleTask::~ConsoleTask() = default;

void ConsoleTask::SetProgress(double fraction)
{
    if (line_)
        line_->SetFraction(fraction);
}

void ConsoleTask::SetItem(uint64_t done, uint64_t total, std::string_view current)
{
    if (line_)
        line_->SetItem(done, total, current);
}

void ConsoleTask::SetTitle(std::string_view title)
{
    if (line_)
        line_->SetTitle(title);
}

void ConsoleTask::SetStatus(std::string_view status)
{
    if (line_)
        line_->SetStatus(status);
}

void ConsoleTask::Finished()
{
    // Only the line is erased here; Ctrl-C keeps cancelling until the task is destroyed.
    if (line_)
        line_->Erase();
}
