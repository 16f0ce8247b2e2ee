// The B3D loader over small files written chunk by chunk here: joints,
// buffers, vertex types, materials, weights, keys, log lines and hostile
// sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/video/SMaterial.h"
#include "tests/engine/video/engine_log_lines.h"

namespace engine
{
namespace scene
{
namespace
{

// Little-endian fields and chunks, as the format lays them out.
struct B3dBytes
{
	std::string bytes;
	B3dBytes &i32(int32_t v)
	{
		for (int i = 0; i < 4; ++i)
			bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
		return *this;
	}
	B3dBytes &f32s(std::initializer_list<float> vs)
	{
		for (float f : vs) {
			int32_t i;
			std::memcpy(&i, &f, 4);
			i32(i);
		}
		return *this;
	}
	B3dBytes &str(const std::string &s)
	{
		bytes += s;
		bytes += '\0';
		return *this;
	}
	B3dBytes &raw(const std::string &s)
	{
		bytes += s;
		return *this;
	}
};

std::string b3dChunk(const char *tag, const std::string &body)
{
	B3dBytes b;
	b.raw(std::string(tag, 4)).i32(static_cast<int32_t>(body.size())).raw(body);
	return b.bytes;
}

std::string b3dFile(const std::string &children)
{
	return b3dChunk("BB3D", B3dBytes().i32(1).bytes + children);
}

// A node with identity transform and the given children.
std::string b3dNode(const std::string &name, const std::string &children,
		std::initializer_list<float> position = {0, 0, 0})
{
	B3dBytes b;
	b.str(name).f32s(position).f32s({1, 1, 1}).f32s({1, 0, 0, 0});
	return b3dChunk("NODE", b.bytes + children);
}

// Vertices of positions only (flags 0) or with the given per-vertex floats.
std::string b3dVrts(int32_t flags, int32_t sets, int32_t setSize, const std::vector<std::vector<float>> &vertices)
{
	B3dBytes b;
	b.i32(flags).i32(sets).i32(setSize);
	for (const auto &v : vertices)
		for (float f : v)
			b.f32s({f});
	return b3dChunk("VRTS", b.bytes);
}

std::string b3dTris(int32_t brush, const std::vector<int32_t> &ids)
{
	B3dBytes b;
	b.i32(brush);
	for (int32_t id : ids)
		b.i32(id);
	return b3dChunk("TRIS", b.bytes);
}

std::string b3dMesh(int32_t brush, const std::string &children)
{
	return b3dChunk("MESH", B3dBytes().i32(brush).bytes + children);
}

std::string b3dBrus(int32_t n, float alpha, int32_t fx, const std::vector<int32_t> &ids)
{
	B3dBytes b;
	b.i32(n).str("brush").f32s({1, 1, 1, alpha, 0}).i32(1).i32(fx);
	for (int32_t id : ids)
		b.i32(id);
	return b3dChunk("BRUS", b.bytes);
}

std::string b3dTexs(int32_t flags)
{
	B3dBytes b;
	b.str("dir\\t.png").i32(flags).i32(2).f32s({0, 0, 2, 3, 0});
	return b3dChunk("TEXS", b.bytes);
}

const std::vector<std::vector<float>> k_b3d_quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

SkinnedMesh *loadB3d(const std::string &bytes, const char *name = "m.b3d")
{
	CB3DMeshFileLoader loader(nullptr);
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false);
	IAnimatedMesh *mesh = loader.createMesh(file);
	file->drop();
	return static_cast<SkinnedMesh *>(mesh);
}

struct B3dCase
{
	const char *label;
	std::string bytes;
	bool loads;
	u32 joints;
	u32 buffers;
	std::vector<std::string> logLines;
};

TEST(B3dLoader, ChunkTable)
{
	const std::string quadMesh = b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(-1, {0, 1, 2, 0, 2, 3}));
	std::string oversized = b3dFile("");
	oversized[4] = 100;
	std::string negative = b3dFile("");
	negative[7] = static_cast<char>(0x80);
	// A node whose declared size runs past the file's chunk.
	std::string overrun = b3dFile(b3dNode("n", ""));
	overrun[16] = 90;
	const std::vector<B3dCase> cases = {
		{"header only", b3dFile(""), true, 0, 0, {}},
		{"oversized", oversized, false, 0, 0, {"Invalid chunk size: m.b3d"}},
		{"negative", negative, false, 0, 0, {"Invalid chunk size: m.b3d"}},
		{"child overruns parent", overrun, false, 0, 0, {"Invalid chunk size: m.b3d"}},
		{"not b3d", b3dChunk("BB3X", B3dBytes().i32(1).bytes), false, 0, 0,
				{"File is not a b3d file. Loading failed (No header found): m.b3d"}},
		{"unknown chunks at every level",
				b3dFile(b3dChunk("ABCD", "xyz") +
						b3dNode("n", b3dChunk("EFGH", "") +
								b3dMesh(-1, b3dChunk("IJKL", "12345678") +
										b3dVrts(0, 0, 0, k_b3d_quad) +
										b3dTris(-1, {0, 1, 2})))),
				true, 1, 1,
				{"Unknown chunk found in mesh base - skipping", "Unknown chunk found in node chunk - skipping",
						"Unknown chunk found in mesh - skipping"}},
		{"illegal triangle id", b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(-1, {0, 1, 4})))),
				false, 0, 0, {"Illegal vertex index found: m.b3d"}},
		{"negative triangle id", b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(-1, {-1, 1, 2})))),
				false, 0, 0, {"Illegal vertex index found: m.b3d"}},
		{"illegal weight id",
				b3dFile(b3dNode("n", quadMesh + b3dChunk("BONE", B3dBytes().i32(9).f32s({1}).bytes))), false, 0, 0,
				{"Illegal vertex index found: m.b3d"}},
		{"illegal mesh brush", b3dFile(b3dNode("n", b3dMesh(0, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(-1, {0, 1, 2})))),
				false, 0, 0, {"Illegal brush ID found: m.b3d"}},
		{"illegal triangle brush", b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(3, {0, 1, 2})))),
				false, 0, 0, {"Illegal material index found: m.b3d"}},
		{"too many texture coordinate sets", b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 3, 2, {})))), false, 0, 0,
				{"tex_coord_sets or tex_coord_set_size too big: m.b3d"}},
		{"texture coordinate size 4", b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 1, 4, {})))), false, 0, 0,
				{"tex_coord_sets or tex_coord_set_size too big: m.b3d"}},
		{"texture warning once per file",
				b3dFile(b3dTexs(0) + b3dBrus(6, 1, 0, {-1, -1, -1, -1, 0, -1}) + b3dBrus(6, 1, 0, {-1, -1, -1, -1, 0, -1})),
				true, 0, 0, {"Too many textures used in one material: m.b3d"}},
		{"key frames 0 and 1",
				b3dFile(b3dNode("n", b3dChunk("KEYS", B3dBytes().i32(1).i32(0).f32s({1, 2, 3}).i32(1).f32s({1, 2, 3}).bytes))),
				true, 1, 0, {"Illegal frame number found: m.b3d"}},
	};
	for (const B3dCase &c : cases) {
		SCOPED_TRACE(c.label);
		EngineLogLines log;
		SkinnedMesh *mesh = loadB3d(c.bytes);
		std::vector<std::string> lines;
		for (size_t i = 0; i < log.Lines.size(); ++i)
			if (log.Levels[i] != ELL_DEBUG)
				lines.push_back(log.Lines[i]);
		EXPECT_EQ(lines, c.logLines) << log.joined();
		if (!c.loads) {
			EXPECT_EQ(mesh, nullptr);
			continue;
		}
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(mesh->getJointCount(), c.joints);
		EXPECT_EQ(mesh->getMeshBufferCount(), c.buffers);
		mesh->drop();
	}
}

