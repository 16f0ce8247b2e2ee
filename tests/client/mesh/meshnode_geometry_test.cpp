// Mesh nodes drawn by the generator: turns by every rotating paramtype2,
// tiles by texture slot, a missing model, and model buffers larger than
// one collector buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/mesh/mesh_utilities.h"
#include "client/mesh/node_mesh_generator.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::collected_quads;

// A model of one buffer: a triangle with a vertex at (3, 4, 0) and two
// beside it.
scene::SMesh *marker_model(u32 texture_slot)
{
	auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
	buf->Vertices->Data = {
		video::S3DVertex(v3f(3, 4, 0), v3f(0, 1, 0), video::SColor(0), v2f(0, 0)),
		video::S3DVertex(v3f(0, 0, 1), v3f(0, 1, 0), video::SColor(0), v2f(1, 0)),
		video::S3DVertex(v3f(0, 0, -1), v3f(0, 1, 0), video::SColor(0), v2f(0, 1)),
	};
	buf->Indices->Data = {0, 1, 2};
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buf);
	buf->drop();
	mesh->TextureSlots[0] = texture_slot;
	return mesh;
}

// A model of one buffer with vertex_count vertices in separate triangles
// along x (indices wrap past 65535).
scene::SMesh *large_model(u32 vertex_count)
{
	auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
	for (u32 i = 0; i < vertex_count; i++)
		buf->Vertices->Data.emplace_back(v3f((f32)(i % 10) - 5, (f32)(i % 7) - 3, 0),
				v3f(0, 0, 1), video::SColor(0), v2f(0, 0));
	for (u32 i = 0; i + 3 <= vertex_count; i += 3)
		for (u32 k = 0; k < 3; k++)
			buf->Indices->Data.push_back((u16)((i + k) & 0xFFFF));
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buf);
	buf->drop();
	return mesh;
}

struct MeshNodeTestNodes : vxtest::MeshTestNodes
{
	std::vector<scene::SMesh *> models;
	content_t bare;
	// One mesh node per paramtype2.
	std::vector<content_t> by_param2_type;
	content_t slot7, big65536, big70000;

	MeshNodeTestNodes()
	{
		bare = addMesh("test:bare", CPT2_NONE, nullptr);
		for (int t = 0; t < ContentParamType2_END; t++)
			by_param2_type.push_back(addMesh("test:model_" + std::to_string(t),
					(ContentParamType2)t, marker_model(0)));
		slot7 = addMesh("test:slot7", CPT2_NONE, marker_model(7));
		big65536 = addMesh("test:big65536", CPT2_NONE, large_model(65536));
		big70000 = addMesh("test:big70000", CPT2_NONE, large_model(70000));
	}
	~MeshNodeTestNodes()
	{
		for (scene::SMesh *m : models)
			m->drop();
	}

	content_t addMesh(const std::string &name, ContentParamType2 pt2, scene::SMesh *model)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = NDT_MESH;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = pt2;
		f.light_propagates = true;
		f.visuals = vxtest::numbered_tiles();
		f.visuals->mesh = model;
		if (model) {
			// The visuals drop their reference, the list its own.
			model->grab();
			models.push_back(model);
		}
		return ndef.set(name, std::move(f));
	}
};

MeshNodeTestNodes &mesh_nodes()
{
	static MeshNodeTestNodes nodes;
	return nodes;
}

