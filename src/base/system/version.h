// The name and version text of the build, shared by the version report,
// the HTTP user agent and the scripts' version query.
#pragma once

constexpr const char *PROJECT_NAME = "Ostravelund";

// The release's version text.
extern const char *g_version_string;
// What identifies the exact build; the version text for a release.
extern const char *g_version_hash;