struct B3dBrushCase
{
	const char *label;
	std::string chunks; // TEXS and BRUS
	s32 type;
	bool depthOff;
	bool culling;
};

TEST(B3dLoader, BrushesDecideMaterials)
{
	const std::vector<B3dBrushCase> cases = {
		{"plain", b3dBrus(0, 1, 0, {}), video::EMT_SOLID, false, true},
		{"alpha 0.5", b3dBrus(0, 0.5f, 0, {}), video::EMT_TRANSPARENT_VERTEX_ALPHA, true, true},
		{"fx 16", b3dBrus(0, 1, 16, {}), video::EMT_SOLID, false, false},
		{"fx 32", b3dBrus(0, 1, 32, {}), video::EMT_TRANSPARENT_VERTEX_ALPHA, true, true},
		{"second slot, n = 1", b3dTexs(0x10000) + b3dBrus(1, 1, 0, {0}), video::EMT_TRANSPARENT_VERTEX_ALPHA, true, true},
		{"second slot, n = 2", b3dTexs(0x10000) + b3dBrus(2, 1, 0, {0, -1}), video::EMT_SOLID, false, true},
		{"alpha channel texture", b3dTexs(2) + b3dBrus(1, 1, 0, {0}), video::EMT_TRANSPARENT_ALPHA_CHANNEL, true, true},
		{"alpha test texture", b3dTexs(4) + b3dBrus(1, 1, 0, {0}), video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF, false, true},
	};
	for (const B3dBrushCase &c : cases) {
		SCOPED_TRACE(c.label);
		SkinnedMesh *mesh = loadB3d(b3dFile(c.chunks + b3dNode("n", b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) +
											 b3dTris(0, {0, 1, 2})))));
		ASSERT_NE(mesh, nullptr);
		const video::SMaterial &m = mesh->getMeshBuffer(0)->getMaterial();
		EXPECT_EQ(m.MaterialType, c.type);
		EXPECT_EQ(m.DepthWrite == video::EZW_OFF, c.depthOff);
		EXPECT_EQ(m.BackfaceCulling, c.culling);
		mesh->drop();
	}
}

