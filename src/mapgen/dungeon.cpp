#include "mapgen/dungeon.h"

#include <cstdlib>

#include "base/math/random.h"
#include "mapgen/noise.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

// The first room keeps this far from the manipulator's lower faces.
constexpr s16 FIRST_ROOM_PADDING = 16;

// Calls f(vi) for every position of [nmin, nmax] that lies in the area.
template <typename F>
void each_voxel(const VoxelArea &area, v3s16 nmin, v3s16 nmax, F &&f)
{
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 y = nmin.Y; y <= nmax.Y; y++)
	for (s32 x = nmin.X; x <= nmax.X; x++) {
		const v3s16 p(x, y, z);
		if (area.contains(p))
			f(p, area.index(p));
	}
}

} // namespace

DungeonGen::DungeonGen(const NodeDefManager *ndef, GenerateNotifier *gennotify,
		const DungeonParams *dparams) :
	m_ndef(ndef), m_gennotify(gennotify), m_dp(*dparams)
{
}

void DungeonGen::generate(MMVManip *vm, u32 bseed, v3s16 nmin, v3s16 nmax)
{
	if (m_dp.dungeon_count == 0)
		return;

	m_vm = vm;
	m_blockseed = bseed;
	PseudoRandom random(bseed + 2);
	m_random = &random;

	vm->clearFlags(vm->m_area, VOXELMARK_DUNGEON_UNTOUCHABLE);

	const VoxelArea &area = vm->m_area;
	if (m_dp.ground_only) {
		each_voxel(area, nmin, nmax, [&](v3s16, u32 vi) {
			const content_t c = vm->m_nodes[vi].getContent();
			const ContentFeatures &f = m_ndef->get(c);
			if (c == CONTENT_IGNORE || f.drawtype == NDT_AIRLIKE ||
					f.drawtype == NDT_LIQUID || !f.is_ground_content)
				vm->m_voxel_flags[vi] |= VOXELMARK_DUNGEON_PRESERVE;
		});
	}

	for (u16 i = 0; i < m_dp.dungeon_count; i++)
		makeDungeon(v3s16(1, 1, 1) * FIRST_ROOM_PADDING);

	if (m_dp.alt_wall_node != CONTENT_IGNORE) {
		each_voxel(area, nmin, nmax, [&](v3s16 p, u32 vi) {
			MapNode &n = vm->m_nodes[vi];
			if (n.getContent() == m_dp.wall_node &&
					NoiseFractal3D(&m_dp.alt_wall_noise, p.X, p.Y, p.Z, (s32)bseed) > 0.0f)
				n.setContent(m_dp.alt_wall_node);
		});
	}
	m_random = nullptr;
}

v3s16 DungeonGen::drawRoomSize(bool large)
{
	const v3s16 &lo = large ? m_dp.large_room_min_size : m_dp.room_min_size;
	const v3s16 &hi = large ? m_dp.large_room_max_size : m_dp.room_max_size;
	v3s16 size;
	size.Z = m_random->range(lo.Z, hi.Z);
	size.Y = m_random->range(lo.Y, hi.Y);
	size.X = m_random->range(lo.X, hi.X);
	return size;
}

