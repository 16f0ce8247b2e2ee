#include "world/map/voxelalgorithms.h"

#include <algorithm>
#include <cstdint>

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace voxalgo
{

const v3s16 neighbor_dirs[6] = {
	v3s16(1, 0, 0),
	v3s16(0, 1, 0),
	v3s16(0, 0, 1),
	v3s16(0, 0, -1),
	v3s16(0, -1, 0),
	v3s16(-1, 0, 0),
};

LightQueue::LightQueue(size_t reserve)
{
	for (auto &bucket : buckets)
		bucket.reserve(reserve);
}

bool LightQueue::pop(ChangingLight &light, u8 &level)
{
	while (buckets[top_level].empty()) {
		if (top_level == 0)
			return false;
		top_level--;
	}
	light = buckets[top_level].back();
	buckets[top_level].pop_back();
	level = top_level;
	return true;
}

void LightQueue::clear()
{
	for (auto &bucket : buckets)
		bucket.clear();
	top_level = LEVELS - 1;
}

namespace
{

// A neighbour reached from a queued node.
struct Neighbor
{
	v3s16 rel_pos;
	v3s16 block_pos;
	MapBlock *block;
};

// Steps from a node to its neighbour in direction dir. A neighbour in a
// block that is not loaded is skipped, and the face of the current block
// toward it is marked incomplete for the bank.
bool step_to_neighbor(Map *map, LightBank bank, const ChangingLight &from, u8 dir,
		Neighbor &to)
{
	const v3s16 d = neighbor_dirs[dir];
	to.rel_pos = from.rel_pos + d;
	to.block_pos = from.block_pos;
	to.block = from.block;
	bool other_block = false;
	auto wrap = [&](s16 &rel, s16 &block) {
		if (rel < 0) {
			rel += MAP_BLOCKSIZE;
			block--;
			other_block = true;
		} else if (rel >= MAP_BLOCKSIZE) {
			rel -= MAP_BLOCKSIZE;
			block++;
			other_block = true;
		}
	};
	wrap(to.rel_pos.X, to.block_pos.X);
	wrap(to.rel_pos.Y, to.block_pos.Y);
	wrap(to.rel_pos.Z, to.block_pos.Z);
	if (!other_block)
		return true;
	to.block = map->getBlockNoCreateNoEx(to.block_pos);
	if (to.block)
		return true;
	from.block->setLightingComplete(bank, dir, false);
	return false;
}

// Calls fn(direction, neighbour, its node, its lighting flags) for each
// loaded neighbour of current, except the one that queued it.
template <typename F>
void for_each_neighbor(Map *map, const NodeDefManager *nodemgr, LightBank bank,
		const ChangingLight &current, F fn)
{
	Neighbor nb;
	for (u8 i = 0; i < 6; i++) {
		if (i + current.from_dir == 5)
			continue;
		if (!step_to_neighbor(map, bank, current, i, nb))
			continue;
		const MapNode neighbor = nb.block->getNodeNoCheck(nb.rel_pos);
		fn(i, nb, neighbor, nodemgr->getLightingFlags(neighbor));
	}
}

// Stores the neighbour's new light, queues it at level as reached in
// direction dir, and notes its block when that is not the current one.
void write_and_queue(const Neighbor &nb, MapNode neighbor, LightQueue &queue, u8 level,
		u8 dir, const ChangingLight &current,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	nb.block->setNode(nb.rel_pos, neighbor);
	queue.push(level, nb.rel_pos, nb.block_pos, nb.block, dir);
	if (nb.block != current.block)
		modified_blocks[nb.block_pos] = nb.block;
}

// Day bank: whether sunlight falls into the node at pos from above.
bool is_sunlight_above(Map *map, v3s16 pos, const NodeDefManager *ndef)
{
	const v3s16 above = pos + v3s16(0, 1, 0);
	if (MapBlock *block = map->getBlockNoCreateNoEx(getNodeBlockPos(above))) {
		const MapNode n = block->getNodeNoCheck(getNodeRelativePos(above));
		if (n.getContent() != CONTENT_IGNORE)
			return n.getLight(LIGHTBANK_DAY, ndef->getLightingFlags(n)) == LIGHT_SUNLIGHT;
		// Not generated yet: trust what is known of the block.
		return !block->isUnderground();
	}
	MapBlock *own = map->getBlockNoCreateNoEx(getNodeBlockPos(pos));
	return own && !own->isUnderground();
}

// Calls fn(block, block_pos, rel_pos) for the nodes below p, top down,
// while they are loaded and fn answers true.
template <typename F>
void for_each_node_below(Map *map, v3s16 p, F fn)
{
	for (s32 y = p.Y - 1; y >= INT16_MIN; y--) {
		const v3s16 below(p.X, y, p.Z);
		const v3s16 blockpos = getNodeBlockPos(below);
		MapBlock *block = map->getBlockNoCreateNoEx(blockpos);
		if (!block || !fn(block, blockpos, getNodeRelativePos(below)))
			return;
	}
}

} // namespace

void unspread_light(Map *map, const NodeDefManager *nodemgr, LightBank bank,
		LightQueue &from_nodes, LightQueue &light_sources,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	ChangingLight current;
	u8 current_light;
	while (from_nodes.pop(current, current_light)) {
		const MapNode node = current.block->getNodeNoCheck(current.rel_pos);
		const u8 f = nodemgr->getLightingFlags(node);
		// The brightest neighbour that may light this node again, and
		// where it lies.
		u8 brightest = (f & LIGHTFLAG_SOURCE_MASK) + 1;
		u8 source_dir = NO_DIRECTION;

		for_each_neighbor(map, nodemgr, bank, current,
				[&](u8 i, const Neighbor &nb, MapNode neighbor, u8 nf) {
			const u8 neighbor_light = neighbor.getLightRaw(bank, nf);
			if ((nf & LIGHTFLAG_PROPAGATES) && neighbor_light < current_light) {
				// Its light may have come from here: take it away too.
				if (neighbor_light > 0) {
					neighbor.setLight(bank, 0, nf);
					write_and_queue(nb, neighbor, from_nodes, neighbor_light, i, current,
							modified_blocks);
				}
			} else {
				const u8 l = std::max<u8>(neighbor_light, nf & LIGHTFLAG_SOURCE_MASK);
				if (l > brightest) {
					brightest = l;
					source_dir = i;
				}
			}
		});

		if ((f & LIGHTFLAG_PROPAGATES) && brightest > 1) {
			light_sources.push(brightest - 1, current.rel_pos, current.block_pos,
					current.block,
					source_dir == NO_DIRECTION ? NO_DIRECTION : 5 - source_dir);
		}
	}
}

void set_queued_light(const NodeDefManager *nodemgr, LightBank bank,
		const LightQueue &queue, u8 top)
{
	for (u8 level = 0; level <= top && level < LightQueue::LEVELS; level++) {
		for (const ChangingLight &c : queue.buckets[level]) {
			MapNode n = c.block->getNodeNoCheck(c.rel_pos);
			n.setLight(bank, level, nodemgr->getLightingFlags(n));
			c.block->setNode(c.rel_pos, n);
		}
	}
}

void spread_light(Map *map, const NodeDefManager *nodemgr, LightBank bank,
		LightQueue &light_sources, std::map<v3s16, MapBlock *> &modified_blocks)
{
	ChangingLight current;
	u8 current_light;
	while (light_sources.pop(current, current_light)) {
		if (current_light == 0)
			continue;
		const u8 spreading = current_light - 1;
		for_each_neighbor(map, nodemgr, bank, current,
				[&](u8 i, const Neighbor &nb, MapNode neighbor, u8 nf) {
			if (!(nf & LIGHTFLAG_PROPAGATES))
				return;
			if (nf & LIGHTFLAG_STORES_LIGHT) {
				if (neighbor.getLightRaw(bank, nf) >= spreading)
					return;
				neighbor.setLight(bank, spreading, nf);
			} else if (current_light == 1) {
				// Light passes through without leaving a level; there is
				// none left to pass on.
				return;
			}
			write_and_queue(nb, neighbor, light_sources, spreading, i, current, modified_blocks);
		});
	}
}

void update_lighting_nodes(Map *map, const std::vector<std::pair<v3s16, MapNode>> &oldnodes,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	const NodeDefManager *ndef = map->getNodeDefManager();
	// Per thread and kept for the thread's life: light updates run on the
	// server thread and the emerge threads at once.
	thread_local LightQueue light_sources(4);
	thread_local LightQueue disappearing_lights(1);

	// Sunlight comes from above: a changed node must see the nodes above it
	// as they end up, so the highest are handled first (list order among
	// equal heights).
	thread_local std::vector<std::pair<v3s16, MapNode>> ordered;
	ordered.assign(oldnodes.begin(), oldnodes.end());
	std::stable_sort(ordered.begin(), ordered.end(),
			[](const auto &a, const auto &b) { return a.first.Y > b.first.Y; });

	for (LightBank bank : banks) {
		light_sources.clear();
		disappearing_lights.clear();

		// A neighbour at least this bright cannot have got its light from a
		// changed node.
		u8 min_safe = 0;
		for (const auto &[p, old] : oldnodes) {
			min_safe = std::max(min_safe, old.getLight(bank, ndef->getLightingFlags(old)));
		}
		if (oldnodes.size() > 1)
			min_safe++;

		for (const auto &[p, old] : ordered) {
			const v3s16 blockpos = getNodeBlockPos(p);
			MapBlock *block = map->getBlockNoCreateNoEx(blockpos);
			if (!block)
				continue;
			modified_blocks[blockpos] = block;
			const v3s16 relpos = getNodeRelativePos(p);

			MapNode n = block->getNodeNoCheck(relpos);
			const u8 f = ndef->getLightingFlags(n);
			const u8 old_light = old.getLight(bank, ndef->getLightingFlags(old));

			u8 new_light = f & LIGHTFLAG_SOURCE_MASK;
			// The brightest neighbour the min_safe rule left out.
			u8 unsafe_light = 0;
			if (f & LIGHTFLAG_PROPAGATES) {
				if (bank == LIGHTBANK_DAY && (f & LIGHTFLAG_SUNLIGHT_PROPAGATES) &&
						is_sunlight_above(map, p, ndef)) {
					new_light = LIGHT_SUNLIGHT;
				} else {
					for (const v3s16 &d : neighbor_dirs) {
						bool is_valid;
						const MapNode n2 = map->getNode(p + d, &is_valid);
						if (!is_valid)
							continue;
						const u8 t = n2.getLight(bank, ndef->getLightingFlags(n2));
						if (t > new_light && t >= min_safe)
							new_light = t - 1;
						else if (t < min_safe)
							unsafe_light = std::max(unsafe_light, t);
					}
				}
			}

			if (new_light > 0)
				light_sources.push(new_light, relpos, blockpos, block, NO_DIRECTION);

			// Among several changed nodes, a node that was dark and may be
			// lit by a neighbour too dim to be trusted would stay dark:
			// nothing else queues it. Unspreading it from that neighbour's
			// level takes away what may be stale and relights it from what
			// remains, as for a node whose light went down.
			u8 disappearing = new_light < old_light ? old_light : 0;
			if (disappearing == 0 && unsafe_light > new_light + 1)
				disappearing = unsafe_light;

			if (disappearing > 0) {
				n.setLight(bank, 0, f);
				block->setNode(relpos, n);
				disappearing_lights.push(disappearing, relpos, blockpos, block, NO_DIRECTION);
			}

			if (bank != LIGHTBANK_DAY)
				continue;
			if (old_light == LIGHT_SUNLIGHT && new_light < old_light) {
				// The column below loses its sunlight.
				for_each_node_below(map, p, [&](MapBlock *b, v3s16 bp, v3s16 rp) {
					MapNode n2 = b->getNodeNoCheck(rp);
					const u8 f2 = ndef->getLightingFlags(n2);
					if (n2.getLight(LIGHTBANK_DAY, f2) != LIGHT_SUNLIGHT)
						return false;
					n2.setLight(LIGHTBANK_DAY, 0, f2);
					b->setNode(rp, n2);
					modified_blocks[bp] = b;
					disappearing_lights.push(LIGHT_SUNLIGHT, rp, bp, b, 4);
					return true;
				});
			} else if (new_light == LIGHT_SUNLIGHT) {
				// The column below gains sunlight, also when this node had
				// sunlight before: changed nodes below it have none yet.
				// Sunlight is written at once, so that the changed nodes
				// handled after this one, lower down, see it above them.
				n.setLight(LIGHTBANK_DAY, LIGHT_SUNLIGHT, f);
				block->setNode(relpos, n);
				for_each_node_below(map, p, [&](MapBlock *b, v3s16 bp, v3s16 rp) {
					MapNode n2 = b->getNodeNoCheck(rp);
					const u8 f2 = ndef->getLightingFlags(n2);
					if (!(f2 & LIGHTFLAG_SUNLIGHT_PROPAGATES) ||
							n2.getLight(LIGHTBANK_DAY, f2) == LIGHT_SUNLIGHT)
						return false;
					n2.setLight(LIGHTBANK_DAY, LIGHT_SUNLIGHT, f2);
					b->setNode(rp, n2);
					modified_blocks[bp] = b;
					light_sources.push(LIGHT_SUNLIGHT, rp, bp, b, 4);
					return true;
				});
			}
		}

		unspread_light(map, ndef, bank, disappearing_lights, light_sources, modified_blocks);

		set_queued_light(ndef, bank, light_sources);
		spread_light(map, ndef, bank, light_sources, modified_blocks);
	}
}

} // namespace voxalgo
