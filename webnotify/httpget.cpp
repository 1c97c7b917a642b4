#include "httpget.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>

namespace webnotify {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadTimeout = std::chrono::milliseconds(5000);
// A script's answer is a line or two: a reply past this is not one, and is not kept.
constexpr size_t kMaxBody = 1024 * 1024;
// However the server paces its bytes, the caller gets its line within this.
constexpr long kDeadlineMs = 30000;
constexpr long kConnectTimeoutMs = 5000;
constexpr long kReceiveBufferSize = 32768;
constexpr long kMaxRedirects = 15;
constexpr char kUserAgent[] = "Mozilla/5.0 (compatible; www.talvex.ru)";

struct Transfer {
    std::string body;
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
};

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    t->lastActivity = Clock::now();
    // A new status line starts another reply (after a redirect): only the last body counts.
    if (size * count >= 5 && std::string_view(data, 5) == "HTTP/")
        t->body.clear();
    return size * count;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    t->lastActivity = Clock::now();
    const size_t n = size * count;
    // Returning less than was given makes libcurl stop the transfer; no exception may cross it.
    if (n > kMaxBody - t->body.size())
        return 0;
    try {
        t->body.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

// Called once a connection stands, before the request goes out: the read time-out counts from here.
int onConnected(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    t->connected = true;
    t->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl has only a total time-out; a read time-out means "no byte for that long", so it is
// checked here, between the reads.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<Transfer *>(user);
    return t->connected && Clock::now() - t->lastActivity > kReadTimeout ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};

} // namespace

std::optional<std::string> httpGet(const std::string &url)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    CURL *h = curl.get();
    Transfer t;

    bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Only web schemes, also for redirects: the address is taken as written, not trusted to be one.
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (!ok)
        return std::nullopt;

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);     // the address goes out exactly as built
    curl_easy_setopt(h, CURLOPT_PROXY, "");          // ignore *_proxy variables of the caller
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kDeadlineMs);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    if (curl_easy_perform(h) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return std::nullopt;
    return std::move(t.body);
}

} // namespace webnotify