void DungeonGen::makeDungeon(v3s16 start_padding)
{
	const VoxelArea &area = m_vm->m_area;
	const v3s32 &extent = area.getExtent();

	v3s16 roomsize, roomplace;
	bool fits = false;
	for (int attempt = 0; attempt < 100 && !fits; attempt++) {
		roomsize = drawRoomSize(m_dp.large_room_odds != 0);
		// A manipulator too small for the room and the padding has no place
		// to offer; the attempt fails instead of drawing from an empty range.
		const v3s32 room_span = extent - v3s32(roomsize.X, roomsize.Y, roomsize.Z) -
				v3s32(start_padding.X, start_padding.Y, start_padding.Z);
		if (room_span.X < 0 || room_span.Y < 0 || room_span.Z < 0)
			continue;
		roomplace.Z = m_random->range(0, room_span.Z);
		roomplace.Y = m_random->range(0, room_span.Y);
		roomplace.X = m_random->range(0, room_span.X);
		roomplace += area.MinEdge + start_padding;

		fits = true;
		for (s32 z = 0; z < roomsize.Z && fits; z++)
		for (s32 y = 0; y < roomsize.Y && fits; y++)
		for (s32 x = 0; x < roomsize.X && fits; x++) {
			const v3s16 p = roomplace + v3s16(x, y, z);
			if (!area.contains(p)) {
				fits = false;
				break;
			}
			const u32 vi = area.index(p);
			if ((m_vm->m_voxel_flags[vi] & VOXELMARK_DUNGEON_UNTOUCHABLE) ||
					m_vm->m_nodes[vi].getContent() == CONTENT_IGNORE)
				fits = false;
		}
	}
	if (!fits || m_dp.room_count == 0)
		return;

	v3s16 last_room_center = roomplace + v3s16(roomsize.X / 2, 1, roomsize.Z / 2);
	for (u32 i = 0; i < m_dp.room_count; i++) {
		makeRoom(roomsize, roomplace);

		const v3s16 room_center = roomplace + v3s16(roomsize.X / 2, 1, roomsize.Z / 2);
		if (m_gennotify)
			m_gennotify->addEvent(m_dp.notify_kind, room_center);

		if (i + 1 == m_dp.room_count)
			break;

		if (m_random->range(0, 2) == 0) {
			walker_pos = room_center;
			last_room_center = room_center;
		} else {
			walker_pos = last_room_center;
		}

		v3s16 doorplace, doordir;
		if (!findPlaceForDoor(doorplace, doordir))
			return;
		if (m_random->range(0, 1) == 0)
			makeHole(doorplace);
		else
			doorplace -= doordir;

		v3s16 corridor_end, corridor_end_dir;
		makeCorridor(doorplace, doordir, corridor_end, corridor_end_dir);

		const bool large = m_dp.large_room_odds >= 2 &&
				m_random->range(1, m_dp.large_room_odds) == 1;
		roomsize = drawRoomSize(large);

		walker_pos = corridor_end;
		walker_dir = corridor_end_dir;
		if (!findPlaceForRoomDoor(roomsize, doorplace, doordir, roomplace))
			return;
		if (m_random->range(0, 1) == 0)
			makeHole(doorplace);
		else
			roomplace -= doordir;
	}
}

bool DungeonGen::wallPairNode(v3s16 p, MapNode wall)
{
	if (!m_vm->m_area.contains(p))
		return false;
	const u32 vi = m_vm->m_area.index(p);
	if (m_vm->m_voxel_flags[vi] & VOXELMARK_DUNGEON_UNTOUCHABLE)
		return false;
	m_vm->m_nodes[vi] = wall;
	return true;
}

void DungeonGen::makeRoom(v3s16 roomsize, v3s16 roomplace)
{
	const MapNode wall(m_dp.wall_node);
	const v3s16 &s = roomsize;

	for (s32 z = 0; z < s.Z; z++)
	for (s32 y = 0; y < s.Y; y++) {
		if (wallPairNode(roomplace + v3s16(0, y, z), wall))
			wallPairNode(roomplace + v3s16(s.X - 1, y, z), wall);
	}
	for (s32 x = 0; x < s.X; x++)
	for (s32 y = 0; y < s.Y; y++) {
		if (wallPairNode(roomplace + v3s16(x, y, 0), wall))
			wallPairNode(roomplace + v3s16(x, y, s.Z - 1), wall);
	}
	for (s32 z = 0; z < s.Z; z++)
	for (s32 x = 0; x < s.X; x++) {
		if (wallPairNode(roomplace + v3s16(x, 0, z), wall))
			wallPairNode(roomplace + v3s16(x, s.Y - 1, z), wall);
	}

	const VoxelArea &area = m_vm->m_area;
	for (s32 z = 1; z < s.Z - 1; z++)
	for (s32 y = 1; y < s.Y - 1; y++)
	for (s32 x = 1; x < s.X - 1; x++) {
		const v3s16 p = roomplace + v3s16(x, y, z);
		if (!area.contains(p))
			continue;
		const u32 vi = area.index(p);
		m_vm->m_voxel_flags[vi] |= VOXELMARK_DUNGEON_UNTOUCHABLE;
		m_vm->m_nodes[vi] = MapNode(CONTENT_AIR);
	}
}

void DungeonGen::makeFill(v3s16 place, v3s16 size, u8 avoid_flags, MapNode n,
		u8 or_flags)
{
	const VoxelArea &area = m_vm->m_area;
	for (s32 z = 0; z < size.Z; z++)
	for (s32 y = 0; y < size.Y; y++)
	for (s32 x = 0; x < size.X; x++) {
		const v3s16 p = place + v3s16(x, y, z);
		if (!area.contains(p))
			continue;
		const u32 vi = area.index(p);
		if (m_vm->m_voxel_flags[vi] & avoid_flags)
			continue;
		m_vm->m_voxel_flags[vi] |= or_flags;
		m_vm->m_nodes[vi] = n;
	}
}

