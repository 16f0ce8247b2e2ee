// Block meshes built from small cells: which buffers they end with, the
// colours baked into merged buffers, the materials, the crack and the
// animation, and the transparent triangles kept for sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/mesh/block_mesh.h"
#include "client/mesh/mesh_sources.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/client/mesh/terrain_cells.h"
#include "tests/client/mesh/texture_source_stub.h"

namespace
{

using vxtest::CubeTestNodes;
using vxtest::lit_air_cell;

// Stand-ins for textures: only their addresses are ever used.
char k_fake_texture_storage[8];
video::ITexture *fake_texture(int i)
{
	return reinterpret_cast<video::ITexture *>(&k_fake_texture_storage[i]);
}

class BlockMeshTextureSource : public vxtest::TextureSourceStub
{
public:
	using vxtest::TextureSourceStub::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *) override
	{
		requested.push_back(name);
		return name == CRACK_TEXTURE_NAME ? fake_texture(0) : nullptr;
	}
	std::vector<std::string> requested;
};

// Until the shader source exists, a table of material types answers.
class BlockMeshShaderTable : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		auto it = materials.find(id);
		if (it == materials.end())
			return ShaderInfo();
		ShaderInfo info;
		info.material = it->second;
		return info;
	}
	std::map<u32, s32> materials{{1, 20}, {2, 21}};
};

struct BlockMeshNodes : CubeTestNodes
{
	content_t painted, painted_white, scale0, scale2, animated;
	std::shared_ptr<std::vector<TileFrame>> frames;

	BlockMeshNodes()
	{
		// A different factor for each channel.
		painted = addPlain("test:painted", video::SColor(255, 128, 192, 64), 1);
		painted_white = addPlain("test:painted_white", video::SColor(0xFFFFFFFF), 1);
		scale0 = addPlain("test:scale0", video::SColor(0xFFFFFFFF), 0);
		scale2 = addPlain("test:scale2", video::SColor(0xFFFFFFFF), 2);
		frames = std::make_shared<std::vector<TileFrame>>();
		for (int i = 1; i <= 3; i++)
			frames->push_back(TileFrame{(u32)(10 + i), fake_texture(i)});
		animated = addPlain("test:animated", video::SColor(0xFFFFFFFF), 1, [&](TileLayer &l) {
			l.material_flags |= MATERIAL_FLAG_ANIMATION;
			l.animation_frame_length_ms = 0;
			l.animation_frame_count = 3;
			l.frames = frames;
		});
	}

	// A normal node whose six faces share texture 7 and shader 1.
	content_t addPlain(const std::string &name, video::SColor color, u8 scale,
			const std::function<void(TileLayer &)> &edit = {})
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = NDT_NORMAL;
		f.color = color;
		f.visuals = std::make_unique<NodeVisuals>();
		for (TileSpec &t : f.visuals->tiles) {
			t.layers[0].texture_id = 7;
			t.layers[0].shader_id = 1;
			t.layers[0].scale = scale;
			if (edit)
				edit(t.layers[0]);
		}
		return ndef.set(name, std::move(f));
	}
};

struct BuiltMesh
{
	BlockMeshTextureSource tsrc;
	BlockMeshShaderTable shaders;
	std::unique_ptr<MapBlockMesh> mesh;
};

std::unique_ptr<BuiltMesh> build_mesh(MeshMakeData &data)
{
	auto built = std::make_unique<BuiltMesh>();
	built->mesh = std::make_unique<MapBlockMesh>(&built->tsrc, &built->shaders, &data);
	return built;
}

u32 total_indices(const scene::SMesh *mesh)
{
	u32 n = 0;
	for (u32 i = 0; i < mesh->getMeshBufferCount(); i++)
		n += mesh->getMeshBuffer(i)->getIndexCount();
	return n;
}

TEST(BlockMeshTest, EmptyCellHasNoBuffers)
{
	BlockMeshNodes n;
	auto data = lit_air_cell(n.ndef, 15);
	auto built = build_mesh(*data);
	const MapBlockMesh &mesh = *built->mesh;
	EXPECT_EQ(mesh.getMesh(0)->getMeshBufferCount(), 0u);
	EXPECT_EQ(mesh.getMesh(1)->getMeshBufferCount(), 0u);
	EXPECT_TRUE(mesh.getTransparentTriangles().empty());
	EXPECT_EQ(mesh.getBspTree().getRoot(), -1);
	EXPECT_FALSE(mesh.hasGeometry());
	EXPECT_EQ(mesh.getBoundingSphereCenter(), v3f(75, 75, 75));
}

