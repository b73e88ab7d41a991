#include "settings.h"

#include <cstdio>
#include <string_view>

#include "cloud_names.h"
#include "disk.h"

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

bool parse_switch(std::string_view text, bool &out) {
    if (text == "on" || text == "succeed")
        return out = true, true;
    if (text == "off" || text == "fail")
        return out = false, true;
    return false;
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

// Applies one line; answers what was wrong with it, or null.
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
        if (!is_acceptable_component(value))
            return "expected a plain folder name";
        settings.user = std::string(value);
        return nullptr;
    }
    return "no such setting";
}

} // namespace

Settings load_settings(const std::filesystem::path &file) {
    Settings settings;
    for (const std::string &line : read_lines(file)) {
        std::size_t equals = line.find('=');
        std::string_view key = trim(std::string_view(line).substr(0, equals));
        std::string_view value =
            equals == std::string::npos ? std::string_view() : trim(std::string_view(line).substr(equals + 1));
        const char *problem = equals == std::string::npos ? "expected key = value" : apply(settings, key, value);
        if (problem != nullptr)
            std::fprintf(stderr, "localsteam: %s: ignoring \"%s\": %s; the default stays\n",
                         file.string().c_str(), line.c_str(), problem);
    }
    return settings;
}

} // namespace localsteam
