// The module in a game's folder, as a game ships it: with the platform library
// beside it, loaded by its path from a process working in another folder, with
// another library of that name on LD_LIBRARY_PATH (a launcher or the
// platform's runtime may set one). The loader must find the platform library
// in the module's own folder, not on that path, nor in the folder the module
// was built in.
#include <gmock/gmock.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "library.h"
#include "temporary_home.h"

namespace brenlow_test {
namespace {

// Every loaded file of that name, by the path the loader opened it from.
std::vector<std::string> loaded_files_named(const std::string &name) {
    std::vector<std::string> files;
    void *program = dlopen(nullptr, RTLD_NOW);
    link_map *map = nullptr;
    if (program == nullptr || dlinfo(program, RTLD_DI_LINKMAP, &map) != 0) {
        ADD_FAILURE() << "no list of the loaded files: " << dlerror();
        map = nullptr;
    }
    for (; map != nullptr; map = map->l_next)
        if (fs::path(map->l_name).filename() == name)
            files.emplace_back(map->l_name);
    if (program != nullptr)
        dlclose(program);
    return files;
}

TEST(ModuleFolder, LoadsThePlatformLibraryBesideTheModule) {
    const char *search_path = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(search_path, nullptr) << "the test must run with a decoy platform library on LD_LIBRARY_PATH";
    ASSERT_TRUE(fs::is_regular_file(fs::path(search_path) / platform_file)) << "no decoy in " << search_path;
    ASSERT_THAT(loaded_files_named(platform_file), ::testing::IsEmpty());

    TemporaryHome home;
    const fs::path game = home.root() / "game", elsewhere = home.root() / "elsewhere";
    fs::create_directories(game);
    fs::create_directories(elsewhere);
    for (const char *file : {module_file, platform_file})
        fs::copy_file(fs::path(program_folder()) / file, game / file);

    const fs::path working = fs::current_path();
    fs::current_path(elsewhere);
    std::unique_ptr<Library> module = Library::at(game / module_file);
    fs::current_path(working);

    ASSERT_TRUE(module->loaded()) << module->error();
    EXPECT_THAT(loaded_files_named(platform_file), ::testing::ElementsAre((game / platform_file).string()));
}

} // namespace
} // namespace brenlow_test
