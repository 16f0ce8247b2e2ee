#include "client/mesh/block_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/mesh_sources.h"
#include "client/mesh/node_mesh_generator.h"

f32 &crack_parameter(video::SMaterial &material)
{
	return material.TypeParam;
}

bool crack_shown(const video::SMaterial &material)
{
	const f32 param = material.TypeParam;
	if (!material.getTexture(1) || !(param >= 1.0f && param < 16777216.0f))
		return false;
	return ((u32)param & 0xFFFF) != 0;
}

MapBlockMesh::MapBlockMesh(ITextureSource *tsrc, IShaderSource *shdrsrc, MeshMakeData *data) :
	m_tsrc(tsrc), m_shdrsrc(shdrsrc)
{
	const u16 side = data->m_side_length;
	const f32 centre = (side * 0.5f - 0.5f) * 10.0f;
	m_bounding_sphere_center = v3f(centre, centre, centre);
	for (scene::SMesh *&mesh : m_mesh)
		mesh = new scene::SMesh();

	try {
		makeMinimapSlots(*data);

		const v3s16 mesh_pos = data->m_mesh_grid.getMeshPos(data->m_block_pos);
		const v3s16 shift = (data->m_block_pos - mesh_pos) * MAP_BLOCKSIZE;
		MeshCollector collector(m_bounding_sphere_center,
				v3f(shift.X, shift.Y, shift.Z) * 10.0f);
		MapblockMeshGenerator(data, &collector).generate();
		m_bounding_radius = std::sqrt(collector.m_bounding_radius_sq);

		for (int layer = 0; layer < MAX_TILE_LAYERS; layer++)
			buildLayer(layer, collector.m_prebuffers[layer]);
	} catch (...) {
		for (scene::SMesh *mesh : m_mesh)
			mesh->drop();
		throw;
	}

	if (!m_transparent_triangles.empty())
		m_bsp_tree.buildTree(&m_transparent_triangles, side);
	m_has_animation = !m_crack_materials.empty() || !m_animation_info.empty();
}

MapBlockMesh::~MapBlockMesh()
{
	// The partial buffers point into the layer meshes' buffers.
	m_transparent_buffers.clear();
	for (auto &layer : m_facing)
		for (auto &groups : layer)
			if (groups)
				for (auto &[mask, view] : groups->views)
					view->drop();
	for (scene::SMesh *mesh : m_mesh)
		mesh->drop();
}

std::vector<std::unique_ptr<MinimapMapblock>> make_minimap_mapblocks(const MeshMakeData &data)
{
	std::vector<std::unique_ptr<MinimapMapblock>> slots;
	const MeshGrid &grid = data.m_mesh_grid;
	if (!data.m_generate_minimap || !grid.isMeshPos(data.m_block_pos))
		return slots;
	const s16 c = (s16)grid.cell_size;
	slots.resize(grid.getCellVolume());
	for (s16 z = 0; z < c; z++)
	for (s16 y = 0; y < c; y++)
	for (s16 x = 0; x < c; x++) {
		// Only the block's first node tells whether the block was loaded.
		const v3s16 p = (data.m_block_pos + v3s16(x, y, z)) * MAP_BLOCKSIZE;
		if (data.getNode(p).getContent() == CONTENT_IGNORE)
			continue;
		auto summary = std::make_unique<MinimapMapblock>();
		summary->getMinimapNodes(&data.m_voxels, data.m_ndef, p);
		slots[(z * c + y) * c + x] = std::move(summary);
	}
	return slots;
}

void MapBlockMesh::makeMinimapSlots(const MeshMakeData &data)
{
	m_minimap_mapblocks = make_minimap_mapblocks(data);
}

// Colours baked into the vertices let buffers that differed only by the
// node colour share one buffer and one draw call.
static void bake_layer_colours(std::vector<PreMeshBuffer> &buffers)
{
	for (PreMeshBuffer &p : buffers) {
		const video::SColor lc = p.layer.color;
		if (lc.color != 0xFFFFFFFF) {
			for (video::S3DVertex &v : p.vertices) {
				v.Color.setRed(v.Color.getRed() * lc.getRed() / 255);
				v.Color.setGreen(v.Color.getGreen() * lc.getGreen() / 255);
				v.Color.setBlue(v.Color.getBlue() * lc.getBlue() / 255);
			}
		}
		p.layer.has_color = false;
		p.layer.color = video::SColor(0);
	}
}

