// webnotify N=<number> DS=<date stamp> TS=<text>
// webnotify --version
// Passes the three values to the site's script in one GET and prints the reply. It never reports an
// error: the caller gets the reply, an empty line when the request failed, or nothing at all when no
// request was made. The exit code is always 0.
#include "httpget.h"
#include "notifier.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

std::string ownProgramPath()
{
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

} // namespace

int main(int argc, char **argv)
{
    // A caller that stops reading must not turn into a non-zero exit.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc < 2)
        return 0;
    // Alone, so that a caller's value can never be taken for it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("webnotify " WEBNOTIFY_VERSION "\n", stdout);
        return 0;
    }

    std::string reply;
    try {
        const std::string programPath = ownProgramPath();
        webnotify::SiteSettings site;
        if (!programPath.empty())
            site = webnotify::readSiteSettings(
                webnotify::findSettingsFile(programPath, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        const auto values = webnotify::parseArguments(args);
        const auto url = webnotify::buildRequestUrl(site, values);
        if (!url)
            return 0;

        try {
            if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
                reply = webnotify::httpGet(*url).value_or(std::string());
                curl_global_cleanup();
            }
        } catch (...) {
            reply.clear();
        }
    } catch (...) {
        return 0; // nothing was sent
    }

    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    std::fflush(stdout);
    return 0;
}
