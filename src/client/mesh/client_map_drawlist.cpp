// Which blocks the map draws: those in range, in the camera's view and not
// hidden behind opaque terrain, farthest first.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/map_camera.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"

namespace
{

s64 squared_block_distance(v3s16 a, v3s16 c)
{
	const s64 dx = (s64)a.X - c.X;
	const s64 dy = (s64)a.Y - c.Y;
	const s64 dz = (s64)a.Z - c.Z;
	return dx * dx + dy * dy + dz * dz;
}

s16 clamp_to_s16(s32 v)
{
	return (s16)std::clamp<s32>(v, -32768, 32767);
}

v3f block_first_node_world(const MapBlock *block)
{
	const v3s16 p = block->getBlockPos();
	return v3f((f32)p.X, (f32)p.Y, (f32)p.Z) * (MAP_BLOCKSIZE * 10.0f);
}

MapBlockMesh *mesh_of(const MapBlock *block)
{
	return block ? static_cast<MapBlockMesh *>(block->m_mesh.get()) : nullptr;
}

// Bounding sphere of a block in absolute world units: its mesh's, or the
// block's centre with no extent.
struct BlockSphere
{
	v3f centre;
	f32 radius;
};

BlockSphere block_sphere(const MapBlock *block)
{
	if (const MapBlockMesh *mesh = mesh_of(block))
		return {block_first_node_world(block) + mesh->getBoundingSphereCenter(),
			mesh->getBoundingRadius()};
	return {block_first_node_world(block) + v3f(75.0f, 75.0f, 75.0f), 0.0f};
}

s16 floor_div(s16 v, s16 d)
{
	s32 q = v / d;
	if (v % d < 0)
		q -= 1;
	return (s16)q;
}

v3s16 cell_of(v3s16 block, u16 cell_size)
{
	const s16 d = (s16)cell_size;
	return v3s16(floor_div(block.X, d), floor_div(block.Y, d), floor_div(block.Z, d));
}

// Per-cell flags of one flood, in chunks of 8 x 8 x 8 cells made where the
// flood goes.
class MapBlockFlags
{
public:
	static constexpr u8 VISIBLE_X = 0x01;
	static constexpr u8 VISIBLE_Y = 0x02;
	static constexpr u8 VISIBLE_Z = 0x04;
	static constexpr u8 VISITED = 0x80;

	MapBlockFlags(v3s16 lowest, v3s16 highest) : m_lowest(lowest)
	{
		m_chunks_per_axis = v3s16((s16)((highest.X - lowest.X) / 8 + 1),
				(s16)((highest.Y - lowest.Y) / 8 + 1), (s16)((highest.Z - lowest.Z) / 8 + 1));
		m_chunks.resize((size_t)m_chunks_per_axis.X * m_chunks_per_axis.Y *
				m_chunks_per_axis.Z);
	}

	u8 &at(v3s16 cell)
	{
		const s32 cx = (cell.X - m_lowest.X) / 8;
		const s32 cy = (cell.Y - m_lowest.Y) / 8;
		const s32 cz = (cell.Z - m_lowest.Z) / 8;
		// The flood never leaves the box it was made for; a cell outside
		// it reads as already visited rather than reaching past the chunks.
		if (cell.X < m_lowest.X || cell.Y < m_lowest.Y || cell.Z < m_lowest.Z ||
				cx >= m_chunks_per_axis.X || cy >= m_chunks_per_axis.Y ||
				cz >= m_chunks_per_axis.Z) {
			m_outside = VISITED;
			return m_outside;
		}
		auto &chunk = m_chunks[((size_t)cz * m_chunks_per_axis.Y + cy) * m_chunks_per_axis.X + cx];
		if (!chunk)
			chunk = std::make_unique<Chunk>();
		return chunk->bytes[(cell.X & 7) + 8 * (cell.Y & 7) + 64 * (cell.Z & 7)];
	}

private:
	struct Chunk
	{
		u8 bytes[512] = {};
	};
	std::vector<std::unique_ptr<Chunk>> m_chunks;
	v3s16 m_lowest;
	v3s16 m_chunks_per_axis;
	u8 m_outside = VISITED;
};

} // namespace

