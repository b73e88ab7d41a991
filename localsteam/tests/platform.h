// The local platform bound by name, as a host binds the real library.
#ifndef LOCALSTEAM_TESTS_PLATFORM_H
#define LOCALSTEAM_TESTS_PLATFORM_H

#include "library.h"
#include "lifecycle/steam_surface.h"
#include "localsteam_control.h"

namespace brenlow_test {

struct Platform {
    Library library{platform_file};
#define BIND(name) decltype(&::name) name = library.bind<decltype(&::name)>(#name);
    BIND(SteamAPI_Init)
    BIND(SteamAPI_Shutdown)
    BIND(SteamUser)
    BIND(SteamRemoteStorage)
    BIND(LocalSteam_Reset)
    BIND(LocalSteam_FailWriteStep)
#undef BIND
};

} // namespace brenlow_test

#endif
