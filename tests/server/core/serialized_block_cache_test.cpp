#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/core/serialized_block_cache.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/nodes/voxel.h"

namespace
{

struct CacheFixture
{
	CacheFixture() : stone(game.node("test:stone")) {}

	// The bytes of the block as the server makes them, counting the calls.
	std::function<std::string()> maker(MapBlock &b, u8 ver)
	{
		return [this, &b, ver] {
			made++;
			std::ostringstream os(std::ios::binary);
			b.serialize(os, ver, false, 0);
			return os.str();
		};
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t stone;
	int made = 0;
};

// Every way a block changes gives it a new stamp: a copy made before any of
// them would otherwise reach clients as the block's current state.
TEST(SerializedBlockCache, EveryChangeRenewsTheStamp)
{
	CacheFixture f;
	struct Case
	{
		const char *what;
		std::function<void(MapBlock &)> change;
	};
	const Case cases[] = {
		{"setNode", [&](MapBlock &b) { b.setNode(v3s16(1, 2, 3), MapNode(f.stone)); }},
		{"setGenerated", [](MapBlock &b) { b.setGenerated(false); }},
		{"setLightingComplete",
				[](MapBlock &b) { b.setLightingComplete(LIGHTBANK_DAY, 2, false); }},
		{"markModified",
				[](MapBlock &b) { b.markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_VMANIP); }},
		{"copyFrom a voxel manipulator",
				[&](MapBlock &b) {
					VoxelManipulator vm;
					vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(15, 15, 15)));
					b.copyTo(vm);
					vm.m_nodes[vm.m_area.index(v3s16(4, 4, 4))] = MapNode(f.stone);
					b.copyFrom(vm);
				}},
		{"read from bytes",
				[&](MapBlock &b) {
					MapBlock other(v3s16(0, 0, 0), &f.game);
					vxtest::fill(other, MapNode(f.stone));
					std::stringstream ss(std::ios::binary | std::ios::in | std::ios::out);
					other.serialize(ss, SER_FMT_VER_HIGHEST_WRITE, false, 0);
					b.deSerialize(ss, SER_FMT_VER_HIGHEST_WRITE, false);
				}},
	};
	for (const Case &c : cases) {
		MapBlock b(v3s16(0, 0, 0), &f.game);
		vxtest::fill(b, MapNode(CONTENT_AIR));
		b.setGenerated(true);
		SerializedBlockCache cache;
		const std::string before = *cache.get(&b, SER_FMT_VER_HIGHEST_WRITE,
				f.maker(b, SER_FMT_VER_HIGHEST_WRITE));
		const u64 stamp = b.getChangeStamp();
		c.change(b);
		EXPECT_NE(b.getChangeStamp(), stamp) << c.what;
		f.made = 0;
		cache.get(&b, SER_FMT_VER_HIGHEST_WRITE, f.maker(b, SER_FMT_VER_HIGHEST_WRITE));
		EXPECT_EQ(f.made, 1) << c.what << ": made again";
	}
	// Reading a block leaves it unchanged: the stamp stays.
	MapBlock b(v3s16(0, 0, 0), &f.game);
	const u64 stamp = b.getChangeStamp();
	(void)b.getNodeNoEx(v3s16(1, 1, 1));
	std::ostringstream os(std::ios::binary);
	b.serialize(os, SER_FMT_VER_HIGHEST_WRITE, false, 0);
	EXPECT_EQ(b.getChangeStamp(), stamp);
}

