// SIGINT turned into a cancel flag: a one-shot sigaction handler that stores true and nothing else.
#include "engine/Interrupt.h"

#include <csignal>

namespace Nox {

namespace {

// The flag the handler sets; an atomic pointer so the handler reads it without a lock.
std::atomic<std::atomic<bool>*> gTarget{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  if (std::atomic<bool>* flag = gTarget.load(std::memory_order_acquire))
    flag->store(true, std::memory_order_release);
}

}  // namespace

struct CancelOnInterrupt::Saved {
  struct sigaction action {};
};

CancelOnInterrupt::CancelOnInterrupt(std::atomic<bool>& flag)
    : previousFlag_(gTarget.exchange(&flag, std::memory_order_acq_rel)), saved_(std::make_unique<Saved>()) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: after the first Ctrl-C the default action is back, so a second one still ends
  // a process whose work does not notice the flag.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &saved_->action);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  sigaction(SIGINT, &saved_->action, nullptr);
  gTarget.store(previousFlag_, std::memory_order_release);
}

}  // namespace Nox
