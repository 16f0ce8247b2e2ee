// Linked into every benchmark program. A tree that only checks that the
// benchmarks build compiles them without optimisation; such a program
// stops before timing anything rather than print figures that mean nothing.
#include <cstdio>
#include <cstdlib>

#ifndef __OPTIMIZE__
namespace
{
const bool g_refused_unoptimised_benchmark = [] {
	std::fputs("This benchmark program was built without optimisation "
		"(VX_BENCH_CODE_FLAGS), only to check that it builds: its figures "
		"would mean nothing. Configure the tree with "
		"-DVX_BENCH_CODE_FLAGS=-g1 and build it again.\n",
		stderr);
	std::exit(2);
	return true;
}();
} // namespace
#endif