TEST(BlockMeshTest, AlphaOnlyCellKeepsItsTrianglesForSorting)
{
	BlockMeshNodes n;
	auto data = lit_air_cell(n.ndef, 15, {{v3s16(1, 1, 1), MapNode(n.water)}});
	auto built = build_mesh(*data);
	MapBlockMesh &mesh = *built->mesh;
	// Six faces, six textures: their buffers hold vertices but no indices.
	ASSERT_EQ(mesh.getMesh(0)->getMeshBufferCount(), 6u);
	EXPECT_EQ(total_indices(mesh.getMesh(0)), 0u);
	EXPECT_EQ(mesh.getMesh(0)->getMeshBuffer(0)->getVertexCount(), 4u);
	EXPECT_EQ(mesh.getTransparentTriangles().size(), 12u);
	EXPECT_NE(mesh.getBspTree().getRoot(), -1);
	EXPECT_TRUE(mesh.hasGeometry());

	// Far away: consolidated once, kept until the next sort.
	mesh.consolidateTransparentBuffers();
	ASSERT_EQ(mesh.getTransparentBuffers().size(), 6u);
	EXPECT_TRUE(mesh.isTransparentBufferListConsolidated());
	const u16 *first = mesh.getTransparentBuffers()[0].getIndices().data();
	mesh.consolidateTransparentBuffers();
	EXPECT_EQ(mesh.getTransparentBuffers()[0].getIndices().data(), first);

	// Sorted for a camera above the node (off every face's plane): all
	// twelve triangles; the camera is taken relative to the mesh's block.
	auto sorted_for = [&mesh](v3f camera, v3s16 block) {
		mesh.updateTransparentBuffers(camera, block, false);
		std::vector<std::pair<const scene::IMeshBuffer *, std::vector<u16>>> ranges;
		for (const PartialMeshBuffer &p : mesh.getTransparentBuffers())
			ranges.emplace_back(p.getBuffer(), p.getIndices());
		return ranges;
	};
	const auto sorted = sorted_for(v3f(17, 200, 13), v3s16(0, 0, 0));
	EXPECT_FALSE(mesh.isTransparentBufferListConsolidated());
	size_t indices = 0;
	for (const auto &r : sorted)
		indices += r.second.size();
	EXPECT_EQ(indices, 36u);
	EXPECT_EQ(sorted_for(v3f(160 + 17, 200, 13), v3s16(1, 0, 0)), sorted);
	EXPECT_NE(sorted_for(v3f(17, -200, 13), v3s16(0, 0, 0)), sorted);
}