static void merge_same_materials(std::vector<PreMeshBuffer> &buffers)
{
	// Per distinct material, the buffer the following ones go into.
	std::vector<size_t> targets;
	for (size_t j = 0; j < buffers.size(); j++) {
		PreMeshBuffer &p = buffers[j];
		size_t *target = nullptr;
		for (size_t &t : targets)
			if (buffers[t].layer.sameMaterial(p.layer))
				target = &t;
		if (!target) {
			targets.push_back(j);
			continue;
		}
		if (!buffers[*target].append(p)) {
			*target = j;
			continue;
		}
		p.vertices.clear();
		p.indices.clear();
	}
	std::erase_if(buffers, [](const PreMeshBuffer &p) { return p.indices.empty(); });
}

namespace
{

// Some of a buffer's triangles: its vertex buffer (the same in GL memory)
// with indices of its own.
class FacingView final : public scene::IMeshBuffer
{
public:
	FacingView(scene::IMeshBuffer *source, std::vector<u16> &&indices) :
		m_source(source), m_indices(new scene::CIndexBuffer<u16>())
	{
		m_source->grab();
		m_indices->Data = std::move(indices);
		m_indices->setHardwareMappingHint(scene::EHM_STATIC);
		m_material = source->getMaterial();
		m_box = source->getBoundingBox();
	}
	~FacingView() override
	{
		m_indices->drop();
		m_source->drop();
	}
	video::SMaterial &getMaterial() override { return m_material; }
	const video::SMaterial &getMaterial() const override { return m_material; }
	const scene::IVertexBuffer *getVertexBuffer() const override
	{
		return m_source->getVertexBuffer();
	}
	scene::IVertexBuffer *getVertexBuffer() override { return m_source->getVertexBuffer(); }
	const scene::IIndexBuffer *getIndexBuffer() const override { return m_indices; }
	scene::IIndexBuffer *getIndexBuffer() override { return m_indices; }
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }
	void setBoundingBox(const core::aabbox3d<f32> &box) override { m_box = box; }
	void recalculateBoundingBox() override { m_box = m_source->getBoundingBox(); }
	// A view adds nothing of its own.
	bool append(const void *, u32, const u16 *, u32) override { return false; }
	void setPrimitiveType(scene::E_PRIMITIVE_TYPE) override {}
	scene::E_PRIMITIVE_TYPE getPrimitiveType() const override
	{
		return m_source->getPrimitiveType();
	}

private:
	scene::IMeshBuffer *m_source;
	scene::CIndexBuffer<u16> *m_indices;
	video::SMaterial m_material;
	core::aabbox3d<f32> m_box;
};

} // namespace

// The facing group of triangle a, b, c: +x, -x, +y, -y, +z, -z, or 6 for
// the rest. A triangle joins an axis's group when its vertex normal lies
// along the axis and its winding faces the same way (outward, as a cube's
// faces are drawn), so that it can be seen only from the side of its plane
// the normal points to.
static u8 facing_of(const video::S3DVertex &a, const video::S3DVertex &b,
		const video::S3DVertex &c)
{
	const v3f g = (b.Pos - a.Pos).crossProduct(c.Pos - a.Pos);
	const f32 n[3] = {a.Normal.X, a.Normal.Y, a.Normal.Z};
	const f32 w[3] = {g.X, g.Y, g.Z};
	u8 group = 6;
	for (int axis = 0; axis < 3; axis++) {
		const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
		const f32 size = std::fabs(w[axis]);
		if (std::fabs(n[axis]) > 0.999f && std::fabs(n[o1]) < 0.001f &&
				std::fabs(n[o2]) < 0.001f && size > 0.0f &&
				std::fabs(w[o1]) <= size * 1e-4f && std::fabs(w[o2]) <= size * 1e-4f &&
				(n[axis] > 0) == (w[axis] > 0))
			group = (u8)(axis * 2 + (n[axis] > 0 ? 0 : 1));
	}
	return group;
}

