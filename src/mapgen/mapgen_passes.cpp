// The light and liquid passes that finish a generated chunk. They need only
// the voxel manipulator, the node definitions and the water level, so the
// scripting layer runs them on any manipulator through a bare Mapgen.
#include <algorithm>
#include <deque>

#include "base/math/directions.h"
#include "base/system/profiler.h"
#include "mapgen/mapgen.h"
#include "world/common/content_ids.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

bool Mapgen::isLiquidHorizontallyFlowable(u32 vi, const v3s32 &em)
{
	const u32 neighbours[4] = {vi - 1, vi + 1, vi - (u32)(em.X * em.Y),
			vi + (u32)(em.X * em.Y)};
	for (u32 ni : neighbours) {
		const content_t c = vm->m_nodes[ni].getContent();
		if (c == CONTENT_IGNORE)
			continue;
		const ContentFeatures &f = ndef->get(c);
		if (f.floodable && f.liquidtype == LIQUID_NONE)
			return true;
	}
	return false;
}

void Mapgen::updateLiquid(UniqueQueue<v3s16> *trans_liquid, v3s16 nmin, v3s16 nmax)
{
	const v3s32 &em = vm->m_area.getExtent();

	for (s16 z = nmin.Z + 1; z <= nmax.Z - 1; z++)
	for (s16 x = nmin.X + 1; x <= nmax.X - 1; x++) {
		bool was_ignore = true;
		bool was_liquid = false;
		bool was_checked = false;
		bool was_pushed = false;

		// The tests of one content id hold while the content repeats.
		content_t last_c = CONTENT_IGNORE;
		bool last_liquid = false;

		u32 vi = vm->m_area.index(x, nmax.Y, z);
		for (s32 y = nmax.Y; y >= nmin.Y; y--) {
			const content_t c = vm->m_nodes[vi].getContent();
			if (c != last_c) {
				last_c = c;
				last_liquid = c != CONTENT_IGNORE && ndef->get(c).liquidtype != LIQUID_NONE;
			}
			const bool is_ignore = c == CONTENT_IGNORE;
			const bool is_liquid = last_liquid;

			if (is_ignore || was_ignore || is_liquid == was_liquid) {
				was_checked = false;
				was_pushed = false;
			} else if (is_liquid) {
				// The top of a liquid column.
				was_pushed = isLiquidHorizontallyFlowable(vi, em);
				if (was_pushed)
					trans_liquid->push_back(v3s16(x, y, z));
				was_checked = true;
			} else if (!was_pushed) {
				// The first node below a liquid column: its lowest
				// liquid may fall or spread.
				const u32 above = vi + em.X;
				if (ndef->get(c).floodable ||
						(!was_checked && isLiquidHorizontallyFlowable(above, em)))
					trans_liquid->push_back(v3s16(x, y + 1, z));
			}

			was_liquid = is_liquid;
			was_ignore = is_ignore;
			vi -= em.X;
		}
	}
}

void Mapgen::setLighting(u8 light, v3s16 nmin, v3s16 nmax)
{
	ScopeProfiler sp(g_profiler, "EmergeThread: update lighting", PROFILE_AVG);

	for (s16 z = nmin.Z; z <= nmax.Z; z++)
	for (s16 y = nmin.Y; y <= nmax.Y; y++) {
		u32 i = vm->m_area.index(nmin.X, y, z);
		for (s16 x = nmin.X; x <= nmax.X; x++, i++)
			vm->m_nodes[i].param1 = light;
	}
}

void Mapgen::calcLighting(v3s16 nmin, v3s16 nmax, v3s16 full_nmin, v3s16 full_nmax,
		bool propagate_shadow)
{
	ScopeProfiler sp(g_profiler, "EmergeThread: update lighting", PROFILE_AVG);

	const v3s32 &em = vm->m_area.getExtent();
	MapNode *nodes = vm->m_nodes.get();

	// Sunlight, straight down from the row above the box.
	const bool underground = water_level >= nmax.Y;
	for (s16 z = nmin.Z; z <= nmax.Z; z++)
	for (s16 x = nmin.X; x <= nmax.X; x++) {
		u32 i = vm->m_area.index(x, nmax.Y + 1, z);
		const MapNode &top = nodes[i];
		if (top.getContent() == CONTENT_IGNORE) {
			if (underground)
				continue;
		} else if (propagate_shadow && (top.param1 & 0x0F) != LIGHT_SUNLIGHT) {
			continue;
		}
		for (s32 y = nmax.Y; y >= nmin.Y; y--) {
			i -= em.X;
			if (!(ndef->getLightingFlags(nodes[i]) & LIGHTFLAG_SUNLIGHT_PROPAGATES))
				break;
			nodes[i].param1 = LIGHT_SUNLIGHT;
		}
	}

	// Spreading, breadth first: a node is queued again only when its light
	// rose. Entries carry the light they had when queued.
	struct Entry
	{
		v3s16 p;
		u32 i;
		u8 light;
	};
	std::deque<Entry> queue;
	const s32 stride[6] = {em.X * em.Y, em.X, 1, -(em.X * em.Y), -em.X, -1};
	auto offer = [&](v3s16 from, u32 from_i, u8 light) {
		u8 day = light & 0x0F;
		u8 night = light & 0xF0;
		if (day)
			day -= 1;
		if (night)
			night -= 0x10;
		for (int d = 0; d < 6; d++) {
			const v3s16 p = from + g_6dirs[d];
			if (p.X < full_nmin.X || p.X > full_nmax.X || p.Y < full_nmin.Y ||
					p.Y > full_nmax.Y || p.Z < full_nmin.Z || p.Z > full_nmax.Z)
				continue;
			const u32 i = from_i + stride[d];
			MapNode &n = nodes[i];
			const u8 cur_day = n.param1 & 0x0F;
			const u8 cur_night = n.param1 & 0xF0;
			if ((day <= cur_day && night <= cur_night) ||
					!(ndef->getLightingFlags(n) & LIGHTFLAG_PROPAGATES))
				continue;
			n.param1 = std::max(day, cur_day) | std::max(night, cur_night);
			queue.push_back(Entry{p, i, n.param1});
		}
	};

	for (s16 z = full_nmin.Z; z <= full_nmax.Z; z++)
	for (s16 y = full_nmin.Y; y <= full_nmax.Y; y++) {
		u32 i = vm->m_area.index(full_nmin.X, y, z);
		for (s16 x = full_nmin.X; x <= full_nmax.X; x++, i++) {
			MapNode &n = nodes[i];
			if (n.getContent() == CONTENT_IGNORE)
				continue;
			const u8 lf = ndef->getLightingFlags(n);
			if (!(lf & LIGHTFLAG_PROPAGATES))
				continue;
			const u8 source = lf & LIGHTFLAG_SOURCE_MASK;
			if (source)
				n.param1 = source | (source << 4);
			if (n.param1 > 1)
				offer(v3s16(x, y, z), i, n.param1);
		}
	}

	while (!queue.empty()) {
		const Entry e = queue.front();
		queue.pop_front();
		if (e.light > 1)
			offer(e.p, e.i, e.light);
	}
}
