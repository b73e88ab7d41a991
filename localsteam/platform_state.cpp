#include "platform_state.h"

#include <new>
#include <utility>

namespace localsteam {

namespace {

// The lock must outlive every destructor that runs at exit, so it is made in
// place and never destroyed; its storage goes with the library.
alignas(std::mutex) unsigned char lock_storage[sizeof(std::mutex)];
std::mutex &lock = *new (lock_storage) std::mutex;
PlatformState *state = nullptr;

// Makes the state as the library is loaded and tears it down as it is
// unloaded or the process exits, waiting for a call in progress to finish.
struct Lifetime {
    Lifetime() { state = new PlatformState; }
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() {
        std::lock_guard<std::mutex> hold(lock);
        delete std::exchange(state, nullptr);
    }
} lifetime; // NOLINT(cert-err58-cpp): out of memory as the library loads, there is nothing to go on with

} // namespace

std::mutex &platform_lock() { return lock; }

PlatformState *platform_state() { return state; }

} // namespace localsteam