TEST(BlockMeshTest, ColoursBakedAndBuffersMerged)
{
	BlockMeshNodes n;
	// The same cell with both nodes white gives the unbaked colours.
	auto white = lit_air_cell(n.ndef, 9,
			{{v3s16(1, 1, 1), MapNode(n.painted_white)}, {v3s16(3, 1, 1), MapNode(n.painted_white)}});
	auto painted = lit_air_cell(n.ndef, 9,
			{{v3s16(1, 1, 1), MapNode(n.painted)}, {v3s16(3, 1, 1), MapNode(n.painted_white)}});
	auto reference = build_mesh(*white);
	auto baked = build_mesh(*painted);
	ASSERT_EQ(reference->mesh->getMesh(0)->getMeshBufferCount(), 1u);
	// Two colours of one texture and shader end in one buffer.
	ASSERT_EQ(baked->mesh->getMesh(0)->getMeshBufferCount(), 1u);
	const scene::IMeshBuffer *ref = reference->mesh->getMesh(0)->getMeshBuffer(0);
	const scene::IMeshBuffer *out = baked->mesh->getMesh(0)->getMeshBuffer(0);
	ASSERT_EQ(out->getVertexCount(), 48u);
	EXPECT_EQ(out->getIndexCount(), 72u);
	const auto *rv = static_cast<const video::S3DVertex *>(ref->getVertexBuffer()->getData());
	const auto *ov = static_cast<const video::S3DVertex *>(out->getVertexBuffer()->getData());
	for (u32 i = 0; i < 48; i++) {
		SCOPED_TRACE(i);
		// The painted node was visited first, so its faces come first.
		const u32 r = rv[i].Color.getRed(), g = rv[i].Color.getGreen(), b = rv[i].Color.getBlue();
		EXPECT_EQ(ov[i].Color.getRed(), i < 24 ? r * 128 / 255 : r);
		EXPECT_EQ(ov[i].Color.getGreen(), i < 24 ? g * 192 / 255 : g);
		EXPECT_EQ(ov[i].Color.getBlue(), i < 24 ? b * 64 / 255 : b);
		EXPECT_EQ(ov[i].Color.getAlpha(), rv[i].Color.getAlpha());
		EXPECT_EQ(ov[i].Pos, rv[i].Pos);
	}
	EXPECT_GT(rv[0].Color.getRed(), 1u);

	// The material: the shader's type, the layer's options, a static upload.
	const video::SMaterial &m = out->getMaterial();
	EXPECT_EQ(m.MaterialType, 20);
	EXPECT_TRUE(m.BackfaceCulling);
	EXPECT_EQ(out->getVertexBuffer()->getHardwareMappingHint(), scene::EHM_STATIC);
	EXPECT_EQ(out->getIndexBuffer()->getHardwareMappingHint(), scene::EHM_STATIC);
	EXPECT_TRUE(baked->tsrc.requested.empty());
}

TEST(BlockMeshTest, OneMaterialBeyond65535VerticesFillsFurtherBuffers)
{
	// A 2x2x2 cell checkered with one material: 16384 cubes in air, every
	// face drawn, 393216 vertices of one texture and shader.
	BlockMeshNodes n;
	MeshMakeData data(&n.ndef, 32, MeshGrid(2));
	data.fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, 0x0F);
	for (s16 z = -1; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -1; x <= 2; x++)
		data.fillBlockData(v3s16(x, y, z), &air, true);
	for (s16 z = 0; z < 32; z++)
	for (s16 y = 0; y < 32; y++)
	for (s16 x = 0; x < 32; x++)
		if ((x + y + z) % 2 == 0)
			data.m_voxels.m_nodes[data.m_voxels.m_area.index(x, y, z)] =
					MapNode(n.painted_white);
	auto built = build_mesh(data);
	const scene::SMesh *mesh = built->mesh->getMesh(0);
	u32 vertices = 0;
	for (u32 i = 0; i < mesh->getMeshBufferCount(); i++) {
		const scene::IMeshBuffer *b = mesh->getMeshBuffer(i);
		EXPECT_LE(b->getVertexCount(), 65535u);
		// Every index stays inside its own buffer.
		const u16 *idx = static_cast<const u16 *>(b->getIndexBuffer()->getData());
		EXPECT_LT(*std::max_element(idx, idx + b->getIndexCount()), b->getVertexCount());
		vertices += b->getVertexCount();
	}
	EXPECT_EQ(vertices, 16384u * 24u);
	EXPECT_EQ(mesh->getMeshBufferCount(), 7u); // 6 * 65532 + 24, quads never split
}

