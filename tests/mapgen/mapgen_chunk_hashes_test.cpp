// Generation follows only from the seed, the parameters and the chunk: the
// same chunks from two worlds of one seed, made on one, two and four
// threads at once, hash alike, and to the committed values (a change there
// changes every world already generated).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/mapgen/v6_world.h"
#include "tests/mapgen/v7_world.h"

namespace
{

const v3s16 k_chunks[] = {v3s16(0, -1, 0), v3s16(-3, 0, 6)};

// Makes `threads` generators, then has each make every chunk at once with
// the others; returns the hashes of every thread's chunks, thread by thread.
template <class World, class Job>
std::vector<u64> hashes_on(World &w, int threads)
{
	std::vector<decltype(w.make())> gens;
	for (int t = 0; t < threads; t++)
		gens.push_back(w.make());
	std::vector<std::vector<u64>> out(threads);
	std::vector<std::thread> running;
	for (int t = 0; t < threads; t++)
		running.emplace_back([&, t] {
			for (v3s16 b : k_chunks) {
				Job job(w, b);
				gens[t]->makeChunk(&job.data);
				out[t].push_back(job.hash());
			}
		});
	for (std::thread &th : running)
		th.join();
	std::vector<u64> all;
	for (auto &v : out)
		all.insert(all.end(), v.begin(), v.end());
	return all;
}

template <class World, class Job>
void expect_hashes(const std::function<void(World &)> &setup, const u64 (&golden)[2])
{
	for (int world = 0; world < 2; world++) {
		World w;
		setup(w);
		for (int threads : {1, 2, 4}) {
			SCOPED_TRACE(testing::Message() << "world " << world << ", threads " << threads);
			const std::vector<u64> got = hashes_on<World, Job>(w, threads);
			for (size_t i = 0; i < got.size(); i++)
				EXPECT_EQ(got[i], golden[i % 2]) << std::hex << got[i];
		}
	}
}

} // namespace

TEST(MapgenChunkHashes, Carpathian)
{
	const u64 golden[2] = {16840755220677554649ULL, 11875049779908809076ULL};
	expect_hashes<vxtest::CarpathianWorld, vxtest::GenJob>(
			[](vxtest::CarpathianWorld &w) { w.params.seed = 1; }, golden);
}

TEST(MapgenChunkHashes, CarpathianRivers)
{
	const u64 golden[2] = {13921627516227571654ULL, 13921966117390814957ULL};
	expect_hashes<vxtest::CarpathianWorld, vxtest::GenJob>(
			[](vxtest::CarpathianWorld &w) {
				w.params.seed = 1;
				w.params.spflags = MGCARPATHIAN_CAVERNS | MGCARPATHIAN_RIVERS;
				// Narrow rivers, so both chunks meet some.
				w.params.np_rivers.spread = v3f(40, 40, 40);
			},
			golden);
}

TEST(MapgenChunkHashes, Valleys)
{
	const u64 golden[2] = {4262124271409470555ULL, 11173694614940849162ULL};
	expect_hashes<vxtest::ValleysWorld, vxtest::GenJob>(
			[](vxtest::ValleysWorld &w) { w.params.seed = 1; }, golden);
}

// Trees draw from the process-wide generator, so they stay out.
TEST(MapgenChunkHashes, V6WithoutTrees)
{
	const u64 golden[2] = {14154869080229573248ULL, 3409400254277384997ULL};
	expect_hashes<vxtest::V6World, vxtest::V6Job>(
			[](vxtest::V6World &w) {
				w.params.seed = 1;
				w.params.chunksize = v3s16(3, 3, 3);
				w.params.spflags &= ~MGV6_TREES;
			},
			golden);
}

// Mountains, ridges and caverns: every noise of the generator is in it, so
// one that ignores the seed changes the values.
TEST(MapgenChunkHashes, V7)
{
	const u64 golden[2] = {18388142439307192893ULL, 13511899799190270663ULL};
	expect_hashes<vxtest::V7World, vxtest::V7Job>(
			[](vxtest::V7World &w) { w.params.seed = 1; }, golden);
}
