// Bytes that no text handling leaves alone, for a test's files.
#ifndef BRENLOW_TESTS_PAYLOAD_H
#define BRENLOW_TESTS_PAYLOAD_H

#include <cstddef>
#include <string>

namespace brenlow_test {

// Every 256 bytes of it hold each byte value once: NULs, line ends, control
// characters and high bytes, in no order a text would have.
inline std::string binary_payload(std::size_t bytes) {
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

} // namespace brenlow_test

#endif
