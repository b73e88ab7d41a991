// Cloud availability and the per-file operations on the platform's remote
// storage. Every export fetches the interface afresh; without one it calls
// nothing more and answers false or 0.
#include "brenlow.h"
#include "lifecycle/platform.h"

extern "C" {

bool BRENLOW_CALL Tarvik_IsCloudEnabled(void) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr && storage->IsCloudEnabledForAccount() && storage->IsCloudEnabledForApp();
}

bool BRENLOW_CALL Tarvik_WriteFile(const char *file, const void *data, int32_t bytes) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr && storage->FileWrite(file, data, bytes);
}

int32_t BRENLOW_CALL Tarvik_ReadFile(const char *file, void *buffer, int32_t capacity) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr ? storage->FileRead(file, buffer, capacity) : 0;
}

bool BRENLOW_CALL Tarvik_DeleteFile(const char *file) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr && storage->FileDelete(file);
}

int32_t BRENLOW_CALL Tarvik_GetFileSize(const char *file) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr ? storage->GetFileSize(file) : 0;
}

int64_t BRENLOW_CALL Tarvik_GetFileTimestamp(const char *file) {
    ISteamRemoteStorage *storage = SteamRemoteStorage();
    return storage != nullptr ? storage->GetFileTimestamp(file) : 0;
}
}