TEST(SerializedBlockCache, SharedUntilChangedPerFormatAndPerBlockObject)
{
	CacheFixture f;
	SerializedBlockCache cache;
	auto b = std::make_unique<MapBlock>(v3s16(2, -1, 5), &f.game);
	vxtest::fill(*b, MapNode(CONTENT_AIR));

	const auto first = cache.get(b.get(), 29, f.maker(*b, 29));
	const auto again = cache.get(b.get(), 29, f.maker(*b, 29));
	EXPECT_EQ(f.made, 1);
	EXPECT_EQ(first.get(), again.get()) << "one copy for every client";
	cache.get(b.get(), 28, f.maker(*b, 28));
	EXPECT_EQ(f.made, 2) << "another format is other bytes";
	EXPECT_EQ(cache.entries(), 2u);

	b->setNode(v3s16(0, 0, 0), MapNode(f.stone));
	const auto changed = cache.get(b.get(), 29, f.maker(*b, 29));
	EXPECT_EQ(f.made, 3);
	EXPECT_NE(*changed, *first);
	EXPECT_EQ(*first, *again) << "bytes handed out stay as they were";

	// The block unloaded and loaded again: a new object at the same place
	// never matches the old one's entry.
	b = std::make_unique<MapBlock>(v3s16(2, -1, 5), &f.game);
	vxtest::fill(*b, MapNode(f.stone));
	cache.get(b.get(), 29, f.maker(*b, 29));
	EXPECT_EQ(f.made, 4);

	cache.invalidate(v3s16(2, -1, 5));
	EXPECT_EQ(cache.entries(), 0u) << "every format of the block dropped";
	EXPECT_EQ(cache.bytes(), 0u);
	cache.get(b.get(), 29, f.maker(*b, 29));
	EXPECT_EQ(f.made, 5);
	EXPECT_EQ(cache.hits(), 1u);
	EXPECT_EQ(cache.misses(), 5u);
}

TEST(SerializedBlockCache, HoldsNoMoreThanItsBoundLeastRecentlyUsedFirst)
{
	CacheFixture f;
	SerializedBlockCache cache(1000);
	std::vector<std::unique_ptr<MapBlock>> blocks;
	for (s16 i = 0; i < 4; i++)
		blocks.push_back(std::make_unique<MapBlock>(v3s16(i, 0, 0), &f.game));
	auto fixed = [&](size_t n) {
		return [&f, n] {
			f.made++;
			return std::string(n, 'x');
		};
	};
	cache.get(blocks[0].get(), 29, fixed(300));
	cache.get(blocks[1].get(), 29, fixed(300));
	cache.get(blocks[2].get(), 29, fixed(300));
	cache.get(blocks[0].get(), 29, fixed(300)); // 0 is now the newest
	cache.get(blocks[3].get(), 29, fixed(300)); // 1 goes
	EXPECT_LE(cache.bytes(), 1000u);
	EXPECT_EQ(cache.entries(), 3u);
	f.made = 0;
	cache.get(blocks[0].get(), 29, fixed(300));
	cache.get(blocks[2].get(), 29, fixed(300));
	EXPECT_EQ(f.made, 0);
	cache.get(blocks[1].get(), 29, fixed(300));
	EXPECT_EQ(f.made, 1) << "the least recently used was dropped";

	// Bytes larger than the whole bound are handed back, not kept.
	const auto huge = cache.get(blocks[3].get(), 28, fixed(5000));
	EXPECT_EQ(huge->size(), 5000u);
	EXPECT_LE(cache.bytes(), 1000u);
	EXPECT_EQ(cache.entries(), 3u);
}

} // namespace

// Bytes made elsewhere from a block that changed before they were stored
// are not kept as its current bytes.
TEST(SerializedBlockCache, StoredBytesOfAStateAlreadyGoneAreNotCurrent)
{
	CacheFixture f;
	SerializedBlockCache cache;
	auto b = std::make_unique<MapBlock>(v3s16(0, 0, 0), &f.game);
	vxtest::fill(*b, MapNode(CONTENT_AIR));

	EXPECT_EQ(cache.find(b.get(), 29), nullptr);
	const u64 before = b->getChangeStamp();
	auto old_bytes = std::make_shared<const std::string>(f.maker(*b, 29)());
	b->setNode(v3s16(1, 2, 3), MapNode(f.stone));
	cache.store(b.get(), 29, before, old_bytes);
	EXPECT_EQ(cache.find(b.get(), 29), nullptr) << "the air block's bytes for the changed block";

	auto current = std::make_shared<const std::string>(f.maker(*b, 29)());
	cache.store(b.get(), 29, b->getChangeStamp(), current);
	EXPECT_EQ(cache.find(b.get(), 29), current);
	EXPECT_EQ(cache.hits(), 1u);
	EXPECT_EQ(cache.misses(), 2u);
}

