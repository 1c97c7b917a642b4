// webnotify/ is the console notifier: it includes nothing of the client and shares no file with it.
// Everything webnotify decides before and after the request, kept free of I/O on the network so the
// test can call it directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webnotify {

// [Site] of the settings file, both values trimmed; a missing file or key leaves them empty.
struct SiteSettings {
    std::string siteadr;
    std::string adrscript;
};

// N=, DS= and TS= from the command line, still in the encoding they arrived in (UTF-8).
struct NotifyValues {
    std::string number;    // a1
    std::string dateStamp; // a2
    std::string text;      // a3
};

// Leading and trailing blanks and control characters removed.
std::string trimmed(std::string_view s);

// The program's own path with its extension replaced by ".ini" (added when there is none).
std::string settingsPathFor(const std::string &programPath);

// Where the settings are read from, the first file that exists of: the program's own settings file
// (settingsPathFor), <name>.ini in the user's configuration folder ($XDG_CONFIG_HOME/<name>/, or
// ~/.config/<name>/ when it is unset), and <etcFolder>/<name>.ini for a service account; <name> is the
// program's file name without its extension. When none exists, the program's own path (nothing read).
// xdgConfigHome and home may be null (unset); a relative XDG_CONFIG_HOME is ignored, as the standard says.
std::string findSettingsFile(const std::string &programPath, const char *xdgConfigHome, const char *home,
                             const std::string &etcFolder = "/etc");

SiteSettings readSiteSettings(const std::string &iniPath);

// Each argument in order; unknown ones are ignored and a later one of a kind replaces the earlier.
NotifyValues parseArguments(const std::vector<std::string_view> &args);

// UTF-8 to Windows-1251. A character the code page cannot hold, and every byte that is not valid
// UTF-8, becomes one "?" so the site still sees that something stood there.
std::string toWindows1251(std::string_view utf8);

// Byte by byte: blank to "+", [0-9A-Za-z_] kept, everything else "%XX" in upper-case hex.
std::string encodeValue(std::string_view cp1251);

// The GET address, or nothing when no request is to be made (no adrscript).
std::optional<std::string> buildRequestUrl(const SiteSettings &site, const NotifyValues &values);

} // namespace webnotify
