// The version text of the build, shared by the version report and the
// HTTP user agent.
#pragma once

extern const char *g_version_hash;
