#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "cloud_names.h"
#include "disk.h"
#include "text.h"

namespace localsteam {

const char settings_template[] =
    "# Settings of the local steam_api.dll, read at every SteamAPI_Init.\n"
    "# init: succeed or fail\n"
    "init = succeed\n"
    "# cloud storage enabled for the account and for the application: on or off\n"
    "cloud_for_account = on\n"
    "cloud_for_app = on\n"
    "# most bytes all of the user's cloud files may take together\n"
    "quota_bytes = 104857600\n"
    "# the user's folder name under users/\n"
    "user = player\n";

namespace {

constexpr std::size_t longest_user = 64;

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool parse_switch(std::string_view text, bool &out) {
    std::string word = lower_case(text);
    const bool on = word == "on" || word == "succeed";
    if (!on && word != "off" && word != "fail")
        return false;
    out = on;
    return true;
}

bool parse_count(std::string_view text, std::int64_t &out) {
    if (text.empty() || text.size() > 18)
        return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

std::string_view trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A comment runs from a '#' at the start of the line or after a blank, so that
// a value may hold a '#' of its own ("user = pla#yer").
std::string_view without_comment(std::string_view line) {
    for (std::size_t at = line.find('#'); at != std::string_view::npos; at = line.find('#', at + 1))
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')
            return line.substr(0, at);
    return line;
}

// Applies one setting, its key in lower case; answers what was wrong with it,
// or null.
const char *apply(Settings &settings, std::string_view key, std::string_view value) {
    if (key == "init")
        return parse_switch(value, settings.init_succeeds) ? nullptr : "expected succeed or fail";
    if (key == "cloud_for_account")
        return parse_switch(value, settings.cloud_for_account) ? nullptr : "expected on or off";
    if (key == "cloud_for_app")
        return parse_switch(value, settings.cloud_for_app) ? nullptr : "expected on or off";
    if (key == "quota_bytes")
        return parse_count(value, settings.quota_bytes) ? nullptr : "expected a number of bytes";
    if (key == "user") {
        if (value.size() > longest_user)
            return "a user's name has at most 64 bytes";
        if (!is_acceptable_component(value))
            return "expected a plain folder name";
        settings.user = std::string(value);
        return nullptr;
    }
    return "no such setting";
}

void append_escaped(std::string &out, unsigned char c) {
    constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

} // namespace

std::string printable(std::string_view text, std::size_t most) {
    std::size_t end = std::min(text.size(), most);
    // A cut never splits a UTF-8 sequence.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    const std::string_view kept = text.substr(0, end);
    std::string shown;
    for (std::size_t i = 0; i < end;) {
        std::size_t control = control_character_at(kept, i);
        if (control == 0)
            shown += kept[i++];
        for (; control > 0; --control)
            append_escaped(shown, static_cast<unsigned char>(kept[i++]));
    }
    if (end < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

Settings load_settings(const std::filesystem::path &file) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    Settings settings;
    std::set<std::string> set_already;
    std::vector<std::string> lines = read_lines(file);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The mark is no part of the line: a message quotes the line without it.
        std::string_view written = lines[i];
        if (i == 0 && written.substr(0, byte_order_mark.size()) == byte_order_mark)
            written.remove_prefix(byte_order_mark.size());
        std::string_view line = trim(without_comment(written));
        if (line.empty())
            continue;
        std::size_t equals = line.find('=');
        std::string key = lower_case(trim(line.substr(0, equals)));
        const char *problem = "expected key = value";
        if (equals != std::string_view::npos) {
            problem = set_already.count(key) != 0 ? "set already by an earlier line"
                                                  : apply(settings, key, trim(line.substr(equals + 1)));
            if (problem == nullptr)
                set_already.insert(key);
        }
        if (problem != nullptr)
            std::fprintf(stderr, "localsteam: %s: ignoring \"%s\": %s\n", printable(file.u8string()).c_str(),
                         printable(written, shown_of_a_line).c_str(), problem);
    }
    return settings;
}

} // namespace localsteam