void DungeonGen::makeHole(v3s16 place)
{
	makeFill(place, m_dp.passage_size, 0, MapNode(CONTENT_AIR), VOXELMARK_DUNGEON_INSIDE);
}

v3s16 DungeonGen::randomTurn(v3s16 dir)
{
	if (m_random->range(0, 1) == 0)
		return v3s16(dir.Z, dir.Y, -dir.X);
	return v3s16(-dir.Z, dir.Y, dir.X);
}

void DungeonGen::makeCorridor(v3s16 doorplace, v3s16 doordir, v3s16 &result_place,
		v3s16 &result_dir)
{
	const VoxelArea &area = m_vm->m_area;
	const MapNode wall(m_dp.wall_node);
	const MapNode air(CONTENT_AIR);
	const v3s16 &passage = m_dp.passage_size;

	makeHole(doorplace);
	v3s16 p0 = doorplace;
	v3s16 dir = doordir;
	const s32 length = m_random->range(m_dp.corridor_min_length, m_dp.corridor_max_length);
	s32 partlength = m_random->range(m_dp.corridor_min_length, m_dp.corridor_max_length);

	auto choose_stairs = [&]() -> s16 {
		const s32 r = m_random->range(0, 1);
		if (partlength >= 3 && r == 0)
			return (m_random->next() & 1) ? 1 : -1;
		return 0;
	};
	s16 stairs = choose_stairs();
	s32 partcount = 0;

	for (s32 i = 0; i < length; i++) {
		v3s16 p = p0 + dir;
		if (partcount != 0)
			p.Y += stairs;

		// Blocked by the area's edge: turn where we stand.
		if (!area.contains(p) || !area.contains(p + v3s16(0, 1, 0))) {
			dir = randomTurn(dir);
			stairs = -stairs;
			partcount = 0;
			partlength = m_random->range(1, length);
			continue;
		}

		if (stairs != 0) {
			makeFill(p - v3s16(1, 1, 1), passage + v3s16(2, 3, 2),
					VOXELMARK_DUNGEON_UNTOUCHABLE, wall, 0);
			makeFill(p, passage, VOXELMARK_DUNGEON_UNTOUCHABLE, air,
					VOXELMARK_DUNGEON_INSIDE);
			makeFill(p - dir, passage, VOXELMARK_DUNGEON_UNTOUCHABLE, air,
					VOXELMARK_DUNGEON_INSIDE);

			const bool straight = ((dir.X ^ dir.Z) & 1) != 0;
			if (straight && !(stairs == 1 && i == 0) &&
					!(stairs == -1 && i == length - 1)) {
				const s16 width = dir.Z != 0 ? passage.X : passage.Z;
				const v3s16 step = dir.Z != 0 ? v3s16(1, 0, 0) : v3s16(0, 0, 1);
				const v3s16 d = dir * stairs;
				u8 facedir;
				if (std::abs(d.X) > std::abs(d.Z))
					facedir = d.X > 0 ? 1 : 3;
				else
					facedir = d.Z >= 0 ? 0 : 2;
				const v3s16 below = stairs == -1 ? v3s16(dir.X, 1, dir.Z) : v3s16(0, 1, 0);
				for (s16 k = 0; k < width; k++) {
					const v3s16 sp = p + step * k - below;
					if (!area.contains(sp))
						continue;
					const u32 vi = area.index(sp);
					if (m_vm->m_nodes[vi].getContent() != m_dp.wall_node)
						continue;
					m_vm->m_voxel_flags[vi] |= VOXELMARK_DUNGEON_UNTOUCHABLE;
					m_vm->m_nodes[vi] = MapNode(m_dp.stair_node, 0, facedir);
				}
			}
		} else {
			makeFill(p - v3s16(1, 1, 1), passage + v3s16(2, 2, 2),
					VOXELMARK_DUNGEON_UNTOUCHABLE, wall, 0);
			makeHole(p);
		}

		p0 = p;
		partcount++;
		if (partcount >= partlength) {
			partcount = 0;
			const s32 turn = m_random->range(0, 2);
			if (turn == 1)
				dir = v3s16(dir.Z, dir.Y, -dir.X);
			else if (turn == 2)
				dir = v3s16(-dir.Z, dir.Y, dir.X);
			partlength = m_random->range(1, length);
			stairs = choose_stairs();
		}
	}
	result_place = p0;
	result_dir = dir;
}

