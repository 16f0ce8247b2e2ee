#include "world/map/block_lighting.h"

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/map/mmvmanip.h"
#include "world/map/voxelalgorithms.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

namespace voxalgo
{

const VoxelArea block_borders[6] = {
	VoxelArea(v3s16(15, 0, 0), v3s16(15, 15, 15)),
	VoxelArea(v3s16(0, 15, 0), v3s16(15, 15, 15)),
	VoxelArea(v3s16(0, 0, 15), v3s16(15, 15, 15)),
	VoxelArea(v3s16(0, 0, 0), v3s16(15, 15, 0)),
	VoxelArea(v3s16(0, 0, 0), v3s16(15, 0, 15)),
	VoxelArea(v3s16(0, 0, 0), v3s16(0, 15, 15)),
};

const VoxelArea block_pad[6] = {
	VoxelArea(v3s16(15, 0, 0), v3s16(15, 15, 15)),
	VoxelArea(v3s16(1, 15, 0), v3s16(14, 15, 15)),
	VoxelArea(v3s16(1, 1, 15), v3s16(14, 14, 15)),
	VoxelArea(v3s16(1, 1, 0), v3s16(14, 14, 0)),
	VoxelArea(v3s16(1, 0, 0), v3s16(14, 0, 15)),
	VoxelArea(v3s16(0, 0, 0), v3s16(0, 15, 15)),
};

namespace
{

// Reserved entries per bucket of the bulk queues: large writes would
// otherwise grow them many times.
constexpr size_t BULK_QUEUE_RESERVE = 256;

// The day level nibble of sunlight, night dark.
constexpr u8 SUNLIT_PARAM1 = LIGHT_SUNLIGHT;

typedef bool ColumnLights[MAP_BLOCKSIZE][MAP_BLOCKSIZE]; // [z][x]

// Node loops over a box, in the order the callers need: the letters name
// the axes from outermost to innermost.
template <typename F>
void for_each_xzy(const VoxelArea &box, F &&f)
{
	for (s16 x = box.MinEdge.X; x <= box.MaxEdge.X; x++)
	for (s16 z = box.MinEdge.Z; z <= box.MaxEdge.Z; z++)
	for (s16 y = box.MinEdge.Y; y <= box.MaxEdge.Y; y++)
		f(v3s16(x, y, z));
}

template <typename F>
void for_each_zxy(const VoxelArea &box, F &&f)
{
	for (s16 z = box.MinEdge.Z; z <= box.MaxEdge.Z; z++)
	for (s16 x = box.MinEdge.X; x <= box.MaxEdge.X; x++)
	for (s16 y = box.MinEdge.Y; y <= box.MaxEdge.Y; y++)
		f(v3s16(x, y, z));
}

const VoxelArea whole_block(v3s16(0, 0, 0),
		v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1));

bool lighting_complete(const MapBlock *block, LightBank bank, u8 dir)
{
	const u16 bit = 1 << (dir + (bank == LIGHTBANK_NIGHT ? 6 : 0));
	return (block->getLightingComplete() & bit) != 0;
}

// Which columns of the block at pos receive sunlight from above. The
// bottom of a generated block above says so node by node; otherwise every
// column shares what is known of the block itself.
void sunlight_above_block(Map *map, v3s16 pos, const NodeDefManager *ndef,
		ColumnLights &lights)
{
	MapBlock *above = map->emergeBlock(pos + v3s16(0, 1, 0), false);
	if (above && above->isGenerated()) {
		for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
		for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
			const MapNode n = above->getNodeNoCheck(x, 0, z);
			lights[z][x] = n.getLight(LIGHTBANK_DAY, ndef->getLightingFlags(n)) ==
					LIGHT_SUNLIGHT;
		}
		return;
	}
	const MapBlock *block = map->getBlockNoCreateNoEx(pos);
	const bool sunlit = block && !block->isUnderground();
	for (auto &row : lights)
		for (bool &l : row)
			l = sunlit;
}

