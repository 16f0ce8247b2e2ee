#pragma once

#include <utility>
#include <vector>

#include "tests/support/fuzz.h"

namespace vxtest
{
std::vector<std::pair<const char *, FuzzFunction>> &fuzz_registry();
}
