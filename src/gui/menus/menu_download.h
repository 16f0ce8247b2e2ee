// Downloads for the main menu's scripts (packages, their screenshots):
// one URL into one file, on a worker thread of the script environment.
#pragma once

#include <string>

#include "base/system/types.h"

// The largest body a menu download keeps; longer transfers fail. A content
// package is far smaller, and the body is held in memory before it is
// written.
constexpr u64 k_menu_download_max_bytes = 512ull * 1024 * 1024;

// Fetches url into target: true when the server answered below 400 and the
// body was written. The body goes to target + ".~zm" first and replaces
// target only when complete, so a failed download leaves an existing target
// as it was. URLs that are empty, over 8 KB or hold control characters, and
// targets that are folders, fail without a request. On the main thread the
// fetch service throws ModError (nothing is left behind).
bool menuDownloadFile(const std::string &url, const std::string &target);
