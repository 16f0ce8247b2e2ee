// The engine file system's hot paths: listing a 10,000-entry folder (beside
// a bare opendir/readdir/stat loop over the same folder, the floor any
// listing pays), looking names up in a sorted 10,000-entry file list, and
// 4 KiB reads from a memory file (beside memcpy).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/io/IFileList.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/file_list.h"
#include "engine/io/read_files.h"

namespace
{

constexpr int k_bench_entries = 10000;

// A folder of 10,000 small files, made once and removed at exit.
class BenchFolder
{
public:
	BenchFolder()
	{
		char pattern[] = "/tmp/vx_engine_files_XXXXXX";
		m_path = mkdtemp(pattern);
		for (int i = 0; i < k_bench_entries; ++i) {
			const std::string name = m_path + "/Texture_" + std::to_string(i) + ".png";
			if (FILE *f = std::fopen(name.c_str(), "wb")) {
				std::fputs("x", f);
				std::fclose(f);
			}
		}
	}
	~BenchFolder() { std::filesystem::remove_all(m_path); }
	const std::string &path() const { return m_path; }

private:
	std::string m_path;
};

const BenchFolder &bench_folder()
{
	static BenchFolder folder;
	return folder;
}

void BM_CreateFileList(benchmark::State &state)
{
	engine::io::IFileSystem *fs = engine::io::createFileSystem();
	fs->changeWorkingDirectoryTo(bench_folder().path().c_str());
	for (auto _ : state) {
		engine::io::IFileList *list = fs->createFileList();
		benchmark::DoNotOptimize(list->getFileCount());
		list->drop();
	}
	fs->drop();
}
BENCHMARK(BM_CreateFileList)->Unit(benchmark::kMillisecond);

// The floor: what the system calls alone cost.
void BM_BareReaddirStat(benchmark::State &state)
{
	for (auto _ : state) {
		DIR *dir = opendir(bench_folder().path().c_str());
		u_int64_t total = 0;
		while (const dirent *e = readdir(dir)) {
			struct stat st{};
			fstatat(dirfd(dir), e->d_name, &st, 0);
			total += static_cast<u_int64_t>(st.st_size) + S_ISDIR(st.st_mode);
		}
		closedir(dir);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_BareReaddirStat)->Unit(benchmark::kMillisecond);

void BM_FindFileSorted(benchmark::State &state)
{
	engine::io::CFileList *list = new engine::io::CFileList("/data/", true, false);
	std::vector<std::string> names;
	for (int i = 0; i < k_bench_entries; ++i) {
		names.push_back("/data/Texture_" + std::to_string(i) + ".PNG");
		list->addItem(names.back().c_str(), 1, false);
	}
	list->sort();
	std::vector<engine::io::path> sought;
	for (int i = 0; i < k_bench_entries; i += 7)
		sought.emplace_back(names[static_cast<size_t>(i)].c_str());
	size_t next = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(list->findFile(sought[next]));
		if (++next == sought.size())
			next = 0;
	}
	state.SetItemsProcessed(state.iterations());
	list->drop();
}
BENCHMARK(BM_FindFileSorted);

void BM_MemoryFileRead4KiB(benchmark::State &state)
{
	std::vector<char> block(1 << 20, 'x');
	std::vector<char> out(4096);
	engine::io::IReadFile *file = engine::io::createMemoryReadFile(block.data(),
			static_cast<long>(block.size()), "block", false);
	for (auto _ : state) {
		if (file->read(out.data(), out.size()) == 0)
			file->seek(0);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * 4096);
	file->drop();
}
BENCHMARK(BM_MemoryFileRead4KiB);

void BM_Memcpy4KiB(benchmark::State &state)
{
	std::vector<char> block(1 << 20, 'x');
	std::vector<char> out(4096);
	size_t pos = 0;
	for (auto _ : state) {
		std::memcpy(out.data(), block.data() + pos, out.size());
		pos = pos + 4096 == block.size() ? 0 : pos + 4096;
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Memcpy4KiB);

} // namespace

BENCHMARK_MAIN();