// The four side planes and the offset they are measured from, taken once
// per rebuild; without a camera nothing is frustum culled.
struct ClientMap::Frustum
{
	bool active = false;
	std::array<core::plane3d<f32>, 4> planes;
	v3f origin;

	bool culls(v3f centre, f32 radius) const
	{
		if (!active)
			return false;
		const v3f c = centre - origin;
		for (const auto &plane : planes)
			if (plane.Normal.dotProduct(c) + plane.D > radius + 300.0f)
				return true;
		return false;
	}
};

bool ClientMap::MapBlockComparer::operator()(const v3s16 &a, const v3s16 &b) const
{
	const s64 da = squared_block_distance(a, m_camera_block);
	const s64 db = squared_block_distance(b, m_camera_block);
	if (da != db)
		return da > db;
	if (a.X != b.X)
		return a.X > b.X;
	if (a.Y != b.Y)
		return a.Y > b.Y;
	return a.Z > b.Z;
}

ClientMap::DrawArea ClientMap::drawArea() const
{
	DrawArea area;
	area.camera_node = client_map_node_of(m_cam_pos);
	area.range = (s16)std::min<s32>((s32)viewRange(), 32767);
	const v3s16 n = area.camera_node;
	const s32 r = area.range;
	auto low = [&](s16 c) { return clamp_to_s16((c - r) / MAP_BLOCKSIZE - 3); };
	auto high = [&](s16 c) { return clamp_to_s16((c + r) / MAP_BLOCKSIZE + 1); };
	area.lowest_block = v3s16(low(n.X), low(n.Y), low(n.Z));
	area.highest_block = v3s16(high(n.X), high(n.Y), high(n.Z));
	return area;
}

bool ClientMap::occlusionCullingEnabled(v3s16 camera_node) const
{
	if (cellSize() >= 4)
		return false;
	if (m_control.noclip_allowed) {
		const MapNode n = const_cast<ClientMap *>(this)->getNode(camera_node);
		if (n.getContent() == CONTENT_IGNORE)
			return false;
		const NodeDrawType dt = m_node_defs->get(n).drawtype;
		if (dt == NDT_NORMAL || dt == NDT_PLANTLIKE_ROOTED)
			return false;
		// Dense leaves hide what is behind them from outside only: inside
		// a mass of them no face stands between the camera and the rest.
		if (m_node_defs->coversView(n.getContent()))
			return false;
	}
	return true;
}

bool ClientMap::useLoopStrategy() const
{
	return m_settings.loops_culler || m_control.unlimited_range ||
			viewRange() / cellSize() >= 500.0f;
}

void ClientMap::updateDrawList()
{
	ScopeProfiler sp(g_profiler, "CM::updateDrawList()", PROFILE_AVG);

	clearDrawList();
	m_draw_list_stale = false;

	const DrawArea area = drawArea();
	const bool occlusion = occlusionCullingEnabled(area.camera_node);
	m_block_draw_list = DrawList(MapBlockComparer(getNodeBlockPos(area.camera_node)));

	Frustum frustum;
	if (m_camera) {
		frustum.active = true;
		frustum.planes = m_camera->getFrustumCullPlanes();
		const v3s16 o = m_camera->getOffset();
		frustum.origin = v3f((f32)o.X, (f32)o.Y, (f32)o.Z) * 10.0f;
	}

	CullCounts counts;
	std::vector<v3s16> shortlist;
	const bool loops = useLoopStrategy();
	if (loops)
		loopStrategy(area, occlusion, frustum, shortlist, counts);
	else
		floodStrategy(area, occlusion, frustum, counts);

	for (const v3s16 &p : shortlist) {
		MapBlock *block = getBlockNoCreateNoEx(p);
		if (!block || !block->m_mesh)
			continue;
		if (m_block_draw_list.emplace(p, block).second)
			block->grabRef();
	}

	if (loops) {
		g_profiler->avg("MapBlocks in range [#]", (float)counts.in_range);
		g_profiler->avg("MapBlocks loaded [#]", (float)counts.loaded);
	} else {
		g_profiler->avg("MapBlocks sides skipped [#]", (float)counts.sides_skipped);
		g_profiler->avg("MapBlocks examined [#]", (float)counts.examined);
	}
	g_profiler->avg("MapBlocks occlusion culled [#]", (float)counts.occlusion_culled);
	g_profiler->avg("MapBlocks frustum culled [#]", (float)counts.frustum_culled);
	g_profiler->avg("MapBlocks drawn [#]", (float)m_block_draw_list.size());
}