// A buffer's indices into sorted, its triangles reordered by their facing
// group (facing_of), in order within each group; gives where each group
// ends. The groups the collector was told are taken as they are.
static std::array<u32, 7> group_by_facing(const MeshArray<video::S3DVertex> &vertices,
		const MeshArray<u16> &indices, MeshArray<u8> &facing, std::vector<u16> &sorted)
{
	// Each triangle's group first, then every triangle moved once to its
	// group's place.
	const size_t triangles = indices.size() / 3;
	if (facing.size() != triangles || indices.size() % 3 != 0)
		facing.assign(triangles, FACING_UNKNOWN);
	std::array<u32, 7> count{};
	// Through a local pointer: the counts' stores could otherwise alias
	// the array's, which would be read again per triangle.
	u8 *const groups = facing.data();
	for (size_t t = 0, i = 0; t < triangles; t++, i += 3) {
		u8 &group = groups[t];
		if (group == FACING_UNKNOWN)
			group = facing_of(vertices[indices[i]], vertices[indices[i + 1]],
					vertices[indices[i + 2]]);
		count[group]++;
	}
	std::array<u32, 7> end{};
	std::array<u32, 7> at{};
	u32 total = 0;
	for (int k = 0; k < 7; k++) {
		at[k] = total;
		total += count[k] * 3;
		end[k] = total;
	}
	sorted.resize(total);
	u16 *const out = sorted.data();
	const u16 *const in = indices.data();
	for (size_t t = 0; t < triangles; t++) {
		u16 *to = out + at[groups[t]];
		at[groups[t]] += 3;
		to[0] = in[t * 3];
		to[1] = in[t * 3 + 1];
		to[2] = in[t * 3 + 2];
	}
	return end;
}

// For each axis group of a buffer grouped by facing (indices, ends as
// group_by_facing gives them), the plane of its outermost face: the least
// coordinate along the axis of a + group, the greatest of a - group. An
// empty group's value is never read.
// One group's plane: its loop for each axis and side of its own, the
// coordinate read at a fixed place.
template <int k>
static f32 outermost_plane(const video::S3DVertex *vertices, const u16 *indices, u32 begin,
		u32 end)
{
	constexpr int axis = k / 2;
	constexpr bool positive = k % 2 == 0;
	f32 extreme = positive ? std::numeric_limits<f32>::max()
			: -std::numeric_limits<f32>::max();
	for (u32 i = begin; i < end; i++) {
		const v3f &pos = vertices[indices[i]].Pos;
		const f32 c = axis == 0 ? pos.X : (axis == 1 ? pos.Y : pos.Z);
		extreme = positive ? std::min(extreme, c) : std::max(extreme, c);
	}
	return extreme;
}

static std::array<f32, 6> outermost_planes(const std::vector<video::S3DVertex> &vertices,
		const std::vector<u16> &indices, const std::array<u32, 7> &end)
{
	const video::S3DVertex *v = vertices.data();
	const u16 *i = indices.data();
	return {outermost_plane<0>(v, i, 0, end[0]), outermost_plane<1>(v, i, end[0], end[1]),
		outermost_plane<2>(v, i, end[1], end[2]), outermost_plane<3>(v, i, end[2], end[3]),
		outermost_plane<4>(v, i, end[3], end[4]), outermost_plane<5>(v, i, end[4], end[5])};
}

scene::IMeshBuffer *MapBlockMesh::facingBuffer(int layer, u32 j, v3f camera)
{
	scene::IMeshBuffer *buf = m_mesh[layer]->getMeshBuffer(j);
	if ((size_t)layer >= m_facing.size() || j >= m_facing[layer].size() || !m_facing[layer][j])
		return buf;
	FacingGroups &groups = *m_facing[layer][j];
	// A face facing +x is seen only from x above its plane, so none of its
	// group is seen from x at or below the group's least plane.
	const f32 margin = 0.01f;
	const std::array<f32, 6> &p = groups.outermost;
	const bool seen[6] = {
		camera.X > p[0] - margin, camera.X < p[1] + margin,
		camera.Y > p[2] - margin, camera.Y < p[3] + margin,
		camera.Z > p[4] - margin, camera.Z < p[5] + margin,
	};
	u8 mask = 1 << 6;
	u32 begin = 0;
	bool hides_any = false;
	for (int k = 0; k < 6; k++) {
		const bool empty = groups.end[k] == begin;
		if (seen[k] && !empty)
			mask |= 1 << k;
		hides_any |= !seen[k] && !empty;
		begin = groups.end[k];
	}
	if (!hides_any)
		return buf;
	scene::IMeshBuffer *view = nullptr;
	for (auto &[m, v] : groups.views)
		if (m == mask)
			view = v;
	if (!view) {
		const auto *source = static_cast<const u16 *>(buf->getIndexBuffer()->getData());
		std::vector<u16> indices;
		u32 from = 0;
		for (int k = 0; k < 7; k++) {
			if (mask & (1 << k))
				indices.insert(indices.end(), source + from, source + groups.end[k]);
			from = groups.end[k];
		}
		view = new FacingView(buf, std::move(indices));
		groups.views.emplace_back(mask, view);
	}
	// The buffer's material changes with the crack and animation.
	view->getMaterial() = buf->getMaterial();
	return view->getIndexCount() ? view : nullptr;
}

