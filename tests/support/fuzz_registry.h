#pragma once

#include <utility>
#include <vector>

#include "support/fuzz.h"

namespace vxtest
{
std::vector<std::pair<const char *, FuzzFunction>> &fuzz_registry();
}
