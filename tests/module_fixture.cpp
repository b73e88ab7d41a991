/*
 * Shares one loaded module and one table of its exports among a suite's tests, and reads back the
 * platform's record of calls. Suite set-up loads and binds; each test's set-up then resets the
 * platform before it turns recording on.
 */
#include "module_fixture.h"

#include <cstring>

#include "lifecycle/steam_surface.h"

namespace brenlow_test {

std::unique_ptr<Library> ModuleTest::module_;
Exports ModuleTest::exports_;

std::vector<LocalSteamCall> platform_calls() {
    std::vector<LocalSteamCall> calls(static_cast<std::size_t>(LocalSteam_CallCount()));
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(LocalSteam_GetCall(static_cast<std::int32_t>(i), &calls[i]));
    return calls;
}

std::vector<std::string> platform_call_names() {
    std::vector<std::string> names;
    for (const LocalSteamCall &call : platform_calls())
        names.emplace_back(call.name);
    return names;
}

void ModuleTest::SetUpTestSuite() { module_ = load_module(exports_); }

void ModuleTest::TearDownTestSuite() { module_.reset(); }

void ModuleTest::SetUp() {
    ASSERT_TRUE(module_->loaded());
    LocalSteam_Reset();
    LocalSteam_SetRecording(1);
}

void ModuleTest::TearDown() { LocalSteam_Reset(); }

// Recording is off while the platform initialises, so SteamAPI_Init stays out of the record a live
// test compares.
void LiveModuleTest::SetUp() {
    ModuleTest::SetUp();
    LocalSteam_SetRecording(0);
    ASSERT_TRUE(SteamAPI_Init());
    LocalSteam_SetRecording(1);
}

// Null means either no recorded call to the accessor or a first call that answered null.
const void *ModuleTest::interface_from(const char *accessor) {
    for (const LocalSteamCall &call : platform_calls())
        if (std::strcmp(call.name, accessor) == 0)
            return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(call.result));
    return nullptr;
}

} // namespace brenlow_test