TEST(B3dLoader, VerticesBakedCopiedAndColoured)
{
	// Node at (10, 0, 0); vertex colours with alpha 255 and 200 under a
	// brush of alpha 0.5; second coordinates on the third vertex.
	const std::vector<std::vector<float>> verts = {{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0},
			{1, 0, 0, 1, 1, 1, 200.0f / 255, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 1, 1, 0, 0, 0.5f, 0}};
	SkinnedMesh *mesh = loadB3d(b3dFile(b3dBrus(0, 0.5f, 0, {}) +
			b3dNode("n", b3dMesh(-1, b3dVrts(2, 2, 2, verts) + b3dTris(0, {0, 1, 2})), {10, 0, 0})));
	ASSERT_NE(mesh, nullptr);
	SSkinMeshBuffer *b = mesh->Buffers[0];
	ASSERT_EQ(b->getVertexType(), video::EVT_2TCOORDS);
	ASSERT_EQ(b->Vertices2TCoords->Data.size(), 3u);
	EXPECT_EQ(b->Vertices2TCoords->Data[1].Pos, core::vector3d<f32>(11, 0, 0));
	EXPECT_EQ(b->Vertices2TCoords->Data[0].Color.getAlpha(), 127u);
	EXPECT_EQ(b->Vertices2TCoords->Data[1].Color.getAlpha(), 200u);
	EXPECT_EQ(b->Vertices2TCoords->Data[2].TCoords2, core::vector2d<f32>(0.5f, 0));
	// Without normals in the file the flat triangle gets unit normals.
	for (const auto &v : b->Vertices2TCoords->Data)
		EXPECT_NEAR(std::fabs(v.Normal.Z), 1.0f, 1e-6f);
	mesh->drop();
}

