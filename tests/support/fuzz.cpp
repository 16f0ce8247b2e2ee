#include "tests/support/fuzz.h"
#include "tests/support/fuzz_registry.h"

namespace vxtest
{

std::vector<std::pair<const char *, FuzzFunction>> &fuzz_registry()
{
	static std::vector<std::pair<const char *, FuzzFunction>> targets;
	return targets;
}

FuzzRegistration::FuzzRegistration(const char *name, FuzzFunction fn)
{
	fuzz_registry().emplace_back(name, fn);
}

} // namespace vxtest
