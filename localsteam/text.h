// The local platform's one rule for 8-bit text: names, the data folder and
// settings are UTF-8 in both builds, whatever locale or code page the host
// has chosen. Text that is not well-formed UTF-8 means nothing.
#ifndef LOCALSTEAM_TEXT_H
#define LOCALSTEAM_TEXT_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace localsteam {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// The bytes of the control character (C0, DEL, or C1 in UTF-8, C2 80 to
// C2 9F) that text has at at; 0 where it has none.
std::size_t control_character_at(std::string_view text, std::size_t at);

// The path a UTF-8 text names; text that is not UTF-8 throws.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as UTF-8 text; none when it has no exact UTF-8 form.
std::optional<std::string> utf8_from_path(const std::filesystem::path &path);

// The path an environment variable names, read in the system's own form (on
// Windows UTF-16, not the code page's); none when it is unset or empty.
std::optional<std::filesystem::path> path_from_environment(const char *name);

#if defined(_WIN32)
std::optional<std::wstring> utf16_from_utf8(std::string_view text);
std::optional<std::string> utf8_from_utf16(std::wstring_view text);
#endif

} // namespace localsteam

#endif
