/* A game's use of the installed package: it calls the declarations of
 * brenlow.h and is bound to the module by the system at load time, through
 * the import library the package gave it (on Linux, the module itself). */
#include <stdio.h>
#include <string.h>

#include "brenlow.h"

int main(void) {
    static const char save[] = "level=3;gold=120";
    const int32_t bytes = (int32_t)(sizeof save - 1);
    char back[64] = {0};
    int ok = Tarvik_Init() && Tarvik_IsSteamInited() == 1 && Tarvik_WriteFile("consumer.sav", save, bytes) &&
             Tarvik_ReadFile("consumer.sav", back, (int32_t)sizeof back) == bytes &&
             memcmp(back, save, (size_t)bytes) == 0 && Tarvik_DeleteFile("consumer.sav");
    Tarvik_Shutdown();
    ok = ok && Tarvik_IsSteamInited() == 0;
    printf("consumer: %s\n", ok ? "every call answered as expected" : "an unexpected answer");
    return ok ? 0 : 1;
}
