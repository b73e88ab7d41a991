// The forwarding cases of the module's exports: one table for every platform
// library the module is tested over, the local platform (forwarding_test.cpp)
// and the stand-in SDK's steam_api.dll (standin_sdk/standin_sdk_test.cpp).
// Each case names what the platform answers, the export's call with the
// host's own pointers, what the host must hear (the platform's answer,
// unchanged), and every platform call the export must make, in order, with
// its arguments and the accessor whose interface it ran on.
#ifndef BRENLOW_TESTS_FORWARDING_CASES_H
#define BRENLOW_TESTS_FORWARDING_CASES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "load_module.h"

namespace brenlow_test {

// A platform call as the cases compare it. on: the accessor whose interface a
// method ran on; empty for a flat function, accessors among them.
struct ForwardedCall {
    std::string name;
    std::vector<std::int64_t> args;
    std::string on;
    bool operator==(const ForwardedCall &other) const {
        return name == other.name && args == other.args && on == other.on;
    }
};

inline void PrintTo(const ForwardedCall &call, std::ostream *out) {
    *out << call.name << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
        *out << (i ? ", " : "") << "0x" << std::hex << call.args[i] << std::dec;
    *out << ")";
    if (!call.on.empty())
        *out << " on " << call.on;
}

// A platform's record of calls (each with name, self, args, arg_count and
// result) as the cases compare it. A method is on the interface the last flat
// call before it answered, or on "another interface".
template <class Record> std::vector<ForwardedCall> forwarded_calls(const std::vector<Record> &records) {
    std::vector<ForwardedCall> calls;
    const Record *last_flat = nullptr;
    for (const Record &record : records) {
        ForwardedCall call{record.name, {record.args, record.args + record.arg_count}, ""};
        if (record.self == nullptr)
            last_flat = &record;
        else if (last_flat != nullptr && address(record.self) == last_flat->result)
            call.on = last_flat->name;
        else
            call.on = "another interface";
        calls.push_back(std::move(call));
    }
    return calls;
}

// The host's own memory, at fixed addresses so that the table can name them.
namespace host {
inline const char achievement[] = "ACH_FIRST_STEPS";
inline const char file[] = "saves/slot1.sav";
inline const char payload[] = "level=3;gold=120";
inline unsigned char buffer[64];
inline bool unlocked;

// The module never reads or writes the host's buffer itself: a case starts
// with it filled so and must leave it so.
constexpr unsigned char untouched = 0xCC;
inline void fill_buffer() { std::memset(buffer, untouched, sizeof buffer); }
inline void expect_buffer_untouched() {
    for (unsigned char byte : buffer)
        ASSERT_EQ(byte, untouched);
}
} // namespace host

// One export's call and what it must reach. answers: what the platform's
// methods answer (a GetAchievement that answers writes true through the flag
// it is given); accessors answer their interface. Every method a case reaches
// has its answer here, and the first call is always the accessor.
struct ForwardingCase {
    const char *label;
    std::vector<std::pair<const char *, std::int64_t>> answers;
    std::int64_t (*call)(const Exports &);
    std::int64_t result;
    std::vector<ForwardedCall> calls;
};

inline void PrintTo(const ForwardingCase &c, std::ostream *out) { *out << c.label; }

inline std::vector<ForwardingCase> forwarding_cases() {
    auto inited = [](const Exports &e) -> std::int64_t { return e.Tarvik_IsSteamInited(); };
    auto unlock = [](const Exports &e) -> std::int64_t {
        return e.Tarvik_UnlockAchievement(host::achievement);
    };
    auto query = [](const Exports &e) -> std::int64_t {
        host::unlocked = false;
        bool answered = e.Tarvik_IsAchievementUnlocked(host::achievement, &host::unlocked);
        return answered && host::unlocked;
    };
    auto cloud = [](const Exports &e) -> std::int64_t { return e.Tarvik_IsCloudEnabled(); };
    auto write7 = [](const Exports &e) -> std::int64_t {
        return e.Tarvik_WriteFile(host::file, host::payload, 7);
    };
    auto write0 = [](const Exports &e) -> std::int64_t {
        return e.Tarvik_WriteFile(host::file, host::payload, 0);
    };
    auto read = [](const Exports &e) -> std::int64_t {
        return e.Tarvik_ReadFile(host::file, host::buffer, 64);
    };
    auto remove = [](const Exports &e) -> std::int64_t { return e.Tarvik_DeleteFile(host::file); };
    auto size = [](const Exports &e) -> std::int64_t { return e.Tarvik_GetFileSize(host::file); };
    auto stamp = [](const Exports &e) -> std::int64_t { return e.Tarvik_GetFileTimestamp(host::file); };

    const std::int64_t name = address(host::achievement), flag = address(&host::unlocked);
    const std::int64_t file = address(host::file), data = address(host::payload),
                       buffer = address(host::buffer);
    const ForwardedCall user{"SteamUser", {}, ""}, stats{"SteamUserStats", {}, ""};
    const ForwardedCall storage{"SteamRemoteStorage", {}, ""};
    const ForwardedCall set{"SetAchievement", {name}, "SteamUserStats"},
        store{"StoreStats", {}, "SteamUserStats"};
    const ForwardedCall account{"IsCloudEnabledForAccount", {}, "SteamRemoteStorage"};
    const ForwardedCall app{"IsCloudEnabledForApp", {}, "SteamRemoteStorage"};
    auto on_storage = [&](const char *method, std::vector<std::int64_t> args) {
        return std::vector<ForwardedCall>{storage, {method, std::move(args), "SteamRemoteStorage"}};
    };
    // clang-format off
    return {
        {"IsSteamInited", {}, inited, 1, {user}},

        // Set, then store whatever the set answered; the host hears the set alone.
        {"SetRefusedStoreFailed", {{"SetAchievement", 0}, {"StoreStats", 0}}, unlock, 0, {stats, set, store}},
        {"SetRefusedStored", {{"SetAchievement", 0}, {"StoreStats", 1}}, unlock, 0, {stats, set, store}},
        {"SetStoreFailed", {{"SetAchievement", 1}, {"StoreStats", 0}}, unlock, 1, {stats, set, store}},
        {"SetStored", {{"SetAchievement", 1}, {"StoreStats", 1}}, unlock, 1, {stats, set, store}},
        {"IsAchievementUnlocked", {{"GetAchievement", 1}}, query, 1,
         {stats, {"GetAchievement", {name, flag}, "SteamUserStats"}}},

        // True only when account and app agree; the app is not asked once the account says no.
        {"CloudAccountOff", {{"IsCloudEnabledForAccount", 0}, {"IsCloudEnabledForApp", 1}}, cloud, 0,
         {storage, account}},
        {"CloudAppOff", {{"IsCloudEnabledForAccount", 1}, {"IsCloudEnabledForApp", 0}}, cloud, 0,
         {storage, account, app}},
        {"CloudBothOn", {{"IsCloudEnabledForAccount", 1}, {"IsCloudEnabledForApp", 1}}, cloud, 1,
         {storage, account, app}},

        {"WriteAccepted", {{"FileWrite", 1}}, write7, 1, on_storage("FileWrite", {file, data, 7})},
        {"WriteRefused", {{"FileWrite", 0}}, write7, 0, on_storage("FileWrite", {file, data, 7})},
        {"WriteOfNothing", {{"FileWrite", 1}}, write0, 1, on_storage("FileWrite", {file, data, 0})},
        {"ReadSome", {{"FileRead", 13}}, read, 13, on_storage("FileRead", {file, buffer, 64})},
        {"ReadNothing", {{"FileRead", 0}}, read, 0, on_storage("FileRead", {file, buffer, 64})},
        {"ReadAllBitsOfTheCount", {{"FileRead", 0x12345678}}, read, 0x12345678,
         on_storage("FileRead", {file, buffer, 64})},
        {"DeleteAccepted", {{"FileDelete", 1}}, remove, 1, on_storage("FileDelete", {file})},
        {"DeleteRefused", {{"FileDelete", 0}}, remove, 0, on_storage("FileDelete", {file})},
        {"Size", {{"GetFileSize", 123456}}, size, 123456, on_storage("GetFileSize", {file})},
        {"SizeInEveryByte", {{"GetFileSize", 0x7654321}}, size, 0x7654321, on_storage("GetFileSize", {file})},
        {"LargestSize", {{"GetFileSize", INT32_MAX}}, size, INT32_MAX, on_storage("GetFileSize", {file})},
        {"TimestampPast32Bits", {{"GetFileTimestamp", 0x123456789}}, stamp, 0x123456789,
         on_storage("GetFileTimestamp", {file})},
        {"TimestampInEveryByte", {{"GetFileTimestamp", 0x0123456789ABCDEF}}, stamp, 0x0123456789ABCDEF,
         on_storage("GetFileTimestamp", {file})},
        {"TimestampHighAndLowBits", {{"GetFileTimestamp", 0x7FFFFFFF00000001}}, stamp, 0x7FFFFFFF00000001,
         on_storage("GetFileTimestamp", {file})},
        {"NegativeTimestamp", {{"GetFileTimestamp", -2}}, stamp, -2, on_storage("GetFileTimestamp", {file})},
    };
    // clang-format on
}

} // namespace brenlow_test

#endif