// A lone cube (one buffer, its faces at 5 and 15 on each axis), and two
// cubes apart, seen from places around them: the view leaves out each
// direction's faces when the camera lies behind all of their planes, keeps
// every triangle that faces the camera, shares the buffer's vertices and is
// the same view while the set stays; from inside the cube every face looks
// away and there is nothing to draw.
TEST(BlockMeshTest, FacingBufferLeavesOutFacesTurnedAway)
{
	BlockMeshNodes n;
	struct FacingCase
	{
		v3f camera;
		u32 indices;
	};
	struct Fixture
	{
		std::vector<v3s16> nodes;
		std::vector<FacingCase> cases;
	};
	const std::vector<Fixture> fixtures{
			{{v3s16(1, 1, 1)},
					{
							{v3f(10, 10, 10), 0},
							// Straight above: the sides are edge-on.
							{v3f(10, 100, 10), 6},
							{v3f(100, 100, 100), 18},
							{v3f(-100, 10, 10), 6},
							{v3f(-100, -100, 10), 12},
							{v3f(-100, 100, 100), 18},
					}},
			// Two nodes apart on y, the box from 5 to 55: a camera at 50
			// is above both bottoms (at 5 and 45) though inside the box,
			// and between the tops (at 15 and 55); at 0, below both tops.
			{{v3s16(1, 1, 1), v3s16(1, 5, 1)},
					{
							{v3f(100, 50, 10), 24},
							{v3f(100, 30, 10), 36},
							{v3f(100, 0, 10), 24},
					}},
	};
	for (const Fixture &fixture : fixtures) {
		auto data = lit_air_cell(n.ndef, 15);
		for (const v3s16 &p : fixture.nodes)
			data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = MapNode(n.painted_white);
		auto built = build_mesh(*data);
		MapBlockMesh &mesh = *built->mesh;
		ASSERT_EQ(mesh.getMesh(0)->getMeshBufferCount(), 1u);
		scene::IMeshBuffer *whole = mesh.getMesh(0)->getMeshBuffer(0);
		ASSERT_EQ(whole->getIndexCount(), 36u * fixture.nodes.size());
		for (const FacingCase &c : fixture.cases) {
			SCOPED_TRACE(testing::Message() << fixture.nodes.size() << " nodes, camera "
							<< c.camera.X << "," << c.camera.Y << "," << c.camera.Z);
			scene::IMeshBuffer *view = mesh.facingBuffer(0, 0, c.camera);
			if (c.indices == 0) {
				EXPECT_EQ(view, nullptr);
				continue;
			}
			ASSERT_NE(view, nullptr);
			EXPECT_EQ(view->getIndexCount(), c.indices);
			EXPECT_EQ(view->getVertexBuffer(), whole->getVertexBuffer());
			EXPECT_EQ(mesh.facingBuffer(0, 0, c.camera), view);
			if (c.indices == whole->getIndexCount()) {
				EXPECT_EQ(view, whole);
				continue;
			}
			// Every triangle left out faces away from the camera.
			const auto *v = static_cast<const video::S3DVertex *>(whole->getVertexBuffer()->getData());
			const auto *all = static_cast<const u16 *>(whole->getIndexBuffer()->getData());
			const auto *kept = static_cast<const u16 *>(view->getIndexBuffer()->getData());
			std::set<std::array<u16, 3>> in_view;
			for (u32 i = 0; i + 2 < view->getIndexCount(); i += 3)
				in_view.insert({kept[i], kept[i + 1], kept[i + 2]});
			for (u32 i = 0; i + 2 < whole->getIndexCount(); i += 3)
				if (!in_view.count({all[i], all[i + 1], all[i + 2]}))
					EXPECT_LE(v[all[i]].Normal.dotProduct(c.camera - v[all[i]].Pos), 0.0f) << i;
		}
	}
}

TEST(BlockMeshTest, CrackStageFollowsTheCrackLevel)
{
	BlockMeshNodes n;
	struct CrackCase
	{
		content_t node;
		u32 scale_bits;
	};
	for (const CrackCase &c : {CrackCase{n.scale0, 65536}, CrackCase{n.scale2, 131072}}) {
		SCOPED_TRACE(c.scale_bits);
		auto data = lit_air_cell(n.ndef, 15,
				{{v3s16(1, 1, 1), MapNode(c.node)}, {v3s16(3, 1, 1), MapNode(c.node)}});
		data->setCrack(2, v3s16(1, 1, 1));
		auto built = build_mesh(*data);
		MapBlockMesh &mesh = *built->mesh;
		// Only the cracked node's faces get the crack material.
		ASSERT_EQ(mesh.getCrackMaterials().size(), 1u);
		const auto [layer, index] = mesh.getCrackMaterials()[0];
		video::SMaterial &m = mesh.getMesh(layer)->getMeshBuffer(index)->getMaterial();
		EXPECT_EQ(mesh.getMesh(layer)->getMeshBuffer(index)->getVertexCount(), 24u);
		EXPECT_EQ(m.getTexture(1), fake_texture(0));
		EXPECT_EQ(built->tsrc.requested, std::vector<std::string>{CRACK_TEXTURE_NAME});
		EXPECT_EQ(crack_parameter(m), (f32)c.scale_bits);

		EXPECT_TRUE(mesh.animate(false, 0.0f, 3, 1000));
		EXPECT_EQ(crack_parameter(m), (f32)(c.scale_bits + 4));
		EXPECT_GE(mesh.m_animation_force_timer, 5);
		EXPECT_LE(mesh.m_animation_force_timer, 100);
		// The same level again leaves the material alone.
		crack_parameter(m) = (f32)(c.scale_bits + 0x99);
		mesh.animate(false, 0.0f, 3, 1000);
		EXPECT_EQ(crack_parameter(m), (f32)(c.scale_bits + 0x99));
		// No crack: stage bits 0.
		mesh.animate(false, 0.0f, -1, 1000);
		EXPECT_EQ(crack_parameter(m), (f32)c.scale_bits);
	}
}

