// Drawing the map's block meshes: a solid pass whose buffers are grouped by
// material, small ones merged into cached large ones, and a transparent
// pass of depth-ordered ranges.
#include <algorithm>
#include <cstring>

#include "base/settings/settings.h"
#include "base/system/profiler.h"
#include "base/system/timetaker.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/map_camera.h"
#include "client/mesh/mesh_sources.h"
#include "client/mesh/transparent_sort.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/IMaterialRenderer.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"

BufferTransformStats buffer_transform_stats;

namespace
{

constexpr u32 k_merged_buffer_max_vertices = 65535;

// The buffers of one frame, reused so that collecting allocates only when
// the scene grows. Per thread, so no lock guards them.
struct RenderWorkingSet
{
	MeshBufListMaps lists;
	std::vector<DrawDescriptor> draw_order;
};

RenderWorkingSet &render_working_set()
{
	thread_local RenderWorkingSet set;
	return set;
}

size_t hash_mix(size_t h, size_t v)
{
	return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

u32 mesh_buffer_min_vertices()
{
	return g_settings ? g_settings->getU32("mesh_buffer_min_vertices") : 300;
}

bool mergeable(const scene::IMeshBuffer *buffer)
{
	return buffer->getVertexBuffer()->getType() == video::EVT_STANDARD;
}

// The box around everything a mesh draws, relative to its origin, grown a
// little so that a face lying on it is never nearer than the box's own
// faces: the test must pass wherever the mesh would.
// False for a mesh without buffers, which draws nothing to test.
bool sight_box_of(const MapBlockMesh *mesh, core::aabbox3d<f32> &box)
{
	bool any = false;
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++) {
		const scene::SMesh *m = mesh->getMesh(layer);
		if (m->getMeshBufferCount() == 0)
			continue;
		if (any)
			box.addInternalBox(m->getBoundingBox());
		else
			box = m->getBoundingBox();
		any = true;
	}
	const v3f grow(1.0f, 1.0f, 1.0f);
	box.MinEdge -= grow;
	box.MaxEdge += grow;
	return any;
}

// The near plane clips a box the camera is in or next to, and its faces
// would then miss pixels the mesh covers: such a mesh is always drawn.
bool sight_box_near(const core::aabbox3d<f32> &box, v3f camera)
{
	const f32 margin = 20.0f;
	return camera.X > box.MinEdge.X - margin && camera.X < box.MaxEdge.X + margin &&
			camera.Y > box.MinEdge.Y - margin && camera.Y < box.MaxEdge.Y + margin &&
			camera.Z > box.MinEdge.Z - margin && camera.Z < box.MaxEdge.Z + margin;
}

// A box's triangles, two a side, by corner: corner i has x at bit 0, y at
// bit 1, z at bit 2.
constexpr u16 k_box_corners[36] = {0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1,
	2, 3, 7, 2, 7, 6, 0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5};

// The box's triangles wind clockwise seen from inside, and the drivers take
// clockwise as the front: culling the fronts leaves the faces turned to a
// camera outside the box, the nearer ones, which are all the test needs
// (the camera is never inside a tested box) at half the fragments.
video::SMaterial sight_box_material()
{
	video::SMaterial m;
	m.MaterialType = video::EMT_SOLID;
	m.DepthWrite = video::EZW_OFF;
	m.ColorMask = video::ECP_NONE;
	m.BackfaceCulling = false;
	m.FrontfaceCulling = true;
	m.FogEnable = false;
	return m;
}

} // namespace

size_t MaterialHash::operator()(const video::SMaterial &m) const
{
	size_t h = std::hash<s32>()(m.MaterialType);
	h = hash_mix(h, std::hash<const void *>()(m.getTexture(0)));
	h = hash_mix(h, std::hash<const void *>()(m.getTexture(1)));
	h = hash_mix(h, std::hash<f32>()(m.TypeParam));
	return h;
}

scene::IMeshBuffer *DrawDescriptor::getBuffer() const
{
	return is_partial ? partial->getBuffer() : buffer;
}

void DrawDescriptor::draw(video::IVideoDriver *driver) const
{
	if (is_partial)
		partial->draw(driver);
	else
		driver->drawMeshBuffer(buffer);
}

MeshBufListMaps::MeshBufListMaps()
{
	for (auto &map : maps)
		map.max_load_factor(1.0f);
}

