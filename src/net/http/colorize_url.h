// A URL as coloured text for the dialog that asks before opening it: the
// host stands out in white, bytes outside printable ASCII in it are shown
// percent-encoded in light red (so look-alike characters show), the rest
// is grey.
#pragma once

#include <string>

// UTF-8 text with colour escapes. Throws std::runtime_error("URL is not
// valid") when the URL parser rejects url.
std::string colorize_url(const std::string &url);

// The same for menus that show whatever they are given: the raw URL when
// it does not parse.
std::string colorize_url_or_raw(const std::string &url);
