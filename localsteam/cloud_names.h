// Which names the local platform accepts for cloud files and user folders.
#ifndef LOCALSTEAM_CLOUD_NAMES_H
#define LOCALSTEAM_CLOUD_NAMES_H

#include <string_view>

namespace localsteam {

// A cloud file name is 8-bit text of 1 to 260 bytes, made of components
// joined by '/', that stays inside the storage folder on every system: not
// absolute, no drive letter or other ':', no '..' or '.' component, no
// backslash, control character or character Windows forbids in names, no
// component that Windows would shorten (trailing dot or space), and no
// reserved device name such as CON, NUL or COM1, with or without extension;
// each component well-formed UTF-8 and none a temporary file's name.
bool is_acceptable_cloud_name(const char *name);

// The same rules for one component alone (no '/').
bool is_acceptable_component(std::string_view component);

// The platform's own temporary files stand among the user's files while a
// write is under way: they are named with this prefix, which no cloud name
// may use, so that none is ever served, counted or overwritten as a file.
constexpr std::string_view temporary_prefix = ".localsteam-";
bool is_temporary_name(std::string_view component);

} // namespace localsteam

#endif
