// Database tasks: the result task's hooks and owned worker, and running the work here or on a thread.
#include "assetdb/Task.h"

#include "engine/Process.h"

// The worker keeps a pointer to this task, so it must end before the task is destroyed. Cancel
// comes first so the join waits only until the work's next cancel check, not until the whole work
// ends.
VLXTask::~VLXTask()
{
    if (worker_) {
        Cancel();
        JoinWorker();
    }
}

void VLXTask::SetProgress(double) {}
void VLXTask::SetItem(uint64_t, uint64_t, std::string_view) {}
void VLXTask::SetTitle(std::string_view) {}
void VLXTask::SetStatus(std::string_view) {}
void VLXTask::Finished() {}

// A previous worker is joined before it is replaced. Attach runs before Resume so the thread
// starts with its result task set and its finished flag cleared. The task is marked running before
// the thread starts, so a caller sees it running at once; EndRun clears the mark.
void VLXTask::StartWorker(std::unique_ptr<VLXTaskThread> worker)
{
    JoinWorker();
    worker_ = std::move(worker);
    worker_->Attach(*this);
    SetRunning(true);
    worker_->Resume();
}

void VLXTask::JoinWorker()
{
    if (!worker_)
        return;
    worker_->Join();
    worker_.reset();
}

// The thread's entry is Execute, which wraps Run with the stop check and EndRun.
VLXTaskThread::VLXTaskThread()
{
    SetEntry([this] { Execute(); });
}

VLXTaskThread::~VLXTaskThread()
{
    // The thread runs this object's work: it must end before the object goes.
    Join();
}

bool VLXTaskThread::HasDiskSpace(std::string_view folder)
{
    return Nox::Process::FreeDiskSpace(folder) >= kMinimumFreeSpace;
}

void VLXTaskThread::Attach(VLXTask& result)
{
    result_ = &result;
    finished_.store(false, std::memory_order_release);
}

// While Run executes, WorkerThreadId reports the calling thread. The id is cleared before EndRun,
// so Finished sees no running worker.
void VLXTaskThread::RunTask(VLXTask& result)
{
    threadId_.store(Nox::Thread::GetCurrentId(), std::memory_order_release);
    Attach(result);
    result.SetRunning(true);
    Run();
    threadId_.store(0, std::memory_order_release);
    EndRun();
}

// When a stop was requested before start, Run is skipped, but EndRun still runs. The result is
// then still marked not running and still gets Finished.
void VLXTaskThread::Execute()
{
    if (!stop_.load(std::memory_order_acquire)) {
        threadId_.store(Nox::Thread::GetCurrentId(), std::memory_order_release);
        Run();
        threadId_.store(0, std::memory_order_release);
    }
    EndRun();
}

void VLXTaskThread::EndRun()
{
    finished_.store(true, std::memory_order_release);
    if (result_) {
        result_->SetRunning(false);
        result_->Finished();
    }
}
