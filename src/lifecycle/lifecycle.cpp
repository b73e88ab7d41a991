// Starting, stopping and testing the platform API. The module keeps no flag of
// its own: whether the API is up is asked of the platform on every call.
#include "brenlow.h"
#include "lifecycle/platform.h"

extern "C" {

bool BRENLOW_CALL Tarvik_Init(void) { return SteamAPI_Init(); }

void BRENLOW_CALL Tarvik_Shutdown(void) { SteamAPI_Shutdown(); }

// A 32-bit answer that is exactly 0 or 1, for hosts that read four bytes.
int32_t BRENLOW_CALL Tarvik_IsSteamInited(void) { return SteamUser() != nullptr ? 1 : 0; }
}