void ClientMap::loopStrategy(const DrawArea &area, bool occlusion, const Frustum &frustum,
		std::vector<v3s16> &shortlist, CullCounts &counts)
{
	const u16 cell_size = cellSize();
	const MeshGrid &grid = m_host->meshGrid();
	const bool unlimited = m_control.unlimited_range;
	const f32 range_units = viewRange() * 10.0f;
	std::vector<MapBlock *> blocks;
	for (auto &[sector_pos, sector] : m_sector_map) {
		counts.loaded += (u32)sector->size();
		if (!unlimited && (sector_pos.X < area.lowest_block.X ||
					sector_pos.X > area.highest_block.X ||
					sector_pos.Y < area.lowest_block.Z ||
					sector_pos.Y > area.highest_block.Z))
			continue;
		blocks.clear();
		sector->getBlocks(blocks);
		for (MapBlock *block : blocks) {
			const BlockSphere s = block_sphere(block);
			if (!unlimited && s.centre.getDistanceFrom(m_cam_pos) > range_units + s.radius)
				continue;
			block->clearUsageTimer();
			counts.in_range++;
			if (frustum.culls(s.centre, s.radius)) {
				counts.frustum_culled++;
				continue;
			}
			if (!unlimited && occlusion && m_settings.raytraced_culling &&
					isMeshOccluded(block, cell_size, area.camera_node)) {
				counts.occlusion_culled++;
				continue;
			}
			const v3s16 p = block->getBlockPos();
			if (cell_size < 2) {
				if (block->m_mesh) {
					if (m_block_draw_list.emplace(p, block).second)
						block->grabRef();
				} else {
					block->grabRef();
					m_held_blocks.push_back(block);
				}
				continue;
			}
			shortlist.push_back(grid.getMeshPos(p));
			if (!(grid.isMeshPos(p) && block->m_mesh)) {
				block->grabRef();
				m_held_blocks.push_back(block);
			}
		}
	}
	std::sort(shortlist.begin(), shortlist.end());
	shortlist.erase(std::unique(shortlist.begin(), shortlist.end()), shortlist.end());
}

