// Packed memory: blocks of every size are distinct, aligned and used
// again, an emptied slab goes back to the system, and scene nodes stay
// packed together however much else is allocated between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

TEST(PackedMemory, BlocksOfEverySizeAreDistinctAlignedAndUsedAgain)
{
	// Smallest, granule edges, a node's size, the largest slab size, the
	// first size the heap serves, and a large one.
	for (const std::size_t bytes : {1u, 16u, 17u, 300u, 2048u, 2049u, 100000u}) {
		SCOPED_TRACE(bytes);
		const std::size_t before = packedMemorySlabBytes();
		// More than a slab's worth, so that blocks come from several.
		const std::size_t count = std::max<std::size_t>(8, 3 * k_slab / bytes);
		std::vector<unsigned char *> blocks;
		for (std::size_t i = 0; i < count; ++i) {
			auto *block = static_cast<unsigned char *>(allocatePackedMemory(bytes));
			ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
			std::memset(block, static_cast<int>(i & 0xff), bytes);
			blocks.push_back(block);
		}
		// Each block still holds its own pattern: none overlaps another.
		for (std::size_t i = 0; i < count; ++i)
			for (std::size_t k = 0; k < bytes; k += std::max<std::size_t>(1, bytes / 8))
				ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i & 0xff)) << i;
		const std::size_t peak = packedMemorySlabBytes();
		for (unsigned char *block : blocks)
			releasePackedMemory(block, bytes);
		// Emptied slabs go back, but for one kept for the next block.
		EXPECT_LE(packedMemorySlabBytes(), before + k_slab);
		// Taking and giving back again holds no more than the first time.
		for (unsigned char *&block : blocks)
			block = static_cast<unsigned char *>(allocatePackedMemory(bytes));
		EXPECT_LE(packedMemorySlabBytes(), peak);
		for (unsigned char *block : blocks)
			releasePackedMemory(block, bytes);
		EXPECT_LE(packedMemorySlabBytes(), before + k_slab);
	}
}

// A scene's nodes are made among the meshes and materials of their
// objects; the frame's walk must find them close together all the same.
TEST(PackedMemory, NodesStayPackedWhateverIsAllocatedBetween)
{
	if (k_from_heap)
		GTEST_SKIP() << "nodes come from the general heap under AddressSanitizer";
	constexpr int k_nodes = 2000;
	CEmptySceneNode root(nullptr, nullptr);
	std::vector<std::unique_ptr<char[]>> between;
	std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
	for (int i = 0; i < k_nodes; ++i) {
		// About what an object's mesh holds.
		between.emplace_back(new char[7 * 1024]);
		std::memset(between.back().get(), 1, 7 * 1024);
		ISceneNode *node = new CEmptySceneNode(&root, nullptr);
		node->drop();
		const auto at = reinterpret_cast<std::uintptr_t>(node);
		lowest = std::min(lowest, at);
		highest = std::max(highest, at);
	}
	ASSERT_EQ(root.getChildren().size(), static_cast<size_t>(k_nodes));
	// Among the heap's blocks the nodes would span 14 MB.
	EXPECT_LT(highest - lowest, k_nodes * sizeof(CEmptySceneNode) * 4);
	root.removeAll();
}

} // namespace