void MeshBufListMaps::clear()
{
	for (auto &map : maps)
		map.clear();
}

void MeshBufListMaps::addFromBlock(v3s16 block_pos, MapBlockMesh *mesh,
		video::IVideoDriver *driver, const v3f *camera)
{
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++) {
		const scene::SMesh *layer_mesh = mesh->getMesh(layer);
		for (u32 i = 0; i < layer_mesh->getMeshBufferCount(); i++) {
			scene::IMeshBuffer *buf = camera ? mesh->facingBuffer(layer, i, *camera)
					: layer_mesh->getMeshBuffer(i);
			if (!buf)
				continue;
			const video::SMaterial &material = buf->getMaterial();
			video::IMaterialRenderer *renderer =
					driver ? driver->getMaterialRenderer(material.MaterialType) : nullptr;
			if (renderer && renderer->isTransparent())
				continue;
			maps[layer][material].emplace_back(block_pos, buf);
		}
	}
}

void CachedMeshBuffer::drop()
{
	for (scene::IMeshBuffer *buf : buffers)
		buf->drop();
	buffers.clear();
}

v3f BlockTranslation::operator()(v3s16 block_pos) const
{
	const v3s16 m = grid.getMeshPos(block_pos);
	const v3s16 t((s16)(m.X * MAP_BLOCKSIZE - camera_offset.X),
			(s16)(m.Y * MAP_BLOCKSIZE - camera_offset.Y),
			(s16)(m.Z * MAP_BLOCKSIZE - camera_offset.Z));
	return v3f((f32)t.X, (f32)t.Y, (f32)t.Z) * 10.0f;
}

u32 transformBuffersToDrawOrder(const MeshBufListMaps::MaterialList &list,
		std::vector<DrawDescriptor> &draw_order, const BlockTranslation &translate,
		MergedBufferCache &cache, u32 min_vertices, video::IVideoDriver *driver)
{
	const size_t first_appended = draw_order.size();
	auto is_small = [&](const scene::IMeshBuffer *buf) {
		return buf->getVertexCount() < min_vertices && mergeable(buf);
	};

	u32 small_count = 0;
	u64 vertices_left = 0, indices_left = 0;
	for (const auto &[pos, buf] : list) {
		if (is_small(buf)) {
			small_count++;
			vertices_left += buf->getVertexCount();
			indices_left += buf->getIndexCount();
		}
	}

	std::vector<std::pair<v3f, scene::IMeshBuffer *>> to_merge;
	for (auto it = list.rbegin(); it != list.rend(); ++it) {
		const v3f translation = translate(it->first);
		if (small_count >= 2 && is_small(it->second))
			to_merge.emplace_back(translation, it->second);
		else
			draw_order.emplace_back(translation, it->second, true);
	}

	if (!to_merge.empty()) {
		// The cache knows a merge by its set of buffers; the merge itself
		// keeps the list's order, nearest block first, so that the depth
		// test spares the rasteriser the faces behind ones drawn before.
		std::vector<uintptr_t> addresses(to_merge.size());
		for (size_t i = 0; i < to_merge.size(); i++)
			addresses[i] = reinterpret_cast<uintptr_t>(to_merge[i].second);
		std::sort(addresses.begin(), addresses.end());
		std::string key(addresses.size() * sizeof(uintptr_t), '\0');
		std::memcpy(key.data(), addresses.data(), key.size());

		auto found = cache.empty() ? cache.end() : cache.find(key);
		buffer_transform_stats.lookups++;
		if (found != cache.end()) {
			const video::SMaterial &material = to_merge.front().second->getMaterial();
			for (scene::IMeshBuffer *merged : found->second.buffers) {
				merged->getMaterial() = material;
				draw_order.emplace_back(v3f(0, 0, 0), merged, true);
			}
			found->second.age = 0;
		} else {
			buffer_transform_stats.misses++;
			CachedMeshBuffer &entry = cache[key];
			entry.age = 0;
			scene::CMeshBuffer<video::S3DVertex> *current = nullptr;
			auto finish = [&]() {
				draw_order.emplace_back(v3f(0, 0, 0), current, true);
				vertices_left -= std::min<u64>(vertices_left, current->getVertexCount());
				indices_left -= std::min<u64>(indices_left, current->getIndexCount());
				current->setHardwareMappingHint(scene::EHM_STREAM, scene::EBT_VERTEX_AND_INDEX);
				if (driver) {
					driver->updateHardwareBuffer(current->getVertexBuffer());
					driver->updateHardwareBuffer(current->getIndexBuffer());
				}
				current = nullptr;
			};
			for (const auto &[tr, src] : to_merge) {
				if (current && current->getVertexCount() + src->getVertexCount() >
						k_merged_buffer_max_vertices)
					finish();
				if (!current) {
					current = new scene::CMeshBuffer<video::S3DVertex>();
					current->setPrimitiveType(scene::EPT_TRIANGLES);
					entry.buffers.push_back(current);
					current->Material = src->getMaterial();
					current->Vertices->Data.reserve(
							std::min<u64>(vertices_left, k_merged_buffer_max_vertices));
					current->Indices->Data.reserve(indices_left);
				}
				const auto *src_vertices =
						static_cast<const video::S3DVertex *>(src->getVertexBuffer()->getData());
				const u32 src_count = src->getVertexCount();
				auto &vertices = current->Vertices->Data;
				const u16 base = (u16)vertices.size();
				for (u32 v = 0; v < src_count; v++) {
					vertices.push_back(src_vertices[v]);
					vertices.back().Pos += tr;
				}
				const auto *src_indices =
						static_cast<const u16 *>(src->getIndexBuffer()->getData());
				auto &indices = current->Indices->Data;
				for (u32 i = 0; i < src->getIndexCount(); i++)
					indices.push_back((u16)(src_indices[i] + base));
			}
			if (current)
				finish();
		}
	}

	if (draw_order.size() > first_appended)
		draw_order[first_appended].reuse_material = false;
	return small_count >= 2 ? small_count : 0;
}