void MapBlockMesh::appendFacingViews(std::vector<const scene::IMeshBuffer *> &views) const
{
	for (const auto &layer : m_facing)
		for (const auto &groups : layer)
			if (groups)
				for (const auto &[mask, view] : groups->views)
					views.push_back(view);
}

// What recalculateBoundingBox gives, without a branch per coordinate.
static core::aabbox3d<f32> box_of(const std::vector<video::S3DVertex> &vertices)
{
	if (vertices.empty())
		return core::aabbox3d<f32>(0, 0, 0, 0, 0, 0);
	v3f lo = vertices[0].Pos, hi = lo;
#if defined(__SSE2__)
	// A vertex's position and the normal's first float in one register,
	// the three coordinates compared at once (the fourth lane is not
	// used). The new value goes first: on equal values (0 and -0) and
	// NaN the instructions keep the second, as std::min and std::max
	// below keep the box's.
	static_assert(offsetof(video::S3DVertex, Pos) == 0 &&
			sizeof(video::S3DVertex) >= 4 * sizeof(f32));
	const f32 *first = &vertices[0].Pos.X;
	__m128 lo4 = _mm_loadu_ps(first), hi4 = lo4;
	// Two vertices a turn, in order: the compiler then keeps the box in
	// alternating registers instead of copying it back after each.
	const size_t n = vertices.size();
	size_t i = 0;
	for (; i + 2 <= n; i += 2) {
		const __m128 p0 = _mm_loadu_ps(&vertices[i].Pos.X);
		const __m128 p1 = _mm_loadu_ps(&vertices[i + 1].Pos.X);
		lo4 = _mm_min_ps(p1, _mm_min_ps(p0, lo4));
		hi4 = _mm_max_ps(p1, _mm_max_ps(p0, hi4));
	}
	if (i < n) {
		const __m128 p = _mm_loadu_ps(&vertices[i].Pos.X);
		lo4 = _mm_min_ps(p, lo4);
		hi4 = _mm_max_ps(p, hi4);
	}
	alignas(16) f32 l[4], h[4];
	_mm_store_ps(l, lo4);
	_mm_store_ps(h, hi4);
	lo = v3f(l[0], l[1], l[2]);
	hi = v3f(h[0], h[1], h[2]);
#else
	for (const video::S3DVertex &v : vertices) {
		lo.X = std::min(lo.X, v.Pos.X);
		lo.Y = std::min(lo.Y, v.Pos.Y);
		lo.Z = std::min(lo.Z, v.Pos.Z);
		hi.X = std::max(hi.X, v.Pos.X);
		hi.Y = std::max(hi.Y, v.Pos.Y);
		hi.Z = std::max(hi.Z, v.Pos.Z);
	}
#endif
	return core::aabbox3d<f32>(lo, hi);
}