// Whether the light of the node at p is what its sources and neighbours
// give it. Nodes that keep no light are always right.
bool is_light_locally_correct(Map *map, const NodeDefManager *ndef, LightBank bank,
		v3s16 p)
{
	const MapNode n = map->getNode(p);
	const u8 f = ndef->getLightingFlags(n);
	if (!(f & LIGHTFLAG_STORES_LIGHT))
		return true;
	const u8 level = n.getLight(bank, f);
	u8 brightest = (f & LIGHTFLAG_SOURCE_MASK) + 1;
	for (const v3s16 &d : neighbor_dirs) {
		const MapNode n2 = map->getNode(p + d);
		const u8 l = n2.getLight(bank, ndef->getLightingFlags(n2));
		if (l > brightest)
			brightest = l;
	}
	return brightest == level + 1;
}

// Sends the columns' sunlight (or shadow) down block by block below the
// given block position, until it stops or reaches an unloaded block.
void propagate_columns_down(Map *map, const NodeDefManager *ndef, const ColumnLights &lights,
		v3s16 first_target, LightQueue &unlight, LightQueue &relight,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	SunlightPropagationData data;
	data.units.reserve(MAP_BLOCKSIZE * MAP_BLOCKSIZE);
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
		data.units.push_back({v2s16(x, z), lights[z][x]});
	data.target_block_pos = first_target;

	while (!data.units.empty()) {
		if (propagate_block_sunlight(map, ndef, &data, &unlight, &relight)) {
			modified_blocks[data.target_block_pos] =
					map->getBlockNoCreateNoEx(data.target_block_pos);
		}
		data.target_block_pos.Y--;
	}
}

} // namespace

void update_block_border_lighting(Map *map, MapBlock *block,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	const NodeDefManager *ndef = map->getNodeDefManager();
	LightQueue unlight(0);
	LightQueue relight(0);

	for (LightBank bank : banks) {
		unlight.clear();
		relight.clear();

		for (u8 d = 0; d < 6; d++) {
			MapBlock *neighbor =
					map->getBlockNoCreateNoEx(block->getBlockPos() + neighbor_dirs[d]);
			if (!neighbor)
				continue;
			if (lighting_complete(block, bank, d) &&
					lighting_complete(neighbor, bank, 5 - d))
				continue;
			block->setLightingComplete(bank, d, true);
			neighbor->setLightingComplete(bank, 5 - d, true);

			// Light on either side of the face that its sources and
			// neighbours do not explain is taken away and spread anew.
			auto check_face = [&](MapBlock *b, const VoxelArea &face) {
				for_each_xzy(face, [&](v3s16 rel) {
					MapNode n = b->getNodeNoCheck(rel);
					const u8 f = ndef->getLightingFlags(n);
					const u8 level = n.getLight(bank, f);
					if (level >= LIGHT_SUNLIGHT ||
							is_light_locally_correct(map, ndef, bank,
									b->getOriginNode() + rel))
						return;
					n.setLight(bank, 0, f);
					b->setNode(rel, n);
					modified_blocks[b->getBlockPos()] = b;
					unlight.push(level, rel, b->getBlockPos(), b, NO_DIRECTION);
				});
			};
			check_face(block, block_borders[d]);
			check_face(neighbor, block_borders[5 - d]);
		}

		unspread_light(map, ndef, bank, unlight, relight, modified_blocks);
		set_queued_light(ndef, bank, relight);
		spread_light(map, ndef, bank, relight, modified_blocks);
	}
}

bool propagate_block_sunlight(Map *map, const NodeDefManager *ndef,
		SunlightPropagationData *data, LightQueue *unlight, LightQueue *relight)
{
	const v3s16 blockpos = data->target_block_pos;
	MapBlock *block = map->getBlockNoCreateNoEx(blockpos);
	if (!block) {
		data->units.clear();
		return false;
	}

	bool written = false;
	for (size_t i = 0; i < data->units.size();) {
		const SunlightPropagationUnit unit = data->units[i];
		bool passed = true;
		for (s16 y = MAP_BLOCKSIZE - 1; y >= 0; y--) {
			const v3s16 rel(unit.column.X, y, unit.column.Y);
			MapNode n = block->getNodeNoCheck(rel);
			const u8 f = ndef->getLightingFlags(n);
			const bool stores = f & LIGHTFLAG_STORES_LIGHT;
			const u8 day = n.getLightRaw(LIGHTBANK_DAY, f);
			if (unit.sunlit) {
				if ((stores && day == LIGHT_SUNLIGHT) ||
						!(f & LIGHTFLAG_SUNLIGHT_PROPAGATES)) {
					passed = false;
					break;
				}
				n.setLight(LIGHTBANK_DAY, LIGHT_SUNLIGHT, f);
				block->setNode(rel, n);
				relight->push(LIGHT_SUNLIGHT, rel, blockpos, block, 4);
			} else {
				if (!stores || day != LIGHT_SUNLIGHT) {
					passed = false;
					break;
				}
				n.setLight(LIGHTBANK_DAY, 0, f);
				block->setNode(rel, n);
				unlight->push(LIGHT_SUNLIGHT, rel, blockpos, block, 4);
			}
			written = true;
		}
		if (passed) {
			i++;
		} else {
			// The last unit takes this place and is examined next.
			data->units[i] = data->units.back();
			data->units.pop_back();
		}
	}
	return written || !data->units.empty();
}

