// Loading the module in a GoogleTest host and binding its exports, apart from
// the local platform, so that a host over another platform library binds them
// the same way.
#ifndef BRENLOW_TESTS_MODULE_EXPORTS_H
#define BRENLOW_TESTS_MODULE_EXPORTS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "exports.h"
#include "library.h"

namespace brenlow_test {

// Loads the module and binds every export; a missing one fails the test.
inline std::unique_ptr<Library> load_module(Exports &exports) {
    auto module = std::make_unique<Library>(module_file);
    EXPECT_TRUE(module->loaded()) << module->error();
    for (const std::string &name : bind_exports(*module, exports))
        ADD_FAILURE() << "no export " << name;
    return module;
}

// A pointer as a platform's record of calls holds it.
inline std::int64_t address(const void *pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace brenlow_test

#endif
