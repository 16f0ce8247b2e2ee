#include "tests/support/fuzz.h"
#include "tests/support/fuzz_registry.h"

namespace vxtest
{

std::vector<std::pair<const char *, FuzzFunction>> &fuzz_registry()
{
	static std::vector<std::pair<const char *, FuzzFunction>> targets;
	return targets;
}

std::vector<void (*)()> &fuzz_replay_drops()
{
	static std::vector<void (*)()> drops;
	return drops;
}

void at_fuzz_replay_end(void (*drop)())
{
	fuzz_replay_drops().push_back(drop);
}

FuzzRegistration::FuzzRegistration(const char *name, FuzzFunction fn)
{
	fuzz_registry().emplace_back(name, fn);
}

} // namespace vxtest
