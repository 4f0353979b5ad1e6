// VLXTask (a results log that is also a task: progress, title, status, cancel) and VLXTaskThread (the work).
#pragma once

#include "core/results/ResultsLog.h"
#include "engine/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

class VLXTaskThread;

// The log a database task reports into, with what a front end needs to show and steer the work.
// The progress, title, status and finish calls do nothing here; a front end that shows progress
// overrides them. They are called on the thread that does the work.
class VLXTask : public ResultsLog {
public:
    VLXTask() = default;
    // A task that still owns a worker cancels it, waits for it and deletes it.
    ~VLXTask() override;

    // How far the whole work is, 0 to 1.
    virtual void SetProgress(double fraction);
    // Items done in the current step, of `total` (0: not known), and the item in hand.
    virtual void SetItem(uint64_t done, uint64_t total, std::string_view current);
    virtual void SetTitle(std::string_view title);
    virtual void SetStatus(std::string_view status);
    // The work has ended (also after a cancel).
    virtual void Finished();

    // Asks the work to stop at its next check; it then skips what is left and still closes cleanly.
    void Cancel() { cancel_.store(true, std::memory_order_release); }
    bool IsCancelled() const { return cancel_.load(std::memory_order_acquire); }
    // The flag itself, for whoever sets it from outside (the Ctrl-C handler, a scan's stop flag).
    std::atomic<bool>& CancelFlag() { return cancel_; }

    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }

    // Starts `worker` on its own thread, reporting to this task, which owns it from now on.
    void StartWorker(std::unique_ptr<VLXTaskThread> worker);
    // Waits for an owned worker to end and deletes it.
    void JoinWorker();

private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::unique_ptr<VLXTaskThread> worker_;
};

// The work of a database task. It runs either on the calling thread (RunTask) or on a thread of
// its own (VLXTask::StartWorker), and reports into its result task.
class VLXTaskThread : public Nox::Thread {
public:
    VLXTaskThread();
    virtual ~VLXTaskThread();

    // The work.
    virtual void Run() = 0;
    // True when at least 100 MiB are available to this process on the volume of `folder`.
    virtual bool HasDiskSpace(std::string_view folder);

    // Runs the work on the calling thread, reporting to `result`; marks the result running until
    // the work ends and then calls its Finished.
    void RunTask(VLXTask& result);
    // Prepares a run on the task's own thread (VLXTask::StartWorker calls it before Resume).
    void Attach(VLXTask& result);
    // Tells a worker that has not started its work yet not to start it.
    void RequestStop() { stop_.store(true, std::memory_order_release); }

    VLXTask* ResultTask() const { return result_; }
    // Id of the thread running the work, 0 when none does.
    uint32_t WorkerThreadId() const { return threadId_.load(std::memory_order_acquire); }
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }

    static constexpr int64_t kMinimumFreeSpace = 104857600;  // 100 MiB

private:
    // The thread entry: unless told to stop, runs the work; then ends the result task's run.
    void Execute();
    void EndRun();

    VLXTask* result_ = nullptr;
    std::atomic<uint32_t> threadId_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
};