MeshCollector draw_mesh_node(MapNode self, bool smooth = false)
{
	MeshMakeData data(&mesh_nodes().ndef, 1, MeshGrid(1));
	data.fillSingleNode(self, MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	data.m_smooth_lighting = smooth;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	gen.generate();
	return collector;
}

// Where the model's (3, 4, 0) vertex went.
v3f marker_position(const MeshCollector &c)
{
	for (const PreMeshBuffer &b : c.m_prebuffers[0])
		if (!b.vertices.empty())
			return b.vertices[0].Pos;
	ADD_FAILURE() << "nothing drawn";
	return v3f(0, 0, 0);
}

struct MeshTurnCase
{
	const char *name;
	ContentParamType2 type;
	u8 param2;
	// The turn expected, applied to the marker by the mesh utilities.
	u8 facedir;
	f64 xz_degrees;
};

TEST(MeshNodeGeometryTest, Param2TurnsTheModel)
{
	const MeshTurnCase cases[] = {
		{"no rotation type", CPT2_NONE, 7, 0, 0},
		{"facedir 5", CPT2_FACEDIR, 5, 5, 0},
		{"facedir 29 wraps to 5", CPT2_FACEDIR, 29, 5, 0},
		{"4dir 6 keeps 2", CPT2_4DIR, 6, 2, 0},
		{"wallmounted 1 is not turned", CPT2_WALLMOUNTED, 1, 0, 0},
		{"wallmounted 0 hangs from the ceiling", CPT2_WALLMOUNTED, 0, 20, 0},
		{"degrotate 10", CPT2_DEGROTATE, 10, 0, 15},
		{"degrotate 250 wraps to 10", CPT2_DEGROTATE, 250, 0, 15},
		{"colordegrotate 1", CPT2_COLORED_DEGROTATE, 1, 0, 15},
		{"colordegrotate 24 does not turn", CPT2_COLORED_DEGROTATE, 24, 0, 0},
		{"colordegrotate 224 keeps 0", CPT2_COLORED_DEGROTATE, 224, 0, 0},
	};
	MeshNodeTestNodes &n = mesh_nodes();
	for (const MeshTurnCase &c : cases) {
		SCOPED_TRACE(c.name);
		const v3f got = marker_position(draw_mesh_node(MapNode(n.by_param2_type[c.type], 0,
				c.param2)));
		scene::SMesh *expected = marker_model(0);
		if (c.facedir)
			rotateMeshBy6dFacedir(expected, c.facedir);
		else if (c.xz_degrees != 0)
			rotateMeshXZby(expected, c.xz_degrees);
		const v3f want = expected->getMeshBuffer(0)->getVertexBuffer()->getPosition(0);
		expected->drop();
		EXPECT_NEAR(got.X, want.X, 1e-5);
		EXPECT_NEAR(got.Y, want.Y, 1e-5);
		EXPECT_NEAR(got.Z, want.Z, 1e-5);
		if (c.facedir == 0 && c.xz_degrees == 0)
			EXPECT_EQ(got, v3f(3, 4, 0));
	}
	// Hand-checked: hanging from the ceiling turns (3, 4, 0) upside down.
	const v3f hung = marker_position(draw_mesh_node(MapNode(n.by_param2_type[CPT2_WALLMOUNTED], 0, 0)));
	EXPECT_NEAR(hung.X, -3.0f, 1e-5);
	EXPECT_NEAR(hung.Y, -4.0f, 1e-5);
}

TEST(MeshNodeGeometryTest, TextureSlotsPastTheLastTileTakeTileFive)
{
	const MeshCollector c = draw_mesh_node(MapNode(mesh_nodes().slot7));
	ASSERT_EQ(c.m_prebuffers[0].size(), 1u);
	EXPECT_EQ(c.m_prebuffers[0][0].layer.texture_id, vxtest::k_tile_texture_base + 5);
}

TEST(MeshNodeGeometryTest, MissingModelIsWarnedAndDrawsNothing)
{
	vxtest::LogCapture warnings(LL_WARNING);
	const MeshCollector c = draw_mesh_node(MapNode(mesh_nodes().bare));
	EXPECT_TRUE(c.m_prebuffers[0].empty());
	EXPECT_EQ(warnings.count("drawMeshNode(): missing mesh"), 1u);
}

TEST(MeshNodeGeometryTest, ModelBuffersLargerThanACollectorBufferAreSplitByTriangles)
{
	MeshNodeTestNodes &n = mesh_nodes();
	for (content_t id : {n.big65536, n.big70000}) {
		SCOPED_TRACE(mesh_nodes().ndef.get(id).name);
		const MeshCollector c = draw_mesh_node(MapNode(id));
		const auto *model = static_cast<scene::CMeshBuffer<video::S3DVertex> *>(
				mesh_nodes().ndef.get(id).visuals->mesh->getMeshBuffer(0));
		size_t indices = 0;
		for (const PreMeshBuffer &b : c.m_prebuffers[0]) {
			EXPECT_LE(b.vertices.size(), MESH_BUFFER_MAX_VERTICES);
			for (u16 i : b.indices)
				ASSERT_LT(i, b.vertices.size());
			indices += b.indices.size();
		}
		EXPECT_EQ(indices, model->Indices->Data.size());
		// 65,536 vertices in whole triangles use 65,535 of them: one buffer.
		EXPECT_EQ(c.m_prebuffers[0].size(), id == n.big70000 ? 2u : 1u);
	}
}

TEST(MeshNodeGeometryTest, CloningLeavesTheModelUntouched)
{
	scene::SMesh *model = marker_model(3);
	scene::SMesh *copy = cloneStaticMesh(model);
	rotateMeshXZby(copy, 90);
	setMeshColor(copy, video::SColor(0xFF00FF00));
	EXPECT_EQ(model->getMeshBuffer(0)->getVertexBuffer()->getPosition(0), v3f(3, 4, 0));
	EXPECT_EQ(copy->getTextureSlot(0), 3u);
	EXPECT_NE(copy->getMeshBuffer(0), model->getMeshBuffer(0));
	copy->drop();
	model->drop();
}

TEST(MeshNodeGeometryTest, EveryParam2OfEveryParamtype2GivesFiniteGeometryNearTheNode)
{
	MeshNodeTestNodes &n = mesh_nodes();
	for (content_t id : n.by_param2_type)
	for (int param2 = 0; param2 < 256; param2++)
	for (bool smooth : {false, true}) {
		const MeshCollector c = draw_mesh_node(MapNode(id, 0, (u8)param2), smooth);
		ASSERT_FALSE(c.m_prebuffers[0].empty());
		for (const PreMeshBuffer &b : c.m_prebuffers[0])
			for (const video::S3DVertex &v : b.vertices) {
				ASSERT_TRUE(std::isfinite(v.Pos.X) && std::isfinite(v.Pos.Y) &&
						std::isfinite(v.Pos.Z));
				ASSERT_LE(v.Pos.getLength(), 20.0f);
			}
	}
}

} // namespace
