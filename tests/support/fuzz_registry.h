#pragma once

#include <utility>
#include <vector>

#include "tests/support/fuzz.h"

namespace vxtest
{
std::vector<std::pair<const char *, FuzzFunction>> &fuzz_registry();
// Filled by at_fuzz_replay_end.
std::vector<void (*)()> &fuzz_replay_drops();
}