void ClientMap::updateTransparentOrder()
{
	ScopeProfiler sp(g_profiler, "CM::updateTransparentMeshBuffers", PROFILE_AVG);
	u32 sorted = 0, unsorted = 0;
	const f32 sort_units = m_settings.sort_distance * 10.0f;
	for (auto &[pos, block] : m_block_draw_list) {
		auto *mesh = static_cast<MapBlockMesh *>(block->m_mesh.get());
		if (!mesh)
			continue;
		if (!m_transparent_order_stale && !mesh->getTransparentBuffers().empty())
			continue;
		if (m_settings.sort_distance == 0) {
			mesh->consolidateTransparentBuffers();
			unsorted++;
			continue;
		}
		const v3s16 first = block->getBlockPos() * MAP_BLOCKSIZE;
		const v3f c = v3f((f32)first.X, (f32)first.Y, (f32)first.Z) * 10.0f +
				mesh->getBoundingSphereCenter();
		const f32 r = mesh->getBoundingRadius();
		if (m_cam_pos.getDistanceFromSQ(c) > (r + sort_units) * (r + sort_units)) {
			mesh->consolidateTransparentBuffers();
			unsorted++;
		} else {
			mesh->updateTransparentBuffers(m_cam_pos, block->getBlockPos(),
					m_settings.group_by_buffers);
			sorted++;
		}
	}
	g_profiler->avg("CM::Transparent Buffers - Sorted", (float)sorted);
	g_profiler->avg("CM::Transparent Buffers - Unsorted", (float)unsorted);
	m_transparent_order_stale = false;
}

void ClientMap::drawSightBox(video::IVideoDriver *driver, const core::aabbox3d<f32> &box)
{
	if (!m_unit_box) {
		auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
		buf->setPrimitiveType(scene::EPT_TRIANGLES);
		for (int i = 0; i < 8; i++)
			buf->Vertices->Data.emplace_back((f32)(i & 1), (f32)((i >> 1) & 1),
					(f32)((i >> 2) & 1), 0.0f, 0.0f, 0.0f, video::SColor(0xFFFFFFFF), 0.0f,
					0.0f);
		buf->Indices->Data.assign(std::begin(k_box_corners), std::end(k_box_corners));
		buf->recalculateBoundingBox();
		buf->setHardwareMappingHint(scene::EHM_STATIC, scene::EBT_VERTEX_AND_INDEX);
		m_unit_box = buf;
	}
	core::matrix4 transform;
	const v3f size = box.MaxEdge - box.MinEdge;
	transform[0] = size.X;
	transform[5] = size.Y;
	transform[10] = size.Z;
	transform.setTranslation(box.MinEdge);
	driver->setTransform(video::ETS_WORLD, transform);
	driver->drawMeshBuffer(m_unit_box);
}

