#include "mapgen/schematic.h"

#include <cstring>
#include <unordered_map>

#include "base/math/numeric.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "mapgen/decoration.h"
#include "world/map/block_lighting.h"
#include "world/map/map.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

ObjDef *Schematic::clone() const
{
	FATAL_ERROR_IF(!data, "Schematic can only be cloned after loading");
	Schematic *s = new Schematic;
	ObjDef::cloneTo(s);
	NodeResolver::cloneTo(s);
	s->m_ndef = m_ndef;
	s->content_ids = content_ids;
	s->size = size;
	const u32 count = nodeCount();
	s->data = std::make_unique<MapNode[]>(count);
	std::memcpy(s->data.get(), data.get(), sizeof(MapNode) * count);
	s->yslice_prob = std::make_unique<u8[]>(size.Y);
	if (size.Y > 0)
		std::memcpy(s->yslice_prob.get(), yslice_prob.get(), size.Y);
	return s;
}

void Schematic::resolveNodeNames()
{
	m_ndef = getResolverNodeDef();
	content_ids.clear();
	getIdsFromNrBacklog(&content_ids, true, CONTENT_AIR);

	const u32 count = data ? nodeCount() : 0;
	for (u32 i = 0; i < count; i++) {
		const content_t index = data[i].getContent();
		if (index >= content_ids.size()) {
			errorstream << "Corrupt schematic. name=\"" << name << "\" at index " << i
					<< std::endl;
			data[i].setContent(content_ids.empty() ? CONTENT_AIR : content_ids[0]);
			continue;
		}
		data[i].setContent(content_ids[index]);
	}
}

void Schematic::blitToVManip(MMVManip *vm, v3s16 p, Rotation rot, bool force_place)
{
	sanity_check(m_ndef != 0);
	// Callers resolve a random rotation first; anything else places unrotated
	// rather than handing an unknown rotation on to the nodes.
	if (rot > ROTATE_270)
		rot = ROTATE_0;

	const s32 sx = size.X, sy = size.Y, sz = size.Z;
	const s32 ystride = sx, zstride = sx * sy;

	// Per rotation: the source index of destination offset (x, y, z) is
	// i_start + x * step_x + z * step_z + y * ystride, over a box of w by
	// d nodes.
	s32 i_start, step_x, step_z, w, d;
	switch (rot) {
	case ROTATE_90:
		i_start = sx - 1;
		step_x = zstride;
		step_z = -1;
		w = sz;
		d = sx;
		break;
	case ROTATE_180:
		i_start = zstride * (sz - 1) + sx - 1;
		step_x = -1;
		step_z = -zstride;
		w = sx;
		d = sz;
		break;
	case ROTATE_270:
		i_start = zstride * (sz - 1);
		step_x = -zstride;
		step_z = 1;
		w = sz;
		d = sx;
		break;
	default:
		i_start = 0;
		step_x = 1;
		step_z = zstride;
		w = sx;
		d = sz;
		break;
	}

	const VoxelArea &area = vm->m_area;
	s32 ymap = p.Y;
	for (s32 y = 0; y < sy; y++) {
		const u8 slice_prob = yslice_prob[y];
		if (slice_prob != SCHEMATIC_PROB_ALWAYS && myrand_range(1, 127) >= slice_prob)
			continue;

		for (s32 z = 0; z < d; z++) {
			s32 i = i_start + y * ystride + z * step_z;
			for (s32 x = 0; x < w; x++, i += step_x) {
				const v3s16 pos(p.X + x, ymap, p.Z + z);
				if (!area.contains(pos))
					continue;
				const MapNode &src = data[i];
				if (src.getContent() == CONTENT_IGNORE)
					continue;
				const u8 prob = src.param1 & SCHEMATIC_PROB_ALWAYS;
				if (prob == SCHEMATIC_PROB_NEVER)
					continue;

				const u32 vi = area.index(pos);
				if (!force_place && !(src.param1 & SCHEMATIC_FORCE_PLACE)) {
					const content_t c = vm->m_nodes[vi].getContent();
					if (c != CONTENT_AIR && c != CONTENT_IGNORE)
						continue;
				}
				if (prob != SCHEMATIC_PROB_ALWAYS && myrand_range(1, 127) >= prob)
					continue;

				MapNode n = src;
				n.param1 = 0;
				if (rot != ROTATE_0)
					n.rotateAlongYAxis(m_ndef, rot);
				vm->m_nodes[vi] = n;
			}
		}
		ymap++;
	}
}

namespace
{

// Resolves a random rotation and moves p per the centring flags; s becomes
// the rotated box's extent.
Rotation prepare_placement(v3s16 size, v3s16 &p, u32 flags, Rotation rot, v3s16 &s)
{
	if (rot == ROTATE_RAND)
		rot = (Rotation)myrand_range(ROTATE_0, ROTATE_270);
	s = size;
	if (rot == ROTATE_90 || rot == ROTATE_270)
		std::swap(s.X, s.Z);
	if (flags & SCHEMATIC_CENTER_X)
		p.X -= (s.X - 1) / 2;
	if (flags & SCHEMATIC_CENTER_Y)
		p.Y -= (s.Y - 1) / 2;
	if (flags & SCHEMATIC_CENTER_Z)
		p.Z -= (s.Z - 1) / 2;
	return rot;
}

} // namespace

