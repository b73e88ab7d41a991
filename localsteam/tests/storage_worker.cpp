// A second process on the same data folder (LOCALSTEAM_HOME), for the tests
// of several processes at once. It runs one job and exits 0 when every answer
// it had was right, 1 otherwise, saying what was wrong on standard error.
//
//   localsteam_worker hammer NAME ROUNDS TAG   writes NAME ROUNDS times, and reads it back each time
//   localsteam_worker read NAME ROUNDS         only reads NAME, which must always be there
//   localsteam_worker fill FOLDER FILES BYTES  writes FOLDER/0, FOLDER/1, ... until the quota refuses
//   localsteam_worker delete FOLDER FILES      deletes FOLDER/0, FOLDER/1, ..., which must be there
//
// Every file hammer writes is a record (record.h) of the writer TAG names, so
// that a read of a torn or mixed file is caught. (A writer killed in the
// middle of a save is killed_writer's.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "record.h"

using namespace brenlow_test;

namespace {

// The writer a tag names in its records.
std::uint32_t writer_of(const std::string &tag) {
    std::uint32_t hash = 2166136261u;
    for (char c : tag)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

std::string read(ISteamRemoteStorage &storage, const std::string &name) {
    std::string buffer(longest_record + 1, '\0');
    std::int32_t got = storage.FileRead(name.c_str(), buffer.data(),
                                        static_cast<std::int32_t>(buffer.size()));
    return buffer.substr(0, static_cast<std::size_t>(got));
}

int fail(const std::string &what) {
    std::fprintf(stderr, "localsteam_worker: %s\n", what.c_str());
    return 1;
}

// Each job answers how many of its answers were wrong.
int hammer(ISteamRemoteStorage &storage, const std::string &name, int rounds, const std::string &tag) {
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string data = record_bytes(writer_of(tag), static_cast<std::uint32_t>(round));
        if (!storage.FileWrite(name.c_str(), data.data(), static_cast<std::int32_t>(data.size())))
            wrong += fail("write " + std::to_string(round) + " answered false");
        if (!whole_record(read(storage, name)))
            wrong += fail("read after write " + std::to_string(round) + " was not one whole write");
    }
    return wrong;
}

int read_only(ISteamRemoteStorage &storage, const std::string &name, int rounds) {
    int wrong = 0;
    for (int round = 0; round < rounds; ++round)
        if (!whole_record(read(storage, name)))
            wrong += fail("read " + std::to_string(round) + " was not one whole write");
    return wrong;
}

int fill(ISteamRemoteStorage &storage, const std::string &folder, int files, std::size_t bytes) {
    int wrong = 0;
    const std::string data(bytes, 'q');
    for (int file = 0; file < files; ++file) {
        const std::string path = folder + "/" + std::to_string(file);
        bool written = storage.FileWrite(path.c_str(), data.data(), static_cast<std::int32_t>(data.size()));
        if (written != (storage.GetFileSize(path.c_str()) == static_cast<std::int32_t>(data.size())))
            wrong += fail(path + ": the answer and the file disagree");
    }
    return wrong;
}

int delete_all(ISteamRemoteStorage &storage, const std::string &folder, int files) {
    int wrong = 0;
    for (int file = 0; file < files; ++file) {
        const std::string path = folder + "/" + std::to_string(file);
        if (!storage.FileDelete(path.c_str()))
            wrong += fail("delete of " + path + " answered false");
    }
    return wrong;
}

int run(Platform &platform, int argc, char **argv) {
    const std::string job = argc > 1 ? argv[1] : "";
    if (argc < 4) {
        return fail(
            "usage: hammer NAME ROUNDS TAG | read NAME ROUNDS | fill FOLDER FILES BYTES | "
            "delete FOLDER FILES");
    }
    if (!platform.library.loaded() || !platform.SteamAPI_Init())
        return fail("the platform did not start");
    ISteamRemoteStorage &storage = *platform.SteamRemoteStorage();
    const std::string name = argv[2];
    const int rounds = std::atoi(argv[3]);
    int wrong = 0;
    if (job == "hammer" && argc == 5) {
        wrong = hammer(storage, name, rounds, argv[4]);
    } else if (job == "read") {
        wrong = read_only(storage, name, rounds);
    } else if (job == "fill" && argc == 5) {
        wrong = fill(storage, name, rounds, static_cast<std::size_t>(std::atoi(argv[4])));
    } else if (job == "delete") {
        wrong = delete_all(storage, name, rounds);
    } else {
        return fail("no such job: " + job);
    }
    platform.SteamAPI_Shutdown();
    return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    Platform platform;
    return run(platform, argc, argv);
}
