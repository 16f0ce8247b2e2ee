#include "client/textures/extrusion_mesh.h"

#include <algorithm>
#include <utility>

#include "base/system/debug.h"
#include "base/system/log.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/mesh_utilities.h"
#include "client/mesh/node_mesh_generator.h"
#include "client/textures/tile_attribs.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "world/items/itemdef.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

ExtrusionMeshCache *g_extrusion_mesh_cache = nullptr;

namespace
{

// Sizes whose sum passes this need more vertices than 16-bit indices
// reach: 8 + 8 * (w + h) must stay at or below 65536.
constexpr u32 k_max_slab_sides = 8191;

bool is_power_of_two(u32 n)
{
	return n != 0 && (n & (n - 1)) == 0;
}

void add_quad(scene::CMeshBuffer<video::S3DVertex> *buf, const v3f (&pos)[4], v3f normal,
		const v2f (&uv)[4])
{
	static const u16 k_quad_indices[6] = {0, 1, 2, 2, 3, 0};
	const video::SColor white(0xFFFFFFFF);
	video::S3DVertex quad[4];
	for (int i = 0; i < 4; i++)
		quad[i] = video::S3DVertex(pos[i], normal, white, uv[i]);
	buf->append(quad, 4, k_quad_indices, 6);
}

// The material that every item mesh made here starts from.
void prepare_extruded_material(video::SMaterial &material)
{
	material.Layers[0].WrapU = video::ETC_CLAMP_TO_EDGE;
	material.Layers[0].WrapV = video::ETC_CLAMP_TO_EDGE;
	for (video::SMaterialLayer &layer : material.Layers) {
		layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
		layer.MagFilter = video::ETMAGF_NEAREST;
	}
	material.BackfaceCulling = true;
	material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	material.TypeParam = 0.5f;
}

// Frame 0 of an animation; null without frames.
video::ITexture *first_frame(const AnimationInfo &animation)
{
	if (!animation.frames || animation.frames->empty())
		return nullptr;
	return animation.frames->front().texture;
}

// The overlay a node tile shows on an extruded image.
video::ITexture *overlay_texture_of(const TileDef &overlay_def, const TileLayer &overlay_layer,
		ITextureSource *tsrc)
{
	if (!overlay_layer.empty() && (overlay_layer.material_flags & MATERIAL_FLAG_ANIMATION) &&
			overlay_layer.frames && !overlay_layer.frames->empty())
		return overlay_layer.frames->front().texture;
	if (!overlay_def.name.empty())
		return tsrc->getTextureForMesh(overlay_def.name);
	return nullptr;
}

} // namespace

ItemMesh::~ItemMesh()
{
	if (mesh)
		mesh->drop();
}

ItemMesh::ItemMesh(ItemMesh &&other) noexcept :
	mesh(std::exchange(other.mesh, nullptr)), buffer_info(std::move(other.buffer_info)),
	needs_shading(other.needs_shading)
{}

ItemMesh &ItemMesh::operator=(ItemMesh &&other) noexcept
{
	if (this != &other) {
		if (mesh)
			mesh->drop();
		mesh = std::exchange(other.mesh, nullptr);
		buffer_info = std::move(other.buffer_info);
		needs_shading = other.needs_shading;
	}
	return *this;
}

