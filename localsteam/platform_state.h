// Everything the local platform keeps between calls, and the one lock that
// serialises every call into the library.
#ifndef LOCALSTEAM_PLATFORM_STATE_H
#define LOCALSTEAM_PLATFORM_STATE_H

#include <mutex>

#include "emulation.h"
#include "forced_results.h"

namespace localsteam {

struct PlatformState {
    Emulation emulation;
    ForcedResults forced_results;
};

// The state is made when the library is loaded and torn down, under the lock,
// when it is unloaded or the process exits. Host threads may still be calling
// while the process exits: from then on they find no state and are answered
// with nothing (false, 0 or null) instead of running on destroyed objects.
std::mutex &platform_lock();
PlatformState *platform_state(); // null once torn down; only under the lock

// The lock held for as long as this lives, and the state it guards.
class LockedState {
public:
    LockedState() : hold_(platform_lock()), state_(platform_state()) {}
    PlatformState *get() const { return state_; }
    PlatformState *operator->() const { return state_; }

private:
    std::lock_guard<std::mutex> hold_;
    PlatformState *const state_;
};

} // namespace localsteam

#endif
