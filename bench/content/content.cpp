// Content discovery as a menu refresh or a server start pays it: 2,000 mods
// in 200 modpacks found, flattened and put in load order, and a game found
// among 100 installed ones. Nothing is cached, so every call reads the
// disk again. Beside each, the floor: the bare system calls and file reads
// the same work cannot avoid, and a plain topological sort of the same
// dependency graph.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/mod_configuration.h"
#include "content/mods.h"
#include "content/subgames.h"

namespace
{

const int PACKS = 200;
const int MODS_PER_PACK = 10;
const int GAMES = 100;

// A folder under the working directory (a real disk, like the user
// folder), removed afterwards.
class BenchDir
{
public:
	BenchDir()
	{
		char templ[] = "bench-content-XXXXXX";
		m_path = mkdtemp(templ) ? fs::AbsolutePath(templ) : "";
	}
	~BenchDir() { fs::RecursiveDelete(m_path); }
	const std::string &path() const { return m_path; }

private:
	std::string m_path;
};

void write(const std::string &path, const std::string &content)
{
	fs::CreateAllDirs(fs::RemoveLastPathComponent(path));
	std::ofstream(path, std::ios::binary) << content;
}

// Each mod depends on the one before it in its pack and on the first mod
// of the pack before, so that resolution has work to do.
std::string mod_name(int pack, int mod)
{
	return "mod_" + std::to_string(pack) + "_" + std::to_string(mod);
}

const BenchDir &mod_tree()
{
	static BenchDir dir;
	static bool made = false;
	if (!made) {
		for (int p = 0; p < PACKS; p++) {
			const std::string pack = dir.path() + "/mods/pack_" + std::to_string(p);
			write(pack + "/modpack.conf", "name = pack_" + std::to_string(p) + "\n");
			for (int m = 0; m < MODS_PER_PACK; m++) {
				std::string depends;
				if (m > 0)
					depends = mod_name(p, m - 1);
				if (p > 0)
					depends += (depends.empty() ? "" : ", ") + mod_name(p - 1, 0);
				const std::string folder = pack + "/" + mod_name(p, m);
				write(folder + "/init.lua", "");
				write(folder + "/mod.conf", "name = " + mod_name(p, m) +
						"\ndescription = A mod for measuring\ndepends = " + depends +
						"\noptional_depends = nothing_here\n");
			}
		}
		made = true;
	}
	return dir;
}

void BM_DiscoverFlattenResolve2000Mods(benchmark::State &state)
{
	const std::string mods = mod_tree().path() + "/mods";
	for (auto _ : state) {
		ModConfiguration conf;
		conf.addModsInPath(mods, "mods");
		conf.checkConflictsAndDeps();
		if (conf.getMods().size() != PACKS * MODS_PER_PACK)
			state.SkipWithError("wrong count");
	}
	state.SetItemsProcessed(state.iterations() * PACKS * MODS_PER_PACK);
}
BENCHMARK(BM_DiscoverFlattenResolve2000Mods)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Discover2000Mods(benchmark::State &state)
{
	const std::string mods = mod_tree().path() + "/mods";
	for (auto _ : state) {
		ModSpecSet found = getModsInPath(mods, "mods");
		if (found.size() != PACKS)
			state.SkipWithError("wrong count");
		benchmark::DoNotOptimize(found);
	}
}
BENCHMARK(BM_Discover2000Mods)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of discovery: list every folder, test the marker files, resolve
// each path and read each configuration file whole, and nothing else.
void BM_DiscoverFloor(benchmark::State &state)
{
	const std::string mods = mod_tree().path() + "/mods";
	auto read_whole = [](const std::string &path) {
		std::ifstream is(path, std::ios::binary);
		std::ostringstream os;
		os << is.rdbuf();
		return os.str().size();
	};
	for (auto _ : state) {
		size_t bytes = 0, count = 0;
		struct stat st;
		for (const fs::DirListNode &pack : fs::GetDirListing(mods)) {
			const std::string pack_path = mods + "/" + pack.name;
			char *real = realpath(pack_path.c_str(), nullptr);
			free(real);
			stat((pack_path + "/modpack.conf").c_str(), &st);
			bytes += read_whole(pack_path + "/modpack.conf");
			stat((pack_path + "/description.txt").c_str(), &st);
			for (const fs::DirListNode &mod : fs::GetDirListing(pack_path)) {
				if (!mod.dir)
					continue;
				const std::string mod_path = pack_path + "/" + mod.name;
				real = realpath(mod_path.c_str(), nullptr);
				free(real);
				stat((mod_path + "/modpack.conf").c_str(), &st);
				stat((mod_path + "/modpack.txt").c_str(), &st);
				stat((mod_path + "/init.lua").c_str(), &st);
				bytes += read_whole(mod_path + "/mod.conf");
				count++;
			}
		}
		if (count != PACKS * MODS_PER_PACK)
			state.SkipWithError("wrong count");
		benchmark::DoNotOptimize(bytes);
	}
}
BENCHMARK(BM_DiscoverFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<ModSpec> flat_mods()
{
	return flattenMods(getModsInPath(mod_tree().path() + "/mods", "mods"), true);
}

void BM_Flatten2000Mods(benchmark::State &state)
{
	const ModSpecSet found = getModsInPath(mod_tree().path() + "/mods", "mods");
	for (auto _ : state) {
		std::vector<ModSpec> flat = flattenMods(found, true);
		benchmark::DoNotOptimize(flat);
	}
}
BENCHMARK(BM_Flatten2000Mods)->Unit(benchmark::kMillisecond);

void BM_Resolve2000Mods(benchmark::State &state)
{
	const std::vector<ModSpec> flat = flat_mods();
	for (auto _ : state) {
		// The descriptions are handed over as discovery hands them: the
		// copy made here for the next round is not measured.
		state.PauseTiming();
		std::vector<ModSpec> input = flat;
		state.ResumeTiming();
		ModConfiguration conf;
		conf.addMods(std::move(input));
		conf.checkConflictsAndDeps();
		benchmark::DoNotOptimize(conf.getMods().data());
	}
}
BENCHMARK(BM_Resolve2000Mods)->Unit(benchmark::kMillisecond);

// The peer of resolution: Kahn's topological sort over the same graph, by
// name, with no copies of the descriptions.
void BM_TopologicalSortFloor(benchmark::State &state)
{
	const std::vector<ModSpec> flat = flat_mods();
	for (auto _ : state) {
		std::unordered_map<std::string, std::vector<const ModSpec *>> dependents;
		std::unordered_map<const ModSpec *, size_t> missing;
		std::vector<const ModSpec *> ready, order;
		for (const ModSpec &m : flat) {
			missing[&m] = m.depends.size();
			for (const std::string &d : m.depends)
				dependents[d].push_back(&m);
			if (m.depends.empty())
				ready.push_back(&m);
		}
		while (!ready.empty()) {
			const ModSpec *m = ready.back();
			ready.pop_back();
			order.push_back(m);
			for (const ModSpec *d : dependents[m->name]) {
				if (--missing[d] == 0)
					ready.push_back(d);
			}
		}
		benchmark::DoNotOptimize(order.data());
	}
}
BENCHMARK(BM_TopologicalSortFloor)->Unit(benchmark::kMillisecond);

const BenchDir &game_tree()
{
	static BenchDir dir;
	static bool made = false;
	if (!made) {
		for (int g = 0; g < GAMES; g++) {
			const std::string game = dir.path() + "/share/games/game_" + std::to_string(g);
			write(game + "/game.conf", "title = Game " + std::to_string(g) +
					"\nauthor = someone\nrelease = 3\naliases = old_" + std::to_string(g) +
					"\ndescription = A game for measuring\n");
			fs::CreateAllDirs(game + "/mods");
		}
		fs::CreateAllDirs(dir.path() + "/user/games");
		made = true;
	}
	return dir;
}

void BM_FindSubgame100Games(benchmark::State &state)
{
	const BenchDir &dir = game_tree();
	porting::path_share = dir.path() + "/share";
	porting::path_user = dir.path() + "/user";
	for (auto _ : state) {
		// By alias: the whole list is searched.
		SubgameSpec spec = findSubgame("old_99");
		if (spec.id != "game_99")
			state.SkipWithError("not found");
		benchmark::DoNotOptimize(spec);
	}
}
BENCHMARK(BM_FindSubgame100Games)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a game search: list the games folder and read every
// game.conf whole.
void BM_FindSubgameFloor(benchmark::State &state)
{
	const std::string games = game_tree().path() + "/share/games";
	for (auto _ : state) {
		size_t bytes = 0;
		for (const fs::DirListNode &entry : fs::GetDirListing(games)) {
			std::ifstream is(games + "/" + entry.name + "/game.conf", std::ios::binary);
			std::ostringstream os;
			os << is.rdbuf();
			bytes += os.str().size();
		}
		benchmark::DoNotOptimize(bytes);
	}
}
BENCHMARK(BM_FindSubgameFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