scene::SMesh *createExtrusionMesh(int resolution_x, int resolution_y)
{
	auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
	const f32 r = 0.5f;

	add_quad(buf, {{-r, r, -r}, {r, r, -r}, {r, -r, -r}, {-r, -r, -r}}, v3f(0, 0, -1),
			{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	add_quad(buf, {{-r, r, r}, {-r, -r, r}, {r, -r, r}, {r, r, r}}, v3f(0, 0, 1),
			{{0, 0}, {0, 1}, {1, 1}, {1, 0}});

	for (int i = 0; i < resolution_x; ++i) {
		const f32 x1 = (f32)i / resolution_x - r;
		const f32 x2 = x1 + 1.0f / resolution_x;
		const f32 u_low = (i + 0.1f) / resolution_x;
		const f32 u_high = (i + 0.9f) / resolution_x;
		add_quad(buf, {{x1, -r, -r}, {x1, -r, r}, {x1, r, r}, {x1, r, -r}}, v3f(-1, 0, 0),
				{{u_low, 1}, {u_high, 1}, {u_high, 0}, {u_low, 0}});
		add_quad(buf, {{x2, -r, -r}, {x2, r, -r}, {x2, r, r}, {x2, -r, r}}, v3f(1, 0, 0),
				{{u_low, 1}, {u_low, 0}, {u_high, 0}, {u_high, 1}});
	}
	for (int j = 0; j < resolution_y; ++j) {
		const f32 y1 = r - (f32)j / resolution_y;
		const f32 y2 = y1 - 1.0f / resolution_y;
		const f32 v_low = (j + 0.1f) / resolution_y;
		const f32 v_high = (j + 0.9f) / resolution_y;
		add_quad(buf, {{-r, y2, -r}, {r, y2, -r}, {r, y2, r}, {-r, y2, r}}, v3f(0, -1, 0),
				{{0, v_low}, {1, v_low}, {1, v_high}, {0, v_high}});
		add_quad(buf, {{-r, y1, -r}, {-r, y1, r}, {r, y1, r}, {r, y1, -r}}, v3f(0, 1, 0),
				{{0, v_low}, {0, v_high}, {1, v_high}, {1, v_low}});
	}
	buf->recalculateBoundingBox();

	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buf);
	buf->drop();
	scaleMesh(mesh, v3f(1.0f, 1.0f, 0.1f));
	return mesh;
}

ExtrusionMeshCache::ExtrusionMeshCache()
{
	for (int size = 16; size <= 512; size *= 2)
		m_extrusion_meshes[size] = createExtrusionMesh(size, size);
	m_cube = createCubeMesh(v3f(1.0f, 1.0f, 1.0f));
}

void holdExtrusionMeshCache()
{
	if (g_extrusion_mesh_cache)
		g_extrusion_mesh_cache->grab();
	else
		g_extrusion_mesh_cache = new ExtrusionMeshCache();
}

void releaseExtrusionMeshCache()
{
	sanity_check(g_extrusion_mesh_cache);
	if (g_extrusion_mesh_cache->drop())
		g_extrusion_mesh_cache = nullptr;
}

ExtrusionMeshCache::~ExtrusionMeshCache()
{
	for (auto &entry : m_extrusion_meshes)
		entry.second->drop();
	m_cube->drop();
}

scene::IMesh *ExtrusionMeshCache::create(core::dimension2d<u32> size)
{
	const bool shareable = size.Height != 0 && is_power_of_two(size.Width) &&
			is_power_of_two(size.Height);
	// An image from a server may be any size; one too big for 16-bit
	// indices gets the largest shared slab rather than geometry that
	// wraps its indices.
	const bool too_big = (u64)size.Width + size.Height > k_max_slab_sides;
	if (!shareable && !too_big)
		return createExtrusionMesh((int)size.Width, (int)size.Height);

	const u32 longest = std::max(size.Width, size.Height);
	auto it = m_extrusion_meshes.lower_bound((int)std::min<u32>(longest, 512));
	if (it == m_extrusion_meshes.end())
		it = m_extrusion_meshes.find(512);
	sanity_check(it != m_extrusion_meshes.end());
	it->second->grab();
	return it->second;
}

scene::IMesh *ExtrusionMeshCache::createCube()
{
	m_cube->grab();
	return m_cube;
}

scene::SMesh *getExtrudedMesh(video::ITexture *texture, video::ITexture *overlay_texture)
{
	if (!texture)
		return nullptr;
	scene::IMesh *shared = g_extrusion_mesh_cache->create(texture->getOriginalSize());
	scene::SMesh *mesh = cloneStaticMesh(shared);
	shared->drop();

	mesh->getMeshBuffer(0)->getMaterial().setTexture(0, texture);
	if (overlay_texture) {
		scene::IMeshBuffer *copy = cloneMeshBuffer(mesh->getMeshBuffer(0));
		copy->getMaterial().setTexture(0, overlay_texture);
		mesh->addMeshBuffer(copy);
		copy->drop();
	}
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
		prepare_extruded_material(mesh->getMeshBuffer(i)->getMaterial());
	scaleMesh(mesh, v3f(2.0f, 2.0f, 2.0f));
	return mesh;
}

scene::SMesh *createGenericNodeMesh(IItemMeshClient *client, MapNode n,
		std::vector<ItemMeshBufferInfo> *buffer_info, const ContentFeatures &f)
{
	if (n.param2 == 0) {
		const bool wallmounted =
				f.paramtype2 == CPT2_WALLMOUNTED || f.paramtype2 == CPT2_COLORED_WALLMOUNTED;
		// The way such nodes most often stand in the world.
		if (wallmounted) {
			if (f.drawtype == NDT_TORCHLIKE || f.drawtype == NDT_SIGNLIKE ||
					f.drawtype == NDT_NODEBOX || f.drawtype == NDT_MESH)
				n.param2 = 4;
		} else if (f.drawtype == NDT_TORCHLIKE || f.drawtype == NDT_SIGNLIKE) {
			n.param2 = 1;
		}
	}

	MeshMakeData input(client->getNodeDefManager(), 1, MeshGrid(1));
	input.fillSingleNode(MapNode(n.getContent(), 255, n.param2), MapNode(CONTENT_AIR));
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator(&input, &collector).generate();

	buffer_info->clear();
	auto *mesh = new scene::SMesh();
	for (int layer = 0; layer < MAX_TILE_LAYERS; ++layer) {
		for (PreMeshBuffer &p : collector.m_prebuffers[layer]) {
			for (video::S3DVertex &v : p.vertices)
				v.Color.setAlpha(255);
			auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
			buf->append(p.vertices.data(), (u32)p.vertices.size(), p.indices.data(),
					(u32)p.indices.size());
			buf->getMaterial().setTexture(0, p.layer.texture);
			p.layer.applyMaterialOptions(buf->getMaterial(), layer);
			buf->recalculateBoundingBox();
			mesh->addMeshBuffer(buf);
			buf->drop();
			buffer_info->emplace_back((u8)layer, p.layer);
		}
	}
	mesh->recalculateBoundingBox();
	return mesh;
}

video::ITexture *extractTexture(const TileDef &def, const TileLayer &layer, ITextureSource *tsrc)
{
	if (!layer.empty() && (layer.material_flags & MATERIAL_FLAG_ANIMATION) && layer.frames &&
			!layer.frames->empty())
		return layer.frames->front().texture;
	if (!def.name.empty())
		return tsrc->getTextureForMesh(def.name);
	return tsrc->getTextureForMesh("no_texture.png");
}

void createItemMesh(IItemMeshClient *client, const ItemDefinition &def,
		const AnimationInfo &animation_normal, const AnimationInfo &animation_overlay,
		ItemMesh *result)
{
	ITextureSource *tsrc = client->getTextureSource();
	INodeShaderSource *shaders = client->getNodeShaderSource();
	const NodeDefManager *ndef = client->getNodeDefManager();
	const ContentFeatures &f = ndef->get(def.name);
	static const NodeVisuals k_no_visuals;
	const NodeVisuals &visuals = f.visuals ? *f.visuals : k_no_visuals;

	if (!g_extrusion_mesh_cache)
		FATAL_ERROR("Extrusion mesh cache is not yet initialized");

	result->needs_shading = false;
	video::ITexture *inventory_texture = first_frame(animation_normal);
	video::ITexture *overlay_texture = first_frame(animation_overlay);

	auto replace_mesh = [result](scene::IMesh *mesh) {
		if (result->mesh)
			result->mesh->drop();
		result->mesh = mesh;
	};

	if (inventory_texture) {
		replace_mesh(getExtrudedMesh(inventory_texture, overlay_texture));
		result->buffer_info.clear();
		result->buffer_info.emplace_back(0, &animation_normal);
		result->buffer_info.emplace_back(1, &animation_overlay, true, video::SColor(0xFFFFFFFF));
		return;
	}
	if (def.type != ITEM_NODE) {
		replace_mesh(nullptr);
		return;
	}

	scene::SMesh *mesh = nullptr;
	result->buffer_info.clear();
	switch (f.drawtype) {
	case NDT_AIRLIKE:
		replace_mesh(getExtrudedMesh(tsrc->getTexture("no_texture_airlike.png"), overlay_texture));
		result->buffer_info.emplace_back(0);
		result->buffer_info.emplace_back(1, true, video::SColor(0xFFFFFFFF));
		return;
	case NDT_PLANTLIKE_ROOTED:
	case NDT_PLANTLIKE: {
		const bool rooted = f.drawtype == NDT_PLANTLIKE_ROOTED;
		const TileLayer &base = rooted ? visuals.special_tiles[0].layers[0] : visuals.tiles[0].layers[0];
		const TileDef &base_def = rooted ? f.tiledef_special[0] : f.tiledef[0];
		video::ITexture *overlay = nullptr;
		if (!rooted)
			overlay = overlay_texture_of(f.tiledef_overlay[0], visuals.tiles[0].layers[1], tsrc);
		mesh = getExtrudedMesh(extractTexture(base_def, base, tsrc), overlay);
		if (!mesh) {
			// A tile string from the server that makes no image must not
			// end the client: the item shows the missing-texture image, or
			// nothing at all.
			errorstream << "createItemMesh: mesh creation failed for " << def.name
					<< "; showing no_texture.png" << std::endl;
			mesh = getExtrudedMesh(tsrc->getTexture("no_texture.png"));
		}
		if (!mesh) {
			replace_mesh(nullptr);
			return;
		}
		result->buffer_info.emplace_back(0, base);
		if (!rooted)
			result->buffer_info.emplace_back(1, visuals.tiles[0].layers[1]);
		break;
	}
	default: {
		content_t id = CONTENT_IGNORE;
		ndef->getId(def.name, id);
		MapNode n(id, 0, def.place_param2.value_or(0));
		mesh = createGenericNodeMesh(client, n, &result->buffer_info, f);
		scaleMesh(mesh, v3f(0.12f, 0.12f, 0.12f));
		result->needs_shading = true;
		break;
	}
	}

	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i) {
		video::SMaterial &material = mesh->getMeshBuffer(i)->getMaterial();
		const bool overlay = i < result->buffer_info.size() && result->buffer_info[i].layer == 1;
		if (shaders)
			getAdHocNodeShader(material, shaders, "inventory_shader", f.alpha, overlay ? 1 : 0);
		for (video::SMaterialLayer &layer : material.Layers) {
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
			layer.MagFilter = video::ETMAGF_NEAREST;
		}
	}
	rotateMeshXZby(mesh, -45);
	rotateMeshYZby(mesh, -30);
	replace_mesh(mesh);
}
