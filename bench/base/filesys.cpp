// Safe replacement of a small file on disk, and walking a tree of 10k files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/system/filesys.h"

namespace
{

// A fresh folder under the working directory, on the disk the user folder
// would be on (not a memory file system), removed afterwards.
class BenchDir
{
public:
	BenchDir()
	{
		char templ[] = "bench-fs-XXXXXX";
		m_path = mkdtemp(templ) ? fs::AbsolutePath(templ) : "";
	}
	~BenchDir() { fs::RecursiveDelete(m_path); }
	const std::string &path() const { return m_path; }

private:
	std::string m_path;
};

void BM_SafeWrite1KiB(benchmark::State &state)
{
	BenchDir dir;
	const std::string target = dir.path() + "/file.txt";
	const std::string content(1024, 'k');
	for (auto _ : state) {
		if (!fs::safeWriteToFile(target, content))
			state.SkipWithError("safe write failed");
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafeWrite1KiB)->UseRealTime();

void BM_GetRecursiveSubPaths10k(benchmark::State &state)
{
	BenchDir dir;
	// 100 folders of 100 files each.
	for (int d = 0; d < 100; d++) {
		const std::string folder = dir.path() + "/d" + std::to_string(d);
		fs::CreateDir(folder);
		for (int f = 0; f < 100; f++)
			std::ofstream(folder + "/f" + std::to_string(f));
	}
	for (auto _ : state) {
		std::vector<std::string> paths;
		fs::GetRecursiveSubPaths(dir.path(), paths, true, "");
		if (paths.size() != 10100)
			state.SkipWithError("wrong count");
		benchmark::DoNotOptimize(paths);
	}
}
BENCHMARK(BM_GetRecursiveSubPaths10k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