void ClientMap::drawSightBoxes(video::IVideoDriver *driver,
		const std::vector<core::aabbox3d<f32>> &boxes)
{
	if (!m_box_batch) {
		m_box_batch = new scene::CMeshBuffer<video::S3DVertex>();
		m_box_batch->setPrimitiveType(scene::EPT_TRIANGLES);
		m_box_batch->setHardwareMappingHint(scene::EHM_STREAM, scene::EBT_VERTEX_AND_INDEX);
	}
	auto &vertices = m_box_batch->Vertices->Data;
	auto &indices = m_box_batch->Indices->Data;
	driver->setTransform(video::ETS_WORLD, core::matrix4());
	size_t at = 0;
	while (at < boxes.size()) {
		vertices.clear();
		indices.clear();
		// 16-bit indices: at most 8191 boxes a draw.
		for (; at < boxes.size() && vertices.size() + 8 <= 65535; at++) {
			const core::aabbox3d<f32> &b = boxes[at];
			const u16 base = (u16)vertices.size();
			for (int i = 0; i < 8; i++)
				vertices.emplace_back(i & 1 ? b.MaxEdge.X : b.MinEdge.X,
						i & 2 ? b.MaxEdge.Y : b.MinEdge.Y, i & 4 ? b.MaxEdge.Z : b.MinEdge.Z,
						0.0f, 0.0f, 0.0f, video::SColor(0xFFFFFFFF), 0.0f, 0.0f);
			for (u16 k : k_box_corners)
				indices.push_back((u16)(base + k));
		}
		m_box_batch->setDirty(scene::EBT_VERTEX_AND_INDEX);
		driver->drawMeshBuffer(m_box_batch);
	}
}

void ClientMap::forgetSight()
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (m_group_query != 0 && driver)
		driver->deleteSamplesQuery(m_group_query);
	m_group_query = 0;
	if (m_box_batch) {
		m_box_batch->drop();
		m_box_batch = nullptr;
	}
	for (auto &[pos, sight] : m_sight)
		if (sight.query != 0 && driver)
			driver->deleteSamplesQuery(sight.query);
	m_sight.clear();
	if (m_unit_box) {
		m_unit_box->drop();
		m_unit_box = nullptr;
	}
}

