#include "notifier.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iconv.h>

// Bytes pass through untouched. Debian's header keeps the template bodies behind SI_IMPLEMENTATION;
// compiling them here spares this small program the shared library and the ICU it pulls in.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace webnotify {

namespace {

bool isBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// ASCII-only comparison: the prefixes are Latin, and a value may hold any bytes.
bool hasPrefix(std::string_view arg, std::string_view upperPrefix)
{
    if (arg.size() < upperPrefix.size())
        return false;
    for (size_t i = 0; i < upperPrefix.size(); ++i) {
        char c = arg[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upperPrefix[i])
            return false;
    }
    return true;
}

// Length of the UTF-8 sequence at p when it is well formed, else 1, so that a broken byte costs
// exactly one replacement and the rest of the value survives.
size_t sequenceLength(const char *p, size_t left)
{
    const auto lead = static_cast<unsigned char>(p[0]);
    size_t n = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    if (n > left)
        return 1;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return 1;
    return n;
}

constexpr char kReplacement = '?';

} // namespace

std::string trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlankOrControl(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isBlankOrControl(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string settingsPathFor(const std::string &programPath)
{
    std::filesystem::path p(programPath);
    p.replace_extension(".ini");
    return p.string();
}

std::string findSettingsFile(const std::string &programPath, const char *xdgConfigHome, const char *home,
                             const std::string &etcFolder)
{
    namespace fs = std::filesystem;
    const std::string beside = settingsPathFor(programPath);
    const fs::path name = fs::path(beside).filename();
    const std::string stem = fs::path(beside).stem().string();

    std::vector<fs::path> candidates{beside};
    if (xdgConfigHome && *xdgConfigHome && fs::path(xdgConfigHome).is_absolute())
        candidates.push_back(fs::path(xdgConfigHome) / stem / name);
    else if (home && *home)
        candidates.push_back(fs::path(home) / ".config" / stem / name);
    candidates.push_back(fs::path(etcFolder) / name);

    for (const fs::path &p : candidates) {
        std::error_code ec;
        if (fs::exists(p, ec))
            return p.string();
    }
    return beside;
}

SiteSettings readSiteSettings(const std::string &iniPath)
{
    SiteSettings site;
    // Read it ourselves: a folder or an unreadable file in its place then simply yields no settings.
    std::FILE *f = std::fopen(iniPath.c_str(), "rb");
    if (!f)
        return site;
    std::string data;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return site;

    CSimpleIniA ini;
    ini.SetUnicode(false);
    if (ini.LoadData(data) < 0)
        return site;
    site.siteadr = trimmed(ini.GetValue("Site", "siteadr", ""));
    site.adrscript = trimmed(ini.GetValue("Site", "adrscript", ""));
    return site;
}

NotifyValues parseArguments(const std::vector<std::string_view> &args)
{
    NotifyValues v;
    for (std::string_view a : args) {
        if (hasPrefix(a, "N="))
            v.number = std::string(a.substr(2));
        else if (hasPrefix(a, "DS="))
            v.dateStamp = std::string(a.substr(3));
        else if (hasPrefix(a, "TS="))
            v.text = std::string(a.substr(3));
    }
    return v;
}

std::string toWindows1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    const char *p = utf8.data();
    size_t left = utf8.size();

    iconv_t cd = iconv_open("CP1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No conversion module installed: keep ASCII and mark the rest rather than fail the run.
        while (left > 0) {
            if (static_cast<unsigned char>(*p) < 0x80) {
                out += *p++;
                --left;
            } else {
                out += kReplacement;
                const size_t n = sequenceLength(p, left);
                p += n;
                left -= n;
            }
        }
        return out;
    }

    char buf[256];
    while (left > 0) {
        char *inp = const_cast<char *>(p);
        char *outp = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &inp, &left, &outp, &room);
        const int err = errno;
        p = inp;
        out.append(buf, size_t(outp - buf));
        if (r != size_t(-1) || err == E2BIG)
            continue;
        // EILSEQ (no Windows-1251 form, or malformed) or EINVAL (cut off at the end).
        out += kReplacement;
        const size_t n = sequenceLength(p, left);
        p += n;
        left -= n;
    }
    iconv_close(cd);
    return out;
}

std::string encodeValue(std::string_view cp1251)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(cp1251.size() * 3);
    for (char ch : cp1251) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out += '+';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> buildRequestUrl(const SiteSettings &site, const NotifyValues &values)
{
    std::string address = site.siteadr;
    if (address.find("http://") == std::string::npos)
        address.insert(0, "http://");

    const std::string query = "a1=" + encodeValue(toWindows1251(values.number)) +
                              "&a2=" + encodeValue(toWindows1251(values.dateStamp)) +
                              "&a3=" + encodeValue(toWindows1251(values.text));

    // The address and the query are never empty, so this comes down to having a script.
    if (address.empty() || query.empty() || site.adrscript.empty())
        return std::nullopt;
    return address + "/" + site.adrscript + "?" + query;
}

} // namespace webnotify