TEST(B3dLoader, SharedVerticesAndWeights)
{
	EngineLogLines log;
	// Two triangle lists share vertex 0; the bone weights it, and a second
	// mesh's weight id -1 names the last vertex of the first mesh.
	const std::string body =
			b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad) + b3dTris(-1, {0, 1, 2}) + b3dTris(-1, {0, 2, 3})) +
			b3dChunk("BONE", B3dBytes().i32(0).f32s({0.5f}).bytes) +
			b3dMesh(-1, b3dVrts(0, 0, 0, k_b3d_quad)) + b3dChunk("BONE", B3dBytes().i32(-1).f32s({1}).bytes);
	SkinnedMesh *mesh = loadB3d(b3dFile(b3dNode("n", body)));
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 2u);
	EXPECT_EQ(mesh->Buffers[0]->VerticesStandard->Data.size(), 3u);
	EXPECT_EQ(mesh->Buffers[1]->VerticesStandard->Data.size(), 3u);
	EXPECT_TRUE(mesh->hasWeights());
	// The second buffer's copy got the weight; the first has none.
	EXPECT_EQ(mesh->Buffers[0]->getWeights(), nullptr);
	EXPECT_NE(mesh->Buffers[1]->getWeights(), nullptr);
	EXPECT_NE(log.joined().find("different meshbuffers linking to the same vertex"), std::string::npos);
	mesh->drop();
}

TEST(B3dLoader, KeysFillTheFirstTrack)
{
	SkinnedMesh *mesh = loadB3d(b3dFile(b3dNode("root",
			b3dNode("child", b3dChunk("KEYS", B3dBytes().i32(5).i32(1).f32s({1, 2, 3}).f32s({1, 0, 0, 0})
									    .i32(3).f32s({4, 5, 6}).f32s({0, 0, 1, 0}).bytes)) +
			b3dChunk("ANIM", B3dBytes().i32(0).i32(3).f32s({25}).bytes))));
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getJointCount(), 2u);
	ASSERT_EQ(mesh->getTrackCount(), 1u);
	ASSERT_EQ(mesh->Animations[0].keys.size(), 1u);
	const auto &keys = mesh->Animations[0].keys[0].keys;
	ASSERT_EQ(keys.position.frames.size(), 2u);
	EXPECT_EQ(keys.position.frames[1].time, 2.0f);
	EXPECT_EQ(keys.position.frames[1].value, core::vector3d<f32>(4, 5, 6));
	EXPECT_EQ(keys.rotation.frames.size(), 2u);
	EXPECT_EQ(*mesh->getJointName(mesh->Animations[0].keys[0].joint), "child");
	mesh->drop();
}

// A root holding a triangle and an arm joint at (0, 1, 0) that weighs all
// three vertices fully and moves along x by its keys (frame 1 at x 0,
// frame 3 at x 2): the skinned vertices follow the arm's offset from its
// rest place, 0, 1 and 2 at times 0, 1 and 2.
TEST(B3dLoader, KeyedBonesPoseTheSkin)
{
	const std::string keys =
			B3dBytes().i32(1).i32(1).f32s({0, 1, 0}).i32(3).f32s({2, 1, 0}).bytes;
	const std::string bone = B3dBytes().i32(0).f32s({1}).i32(1).f32s({1}).i32(2).f32s({1}).bytes;
	SkinnedMesh *mesh = loadB3d(b3dFile(b3dNode("root",
			b3dMesh(-1, b3dVrts(0, 0, 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + b3dTris(-1, {0, 1, 2})) +
			b3dNode("arm", b3dChunk("BONE", bone) + b3dChunk("KEYS", keys), {0, 1, 0}))));
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->getTrackCount(), 1u);
	mesh->prepareForAnimation(0);
	const std::vector<core::vector3d<f32>> rest = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	for (f32 time : {0.0f, 1.0f, 2.0f}) {
		SCOPED_TRACE(time);
		std::vector<core::matrix4> globals;
		for (const auto &t : mesh->animateMesh({{0, time, 1.0f}}, {}))
			globals.push_back(std::holds_alternative<core::matrix4>(t) ? std::get<core::matrix4>(t)
										   : std::get<core::Transform>(t).buildMatrix());
		mesh->calculateGlobalMatrices(globals);
		mesh->skinMesh(globals);
		const IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
		for (u32 v = 0; v < 3; ++v) {
			const core::vector3d<f32> pos = vb->getPosition(v);
			EXPECT_NEAR(pos.X, rest[v].X + time, 1e-5) << v;
			EXPECT_NEAR(pos.Y, rest[v].Y, 1e-5) << v;
			EXPECT_NEAR(pos.Z, rest[v].Z, 1e-5) << v;
		}
	}
	mesh->drop();
}