void ClientMap::renderMap(video::IVideoDriver *driver, s32 pass)
{
	const bool is_solid = pass != scene::RENDER_PASS_TRANSPARENT;
	const bool is_transparent = pass == scene::RENDER_PASS_TRANSPARENT;
	const std::string prefix = pass == scene::RENDER_PASS_SOLID ? "renderMap(SOLID): "
								      : "renderMap(TRANS): ";

	const f32 animation_time = m_host->animationTime();
	const int crack = m_host->crackLevel();
	const u32 daynight_ratio = m_host->dayNightRatio();
	const MeshGrid grid = m_host->meshGrid();

	if (is_transparent)
		updateTransparentOrder();

	// The boxes are tested only where the driver counts samples and a
	// camera gives the view; the first query made tells.
	const bool sight_pass = pass == scene::RENDER_PASS_SOLID && m_camera;
	bool sight = false;
	if (sight_pass) {
		m_solid_passes++;
		sight = true;
		for (auto &[pos, s] : m_sight) {
			if (!s.pending)
				continue;
			u32 samples = 0;
			if (driver->samplesQueryResult(s.query, false, samples)) {
				s.seen = samples != 0;
				s.pending = false;
			}
		}
	}

	u64 collect_ms = 0;
	TimeTaker collect_timer("", &collect_ms, TIME_PREC_MS);
	RenderWorkingSet &work = render_working_set();
	work.lists.clear();
	work.draw_order.clear();

	std::array<core::plane3d<f32>, 4> planes;
	v3f origin(0, 0, 0);
	if (m_camera) {
		planes = m_camera->getFrustumCullPlanes();
		const v3s16 o = m_camera->getOffset();
		origin = v3f((f32)o.X, (f32)o.Y, (f32)o.Z) * 10.0f;
	}
	const BlockTranslation translate{grid, m_cam_offset};

	// Meshes drawn first, whose boxes are tested once the pass is drawn,
	// and those whose boxes are tested before they may be drawn.
	struct SightCandidate
	{
		v3s16 pos;
		MapBlockMesh *mesh;
		core::aabbox3d<f32> box;
	};
	std::vector<SightCandidate> shown, candidates;

	u32 animated = 0;
	const u32 animate_limit = m_control.unlimited_range ? 200 : 50;
	for (auto &[pos, block] : m_block_draw_list) {
		auto *mesh = static_cast<MapBlockMesh *>(block->m_mesh.get());
		if (!mesh)
			continue;
		const v3s16 first = block->getBlockPos() * MAP_BLOCKSIZE;
		const v3f c = v3f((f32)first.X, (f32)first.Y, (f32)first.Z) * 10.0f +
				mesh->getBoundingSphereCenter();
		const f32 r = mesh->getBoundingRadius();
		if (m_camera) {
			const v3f moved = c - origin;
			bool outside = false;
			for (const auto &plane : planes)
				if (plane.Normal.dotProduct(moved) + plane.D > r) {
					outside = true;
					break;
				}
			if (outside)
				continue;
		}

		if (is_transparent) {
			const auto &partials = mesh->getTransparentBuffers();
			if (partials.empty())
				continue;
			// Hidden behind the solid pass's depth, as its box showed.
			if (m_camera) {
				auto found = m_sight.find(pos);
				if (found != m_sight.end() && found->second.hidden_in == m_solid_passes &&
						m_solid_passes != 0)
					continue;
			}
			const v3f t = translate(pos);
			for (const PartialMeshBuffer &partial : partials)
				work.draw_order.emplace_back(t, &partial);
			continue;
		}
		if (pass == scene::RENDER_PASS_SOLID) {
			const bool faraway = m_cam_pos.getDistanceFromSQ(c) >= (r + 500.0f) * (r + 500.0f);
			if (!faraway || mesh->m_animation_force_timer == 0 || animated < animate_limit) {
				if (mesh->animate(faraway, animation_time, crack, daynight_ratio))
					animated++;
			} else if (mesh->m_animation_force_timer > 0) {
				mesh->m_animation_force_timer--;
			}
		}
		if (sight) {
			MeshSight &s = m_sight[pos];
			s.listed_in = m_solid_passes;
			if (s.query == 0) {
				s.query = driver->createSamplesQuery();
				if (s.query == 0) {
					// No queries: everything in view is drawn.
					m_sight.erase(pos);
					sight = false;
				}
			}
			if (sight) {
				const v3s16 mesh_first = pos * MAP_BLOCKSIZE;
				const v3f mesh_origin =
						v3f((f32)mesh_first.X, (f32)mesh_first.Y, (f32)mesh_first.Z) * 10.0f;
				core::aabbox3d<f32> box;
				const bool near = !sight_box_of(mesh, box) ||
						sight_box_near(core::aabbox3d<f32>(box.MinEdge + mesh_origin,
									       box.MaxEdge + mesh_origin),
								m_cam_pos);
				const v3f t = translate(pos);
				box.MinEdge += t;
				box.MaxEdge += t;
				if (!s.seen && !near) {
					candidates.push_back({pos, mesh, box});
					continue;
				}
				if (!near)
					shown.push_back({pos, mesh, box});
				else
					s.seen = true;
			}
		}
		if (pass == scene::RENDER_PASS_SOLID && m_camera) {
			// Faces that all look away from the camera are left out.
			const v3f camera = m_cam_pos - v3f((f32)first.X, (f32)first.Y, (f32)first.Z) * 10.0f;
			work.lists.addFromBlock(pos, mesh, driver, &camera);
		} else {
			work.lists.addFromBlock(pos, mesh, driver);
		}
	}

	u32 merged_count = 0;
	// Read once per pass: a settings lookup per material list would cost
	// a lock and a parse for each of them every frame.
	const u32 min_vertices = is_solid ? mesh_buffer_min_vertices() : 0;
	auto order_lists = [&]() {
		for (auto &layer_map : work.lists.maps)
			for (auto &[material, list] : layer_map)
				merged_count += transformBuffersToDrawOrder(list, work.draw_order, translate,
						m_merged_buffers, min_vertices, driver);
	};
	if (is_solid)
		order_lists();
	collect_timer.stop(true);
	g_profiler->avg(prefix + "collecting [ms]", (float)collect_ms);

	u64 draw_ms = 0;
	TimeTaker draw_timer("", &draw_ms, TIME_PREC_MS);
	video::ITexture *shadow_map = m_host->shadowMap();
	IShaderSource *shaders = m_host->shaderSource();
	core::matrix4 world;
	u32 vertices_drawn = 0, material_swaps = 0, array_textures = 0, draw_calls = 0;
	auto draw_order = [&]() {
		for (const DrawDescriptor &d : work.draw_order) {
			scene::IMeshBuffer *buf = d.getBuffer();
			if (!d.reuse_material) {
				video::SMaterial &material = buf->getMaterial();
				for (auto &layer : material.Layers) {
					layer.MinFilter = m_settings.trilinear ? video::ETMINF_LINEAR_MIPMAP_LINEAR
							: m_settings.bilinear   ? video::ETMINF_LINEAR_MIPMAP_NEAREST
										: video::ETMINF_NEAREST_MIPMAP_NEAREST;
					layer.MagFilter = (m_settings.trilinear || m_settings.bilinear)
							? video::ETMAGF_LINEAR
							: video::ETMAGF_NEAREST;
					layer.Anisotropy = m_settings.anisotropic ? 255 : 0;
				}
				material.Wireframe = m_control.wireframe;
				// The receivers' look-up reads whatever unit 3 holds: without the
				// map here every face would read depth 0 and lie in shadow.
				if (shadow_map) {
					video::SMaterialLayer &layer = material.Layers[3];
					layer.Texture = shadow_map;
					layer.WrapU = video::ETC_CLAMP_TO_EDGE;
					layer.WrapV = video::ETC_CLAMP_TO_EDGE;
					layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
					layer.MagFilter = video::ETMAGF_NEAREST;
					layer.Anisotropy = 0;
				}
				if (shaders && crack_shown(material)) {
					video::SMaterial cracked = material;
					cracked.MaterialType =
							shaders->getMaterialWith(material.MaterialType, "USE_CRACK");
					driver->setMaterial(cracked);
				} else {
					driver->setMaterial(material);
				}
				material_swaps++;
				if (material.getTexture(0) &&
						material.getTexture(0)->getType() == video::ETT_2D_ARRAY)
					array_textures++;
				material.setTexture(3, nullptr);
			}
			world.setTranslation(d.translation);
			driver->setTransform(video::ETS_WORLD, world);
			d.draw(driver);
			vertices_drawn += buf->getVertexCount();
		}
		draw_calls += (u32)work.draw_order.size();
	};
	draw_order();

	u32 hidden = 0;
	if (sight) {
		// The meshes not drawn yet, tested against what is: the queries'
		// counts are waited for, so that those in sight are drawn now.
		if (!candidates.empty()) {
			driver->setMaterial(sight_box_material());
			// Mostly every one of them stays hidden: one query of all their
			// boxes in one draw tells so, for one wait on the rasteriser.
			bool any_seen = true;
			if (candidates.size() > 1) {
				if (m_group_query == 0)
					m_group_query = driver->createSamplesQuery();
				std::vector<core::aabbox3d<f32>> boxes;
				boxes.reserve(candidates.size());
				for (const SightCandidate &c : candidates)
					boxes.push_back(c.box);
				driver->beginSamplesQuery(m_group_query);
				drawSightBoxes(driver, boxes);
				driver->endSamplesQuery();
				u32 samples = 1;
				driver->samplesQueryResult(m_group_query, true, samples);
				any_seen = samples != 0;
			}
			if (!any_seen) {
				for (const SightCandidate &c : candidates)
					m_sight[c.pos].hidden_in = m_solid_passes;
				hidden = (u32)candidates.size();
				candidates.clear();
			}
			for (const SightCandidate &c : candidates) {
				MeshSight &s = m_sight[c.pos];
				driver->beginSamplesQuery(s.query);
				drawSightBox(driver, c.box);
				driver->endSamplesQuery();
			}
			work.lists.clear();
			work.draw_order.clear();
			for (const SightCandidate &c : candidates) {
				MeshSight &s = m_sight[c.pos];
				u32 samples = 1;
				driver->samplesQueryResult(s.query, true, samples);
				if (samples == 0) {
					s.hidden_in = m_solid_passes;
					hidden++;
					continue;
				}
				s.seen = true;
				const v3s16 first = c.pos * MAP_BLOCKSIZE;
				const v3f camera =
						m_cam_pos - v3f((f32)first.X, (f32)first.Y, (f32)first.Z) * 10.0f;
				work.lists.addFromBlock(c.pos, c.mesh, driver, &camera);
			}
			order_lists();
			draw_order();
		}
		// What was drawn first is tested against the whole pass, for the
		// next one to read: those hidden by then are left to the test.
		// Each mesh every fourth pass, in turns: the near meshes' boxes
		// cover much of the screen, and a mesh drawn a few frames after it
		// went out of sight changes no pixel.
		driver->setMaterial(sight_box_material());
		for (const SightCandidate &c : shown) {
			MeshSight &s = m_sight[c.pos];
			if (s.pending || (std::hash<v3s16>()(c.pos) + m_solid_passes) % 4 != 0)
				continue;
			driver->beginSamplesQuery(s.query);
			drawSightBox(driver, c.box);
			driver->endSamplesQuery();
			s.pending = true;
		}
		// Meshes out of the list for a while give their queries back.
		if ((m_solid_passes & 63) == 0) {
			for (auto it = m_sight.begin(); it != m_sight.end();) {
				if (m_solid_passes - it->second.listed_in > 64) {
					driver->deleteSamplesQuery(it->second.query);
					it = m_sight.erase(it);
				} else {
					++it;
				}
			}
		}
	}
	draw_timer.stop(true);
	g_profiler->avg(prefix + "draw meshes [ms]", (float)draw_ms);

	if (pass == scene::RENDER_PASS_SOLID) {
		g_profiler->avg("MapBlocks hidden by depth [#]", (float)hidden);
		g_profiler->avg("renderMap(): animated meshes [#]", (float)animated);
		g_profiler->avg(prefix + "merged buffers [#]", (float)merged_count);
		u32 cached = 0;
		for (auto it = m_merged_buffers.begin(); it != m_merged_buffers.end();) {
			if (++it->second.age >= 2) {
				it->second.drop();
				it = m_merged_buffers.erase(it);
			} else {
				cached += (u32)it->second.buffers.size();
				++it;
			}
		}
		g_profiler->avg(prefix + "merged buffers in cache [#]", (float)cached);
		if (buffer_transform_stats.lookups != 0) {
			g_profiler->avg("CM::transformBuffers...: cache hit rate [%]",
					(float)(buffer_transform_stats.lookups - buffer_transform_stats.misses) /
							buffer_transform_stats.lookups * 100.0f);
			buffer_transform_stats = BufferTransformStats();
		}
	}
	if (is_transparent)
		g_profiler->avg("renderMap(): transparent buffers [#]", (float)work.draw_order.size());

	g_profiler->avg(prefix + "vertices drawn [#]", (float)vertices_drawn);
	g_profiler->avg(prefix + "drawcalls [#]", (float)draw_calls);
	g_profiler->avg(prefix + "material swaps [#]", (float)material_swaps);
	if (material_swaps != 0 && array_textures != 0)
		g_profiler->avg(prefix + "array texture use [%]",
				(float)(array_textures * 100 / material_swaps));
}