void finish_bulk_light_update(Map *map, v3s16 minblock, v3s16 maxblock,
		LightQueue unlight[2], LightQueue relight[2],
		std::map<v3s16, MapBlock *> *modified_blocks)
{
	const NodeDefManager *ndef = map->getNodeDefManager();
	std::map<v3s16, MapBlock *> ignored;
	std::map<v3s16, MapBlock *> &modified = modified_blocks ? *modified_blocks : ignored;

	unspread_light(map, ndef, LIGHTBANK_DAY, unlight[0], relight[0], modified);
	unspread_light(map, ndef, LIGHTBANK_NIGHT, unlight[1], relight[1], modified);

	for (s16 bx = minblock.X; bx <= maxblock.X; bx++)
	for (s16 by = minblock.Y; by <= maxblock.Y; by++)
	for (s16 bz = minblock.Z; bz <= maxblock.Z; bz++) {
		const v3s16 blockpos(bx, by, bz);
		MapBlock *block = map->getBlockNoCreateNoEx(blockpos);
		if (!block)
			continue;
		for_each_zxy(whole_block, [&](v3s16 rel) {
			const MapNode n = block->getNodeNoCheck(rel);
			const u8 f = ndef->getLightingFlags(n);
			for (int i = 0; i < 2; i++) {
				const u8 level = n.getLight(banks[i], f);
				if (level > 1)
					relight[i].push(level, rel, blockpos, block, NO_DIRECTION);
			}
		});
	}

	for (int i = 0; i < 2; i++) {
		// Sunlight at 15 is stored already.
		const u8 top = banks[i] == LIGHTBANK_DAY ? LIGHT_SUNLIGHT - 1 : LIGHT_SUNLIGHT;
		set_queued_light(ndef, banks[i], relight[i], top);
		spread_light(map, ndef, banks[i], relight[i], modified);
	}
}

