// The stand-in platform library: built from the stand-in SDK header with no
// runtime, as the platform library of a real release is built, steam_api.dll
// in Microsoft's ABI with Microsoft's compiler, libsteam_api.so in the Itanium
// ABI with GCC or Clang. Every call, of every method in the header, is
// recorded with its interface and arguments and answers what the test
// scripted, so a call that lands in the wrong vtable slot shows by its name.
#include "standin_control.h"
#include "standin_steam_api.h"

namespace {

// One line of the answer table. The accessors such as SteamUser have no line here, so
// StandIn_Answer answers 0 for their names.
struct Answer {
    const char *call;
    // Kept at 64 bits for every call. The methods narrow it themselves: bool ones test it against
    // 0, int32_t ones cast it, and GetFileTimestamp passes it on whole.
    int64_t result;
};

// clang-format off
Answer answers[] = {
    {"SteamAPI_Init", 0}, {"SteamAPI_Shutdown", 0},
    {"GetSessionHandle", 0}, {"GetAccountId", 0}, {"GetUserDataFolder", 0}, {"IsLoggedOn", 0},
    {"RequestStats", 0}, {"GetStat", 0}, {"GetAchievement", 0}, {"SetAchievement", 0},
    {"ClearAchievement", 0}, {"StoreStats", 0}, {"GetAchievementCount", 0},
    {"GetQuota", 0}, {"FileWrite", 0}, {"FileRead", 0}, {"FileExists", 0}, {"FileDelete", 0},
    {"GetFileSize", 0}, {"GetFileTimestamp", 0}, {"IsCloudEnabledForAccount", 0},
    {"IsCloudEnabledForApp", 0}, {"SetCloudEnabledForApp", 0},
};
// clang-format on

const int32_t record_capacity = 64;
// StandIn_Reset leaves old entries in place, so an entry is valid only below call_count.
StandInCall record[record_capacity];
// Goes on counting past the capacity: after 70 calls it is 70, while StandIn_GetCall answers 0
// from index 64 on.
int32_t call_count = 0;

// No C library here: the two loops it would have provided.
bool same_text(const char *a, const char *b) {
    // Testing only a for its end is enough: if b ends first, its terminator differs from the
    // character in a and stops the loop too.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only if both stopped at their terminators. "GetStat" against "GetStats" stops at '\0'
    // and 's', so the answer is false.
    return *a == *b;
}

// Hands out the table's own line, not a copy, so StandIn_Answer can write the result through it.
// Null means the name has no line.
Answer *answer_for(const char *call) {
    for (Answer &answer : answers)
        if (same_text(answer.call, call))
            return &answer;
    return nullptr;
}

// Going through uintptr_t keeps a 32-bit pointer positive: 0x80000000 becomes 2147483648 rather
// than a negative number.
int64_t address(const void *pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The one place that writes the record; received and accessed both end here.
void note(const char *name, const void *self, int64_t result, int32_t arg_count, int64_t a0, int64_t a1,
          int64_t a2) {
    if (call_count < record_capacity) {
        StandInCall &call = record[call_count];
        call.name = name;
        call.self = self;
        call.arg_count = arg_count;
        call.args[0] = a0;
        call.args[1] = a1;
        call.args[2] = a2;
        call.result = result;
    }
    ++call_count;
}

// Records a call and answers what the test scripted for it. Every call
// named here has its line in answers.
int64_t received(const char *call, const void *self, int32_t arg_count = 0, int64_t a0 = 0, int64_t a1 = 0,
                 int64_t a2 = 0) {
    Answer *answer = answer_for(call);
    note(answer->call, self, answer->result, arg_count, a0, a1, a2);
    return answer->result;
}

// Bypasses the answer table and records the interface's address as the result. A later method call
// carries the same address in self, which ties it to the accessor that handed the interface out.
// Callers name the interface type explicitly, so the object is converted before its address is
// taken.
template <class Interface> Interface *accessed(const char *accessor, Interface *interface) {
    note(accessor, nullptr, address(interface), 0, 0, 0, 0);
    return interface;
}

// The order of the overrides here does not matter: their vtable slots come from the interface in
// the SDK header.
class User final : public ISteamUser {
public:
    int32_t GetSessionHandle() override { return static_cast<int32_t>(received("GetSessionHandle", this)); }
    StandInAccountId GetAccountId() override {
        // The scripted number reaches only the record; the caller gets the fixed account below.
        received("GetAccountId", this);
        return {4242, 1};
    }
    bool GetUserDataFolder(char *buffer, int capacity) override {
        const char *folder = STANDIN_USER_DATA_FOLDER;
        // Runs whatever the scripted answer is, so the buffer is filled even when the call answers
        // false. A capacity of 10 leaves C:\StandIn without a terminator, and a capacity of 0 or
        // less writes nothing.
        for (int i = 0; i < capacity; ++i)
            if ((buffer[i] = folder[i]) == '\0')
                break;
        return received("GetUserDataFolder", this, 2, address(buffer), capacity) != 0;
    }
    bool IsLoggedOn() override { return received("IsLoggedOn", this) != 0; }
};

class UserStats final : public ISteamUserStats {
public:
    bool RequestStats() override { return received("RequestStats", this) != 0; }
    // Only the address of value is recorded; nothing is written through it.
    bool GetStat(const char *name, int32_t *value) override {
        return received("GetStat", this, 2, address(name), address(value)) != 0;
    }
    // The flag is set whatever the scripted answer is, so a false answer still comes with a true
    // flag.
    bool GetAchievement(const char *name, bool *achieved) override {
        *achieved = true;
        return received("GetAchievement", this, 2, address(name), address(achieved)) != 0;
    }
    bool GetStat(const char *name, float *value) override {
        return received("GetStat", this, 2, address(name), address(value)) != 0;
    }
    bool SetAchievement(const char *name) override {
        return received("SetAchievement", this, 1, address(name)) != 0;
    }
    bool ClearAchievement(const char *name) override {
        return received("ClearAchievement", this, 1, address(name)) != 0;
    }
    bool StoreStats() override { return received("StoreStats", this) != 0; }
    int32_t GetAchievementCount() override {
        return static_cast<int32_t>(received("GetAchievementCount", this));
    }
};

class RemoteStorage final : public ISteamRemoteStorage {
public:
    bool GetQuota(int64_t *total, int64_t *available) override {
        return received("GetQuota", this, 2, address(total), address(available)) != 0;
    }
    bool FileWrite(const char *file, const void *data, int32_t bytes) override {
        return received("FileWrite", this, 3, address(file), address(data), bytes) != 0;
    }
    // Leaves the buffer as it was, even when the scripted count is above 0.
    int32_t FileRead(const char *file, void *buffer, int32_t capacity) override {
        return static_cast<int32_t>(received("FileRead", this, 3, address(file), address(buffer), capacity));
    }
    bool FileExists(const char *file) override { return received("FileExists", this, 1, address(file)) != 0; }
    bool FileDelete(const char *file) override { return received("FileDelete", this, 1, address(file)) != 0; }
    int32_t GetFileSize(const char *file) override {
        return static_cast<int32_t>(received("GetFileSize", this, 1, address(file)));
    }
    int64_t GetFileTimestamp(const char *file) override {
        return received("GetFileTimestamp", this, 1, address(file));
    }
    bool IsCloudEnabledForAccount() override { return received("IsCloudEnabledForAccount", this) != 0; }
    bool IsCloudEnabledForApp() override { return received("IsCloudEnabledForApp", this) != 0; }
    bool GetQuota(int32_t *total, int32_t *available) override {
        return received("GetQuota", this, 2, address(total), address(available)) != 0;
    }
    void SetCloudEnabledForApp(bool enabled) override { received("SetCloudEnabledForApp", this, 1, enabled); }
};

// Constant-initialised: nothing runs on load, as there is no runtime to run it.
User user;
UserStats user_stats;
RemoteStorage remote_storage;

} // namespace

STANDIN_API bool STANDIN_CALL SteamAPI_Init() { return received("SteamAPI_Init", nullptr) != 0; }
STANDIN_API void STANDIN_CALL SteamAPI_Shutdown() { received("SteamAPI_Shutdown", nullptr); }
STANDIN_API ISteamUser *STANDIN_CALL SteamUser() { return accessed<ISteamUser>("SteamUser", &user); }
// Gives the same object as SteamUser under another recorded name, so the record shows which of the
// two was called.
STANDIN_API ISteamUser *STANDIN_CALL StandIn_FindUser() {
    return accessed<ISteamUser>("StandIn_FindUser", &user);
}
STANDIN_API ISteamUserStats *STANDIN_CALL SteamUserStats() {
    return accessed<ISteamUserStats>("SteamUserStats", &user_stats);
}
STANDIN_API ISteamRemoteStorage *STANDIN_CALL SteamRemoteStorage() {
    return accessed<ISteamRemoteStorage>("SteamRemoteStorage", &remote_storage);
}

extern "C" {

STANDIN_CONTROL_API void STANDIN_CONTROL_CALL StandIn_Reset(void) {
    for (Answer &answer : answers)
        answer.result = 0;
    call_count = 0;
}

STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_Answer(const char *call, int64_t result) {
    Answer *answer = answer_for(call);
    if (answer == nullptr)
        return 0;
    // Holds for every later call of that name until it is set again or StandIn_Reset runs.
    answer->result = result;
    return 1;
}

STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_CallCount(void) { return call_count; }

STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_GetCall(int32_t index, StandInCall *out) {
    if (index < 0 || index >= call_count || index >= record_capacity)
        return 0;
    *out = record[index];
    return 1;
}
}