void ClientMap::invalidateMapBlockMesh(IMapBlockMesh *old_mesh)
{
	auto *mesh = dynamic_cast<MapBlockMesh *>(old_mesh);
	if (!mesh || m_merged_buffers.empty())
		return;
	MeshBufListMaps lists;
	lists.addFromBlock(v3s16(0, 0, 0), mesh, SceneManager ? SceneManager->getVideoDriver() : nullptr);
	std::vector<uintptr_t> addresses;
	for (const auto &map : lists.maps)
		for (const auto &[material, list] : map)
			for (const auto &[pos, buf] : list)
				addresses.push_back(reinterpret_cast<uintptr_t>(buf));
	// The solid pass merges the views without the faces turned away; a
	// set keyed by a view outlived it, and a view of the next mesh made
	// at the same address would draw the old mesh's merged vertices.
	std::vector<const scene::IMeshBuffer *> views;
	mesh->appendFacingViews(views);
	for (const scene::IMeshBuffer *view : views)
		addresses.push_back(reinterpret_cast<uintptr_t>(view));
	if (addresses.empty())
		return;
	std::sort(addresses.begin(), addresses.end());
	const uintptr_t largest = addresses.back();

	for (auto it = m_merged_buffers.begin(); it != m_merged_buffers.end();) {
		const std::string &key = it->first;
		bool uses_mesh = false;
		for (size_t at = 0; at + sizeof(uintptr_t) <= key.size(); at += sizeof(uintptr_t)) {
			uintptr_t address;
			std::memcpy(&address, key.data() + at, sizeof(address));
			// Keys hold ascending addresses.
			if (address > largest)
				break;
			if (std::binary_search(addresses.begin(), addresses.end(), address)) {
				uses_mesh = true;
				break;
			}
		}
		if (uses_mesh) {
			it->second.drop();
			it = m_merged_buffers.erase(it);
		} else {
			++it;
		}
	}
}

