/*
 * Checks 8-bit text for well-formed UTF-8 and converts it to and from the form the system uses for
 * paths and environment variables. is_utf8 is the gate for text on its way to a path:
 * path_from_utf8 throws when it refuses, directly in one build and through utf16_from_utf8 in the
 * Windows one. On Windows each conversion goes by way of UTF-16; elsewhere the bytes pass
 * unchanged once checked. No state is shared, so the functions may be called in any order.
 */
#include "text.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace localsteam {

namespace {

// The smallest code point each length of sequence may carry.
constexpr std::uint32_t least_for_length[] = {0, 0, 0x80, 0x800, 0x10000};

} // namespace

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 80 to BF are continuation bytes and C0 and C1 could begin only overlong forms, so none
        // of them may lead. From F5 up, every sequence would lie past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, point = lead & 0x07u;
        } else {
            return false;
        }
        // This must precede the loop below, which reads text[i + k] without a bounds check. i is
        // below size() here, so the subtraction cannot wrap.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            point = point << 6 | (next & 0x3Fu);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800; ED A0
        // 80 to the surrogate 0xD800; F4 90 80 80 to 0x110000.
        if (point < least_for_length[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// at must be below text.size(), as the first byte is read unchecked.
std::size_t control_character_at(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F)
        return 1;
    // The length test comes before the second byte is read, so a C2 that ends the text answers 0.
    // So does C2 A0, just past the C1 range.
    const bool c1 = c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    return c1 ? 2 : 0;
}

#if defined(_WIN32)

std::optional<std::wstring> utf16_from_utf8(std::string_view text) {
    // The check comes first so that both builds refuse the same texts,
    // whatever this system's converter lets through.
    if (!is_utf8(text))
        return std::nullopt;
    // The converter reports a length of zero as an error, which would turn a valid empty text into
    // a refusal.
    if (text.empty())
        return std::wstring();
    const int bytes = static_cast<int>(text.size());
    // With no buffer the call only measures. The length is passed explicitly, so units counts no
    // terminating NUL.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (units <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), units) != units)
        return std::nullopt;
    return wide;
}

std::optional<std::string> utf8_from_utf16(std::wstring_view text) {
    if (text.empty())
        return std::string();
    const int units = static_cast<int>(text.size());
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail; without it the converter would put
    // U+FFFD in its place and the result would name another path.
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, nullptr, 0, nullptr,
                                    nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, narrow.data(), bytes, nullptr,
                            nullptr) != bytes)
        return std::nullopt;
    return narrow;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    std::optional<std::wstring> wide = utf16_from_utf8(text);
    if (!wide)
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
    return std::filesystem::path(*wide);
}

std::optional<std::string> utf8_from_path(const std::filesystem::path &path) {
    return utf8_from_utf16(path.native());
}

std::optional<std::filesystem::path> path_from_environment(const char *name) {
    std::optional<std::wstring> wide_name = utf16_from_utf8(name);
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        // On success length leaves out the NUL; when the buffer is too small it includes it. With
        // MAX_PATH at 260, a value of 300 units first answers 301, and after the resize 300, which
        // is below 301. It loops because the variable may grow between calls.
        DWORD length = GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                               static_cast<DWORD>(value.size()));
        if (length == 0)
            return std::nullopt;
        if (length < value.size())
            return std::filesystem::path(value.substr(0, length));
        value.resize(length); // too small: length counts the NUL
    }
}

#else

std::filesystem::path path_from_utf8(std::string_view text) {
    if (!is_utf8(text))
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
    return {std::string(text)};
}

std::optional<std::string> utf8_from_path(const std::filesystem::path &path) {
    // A native path here may hold any bytes but NUL, so it needs the check before it can count as
    // UTF-8.
    if (!is_utf8(path.native()))
        return std::nullopt;
    return path.native();
}

std::optional<std::filesystem::path> path_from_environment(const char *name) {
    const char *value = std::getenv(name);
    // An empty value counts as unset, as in the Windows build, where a length of 0 covers both.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

#endif

} // namespace localsteam
