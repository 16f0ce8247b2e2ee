// Packed memory: blocks of every size are distinct, aligned and used
// again; slab blocks come from slabs and large ones leave them untouched;
// an emptied slab goes back to the system but for the one a size keeps;
// blocks given back on other threads while those threads take their own;
// a release that does not match its slab stops the process; and scene
// nodes stay packed together however much else is allocated between them.
// The slabs themselves run in the plain and the ThreadSanitizer builds;
// under AddressSanitizer every block comes from the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/scene/CEmptySceneNode.h"
#include "engine/core/packed_memory.h"

using namespace engine;
using namespace engine::core;
using engine::scene::CEmptySceneNode;
using engine::scene::ISceneNode;

namespace
{

#ifdef VX_PACKED_MEMORY_FROM_HEAP
constexpr bool k_from_heap = true;
#else
constexpr bool k_from_heap = false;
#endif

constexpr std::size_t k_slab = 64 * 1024;
constexpr std::size_t k_largest_slab_block = 2048;

TEST(PackedMemory, BlocksOfEverySizeAreDistinctAlignedAndUsedAgain)
{
	// Smallest, granule edges, a node's size, the largest slab size, the
	// first size the heap serves, and a large one.
	for (const std::size_t bytes : {1u, 16u, 17u, 300u, 2048u, 2049u, 100000u}) {
		SCOPED_TRACE(bytes);
		const bool from_slabs = !k_from_heap && bytes <= k_largest_slab_block;
		const std::size_t before = packedMemorySlabBytes();
		// More than a slab's worth, so that blocks come from several.
		const std::size_t count = std::max<std::size_t>(8, 3 * k_slab / bytes);
		std::vector<unsigned char *> blocks;
		for (std::size_t i = 0; i < count; ++i) {
			auto *block = static_cast<unsigned char *>(allocatePackedMemory(bytes));
			ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % k_packed_memory_alignment, 0u);
			std::memset(block, static_cast<int>(i & 0xff), bytes);
			blocks.push_back(block);
		}
		// Each block still holds its own pattern: none overlaps another.
		for (std::size_t i = 0; i < count; ++i)
			for (std::size_t k = 0; k < bytes; k += std::max<std::size_t>(1, bytes / 8))
				ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i & 0xff)) << i;
		const std::size_t peak = packedMemorySlabBytes();
		if (from_slabs) // three slabs' worth: at most one had room before
			EXPECT_GE(peak, before + 2 * k_slab);
		else
			EXPECT_EQ(peak, before);
		if (from_slabs) {
			// A block given back is the next one taken.
			unsigned char *const middle = blocks[count / 2];
			releasePackedMemory(middle, bytes);
			blocks[count / 2] = static_cast<unsigned char *>(allocatePackedMemory(bytes));
			EXPECT_EQ(blocks[count / 2], middle);
		}
		for (unsigned char *block : blocks)
			releasePackedMemory(block, bytes);
		// Emptied slabs go back, but for one kept for the next block.
		const std::size_t emptied = packedMemorySlabBytes();
		EXPECT_LE(emptied, before + k_slab);
		void *next = allocatePackedMemory(bytes);
		EXPECT_EQ(packedMemorySlabBytes(), emptied) << "no slab was kept with room";
		releasePackedMemory(next, bytes);
		// Taking and giving back again holds no more than the first time.
		for (unsigned char *&block : blocks)
			block = static_cast<unsigned char *>(allocatePackedMemory(bytes));
		EXPECT_LE(packedMemorySlabBytes(), peak);
		for (unsigned char *block : blocks)
			releasePackedMemory(block, bytes);
		EXPECT_LE(packedMemorySlabBytes(), before + k_slab);
	}
}