void ClientMap::renderMapShadows(video::IVideoDriver *driver,
		const ShadowMaterialOverride &material_override, s32 pass, s32 frame,
		s32 total_frames)
{
	const bool is_solid = pass == scene::RENDER_PASS_SOLID;
	const std::string prefix = is_solid ? "renderMap(SHADOW SOLID): " : "renderMap(SHADOW TRANS): ";
	// A cycle of no frames is one frame: the whole list at once.
	if (total_frames < 1)
		total_frames = 1;

	RenderWorkingSet &work = render_working_set();
	work.lists.clear();
	work.draw_order.clear();

	const s64 size = (s64)m_shadow_block_list.size();
	s64 first = 0, last = size;
	if (is_solid) {
		const s64 slice = size / total_frames + 1;
		first = std::clamp<s64>((s64)frame * slice, 0, size);
		last = std::clamp<s64>(((s64)frame + 1) * slice, 0, size);
	} else if (frame != total_frames - 1) {
		return;
	}

	const BlockTranslation translate{m_host->meshGrid(), m_cam_offset};
	s64 position = 0;
	for (auto &[pos, block] : m_shadow_block_list) {
		if (position >= last)
			break;
		if (position++ < first)
			continue;
		auto *mesh = static_cast<MapBlockMesh *>(block->m_mesh.get());
		if (!mesh)
			continue;
		if (is_solid) {
			work.lists.addFromBlock(pos, mesh, driver);
			continue;
		}
		const v3f t = translate(pos);
		for (const PartialMeshBuffer &partial : mesh->getTransparentBuffers())
			work.draw_order.emplace_back(t, &partial);
	}

	const u32 min_vertices = mesh_buffer_min_vertices();
	for (auto &layer_map : work.lists.maps)
		for (auto &[material, list] : layer_map)
			transformBuffersToDrawOrder(list, work.draw_order, translate, m_merged_buffers,
					min_vertices, driver);

	u64 draw_ms = 0;
	TimeTaker draw_timer("", &draw_ms, TIME_PREC_MS);
	// Read once per call, so a change made meanwhile applies from the next
	// frame on and never halfway through a pass.
	std::vector<s32> foliage_materials;
	if (m_settings.translucent_foliage) {
		if (IShaderSource *shaders = m_host->shaderSource())
			for (u32 id : m_game->getNodeDefManager()->getLeavesMaterials())
				foliage_materials.push_back(shaders->getShaderInfo(id).material);
	}

	core::matrix4 world;
	u32 vertices_drawn = 0, material_swaps = 0;
	for (const DrawDescriptor &d : work.draw_order) {
		scene::IMeshBuffer *buf = d.getBuffer();
		if (!d.reuse_material) {
			video::SMaterial material = buf->getMaterial();
			const bool is_foliage = std::find(foliage_materials.begin(),
					foliage_materials.end(), material.MaterialType) != foliage_materials.end();
			material_override(material, is_foliage);
			driver->setMaterial(material);
			material_swaps++;
		}
		world.setTranslation(d.translation);
		driver->setTransform(video::ETS_WORLD, world);
		d.draw(driver);
		vertices_drawn += buf->getVertexCount();
	}

	// Leave the driver in a known state for whatever the pipeline draws
	// next into the shadow target.
	video::SMaterial reset;
	reset.BlendOperation = video::EBO_ADD;
	driver->setMaterial(reset);
	driver->draw3DLine(v3f(0, 0, 0), v3f(0, 0, 0), video::SColor(0));

	draw_timer.stop(true);
	g_profiler->avg(prefix + "draw meshes [ms]", (float)draw_ms);
	g_profiler->avg(prefix + "vertices drawn [#]", (float)vertices_drawn);
	g_profiler->avg(prefix + "drawcalls [#]", (float)work.draw_order.size());
	g_profiler->avg(prefix + "material swaps [#]", (float)material_swaps);
}
