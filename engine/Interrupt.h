// Nox::CancelOnInterrupt: while one exists, Ctrl-C (SIGINT) sets a cancel flag instead of ending the process.
#pragma once

#include <atomic>
#include <memory>

namespace Nox {

// Points SIGINT at `flag` for the life of the object: the handler only stores true into the flag
// (nothing else is safe inside a signal handler); the long-running work polls it and stops
// cleanly. The handler is one-shot, so a second Ctrl-C ends the process the usual way when the
// work does not stop. The previous disposition comes back when the object is destroyed. One
// object at a time; a nested one replaces the outer flag until it is destroyed.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(std::atomic<bool>& flag);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

 private:
  std::atomic<bool>* previousFlag_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace Nox