bool Schematic::placeOnVManip(MMVManip *vm, v3s16 p, u32 flags, Rotation rot,
		bool force_place)
{
	sanity_check(m_ndef != 0);
	v3s16 s;
	rot = prepare_placement(size, p, flags, rot, s);
	blitToVManip(vm, p, rot, force_place);
	const VoxelArea box(p, p + s - v3s16(1, 1, 1));
	return s.X > 0 && s.Y > 0 && s.Z > 0 && vm->m_area.contains(box);
}

void Schematic::placeOnMap(Map *map, v3s16 p, u32 flags, Rotation rot, bool force_place)
{
	sanity_check(m_ndef != 0);
	v3s16 s;
	rot = prepare_placement(size, p, flags, rot, s);

	MMVManip vm(map);
	const v3s16 bp1 = getNodeBlockPos(p);
	const v3s16 bp2 = getNodeBlockPos(p + s - v3s16(1, 1, 1));
	vm.initialEmerge(bp1, bp2, true);

	blitToVManip(&vm, p, rot, force_place);

	std::map<v3s16, MapBlock *> modified_blocks;
	voxalgo::blit_back_with_light(map, &vm, &modified_blocks);

	MapEditEvent event;
	event.type = MEET_OTHER;
	event.setModifiedBlocks(modified_blocks);
	map->dispatchEvent(event);
}

bool Schematic::getSchematicFromMap(Map *map, v3s16 p1, v3s16 p2)
{
	const s32 ex = p2.X - p1.X + 1, ey = p2.Y - p1.Y + 1, ez = p2.Z - p1.Z + 1;
	if (ex < 0 || ey < 0 || ez < 0 || ex > 32767 || ey > 32767 || ez > 32767)
		return false;
	// A box within the per-axis bound can still hold 2^45 nodes: the count
	// must fit both the node array and a voxel manipulator.
	const u64 count = (u64)ex * (u64)ey * (u64)ez;
	if (count > SCHEMATIC_MAX_NODES)
		return false;

	MMVManip vm(map);
	try {
		if (count > 0)
			vm.initialEmerge(getNodeBlockPos(p1), getNodeBlockPos(p2), true);
	} catch (BaseException &e) {
		errorstream << "getSchematicFromMap: " << e.what() << std::endl;
		return false;
	}

	size = v3s16(ex, ey, ez);
	yslice_prob = std::make_unique<u8[]>(ey);
	std::memset(yslice_prob.get(), SCHEMATIC_PROB_ALWAYS, ey);
	data = std::make_unique<MapNode[]>(count);

	u32 i = 0;
	for (s32 z = p1.Z; z <= p2.Z; z++)
	for (s32 y = p1.Y; y <= p2.Y; y++) {
		u32 vi = vm.m_area.index(p1.X, y, z);
		for (s32 x = p1.X; x <= p2.X; x++, i++, vi++) {
			data[i] = vm.m_nodes[vi];
			data[i].param1 = SCHEMATIC_PROB_ALWAYS;
		}
	}

	m_ndef = map->getNodeDefManager();
	content_ids.clear();
	NodeResolver::reset(true);
	return true;
}

void Schematic::applyProbabilities(v3s16 p0, std::vector<std::pair<v3s16, u8>> *plist,
		std::vector<std::pair<s16, u8>> *splist)
{
	const s32 count = (s32)nodeCount();
	if (plist) {
		for (const auto &[pos, prob] : *plist) {
			const v3s16 d = pos - p0;
			const s32 index = (s32)d.Z * size.Y * size.X + (s32)d.Y * size.X + d.X;
			if (index < 0 || index >= count)
				continue;
			data[index].param1 = prob;
			// A node that is never placed must not add its name to the
			// palette.
			if (prob == SCHEMATIC_PROB_NEVER)
				data[index].setContent(CONTENT_AIR);
		}
	}
	if (splist) {
		for (const auto &[slice, prob] : *splist) {
			if (slice >= 0 && slice < size.Y)
				yslice_prob[slice] = prob;
		}
	}
}

void Schematic::condenseContentIds()
{
	NodeResolver::reset(false);
	content_ids.clear();

	std::unordered_map<content_t, content_t> palette;
	const u32 count = nodeCount();
	for (u32 i = 0; i < count; i++) {
		const content_t c = data[i].getContent();
		auto it = palette.find(c);
		content_t index;
		if (it == palette.end()) {
			index = (content_t)palette.size();
			palette.emplace(c, index);
			m_node_names.push_back(m_ndef->get(c).name);
		} else {
			index = it->second;
		}
		data[i].setContent(index);
	}
}

SchematicManager::SchematicManager(IGameDef *gamedef) :
	ObjDefManager(gamedef, OBJDEF_SCHEMATIC)
{
}

void SchematicManager::clear()
{
	if (m_decorations) {
		DecorationManager *decomgr = m_decorations();
		for (size_t i = 0; i < decomgr->getNumObjects(); i++) {
			auto *deco = dynamic_cast<DecoSchematic *>(decomgr->getRaw(i));
			// An owned copy is not this registry's and stays valid.
			if (deco && !deco->owns_schematic)
				deco->schematic = nullptr;
		}
	}
	for (ObjDef *obj : m_objects)
		delete obj;
	m_objects.clear();
}

SchematicManager *SchematicManager::clone() const
{
	SchematicManager *mgr = new SchematicManager;
	cloneTo(mgr);
	return mgr;
}