// Invalidating a position drops every format kept of it, whichever of its
// formats came and went before (replaced, found stale, pushed out by the
// bound), and nothing of its neighbours.
TEST(SerializedBlockCache, InvalidateDropsWhatIsLeftOfAPositionOnly)
{
	CacheFixture f;
	SerializedBlockCache cache(1000);
	MapBlock here(v3s16(3, 0, 0), &f.game), beside(v3s16(4, 0, 0), &f.game);
	const auto bytes = [](size_t n) { return std::make_shared<const std::string>(n, 'x'); };
	cache.store(&here, 27, here.getChangeStamp(), bytes(200));
	cache.store(&here, 28, here.getChangeStamp(), bytes(200));
	cache.store(&here, 28, here.getChangeStamp(), bytes(210)); // replaced
	cache.store(&beside, 29, beside.getChangeStamp(), bytes(200));
	cache.store(&here, 29, here.getChangeStamp() - 1, bytes(200));
	EXPECT_EQ(cache.find(&here, 29), nullptr) << "a stale copy is dropped when found";
	cache.store(&here, 29, here.getChangeStamp(), bytes(200));
	cache.store(&beside, 28, beside.getChangeStamp(), bytes(300)); // format 27 goes
	ASSERT_EQ(cache.find(&here, 27), nullptr);
	ASSERT_EQ(cache.entries(), 4u);

	cache.invalidate(here.getBlockPos());
	EXPECT_EQ(cache.find(&here, 28), nullptr);
	EXPECT_EQ(cache.find(&here, 29), nullptr);
	EXPECT_EQ(cache.entries(), 2u);
	EXPECT_EQ(cache.bytes(), 500u);
	EXPECT_NE(cache.find(&beside, 29), nullptr);
	EXPECT_NE(cache.find(&beside, 28), nullptr);
	cache.invalidate(v3s16(3, 0, 0)); // nothing left there
	EXPECT_EQ(cache.entries(), 2u);
}

// Hundreds of positions in two formats, stored, found (current and stale),
// invalidated and pushed out by the bound in a random order, beside a plain
// model of the same rules: the same entries, bytes and answers throughout,
// while the positions' table grows and closes its gaps.
TEST(SerializedBlockCache, ManyPositionsAgreeWithAPlainModel)
{
	CacheFixture f;
	constexpr size_t BOUND = 300000;
	SerializedBlockCache cache(BOUND);
	std::vector<std::unique_ptr<MapBlock>> blocks;
	for (s16 i = 0; i < 700; i++)
		blocks.push_back(std::make_unique<MapBlock>(v3s16((s16)(i % 9 - 4), (s16)(i / 81),
				(s16)((i / 9) % 9 * 3 - 12)), &f.game));

	// (block, format) -> stamp and size, newest first.
	using Key = std::pair<size_t, u8>;
	std::list<Key> recency;
	std::map<Key, std::pair<u64, size_t>> kept;
	size_t kept_bytes = 0;
	const auto drop = [&](const Key &k) {
		kept_bytes -= kept[k].second;
		kept.erase(k);
		recency.remove(k);
	};

	std::mt19937 rng(11);
	std::uniform_int_distribution<size_t> which(0, blocks.size() - 1), size(50, 900);
	std::uniform_int_distribution<int> op(0, 9);
	for (int i = 0; i < 20000; i++) {
		const size_t b = which(rng);
		MapBlock *block = blocks[b].get();
		const u8 ver = (u8)(28 + (i & 1));
		const Key k{b, ver};
		const int what = op(rng);
		if (what < 4) {
			// Now and then bytes of a state already gone.
			const u64 stamp = block->getChangeStamp() - (what == 0 ? 1 : 0);
			const size_t n = size(rng);
			cache.store(block, ver, stamp, std::make_shared<const std::string>(n, 'x'));
			if (kept.count(k))
				drop(k);
			kept[k] = {stamp, n};
			recency.push_front(k);
			kept_bytes += n;
			while (kept_bytes > BOUND)
				drop(recency.back());
		} else if (what < 9) {
			const auto found = cache.find(block, ver);
			const auto it = kept.find(k);
			const bool current = it != kept.end() && it->second.first == block->getChangeStamp();
			ASSERT_EQ(found != nullptr, current) << "operation " << i;
			if (current) {
				ASSERT_EQ(found->size(), it->second.second) << "operation " << i;
				recency.remove(k);
				recency.push_front(k);
			} else if (it != kept.end()) {
				drop(k);
			}
		} else {
			cache.invalidate(block->getBlockPos());
			for (u8 v : {(u8)28, (u8)29})
				if (kept.count({b, v}))
					drop({b, v});
		}
		ASSERT_EQ(cache.entries(), kept.size()) << "operation " << i;
		ASSERT_EQ(cache.bytes(), kept_bytes) << "operation " << i;
	}
}
