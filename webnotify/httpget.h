#pragma once

#include <optional>
#include <string>

namespace webnotify {

// One HTTP/1.0 GET, following redirects. The body of the final reply when its status is 2xx;
// nothing after any failure (no connection, time-out, other status, a body over 1 MiB, more than
// 30 s in all).
std::optional<std::string> httpGet(const std::string &url);

} // namespace webnotify
