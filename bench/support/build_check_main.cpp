// The main of a benchmark check program: its benchmarks were compiled
// together, without the optimisation their figures need, only to show that
// they build.
#include <cstdio>

int main()
{
	std::fputs("This program holds a folder's benchmarks, compiled together only "
		"to check that they build (VX_BENCH_BUILD_CHECK); it times nothing. "
		"Configure a tree without that option to build each benchmark as a "
		"program of its own.\n",
		stderr);
	return 2;
}