TEST(BlockMeshTest, AnimatedTexturesTurnOverTime)
{
	BlockMeshNodes n;
	auto still = lit_air_cell(n.ndef, 15, {{v3s16(1, 1, 1), MapNode(n.painted_white)}});
	auto still_mesh = build_mesh(*still);
	EXPECT_FALSE(still_mesh->mesh->animate(false, 1.0f, -1, 1000));
	EXPECT_EQ(still_mesh->mesh->m_animation_force_timer, 100000);

	auto data = lit_air_cell(n.ndef, 15, {{v3s16(1, 1, 1), MapNode(n.animated)}});
	auto built = build_mesh(*data);
	MapBlockMesh &mesh = *built->mesh;
	ASSERT_EQ(mesh.getAnimationInfo().size(), 1u);
	const auto [layer, index] = mesh.getAnimationInfo().begin()->first;
	const video::SMaterial &m = mesh.getMesh(layer)->getMeshBuffer(index)->getMaterial();
	// A frame length of 0 counts as 1 ms.
	struct FrameCase
	{
		f32 time;
		int frame;
	};
	for (const FrameCase &c : {FrameCase{0.0f, 0}, FrameCase{0.0015f, 1}, FrameCase{0.0025f, 2},
				 FrameCase{0.0035f, 0}}) {
		SCOPED_TRACE(c.time);
		EXPECT_TRUE(mesh.animate(false, c.time, -1, 1000));
		EXPECT_EQ(m.getTexture(0), fake_texture(1 + c.frame));
	}
}

// Every buffer's box is exactly the least and greatest of its vertices'
// coordinates, each axis apart: what culling and the facing views test
// the camera against. A cell of hills, water and leaves with caves gives
// buffers of many sizes, positions on every side of each other.
TEST(BlockMeshTest, BufferBoxesHoldTheirVerticesExactly)
{
	vxtest::TerrainNodes nodes;
	auto data = vxtest::caves_cell(nodes, true);
	auto built = build_mesh(*data);
	u32 buffers = 0;
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++) {
		const scene::SMesh *mesh = built->mesh->getMesh(layer);
		for (u32 i = 0; i < mesh->getMeshBufferCount(); i++, buffers++) {
			const scene::IMeshBuffer *b = mesh->getMeshBuffer(i);
			ASSERT_GT(b->getVertexCount(), 0u);
			const auto *v = static_cast<const video::S3DVertex *>(b->getVertexBuffer()->getData());
			v3f lo = v[0].Pos, hi = v[0].Pos;
			for (u32 k = 1; k < b->getVertexCount(); k++) {
				lo = v3f(std::min(lo.X, v[k].Pos.X), std::min(lo.Y, v[k].Pos.Y),
						std::min(lo.Z, v[k].Pos.Z));
				hi = v3f(std::max(hi.X, v[k].Pos.X), std::max(hi.Y, v[k].Pos.Y),
						std::max(hi.Z, v[k].Pos.Z));
			}
			EXPECT_EQ(b->getBoundingBox().MinEdge, lo) << layer << " " << i;
			EXPECT_EQ(b->getBoundingBox().MaxEdge, hi) << layer << " " << i;
		}
	}
	EXPECT_GE(buffers, 3u);
}

} // namespace