void MapBlockMesh::buildLayer(int layer, std::vector<PreMeshBuffer> &buffers)
{
	bake_layer_colours(buffers);
	merge_same_materials(buffers);
	if (m_facing.size() <= (size_t)layer)
		m_facing.resize(layer + 1);
	m_facing[layer].assign(buffers.size(), std::nullopt);

	scene::SMesh *mesh = m_mesh[layer];
	for (u32 j = 0; j < buffers.size(); j++) {
		PreMeshBuffer &p = buffers[j];
		const std::pair<u8, u32> slot((u8)layer, j);
		if (p.layer.material_flags & MATERIAL_FLAG_ANIMATION)
			m_animation_info.emplace(slot, AnimationInfo(p.layer));

		video::SMaterial material;
		material.MaterialType =
				m_shdrsrc ? m_shdrsrc->getShaderInfo(p.layer.shader_id).material
					  : video::EMT_SOLID;
		p.layer.applyMaterialOptions(material);
		if (p.layer.material_flags & MATERIAL_FLAG_CRACK) {
			if (m_tsrc)
				material.setTexture(1, m_tsrc->getTextureForMesh(CRACK_TEXTURE_NAME));
			crack_parameter(material) = (f32)(std::max<u32>(1, p.layer.scale) << 16);
			m_crack_materials.push_back(slot);
		}

		auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
		buf->Material = material;
		// Copied to their exact size: the collector's arrays, grown by
		// doubling, go back to it for the next cell.
		buf->Vertices->Data.assign(p.vertices.begin(), p.vertices.end());
		if (p.layer.isTransparent()) {
			for (size_t i = 0; i + 2 < p.indices.size(); i += 3)
				m_transparent_triangles.push_back(MeshTriangle::make(
						buf, p.indices[i], p.indices[i + 1], p.indices[i + 2]));
		} else {
			if (material.BackfaceCulling) {
				FacingGroups groups{group_by_facing(p.vertices, p.indices, p.facing,
						buf->Indices->Data), {}, {}};
				groups.outermost = outermost_planes(
						buf->Vertices->Data, buf->Indices->Data, groups.end);
				m_facing[layer][j] = std::move(groups);
			}
			else
				buf->Indices->Data.assign(p.indices.begin(), p.indices.end());
		}
		buf->setBoundingBox(box_of(buf->Vertices->Data));
		mesh->addMeshBuffer(buf);
		buf->drop();
	}
	mesh->recalculateBoundingBox();
	mesh->setHardwareMappingHint(scene::EHM_STATIC);
}

bool MapBlockMesh::hasGeometry() const
{
	if (!m_transparent_triangles.empty())
		return true;
	for (const scene::SMesh *mesh : m_mesh)
		for (u32 i = 0; i < mesh->getMeshBufferCount(); i++)
			if (mesh->getMeshBuffer(i)->getIndexCount() > 0)
				return true;
	return false;
}

bool MapBlockMesh::animate(bool faraway, f32 time, int crack, u32 daynight_ratio)
{
	(void)faraway;
	(void)daynight_ratio;
	if (!m_has_animation) {
		m_animation_force_timer = 100000;
		return false;
	}
	m_animation_force_timer = myrand_range(5, 100);

	if (crack != m_last_crack_level) {
		for (const auto &[layer, j] : m_crack_materials) {
			f32 &param = crack_parameter(m_mesh[layer]->getMeshBuffer(j)->getMaterial());
			const u32 scale_bits = (u32)param & 0xFF0000;
			param = (f32)(scale_bits | ((u32)(crack + 1) & 0xFFFF));
		}
		m_last_crack_level = crack;
	}
	for (const auto &[slot, info] : m_animation_info)
		info.updateTexture(m_mesh[slot.first]->getMeshBuffer(slot.second)->getMaterial(), time);
	return true;
}

void MapBlockMesh::updateTransparentBuffers(v3f camera_pos, v3s16 block_pos,
		bool group_by_buffers)
{
	if (m_transparent_triangles.empty())
		return;
	const v3f viewpoint = camera_pos -
			v3f(block_pos.X, block_pos.Y, block_pos.Z) * (MAP_BLOCKSIZE * 10.0f);
	std::vector<s32> order;
	m_bsp_tree.traverse(viewpoint, order);

	m_transparent_buffers_consolidated = false;
	m_transparent_buffers = make_sorted_ranges(m_transparent_triangles, order, group_by_buffers);
}

void MapBlockMesh::consolidateTransparentBuffers()
{
	if (m_transparent_buffers_consolidated)
		return;
	m_transparent_buffers = make_consolidated_ranges(m_transparent_triangles);
	m_transparent_buffers_consolidated = true;
}
