#include "base/system/version.h"

const char *g_version_hash = "5.18.0-ov1";
