#include "client/mesh/block_mesh.h"

#include <cmath>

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

void MapBlockMesh::buildLayer(int layer, std::vector<PreMeshBuffer> &buffers)
{
	bake_layer_colours(buffers);
	merge_same_materials(buffers);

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
			buf->Indices->Data.assign(p.indices.begin(), p.indices.end());
		}
		buf->recalculateBoundingBox();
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