TEST(B3dLoader, HostileFiles)
{
	EngineLogLines log;
	const std::string model = b3dFile(b3dTexs(0) + b3dBrus(1, 1, 0, {0}) +
			b3dNode("n", b3dMesh(0, b3dVrts(1, 1, 2, {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0},
											 {1, 1, 0, 0, 0, 1, 1, 1}}) +
							 b3dTris(0, {0, 1, 2})) +
							 b3dChunk("BONE", B3dBytes().i32(1).f32s({1}).bytes) +
							 b3dChunk("KEYS", B3dBytes().i32(1).i32(1).f32s({1, 2, 3}).bytes)));
	{
		SkinnedMesh *whole = loadB3d(model);
		ASSERT_NE(whole, nullptr);
		whole->drop();
	}
	// Every truncation fails with one line or loads: never a crash.
	for (size_t n = 0; n < model.size(); ++n) {
		log.Lines.clear();
		std::string cut = model.substr(0, n);
		SkinnedMesh *mesh = loadB3d(cut);
		if (mesh)
			mesh->drop();
		EXPECT_LE(log.Lines.size(), 2u) << n;
	}
	// Nodes nested 100,000 deep: refused past 256 levels.
	std::string nested;
	const std::string nodeHead = B3dBytes().str("").f32s({0, 0, 0, 1, 1, 1, 1, 0, 0, 0}).bytes;
	{
		const int depth = 100000;
		std::vector<int32_t> sizes(depth);
		size_t inner = 0;
		for (int i = depth - 1; i >= 0; --i) {
			sizes[i] = static_cast<int32_t>(nodeHead.size() + inner);
			inner = sizes[i] + 8;
		}
		nested.reserve(inner);
		for (int i = 0; i < depth; ++i)
			nested += B3dBytes().raw("NODE").i32(sizes[i]).raw(nodeHead).bytes;
	}
	log.Lines.clear();
	EXPECT_EQ(loadB3d(b3dFile(nested)), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Nodes nested too deep in b3d model: m.b3d");
	// Chunk sizes of 2^31 - 1.
	std::string huge = b3dFile(b3dNode("n", ""));
	for (int i = 16; i < 20; ++i)
		huge[i] = static_cast<char>(i == 19 ? 0x7F : 0xFF);
	EXPECT_EQ(loadB3d(huge), nullptr);
	// A brush claiming 2^31 texture ids ends at the file's end.
	EXPECT_EQ(loadB3d(b3dFile(b3dChunk("BRUS", B3dBytes().i32(0x7FFFFFFF).str("b").f32s({1, 1, 1, 1, 0}).i32(1).i32(0).bytes))),
			nullptr);
}

TEST(B3dLoader, RefusesABufferPastSixteenBitIndices)
{
	std::vector<std::vector<float>> verts;
	std::vector<int32_t> ids;
	for (int i = 0; i < 65538; ++i) {
		verts.push_back({static_cast<float>(i), 0, 0});
		ids.push_back(i);
	}
	// 65,538 corners, each a new copy: the last two do not fit.
	EngineLogLines log;
	EXPECT_EQ(loadB3d(b3dFile(b3dNode("n", b3dMesh(-1, b3dVrts(0, 0, 0, verts) + b3dTris(-1, ids))))), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Too many vertices in one b3d mesh buffer: m.b3d");
}

TEST(B3dLoader, ExtensionsAndFileNames)
{
	CB3DMeshFileLoader loader(nullptr);
	for (const char *yes : {"a.b3d", "b.B3D", "c.B3d", "d."})
		EXPECT_TRUE(loader.isALoadableFileExtension(yes)) << yes;
	for (const char *no : {"model.b3d.bak", "b3d", "a.obj"})
		EXPECT_FALSE(loader.isALoadableFileExtension(no)) << no;
	EXPECT_EQ(loader.createMesh(nullptr), nullptr);
}

} // namespace
} // namespace scene
} // namespace engine