void ClientMap::floodStrategy(const DrawArea &area, bool occlusion, const Frustum &frustum,
		CullCounts &counts)
{
	const u16 cell_size = cellSize();
	const s32 cs = cell_size;
	const v3s16 camera_block = getNodeBlockPos(area.camera_node);
	const v3s16 camera_cell = cell_of(camera_block, cell_size);
	const v3s16 camera_mesh_pos = camera_cell * (s16)cell_size;
	const v3s16 lowest_cell = cell_of(area.lowest_block, cell_size);
	const v3s16 highest_cell = cell_of(area.highest_block, cell_size);
	MapBlockFlags flags(lowest_cell,
			v3s16((s16)(highest_cell.X + 1), (s16)(highest_cell.Y + 1),
					(s16)(highest_cell.Z + 1)));

	std::deque<v3s16> queue;
	queue.push_back(camera_mesh_pos);
	flags.at(camera_cell) = MapBlockFlags::VISIBLE_X | MapBlockFlags::VISIBLE_Y |
			MapBlockFlags::VISIBLE_Z;

	const v3s16 n = area.camera_node;
	const v3f camera_centre = v3f((f32)n.X, (f32)n.Y, (f32)n.Z) * 10.0f;
	const f32 range_units = viewRange() * 10.0f;
	const f32 empty_centre = (cs * MAP_BLOCKSIZE * 0.5f - 0.5f) * 10.0f;
	const f32 empty_radius = cs * 0.87f * MAP_BLOCKSIZE * 10.0f;

	while (!queue.empty()) {
		const v3s16 b = queue.front();
		queue.pop_front();
		u8 &flag_byte = flags.at(cell_of(b, cell_size));
		if (flag_byte & MapBlockFlags::VISITED)
			continue;
		flag_byte |= MapBlockFlags::VISITED;
		const u8 f = flag_byte;
		counts.examined++;

		MapBlock *block = getBlockNoCreateNoEx(b);
		MapBlockMesh *mesh = mesh_of(block);
		BlockSphere s;
		if (mesh) {
			s = block_sphere(block);
		} else {
			s.centre = v3f((f32)b.X, (f32)b.Y, (f32)b.Z) * (MAP_BLOCKSIZE * 10.0f) +
					v3f(empty_centre, empty_centre, empty_centre);
			s.radius = empty_radius;
		}
		if (s.centre.getDistanceFrom(camera_centre) > range_units + s.radius)
			continue;
		if (frustum.culls(s.centre, s.radius)) {
			counts.frustum_culled++;
			continue;
		}
		if (occlusion && m_settings.raytraced_culling && block && (f & 0x07) != 0x07 &&
				isMeshOccluded(block, cell_size, n)) {
			counts.occlusion_culled++;
			continue;
		}
		if (mesh && m_block_draw_list.emplace(b, block).second)
			block->grabRef();

		const s32 l[3] = {b.X - camera_mesh_pos.X, b.Y - camera_mesh_pos.Y,
			b.Z - camera_mesh_pos.Z};
		const u8 open_sides = (block && occlusion) ? (u8)(~block->m_solid_sides & 0x3F) : 0x3F;
		const u8 inner_sides = (l[0] == 0 ? 0x03 : 0) | (l[1] == 0 ? 0x0C : 0) |
				(l[2] == 0 ? 0x30 : 0);
		const u8 near_sides = (l[0] > 0 ? 0x01 : 0x02) | (l[1] > 0 ? 0x04 : 0x08) |
				(l[2] > 0 ? 0x10 : 0x20);
		const u8 visible_near = inner_sides == 0x3F
				? near_sides
				: (u8)(near_sides & open_sides & ~inner_sides);
		u8 visible_axes = ((visible_near & 0x03) ? 1 : 0) | ((visible_near & 0x0C) ? 2 : 0) |
				((visible_near & 0x30) ? 4 : 0);
		visible_axes &= f;

		// Which axis the cell lies farthest along, seen from the camera.
		const s32 d[3] = {std::abs(2 * (b.X * MAP_BLOCKSIZE - n.X) + (cs * MAP_BLOCKSIZE - 1)),
			std::abs(2 * (b.Y * MAP_BLOCKSIZE - n.Y) + (cs * MAP_BLOCKSIZE - 1)),
			std::abs(2 * (b.Z * MAP_BLOCKSIZE - n.Z) + (cs * MAP_BLOCKSIZE - 1))};
		u8 dominant = 0;
		if (d[0] > d[1] && d[0] > d[2])
			dominant = 1;
		else if (d[1] > d[0] && d[1] > d[2])
			dominant = 2;
		else if (d[2] > d[0] && d[2] > d[1])
			dominant = 4;

		const s16 bc[3] = {b.X, b.Y, b.Z};
		const s16 lowest[3] = {area.lowest_block.X, area.lowest_block.Y, area.lowest_block.Z};
		const s16 highest[3] = {area.highest_block.X, area.highest_block.Y,
			area.highest_block.Z};
		for (int axis = 0; axis < 3; axis++) {
			const u8 a = (u8)(1 << axis);
			const bool axis_visible = (visible_axes & ((dominant & a) | (a ^ 7))) != 0;
			auto cross = [&](u8 side_bit, s32 step) {
				if (axis_visible && (open_sides & side_bit)) {
					v3s16 next = b;
					s16 &c = axis == 0 ? next.X : (axis == 1 ? next.Y : next.Z);
					c = (s16)(c + step);
					flags.at(cell_of(next, cell_size)) |= a;
					queue.push_back(next);
				} else {
					counts.sides_skipped++;
				}
			};
			if (l[axis] <= 0 && bc[axis] > lowest[axis])
				cross((u8)(1 << (2 * axis)), -cs);
			if (l[axis] >= 0 && bc[axis] < highest[axis])
				cross((u8)(2 << (2 * axis)), cs);
		}
	}
}