// Blocks taken on one thread and given back on others while those threads
// take and give back blocks of the same size themselves: no block is
// handed out twice, and the slabs all go back once they are empty.
TEST(PackedMemory, BlocksGivenBackOnOtherThreads)
{
	constexpr std::size_t k_bytes = 208;
	constexpr int k_threads = 4;
	constexpr std::size_t k_each = 2000;
	const std::size_t before = packedMemorySlabBytes();
	std::vector<std::vector<void *>> handed(k_threads);
	for (auto &list : handed)
		for (std::size_t i = 0; i < k_each; ++i) {
			void *block = allocatePackedMemory(k_bytes);
			std::memset(block, 0xee, k_bytes);
			list.push_back(block);
		}
	std::vector<int> broken(k_threads, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < k_threads; ++t)
		threads.emplace_back([&, t] {
			std::vector<unsigned char *> own;
			for (std::size_t i = 0; i < k_each; ++i) {
				// Interleaved: a release here, a block of its own there.
				releasePackedMemory(handed[t][i], k_bytes);
				auto *block = static_cast<unsigned char *>(allocatePackedMemory(k_bytes));
				std::memset(block, t, k_bytes);
				own.push_back(block);
			}
			for (unsigned char *block : own) {
				broken[t] += block[0] != t || block[k_bytes - 1] != t;
				releasePackedMemory(block, k_bytes);
			}
		});
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(broken, std::vector<int>(k_threads, 0));
	EXPECT_LE(packedMemorySlabBytes(), before + k_slab);
}

// A block given back as it was not taken would join its slab's free list
// and be handed out again while in use: the release stops the process.
TEST(PackedMemory, ReleaseThatDoesNotMatchItsSlabStops)
{
	if (k_from_heap)
		GTEST_SKIP() << "the heap's own checks serve under AddressSanitizer";
	void *block = allocatePackedMemory(64);
	void *other = allocatePackedMemory(64);
	char *const bytes = static_cast<char *>(block);
	EXPECT_DEATH(releasePackedMemory(block, 128),
			"released as 128 bytes, but its slab holds blocks of another size");
	EXPECT_DEATH(releasePackedMemory(bytes + 16, 64),
			"released as 64 bytes, but it is no block of its slab");
	// The slab's own header.
	char *const header = reinterpret_cast<char *>(
			reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(k_slab - 1));
	EXPECT_DEATH(releasePackedMemory(header, 64),
			"released as 64 bytes, but it is no block of its slab");
	// Sizes that round to the same block are the same block.
	releasePackedMemory(block, 49);
	releasePackedMemory(other, 64);
}

// A scene's nodes are made among the meshes and materials of their
// objects; the frame's walk must find them close together all the same.
TEST(PackedMemory, NodesStayPackedWhateverIsAllocatedBetween)
{
	if (k_from_heap)
		GTEST_SKIP() << "nodes come from the general heap under AddressSanitizer";
	constexpr int k_nodes = 2000;
	constexpr std::uintptr_t k_page = 4096;
	CEmptySceneNode root(nullptr, nullptr);
	std::vector<std::unique_ptr<char[]>> between;
	std::set<std::uintptr_t> pages;
	for (int i = 0; i < k_nodes; ++i) {
		// About what an object's mesh holds.
		between.emplace_back(new char[7 * 1024]);
		std::memset(between.back().get(), 1, 7 * 1024);
		ISceneNode *node = new CEmptySceneNode(&root, nullptr);
		node->drop();
		const auto at = reinterpret_cast<std::uintptr_t>(node);
		pages.insert(at / k_page);
		pages.insert((at + sizeof(CEmptySceneNode) - 1) / k_page);
	}
	ASSERT_EQ(root.getChildren().size(), static_cast<size_t>(k_nodes));
	// The walk waits on a page translation per page: among the heap's
	// blocks the nodes would have a page each, packed a few share one.
	const std::size_t fewest = (k_nodes * sizeof(CEmptySceneNode) + k_page - 1) / k_page;
	EXPECT_LT(pages.size(), 2 * fewest);
	root.removeAll();
}

} // namespace