void blit_back_with_light(Map *map, MMVManip *vm,
		std::map<v3s16, MapBlock *> *modified_blocks)
{
	const VoxelArea &area = vm->m_area;
	if (area.hasEmptyExtent())
		return;
	const NodeDefManager *ndef = map->getNodeDefManager();
	std::map<v3s16, MapBlock *> ignored;
	std::map<v3s16, MapBlock *> &modified = modified_blocks ? *modified_blocks : ignored;

	LightQueue unlight[2] = {LightQueue(BULK_QUEUE_RESERVE), LightQueue(BULK_QUEUE_RESERVE)};
	LightQueue relight[2] = {LightQueue(BULK_QUEUE_RESERVE), LightQueue(BULK_QUEUE_RESERVE)};
	const v3s16 minblock = getNodeBlockPos(area.MinEdge);
	const v3s16 maxblock = getNodeBlockPos(area.MaxEdge);

	// Sunlight from the top of each block column of the manipulator down
	// through it, then on into the map below.
	for (s16 bx = minblock.X; bx <= maxblock.X; bx++)
	for (s16 bz = minblock.Z; bz <= maxblock.Z; bz++) {
		ColumnLights lights;
		sunlight_above_block(map, v3s16(bx, maxblock.Y, bz), ndef, lights);
		for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
		for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
			bool lit = lights[z][x];
			const s16 px = bx * MAP_BLOCKSIZE + x;
			const s16 pz = bz * MAP_BLOCKSIZE + z;
			for (s32 y = area.MaxEdge.Y; y >= area.MinEdge.Y; y--) {
				const u32 i = area.index(px, y, pz);
				if (vm->m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
					continue;
				MapNode &n = vm->m_nodes[i];
				if (n.getContent() == CONTENT_IGNORE)
					continue;
				const u8 f = ndef->getLightingFlags(n);
				if (!(f & LIGHTFLAG_SUNLIGHT_PROPAGATES))
					lit = false;
				if (f & LIGHTFLAG_STORES_LIGHT)
					n.param1 = lit ? SUNLIT_PARAM1 : 0;
			}
			lights[z][x] = lit;
		}
		propagate_columns_down(map, ndef, lights, v3s16(bx, minblock.Y - 1, bz),
				unlight[0], relight[0], modified);
	}

	// Light the map has where the new nodes give less must go first.
	for (s16 bx = minblock.X; bx <= maxblock.X; bx++)
	for (s16 by = minblock.Y; by <= maxblock.Y; by++)
	for (s16 bz = minblock.Z; bz <= maxblock.Z; bz++) {
		const v3s16 blockpos(bx, by, bz);
		MapBlock *block = map->getBlockNoCreateNoEx(blockpos);
		if (!block)
			continue;
		for (const VoxelArea &box : block_pad) {
			for_each_zxy(box, [&](v3s16 rel) {
				const MapNode old_node = block->getNodeNoCheck(rel);
				const MapNode new_node =
						vm->getNodeNoExNoEmerge(block->getOriginNode() + rel);
				const u8 of = ndef->getLightingFlags(old_node);
				const u8 nf = ndef->getLightingFlags(new_node);
				for (int i = 0; i < 2; i++) {
					const u8 old_level = (of & LIGHTFLAG_STORES_LIGHT) ?
							old_node.getLight(banks[i], of) : LIGHT_SUNLIGHT;
					const u8 new_level = new_node.getLight(banks[i], nf);
					if (old_level > new_level)
						unlight[i].push(old_level, rel, blockpos, block, NO_DIRECTION);
				}
			});
		}
	}

	vm->blitBackAll(&modified, true);
	finish_bulk_light_update(map, minblock, maxblock, unlight, relight, &modified);
}

void repair_block_light(Map *map, MapBlock *block,
		std::map<v3s16, MapBlock *> *modified_blocks)
{
	if (!block)
		return;
	const NodeDefManager *ndef = map->getNodeDefManager();
	std::map<v3s16, MapBlock *> ignored;
	std::map<v3s16, MapBlock *> &modified = modified_blocks ? *modified_blocks : ignored;
	const v3s16 blockpos = block->getBlockPos();
	modified[blockpos] = block;

	LightQueue unlight[2] = {LightQueue(BULK_QUEUE_RESERVE), LightQueue(BULK_QUEUE_RESERVE)};
	LightQueue relight[2] = {LightQueue(BULK_QUEUE_RESERVE), LightQueue(BULK_QUEUE_RESERVE)};

	ColumnLights lights;
	sunlight_above_block(map, blockpos, ndef, lights);
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
		bool lit = lights[z][x];
		for (s16 y = MAP_BLOCKSIZE - 1; y >= 0; y--) {
			const v3s16 rel(x, y, z);
			MapNode n = block->getNodeNoCheck(rel);
			if (n.getContent() == CONTENT_IGNORE)
				continue;
			const u8 f = ndef->getLightingFlags(n);
			if (!(f & LIGHTFLAG_SUNLIGHT_PROPAGATES))
				lit = false;
			if (f & LIGHTFLAG_STORES_LIGHT)
				n.param1 = lit ? SUNLIT_PARAM1 : 0;
			block->setNode(rel, n);
		}
		lights[z][x] = lit;
	}
	propagate_columns_down(map, ndef, lights, blockpos - v3s16(0, 1, 0), unlight[0],
			relight[0], modified);

	// The light around the border is taken away and spread again from the
	// sources that remain.
	for (const VoxelArea &box : block_pad) {
		for_each_xzy(box, [&](v3s16 rel) {
			const MapNode n = block->getNodeNoCheck(rel);
			const u8 f = ndef->getLightingFlags(n);
			for (int i = 0; i < 2; i++) {
				if (n.getLight(banks[i], f) < LIGHT_SUNLIGHT)
					unlight[i].push(LIGHT_SUNLIGHT, rel, blockpos, block, NO_DIRECTION);
			}
		});
	}

	finish_bulk_light_update(map, blockpos, blockpos, unlight, relight, &modified);
}

} // namespace voxalgo
