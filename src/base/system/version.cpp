#include "base/system/version.h"

namespace
{
constexpr char VERSION_TEXT[] = "5.18.0-ov1";
}

const char *g_version_string = VERSION_TEXT;
// A release build is identified by its version text.
const char *g_version_hash = VERSION_TEXT;
