// File contents that say who wrote them, for the tests of several writers on
// one file: a reader can tell one whole record from a torn or mixed one, and
// knows whose it is.
//
// A record is a 16-byte header (a mark, the writer, the writer's sequence
// number and the whole length) and a payload that follows from the writer and
// the sequence alone, so that a reader can rebuild it. Lengths vary with the
// two, up to 64 KiB.
#ifndef BRENLOW_TESTS_RECORD_H
#define BRENLOW_TESTS_RECORD_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace brenlow_test {

struct RecordId {
    std::uint32_t writer, sequence;
};

inline constexpr std::size_t record_header_bytes = 16, longest_record = record_header_bytes + 65535;

namespace record_detail {

inline constexpr std::uint32_t mark = 0x54535242; // "BRST"

inline std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15uLL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9uLL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBuLL;
    return z ^ (z >> 31);
}

inline void put32(std::string &bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline std::uint32_t get32(const char *bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace record_detail

// The one record that writer writes as its sequence-th.
inline std::string record_bytes(std::uint32_t writer, std::uint32_t sequence) {
    using namespace record_detail;
    std::uint64_t state = (std::uint64_t{writer} << 32) | sequence;
    std::uint64_t draw = splitmix(state);
    std::size_t payload = draw % 16 == 0 ? (draw >> 8) % 65536 : (draw >> 8) % 4096;
    std::string bytes(record_header_bytes + payload, '\0');
    put32(bytes, 0, mark);
    put32(bytes, 4, writer);
    put32(bytes, 8, sequence);
    put32(bytes, 12, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t i = record_header_bytes; i < bytes.size(); i += 8) {
        std::uint64_t word = splitmix(state);
        std::memcpy(&bytes[i], &word, std::min<std::size_t>(8, bytes.size() - i));
    }
    return bytes;
}

// Whose record the bytes are, when they are one record whole; none otherwise.
inline std::optional<RecordId> whole_record(const char *bytes, std::size_t count) {
    using namespace record_detail;
    if (count < record_header_bytes || get32(bytes) != mark || get32(bytes + 12) != count)
        return std::nullopt;
    RecordId id{get32(bytes + 4), get32(bytes + 8)};
    if (record_bytes(id.writer, id.sequence) != std::string(bytes, count))
        return std::nullopt;
    return id;
}

inline std::optional<RecordId> whole_record(const std::string &bytes) {
    return whole_record(bytes.data(), bytes.size());
}

} // namespace brenlow_test

#endif
