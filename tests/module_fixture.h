// The GoogleTest fixture of the module's tests: Brenlow loaded by name and its
// twelve exports bound by name, as a game binds them, over the local platform
// driven through its test face.
#ifndef BRENLOW_TESTS_MODULE_FIXTURE_H
#define BRENLOW_TESTS_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "load_module.h"
#include "localsteam_control.h"
#include "temporary_home.h"

namespace brenlow_test {

// Every call the platform received since the test began, oldest first.
std::vector<LocalSteamCall> platform_calls();
std::vector<std::string> platform_call_names();

// The module loaded once for the suite. Every test starts on a platform that
// is reset, not initialised, with a data folder of its own and an empty record.
class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static const Exports &brenlow() { return exports_; }
    // The interface an accessor answered at its first call in this test.
    static const void *interface_from(const char *accessor);

    TemporaryHome home_;

private:
    static std::unique_ptr<Library> module_;
    static Exports exports_;
};

// The same, with the platform initialised before the record starts.
class LiveModuleTest : public ModuleTest {
protected:
    void SetUp() override;
};

} // namespace brenlow_test

#endif
