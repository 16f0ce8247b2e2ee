// Mesh nodes: the prepared model of a node type, copied, turned by the
// node's param2, lit vertex by vertex and handed to the collector buffer
// by buffer with the tile of each buffer's texture slot.
#include <algorithm>
#include <vector>

#include "base/system/log.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_utilities.h"
#include "client/mesh/node_mesh_generator.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SMesh.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"

namespace
{

// Appends a buffer with more vertices than one collector buffer takes in
// runs of whole triangles, each run renumbering the vertices it uses.
void append_in_triangle_runs(MeshCollector &out, const TileSpec &tile,
		const std::vector<video::S3DVertex> &vertices, const u16 *indices, u32 index_count)
{
	std::vector<s32> run_index(vertices.size(), -1);
	std::vector<video::S3DVertex> run_vertices;
	std::vector<u16> run_indices;
	auto flush = [&]() {
		if (!run_indices.empty())
			out.append(tile, run_vertices.data(), (u32)run_vertices.size(), run_indices.data(),
					(u32)run_indices.size());
		std::fill(run_index.begin(), run_index.end(), -1);
		run_vertices.clear();
		run_indices.clear();
	};
	for (u32 t = 0; t + 3 <= index_count; t += 3) {
		// A triangle naming a vertex the buffer lacks is left out whole.
		if (indices[t] >= vertices.size() || indices[t + 1] >= vertices.size() ||
				indices[t + 2] >= vertices.size())
			continue;
		if (run_vertices.size() + 3 > MESH_BUFFER_MAX_VERTICES)
			flush();
		for (u32 k = 0; k < 3; k++) {
			const u16 vi = indices[t + k];
			if (run_index[vi] < 0) {
				run_index[vi] = (s32)run_vertices.size();
				run_vertices.push_back(vertices[vi]);
			}
			run_indices.push_back((u16)run_index[vi]);
		}
	}
	flush();
}

} // namespace

void MapblockMeshGenerator::drawMeshNode()
{
	const ContentFeatures &f = *node_features;
	u8 facedir = 0;
	int degrotate_steps = 0;
	switch (f.paramtype2) {
	case CPT2_FACEDIR:
	case CPT2_COLORED_FACEDIR:
		facedir = node.param2 & 31;
		if (facedir >= 24)
			facedir -= 24;
		break;
	case CPT2_4DIR:
	case CPT2_COLORED_4DIR:
		facedir = node.param2 & 3;
		break;
	case CPT2_WALLMOUNTED:
	case CPT2_COLORED_WALLMOUNTED:
		facedir = wallmounted_to_facedir[node.param2 & 7];
		break;
	case CPT2_DEGROTATE:
		degrotate_steps = node.param2 >= 240 ? node.param2 - 240 : node.param2;
		break;
	case CPT2_COLORED_DEGROTATE: {
		int step = node.param2 & 31;
		if (step >= 24)
			step -= 24;
		degrotate_steps = 10 * step;
		break;
	}
	default:
		break;
	}

	scene::IMesh *model = f.visuals ? f.visuals->mesh : nullptr;
	if (!model) {
		warningstream << "drawMeshNode(): missing mesh" << std::endl;
		return;
	}
	scene::SMesh *mesh = cloneStaticMesh(model);
	if (facedir != 0) {
		rotateMeshBy6dFacedir(mesh, facedir);
		recalculateBoundingBox(mesh);
	} else if (degrotate_steps != 0) {
		rotateMeshXZby(mesh, degrotate_steps * 1.5);
		recalculateBoundingBox(mesh);
	}

	const bool smooth = input->m_smooth_lighting;
	const u8 source = std::min<u8>(f.light_source, LIGHT_SUNLIGHT);
	std::vector<video::S3DVertex> vertices;
	const u32 buffer_count = mesh->getMeshBufferCount();
	for (u32 j = 0; j < buffer_count; j++) {
		scene::IMeshBuffer *buf = mesh->getMeshBuffer(j);
		const scene::IVertexBuffer *vb = buf->getVertexBuffer();
		const scene::IIndexBuffer *ib = buf->getIndexBuffer();
		TileSpec tile;
		getNodeTileN(node, node_pos, (u8)std::min<u32>(mesh->getTextureSlot(j), 5), input,
				tile);
		const u32 count = vb->getCount();
		vertices.resize(count);
		for (u32 i = 0; i < count; i++) {
			const v3f &pos = vb->getPosition(i);
			const v3f &normal = vb->getNormal(i);
			video::SColor color = smooth
					? smoothVertexColor(blendLight(pos), std::max(0.0f, normal.Y), source)
					: flat_color;
			if (f.light_source == 0)
				applyFacesShading(color, normal);
			vertices[i] = video::S3DVertex(pos + node_origin, normal, color, vb->getTCoords(i));
		}
		const auto *indices = static_cast<const u16 *>(ib->getData());
		if (count <= MESH_BUFFER_MAX_VERTICES)
			output->append(tile, vertices.data(), count, indices, ib->getCount());
		else
			append_in_triangle_runs(*output, tile, vertices, indices, ib->getCount());
	}
	mesh->drop();
}
