// The interface the floor's calls reach: every method does nothing. Compiled
// apart from the calls, so that none of them is inlined or devirtualized.
#include "call_pairs.h"

namespace brenlow_bench {

namespace {

class DoesNothing final : public FloorTarget {
public:
    std::int32_t take() override { return 0; }
    std::int32_t take(const char * /*name*/) override { return 0; }
    std::int32_t take(const char * /*name*/, bool * /*flag*/) override { return 0; }
    std::int32_t take(const char * /*name*/, void * /*buffer*/, std::int32_t /*bytes*/) override { return 0; }
};

DoesNothing does_nothing;

} // namespace

FloorTarget *volatile const floor_target = &does_nothing;

} // namespace brenlow_bench