bool ClientMap::isMeshOccluded(MapBlock *block, u16 size, v3s16 camera_node)
{
	const v3s16 first = block->getBlockPos() * MAP_BLOCKSIZE;
	if (size <= 1)
		return isBlockOccluded(first, camera_node, false, OccluderRule::ViewBlocking);

	const s32 span = size * MAP_BLOCKSIZE - 1;
	const s32 lo[3] = {first.X, first.Y, first.Z};
	const s32 cam[3] = {camera_node.X, camera_node.Y, camera_node.Z};
	bool tested[3];
	s16 closest[3];
	for (int a = 0; a < 3; a++) {
		tested[a] = cam[a] < lo[a] || cam[a] > lo[a] + span;
		closest[a] = cam[a] > lo[a] + span ? (s16)(size - 1) : 0;
	}

	std::vector<bool> seen((size_t)size * size * size, false);
	for (s16 i = 0; i < (s16)size; i++)
		for (s16 j = 0; j < (s16)size; j++)
			for (int a = 0; a < 3; a++) {
				if (!tested[a])
					continue;
				const v3s16 off = a == 0 ? v3s16(closest[0], i, j)
						: a == 1 ? v3s16(i, closest[1], j) : v3s16(i, j, closest[2]);
				const size_t index = off.X + size * (off.Y + (size_t)size * off.Z);
				if (seen[index])
					continue;
				seen[index] = true;
				MapBlock *tested_block = off == v3s16(0, 0, 0)
						? block
						: getBlockNoCreateNoEx(block->getBlockPos() + off);
				if (!tested_block)
					continue;
				if (!isBlockOccluded(tested_block->getBlockPos() * MAP_BLOCKSIZE,
							camera_node, false, OccluderRule::ViewBlocking))
					return false;
			}
	return true;
}

void ClientMap::touchMapBlocks()
{
	if (useLoopStrategy())
		return;
	ScopeProfiler sp(g_profiler, "CM::touchMapBlocks()", PROFILE_AVG);
	const DrawArea area = drawArea();
	const f32 range_units = viewRange() * 10.0f;
	u32 loaded = 0, in_range = 0;
	std::vector<MapBlock *> blocks;
	for (auto &[sector_pos, sector] : m_sector_map) {
		loaded += (u32)sector->size();
		if (sector_pos.X < area.lowest_block.X || sector_pos.X > area.highest_block.X ||
				sector_pos.Y < area.lowest_block.Z || sector_pos.Y > area.highest_block.Z)
			continue;
		blocks.clear();
		sector->getBlocks(blocks);
		for (MapBlock *block : blocks) {
			const BlockSphere s = block_sphere(block);
			if (s.centre.getDistanceFrom(m_cam_pos) > range_units + s.radius)
				continue;
			block->clearUsageTimer();
			in_range++;
		}
	}
	g_profiler->avg("MapBlocks in range [#]", (float)in_range);
	g_profiler->avg("MapBlocks loaded [#]", (float)loaded);
}

void ClientMap::getBlocksWithMeshes(std::vector<v3s16> &out)
{
	const v3s16 n = client_map_node_of(m_cam_pos);
	// Exact 64-bit squares: 16-bit ones wrap for blocks a few hundred
	// nodes away and would put them first.
	std::vector<std::pair<s64, v3s16>> records;
	std::vector<MapBlock *> blocks;
	for (auto &[sector_pos, sector] : m_sector_map) {
		blocks.clear();
		sector->getBlocks(blocks);
		for (MapBlock *block : blocks)
			if (block->m_mesh)
				records.emplace_back(
						squared_block_distance(block->getBlockPos() * MAP_BLOCKSIZE, n),
						block->getBlockPos());
	}
	std::sort(records.begin(), records.end(),
			[](const auto &a, const auto &b) { return a.first < b.first; });
	out.resize(records.size());
	for (size_t i = 0; i < records.size(); i++)
		out[i] = records[i].second;
}
