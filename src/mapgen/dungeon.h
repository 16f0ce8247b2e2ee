// Dungeons: chains of box rooms with walls of one node kind, joined by
// winding corridors with optional stairs, entered through door holes that a
// walker finds by feeling its way along room walls. Built into one chunk's
// voxel manipulator from the chunk's block seed, so a chunk always gets the
// same dungeons.
#pragma once

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "mapgen/mapgen.h"
#include "world/common/content_ids.h"
#include "world/nodes/mapnode.h"

class GenerateNotifier;
class MMVManip;
class NodeDefManager;
class PseudoRandom;

// The bits dungeons leave in the manipulator's per-voxel flags. INSIDE is
// the bit random-walk caves set as well; both are cleared before dungeons
// start.
constexpr u8 VOXELMARK_DUNGEON_INSIDE = 2;
constexpr u8 VOXELMARK_DUNGEON_PRESERVE = 4;
constexpr u8 VOXELMARK_DUNGEON_UNTOUCHABLE =
		VOXELMARK_DUNGEON_INSIDE | VOXELMARK_DUNGEON_PRESERVE;

struct DungeonParams
{
	content_t wall_node = CONTENT_IGNORE;
	// CONTENT_IGNORE: no walls are swapped.
	content_t alt_wall_node = CONTENT_IGNORE;
	content_t stair_node = CONTENT_IGNORE;
	NoiseParams alt_wall_noise;
	// 0: generate does nothing.
	u16 dungeon_count = 0;
	// Keep air, liquids, ignore and non-ground nodes as they are.
	bool ground_only = true;
	u16 room_count = 0;
	v3s16 room_min_size;
	v3s16 room_max_size;
	v3s16 large_room_min_size;
	v3s16 large_room_max_size;
	// 0: no large rooms; else the first room is large and each later one
	// with odds 1 in this.
	u16 large_room_odds = 0;
	v3s16 passage_size;
	u16 corridor_min_length = 0;
	u16 corridor_max_length = 0;
	bool allow_diagonal = false;
	GenNotifyType notify_kind = GENNOTIFY_DUNGEON;
};

class DungeonGen
{
public:
	DungeonGen(const NodeDefManager *ndef, GenerateNotifier *gennotify,
			const DungeonParams *dparams);

	// nmin..nmax bound the preserve marks and the alternative walls (the
	// chunk with its one-block margin).
	void generate(MMVManip *vm, u32 bseed, v3s16 nmin, v3s16 nmax);

	// The walker: up to 100 steps along the current direction looking for
	// a wall two nodes high.
	bool findPlaceForDoor(v3s16 &result_place, v3s16 &result_dir);
	// Writes n where no avoid_flags bit is set, or-ing or_flags in.
	void makeFill(v3s16 place, v3s16 size, u8 avoid_flags, MapNode n, u8 or_flags);
	// Air of passage size whatever was there.
	void makeHole(v3s16 place);

	v3s16 walker_pos;
	v3s16 walker_dir;

private:
	void makeDungeon(v3s16 start_padding);
	void makeRoom(v3s16 roomsize, v3s16 roomplace);
	void makeCorridor(v3s16 doorplace, v3s16 doordir, v3s16 &result_place,
			v3s16 &result_dir);
	bool findPlaceForRoomDoor(v3s16 roomsize, v3s16 &result_doorplace,
			v3s16 &result_doordir, v3s16 &result_roomplace);
	v3s16 drawRoomSize(bool large);
	v3s16 randomTurn(v3s16 dir);
	void randomizeDir();
	// CONTENT_IGNORE outside the area or where the voxel holds no node.
	content_t contentAt(v3s16 p) const;
	// Writes a wall node unless p is outside the area or untouchable;
	// false when it was (the pair's second node is then left alone too).
	bool wallPairNode(v3s16 p, MapNode wall);

	const NodeDefManager *m_ndef;
	GenerateNotifier *m_gennotify;
	DungeonParams m_dp;

	MMVManip *m_vm = nullptr;
	u32 m_blockseed = 0;
	PseudoRandom *m_random = nullptr;
};