bool DungeonGen::findPlaceForRoomDoor(v3s16 roomsize, v3s16 &result_doorplace,
		v3s16 &result_doordir, v3s16 &result_roomplace)
{
	const VoxelArea &area = m_vm->m_area;
	const v3s16 &s = roomsize;
	// The offset along the wall; a room too narrow for it sits at -2.
	auto along = [&](s16 extent) -> s16 {
		return 2 - extent <= -2 ? m_random->range(2 - extent, -2) : -2;
	};

	for (int trycount = 0; trycount < 30; trycount++) {
		v3s16 doorplace, doordir;
		if (!findPlaceForDoor(doorplace, doordir))
			continue;

		v3s16 roomplace;
		if (doordir == v3s16(1, 0, 0))
			roomplace = doorplace + v3s16(0, -1, along(s.Z));
		else if (doordir == v3s16(-1, 0, 0))
			roomplace = doorplace + v3s16(-s.X + 1, -1, along(s.Z));
		else if (doordir == v3s16(0, 0, 1))
			roomplace = doorplace + v3s16(along(s.X), -1, 0);
		else if (doordir == v3s16(0, 0, -1))
			roomplace = doorplace + v3s16(along(s.X), -1, -s.Z + 1);
		else
			roomplace = v3s16(0, 0, 0);

		bool fits = true;
		if (s.X >= 3 && s.Y >= 3 && s.Z >= 3) {
			for (s32 z = 1; z < s.Z - 1 && fits; z++)
			for (s32 y = 1; y < s.Y - 1 && fits; y++)
			for (s32 x = 1; x < s.X - 1; x++) {
				const v3s16 p = roomplace + v3s16(x, y, z);
				if (!area.contains(p) ||
						(m_vm->m_voxel_flags[area.index(p)] & VOXELMARK_DUNGEON_INSIDE)) {
					fits = false;
					break;
				}
			}
		}
		if (fits) {
			result_doorplace = doorplace;
			result_doordir = doordir;
			result_roomplace = roomplace;
			return true;
		}
	}
	return false;
}

content_t DungeonGen::contentAt(v3s16 p) const
{
	if (!m_vm->m_area.contains(p))
		return CONTENT_IGNORE;
	const u32 vi = m_vm->m_area.index(p);
	if (m_vm->m_voxel_flags[vi] & VOXELFLAG_INEXISTENT)
		return CONTENT_IGNORE;
	return m_vm->m_nodes[vi].getContent();
}

bool DungeonGen::findPlaceForDoor(v3s16 &result_place, v3s16 &result_dir)
{
	const VoxelArea &area = m_vm->m_area;
	const content_t wall = m_dp.wall_node;
	for (u32 i = 0; i < 100; i++) {
		v3s16 p = walker_pos + walker_dir;
		const v3s16 up(0, 1, 0);
		if (!area.contains(p) || i % 4 == 0 || !area.contains(p + up)) {
			randomizeDir();
			continue;
		}
		if (contentAt(p) == wall && contentAt(p + up) == wall) {
			result_place = p;
			result_dir = walker_dir;
			randomizeDir();
			return true;
		}
		// Follow a step up or down along the floor.
		if (contentAt(p) == wall && contentAt(p + up) == CONTENT_AIR &&
				contentAt(p + up * 2) == CONTENT_AIR)
			p += up;
		if (contentAt(p + up) == wall && contentAt(p) == CONTENT_AIR &&
				contentAt(p - up) == CONTENT_AIR)
			p -= up;
		if (contentAt(p) != CONTENT_AIR || contentAt(p + up) != CONTENT_AIR) {
			randomizeDir();
			continue;
		}
		walker_pos = p;
	}
	return false;
}

void DungeonGen::randomizeDir()
{
	if (m_dp.allow_diagonal && m_random->next() % 4 == 0) {
		s16 x = 0, z = 0;
		for (int i = 0; i < 10; i++) {
			z = m_random->range(0, 2) - 1;
			x = m_random->range(0, 2) - 1;
			if (x != 0 && z != 0)
				break;
		}
		walker_dir = v3s16(x, 0, z);
		return;
	}
	const s32 a = m_random->next();
	const s32 b = m_random->next();
	const s16 sign = (b % 2 == 0) ? 1 : -1;
	walker_dir = (a % 2 == 0) ? v3s16(sign, 0, 0) : v3s16(0, 0, sign);
}
