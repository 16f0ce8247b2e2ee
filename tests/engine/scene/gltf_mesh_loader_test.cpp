// The glTF model loader: typed accessor views, mesh extraction, skins and
// animations, over small documents written here byte by byte.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base64.h"
#include "engine/io/read_files.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "tests/engine/scene/gltf_test_support.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace engine;
using engine::scene::CGLTFMeshFileLoader;
using engine::scene::SkinnedMesh;

namespace
{

constexpr int k_ldr_byte = 5121, k_ldr_short = 5122, k_ldr_ushort = 5123, k_ldr_uint = 5125,
		k_ldr_float = 5126;

template <class T>
std::string ldrBytes(std::initializer_list<T> values)
{
	std::string out(values.size() * sizeof(T), '\0');
	std::memcpy(out.data(), values.begin(), out.size());
	return out;
}

// A document under construction: one buffer, views and accessors appended.
struct LoaderModel
{
	std::string bin;
	std::vector<std::string> views;
	std::vector<std::string> accessors;

	u64 addView(const std::string &bytes, std::optional<u64> stride = std::nullopt)
	{
		while (bin.size() % 4)
			bin += '\0';
		views.push_back(R"({"buffer":0,"byteOffset":)" + std::to_string(bin.size()) +
				R"(,"byteLength":)" + std::to_string(bytes.size()) +
				(stride ? ",\"byteStride\":" + std::to_string(*stride) : "") + "}");
		bin += bytes;
		return views.size() - 1;
	}
	u64 addAccessorJson(const std::string &json)
	{
		accessors.push_back(json);
		return accessors.size() - 1;
	}
	u64 addAccessor(const std::string &bytes, int component, u64 count, const std::string &type,
			std::optional<u64> stride = std::nullopt)
	{
		const u64 view = addView(bytes, stride);
		return addAccessorJson(R"({"bufferView":)" + std::to_string(view) +
				R"(,"componentType":)" + std::to_string(component) + R"(,"count":)" +
				std::to_string(count) + R"(,"type":")" + type + "\"}");
	}
	u64 addFloats(std::initializer_list<f32> values, const std::string &type, u64 components)
	{
		return addAccessor(ldrBytes<f32>(values), k_ldr_float, values.size() / components, type);
	}

	// The whole document with the given further members.
	std::string json(const std::string &members) const
	{
		std::string bufferBin = bin.empty() ? std::string(4, '\0') : bin;
		std::string out = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
				std::to_string(bufferBin.size()) +
				R"(,"uri":"data:application/octet-stream;base64,)" +
				core::base64_encode(bufferBin) + "\"}]";
		auto list = [&](const char *name, const std::vector<std::string> &items) {
			if (items.empty())
				return;
			out += std::string(",\"") + name + "\":[";
			for (size_t i = 0; i < items.size(); ++i)
				out += (i ? "," : "") + items[i];
			out += "]";
		};
		list("bufferViews", views.empty() ? std::vector<std::string>{
				R"({"buffer":0,"byteLength":4})"} : views);
		list("accessors", accessors.empty() ? std::vector<std::string>{
				R"({"componentType":5126,"count":1,"type":"SCALAR"})"} : accessors);
		return out + (members.empty() ? "" : "," + members) + "}";
	}
};

gltfdoc::GlTF ldrDoc(const LoaderModel &m, const std::string &members = R"("nodes":[{}])")
{
	return vxtest::read_gltf_text(m.json(members));
}

std::string ldrRuntimeError(const std::function<void()> &f)
{
	try {
		f();
	} catch (const std::exception &e) {
		return e.what();
	}
	return "";
}

// One load through the loader's entry, with what it logged.
struct LoadResult
{
	SkinnedMesh *mesh = nullptr;
	std::vector<std::string> lines;

	~LoadResult()
	{
		if (mesh)
			mesh->drop();
	}
	bool logged(const std::string &part) const
	{
		int n = 0;
		for (const auto &l : lines)
			n += l.find(part) != std::string::npos;
		return n == 1;
	}
};

void ldrLoadInto(LoadResult &r, const std::string &bytes, const char *name = "model.gltf")
{
	EngineLogLines log;
	CGLTFMeshFileLoader loader;
	auto *file = new io::CMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false);
	scene::IAnimatedMesh *mesh = loader.createMesh(file);
	file->drop();
	r.mesh = dynamic_cast<SkinnedMesh *>(mesh);
	if (mesh && !r.mesh)
		mesh->drop();
	r.lines = log.Lines;
}

// One triangle (1,2,3), (4,5,6), (7,8,9) on node 0, with optional extras.
std::string ldrTriangle(LoaderModel &m, const std::string &primitiveExtra = "",
		const std::string &nodeExtra = "", const std::string &members = "")
{
	const u64 pos = m.addFloats({1, 2, 3, 4, 5, 6, 7, 8, 9}, "VEC3", 3);
	return m.json(R"("meshes":[{"primitives":[{"attributes":{"POSITION":)" + std::to_string(pos) +
			"}" + primitiveExtra + R"(}]}],"nodes":[{"mesh":0)" + nodeExtra + "}]" +
			(members.empty() ? "" : "," + members));
}

// ---- typed accessor views ----

TEST(GltfAccessorViewTest, StrideDefaultsAndSparse)
{
	LoaderModel m;
	std::string strided(32, '\0');
	const f32 a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
	std::memcpy(strided.data(), a, 12);
	std::memcpy(strided.data() + 16, b, 12);
	const u64 withStride = m.addAccessor(strided, k_ldr_float, 2, "VEC3", 16);
	const u64 packed = m.addFloats({1, 2, 3, 4, 5, 6}, "VEC3", 3);
	const u64 viewless3 = m.addAccessorJson(R"({"componentType":5126,"count":2,"type":"VEC3"})");
	const u64 viewlessQ = m.addAccessorJson(R"({"componentType":5126,"count":2,"type":"VEC4"})");
	const u64 viewlessM = m.addAccessorJson(R"({"componentType":5126,"count":2,"type":"MAT4"})");
	const u64 idx = m.addView(ldrBytes<u8>({1, 1, 0, 0}));
	const u64 vals = m.addView(ldrBytes<f32>({7, 7, 7, 8, 8, 8}));
	const u64 sparse = m.addAccessorJson(
			R"({"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":2,"indices":{"bufferView":)" +
			std::to_string(idx) + R"(,"componentType":5121},"values":{"bufferView":)" +
			std::to_string(vals) + "}}}");
	const u64 pastEnd = m.addAccessorJson(
			R"({"componentType":5126,"count":1,"type":"VEC3","sparse":{"count":1,"indices":{"bufferView":)" +
			std::to_string(idx) + R"(,"componentType":5121},"values":{"bufferView":)" +
			std::to_string(vals) + "}}}");
	const gltfdoc::GlTF doc = ldrDoc(m);

	using V3 = CGLTFMeshFileLoader::Accessor<core::vector3d<f32>>;
	EXPECT_EQ(V3::make(doc, withStride).get(1), core::vector3d<f32>(4, 5, 6));
	EXPECT_EQ(V3::make(doc, packed).get(1), core::vector3d<f32>(4, 5, 6));
	EXPECT_EQ(V3::make(doc, viewless3).get(1), core::vector3d<f32>(0, 0, 0));
	const auto q = CGLTFMeshFileLoader::Accessor<core::quaternion>::make(doc, viewlessQ).get(1);
	EXPECT_EQ(q.W, 1.0f);
	EXPECT_EQ(q.X, 0.0f);
	EXPECT_EQ(CGLTFMeshFileLoader::Accessor<core::matrix4>::make(doc, viewlessM).get(0), core::matrix4());
	// Viewless with sparse: default values with the entries put in; the
	// repeated index 1 keeps the later value.
	const auto s = V3::make(doc, sparse);
	EXPECT_EQ(s.getCount(), 3u);
	EXPECT_EQ(s.get(0), core::vector3d<f32>(0, 0, 0));
	EXPECT_EQ(s.get(1), core::vector3d<f32>(8, 8, 8));
	EXPECT_EQ(ldrRuntimeError([&] { V3::make(doc, pastEnd); }), "index out of bounds");
}

TEST(GltfAccessorViewTest, TypesNormalisedValuesAndMatrices)
{
	LoaderModel m;
	const u64 ushortScalar = m.addAccessor(ldrBytes<u16>({1, 2}), k_ldr_ushort, 2, "SCALAR");
	const u64 vec4 = m.addFloats({0, 0, 0, 1}, "VEC4", 4);
	const u64 bytes = m.addAccessor(ldrBytes<u8>({0, 128, 255, 0}), 5121, 1, "VEC4");
	const u64 shorts = m.addAccessor(ldrBytes<u16>({65535, 0, 0, 0}), k_ldr_ushort, 1, "VEC4");
	const u64 signedShorts = m.addAccessor(ldrBytes<s16>({1, 0, 0, 0}), k_ldr_short, 1, "VEC4");
	const u64 tcOut = m.addFloats({1.5f, 0.5f}, "VEC2", 2);
	const u64 tcNan = m.addFloats({std::numeric_limits<f32>::quiet_NaN(), 0.5f}, "VEC2", 2);
	std::initializer_list<f32> mat = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
	const u64 matrix = m.addFloats(mat, "MAT4", 16);
	const gltfdoc::GlTF doc = ldrDoc(m);

	EXPECT_EQ(ldrRuntimeError([&] { CGLTFMeshFileLoader::Accessor<u8>::make(doc, ushortScalar); }),
			"invalid accessor");
	EXPECT_EQ(ldrRuntimeError([&] { CGLTFMeshFileLoader::Accessor<core::matrix4>::make(doc, vec4); }),
			"invalid accessor");
	const auto b = CGLTFMeshFileLoader::getNormalizedValues<4, false>(
			CGLTFMeshFileLoader::createNormalizedValuesAccessor<4>(doc, bytes), 0);
	EXPECT_EQ(b[0], 0.0f);
	EXPECT_FLOAT_EQ(b[1], 128.0f / 255.0f);
	EXPECT_EQ(b[2], 1.0f);
	EXPECT_EQ((CGLTFMeshFileLoader::getNormalizedValues<4, false>(
			CGLTFMeshFileLoader::createNormalizedValuesAccessor<4>(doc, shorts), 0)[0]), 1.0f);
	EXPECT_EQ(ldrRuntimeError([&] { CGLTFMeshFileLoader::createNormalizedValuesAccessor<4>(doc, signedShorts); }),
			"invalid component type");
	EXPECT_EQ(ldrRuntimeError([&] {
		CGLTFMeshFileLoader::getNormalizedValues<2, true>(
				CGLTFMeshFileLoader::createNormalizedValuesAccessor<2>(doc, tcOut), 0);
	}), "invalid normalized value");
	EXPECT_EQ(ldrRuntimeError([&] {
		CGLTFMeshFileLoader::getNormalizedValues<2, true>(
				CGLTFMeshFileLoader::createNormalizedValuesAccessor<2>(doc, tcNan), 0);
	}), "");
	EXPECT_EQ(CGLTFMeshFileLoader::Accessor<core::matrix4>::make(doc, matrix).get(0)[12], 5.0f);
}

// ---- extraction ----

TEST(GltfMeshLoaderTest, ExtensionClaims)
{
	CGLTFMeshFileLoader loader;
	struct ClaimCase { const char *name; bool taken; };
	for (const ClaimCase &c : {ClaimCase{"model.GLTF", true}, {"model.Glb", true},
			{"model.gltf.bak", false}, {"model", false}, {"a.b3d", false}})
		EXPECT_EQ(loader.isALoadableFileExtension(c.name), c.taken) << c.name;
}

TEST(GltfMeshLoaderTest, TriangleMirrorAndWinding)
{
	for (bool withIndices : {false, true}) {
		LoaderModel m;
		std::string extra;
		if (withIndices)
			extra = ",\"indices\":" + std::to_string(m.addAccessor(ldrBytes<u16>({0, 1, 2}), k_ldr_ushort, 3, "SCALAR"));
		LoadResult r;
		ldrLoadInto(r, ldrTriangle(m, extra));
		ASSERT_TRUE(r.mesh);
		ASSERT_EQ(r.mesh->getMeshBufferCount(), 1u);
		auto *buf = r.mesh->Buffers[0];
		EXPECT_EQ(buf->Indices->Data, (std::vector<u16>{2, 1, 0}));
		EXPECT_EQ(buf->VerticesStandard->Data[0].Pos, core::vector3d<f32>(1, 2, -3));
		EXPECT_EQ(r.mesh->getSourceFormat(), SkinnedMesh::SourceFormat::GLTF);
	}
}

struct LoaderFailCase
{
	const char *label;
	std::string bytes;
	const char *log;
	const char *hint;
};

TEST(GltfMeshLoaderTest, FailuresLogOnceAndReturnNull)
{
	std::vector<LoaderFailCase> cases;
	cases.push_back({"empty", "", "error parsing gltf", "file is empty"});
	{
		LoaderModel m;
		cases.push_back({"extensions", ldrTriangle(m, "", "", R"("extensionsRequired":["KHR_x"])"),
				"error converting gltf to engine mesh", "model requires extensions, but we support none"});
	}
	cases.push_back({"uri", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"x.bin"}]})",
			"error parsing gltf", "unsupported URI: x.bin"});
	cases.push_back({"fields", R"({"asset":{"version":"2.0"}})", "error converting gltf to engine mesh",
			"missing required fields"});
	auto viewlessPositions = [](u64 count, const std::string &indices) {
		LoaderModel m;
		m.addAccessorJson(R"({"componentType":5126,"count":)" + std::to_string(count) + R"(,"type":"VEC3"})");
		const u64 idx = m.addAccessor(indices, indices.size() == 12 ? k_ldr_uint
				: indices.size() == 6 ? k_ldr_ushort : 5121, 3, "SCALAR");
		return m.json(R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":)" +
				std::to_string(idx) + R"(}]}],"nodes":[{"mesh":0}])");
	};
	cases.push_back({"65535 vertices", viewlessPositions(65535, ldrBytes<u16>({0, 1, 2})),
			"error converting gltf to engine mesh", "too many vertices"});
	cases.push_back({"10^12 vertices", viewlessPositions(1000000000000ull, ldrBytes<u16>({0, 1, 2})),
			"error converting gltf to engine mesh", "too many vertices"});
	cases.push_back({"32-bit index", viewlessPositions(65534, ldrBytes<u32>({0, 1, 65535})),
			"error converting gltf to engine mesh", "index too large (>= 65536)"});
	cases.push_back({"16-bit index", viewlessPositions(65534, ldrBytes<u16>({0, 1, 65535})),
			"error converting gltf to engine mesh", "invalid index"});
	cases.push_back({"8-bit index", viewlessPositions(300, ldrBytes<u8>({0, 1, 255})),
			"error converting gltf to engine mesh", "invalid index"});
	cases.push_back({"index past vertices", viewlessPositions(3, ldrBytes<u16>({0, 1, 3})),
			"error converting gltf to engine mesh", "index out of bounds"});
	{
		// A child cycle without a root, named by a skin.
		LoaderModel m;
		const u64 ibm = m.addFloats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4", 16);
		cases.push_back({"cycle", m.json(R"("nodes":[{"children":[1]},{"children":[0]},{}],"skins":[{"joints":[0],"inverseBindMatrices":)" +
				std::to_string(ibm) + "}]"),
				"error converting gltf to engine mesh", "node 0 is not part of the node tree"});
	}
	{
		// Claimed counts with no bytes behind them: indices and keys.
		LoaderModel m;
		const u64 pos = m.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
		m.addAccessorJson(R"({"componentType":5123,"count":1000000000000,"type":"SCALAR"})");
		cases.push_back({"10^12 indices", m.json(R"("meshes":[{"primitives":[{"attributes":{"POSITION":)" +
				std::to_string(pos) + R"(},"indices":1}]}],"nodes":[{"mesh":0}])"),
				"error converting gltf to engine mesh", "accessor count too large"});
		LoaderModel k;
		k.addAccessorJson(R"({"componentType":5126,"count":1000000000,"type":"SCALAR"})");
		k.addAccessorJson(R"({"componentType":5126,"count":1000000000,"type":"VEC3"})");
		cases.push_back({"10^9 keys", k.json(R"("nodes":[{}],"animations":[{"channels":[{"sampler":0,)"
				R"("target":{"node":0,"path":"translation"}}],"samplers":[{"input":0,"output":1}]}])"),
				"error converting gltf to engine mesh", "accessor count too large"});
	}
	for (const auto &c : cases) {
		LoadResult r;
		ldrLoadInto(r, c.bytes);
		EXPECT_FALSE(r.mesh) << c.label;
		ASSERT_EQ(r.lines.size(), 1u) << c.label;
		EXPECT_NE(r.lines[0].find(c.log), std::string::npos) << c.label << ": " << r.lines[0];
		EXPECT_NE(r.lines[0].find(c.hint), std::string::npos) << c.label << ": " << r.lines[0];
	}
}

TEST(GltfMeshLoaderTest, VertexLimitAndPoints)
{
	LoaderModel m;
	m.addAccessorJson(R"({"componentType":5126,"count":65534,"type":"VEC3"})");
	const u64 idx = m.addAccessor(ldrBytes<u16>({0, 1, 2}), k_ldr_ushort, 3, "SCALAR");
	LoadResult big;
	ldrLoadInto(big, m.json(R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":)" +
			std::to_string(idx) + R"(}]}],"nodes":[{"mesh":0}])"));
	ASSERT_TRUE(big.mesh);
	EXPECT_EQ(big.mesh->Buffers[0]->VerticesStandard->Data.size(), 65534u);

	LoaderModel p;
	const u64 pos = p.addFloats({0, 0, 0}, "VEC3", 3);
	const std::string prim = R"({"attributes":{"POSITION":)" + std::to_string(pos) + R"(},"mode":0})";
	LoadResult points;
	ldrLoadInto(points, p.json(R"("meshes":[{"primitives":[)" + prim + "," + prim + R"(]}],"nodes":[{"mesh":0}])"));
	ASSERT_TRUE(points.mesh);
	EXPECT_EQ(points.mesh->getMeshBufferCount(), 0u);
	EXPECT_TRUE(points.logged("ignoring primitive using a mode other than TRIANGLES"));
}

TEST(GltfMeshLoaderTest, NodeTransformsAndStaticBuffers)
{
	LoaderModel m;
	const u64 pos = m.addFloats({1, 2, 3, 4, 5, 6, 7, 8, 9}, "VEC3", 3);
	// A matrix node with a child moved by (0, 0, 1), both holding the mesh.
	const std::string twoNodes = m.json(R"("meshes":[{"primitives":[{"attributes":{"POSITION":)" +
			std::to_string(pos) + R"(}}]}],"nodes":[{"mesh":0,"children":[1],)"
			R"("matrix":[1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1]},{"mesh":0,"name":"child","translation":[0,0,1]}])");
	LoadResult r;
	ldrLoadInto(r, twoNodes);
	ASSERT_TRUE(r.mesh);
	ASSERT_EQ(r.mesh->getMeshBufferCount(), 2u);
	EXPECT_EQ(r.mesh->Buffers[0]->Transformation.getTranslation(), core::vector3d<f32>(5, 6, -7));
	EXPECT_EQ(r.mesh->Buffers[1]->Transformation.getTranslation(), core::vector3d<f32>(5, 6, -8));
	const auto child = r.mesh->getJointNumber("child");
	ASSERT_TRUE(child);
	EXPECT_EQ(r.mesh->Joints[*child]->attachedBuffers, (std::vector<u32>{1}));

	// The two quarter turns.
	struct TurnCase { const char *rotation; core::vector3d<f32> in, out; };
	for (const TurnCase &c : {TurnCase{"[0,0,0.7071068,0.7071068]", {1, 0, 0}, {0, 1, 0}},
			TurnCase{"[0.7071068,0,0,0.7071068]", {0, 1, 0}, {0, 0, -1}}}) {
		LoaderModel t;
		LoadResult turned;
		ldrLoadInto(turned, t.json(std::string(R"("nodes":[{"rotation":)") + c.rotation + "}]"));
		ASSERT_TRUE(turned.mesh);
		const core::matrix4 mat = turned.mesh->Joints[0]->getLocalMatrix();
		const core::vector3d<f32> got(mat[0] * c.in.X + mat[4] * c.in.Y + mat[8] * c.in.Z,
				mat[1] * c.in.X + mat[5] * c.in.Y + mat[9] * c.in.Z,
				mat[2] * c.in.X + mat[6] * c.in.Y + mat[10] * c.in.Z);
		EXPECT_NEAR(got.X, c.out.X, 1e-5) << c.rotation;
		EXPECT_NEAR(got.Y, c.out.Y, 1e-5) << c.rotation;
		EXPECT_NEAR(got.Z, c.out.Z, 1e-5) << c.rotation;
	}
}

TEST(GltfMeshLoaderTest, MaterialsWrapsAndImages)
{
	LoaderModel m;
	const std::string members = R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":3}}}],)"
			R"("textures":[{},{},{},{"sampler":0}],"samplers":[{"wrapS":33071,"wrapT":33648}],)"
			R"("images":[{"uri":"a.png"}])";
	LoadResult r;
	ldrLoadInto(r, ldrTriangle(m, R"(,"material":0)", "", members));
	ASSERT_TRUE(r.mesh);
	EXPECT_EQ(r.mesh->getTextureSlot(0), 3u);
	EXPECT_EQ(r.mesh->Buffers[0]->Material.Layers[0].WrapU, 2);
	EXPECT_EQ(r.mesh->Buffers[0]->Material.Layers[0].WrapV, 4);
	EXPECT_TRUE(r.logged("embedded images are not supported"));

	LoaderModel plain;
	LoadResult d;
	ldrLoadInto(d, ldrTriangle(plain));
	ASSERT_TRUE(d.mesh);
	EXPECT_EQ(d.mesh->getTextureSlot(0), 0u);
}

// A two-bone skin: node 0 holds the skinned triangle, nodes 1 and 2 are the
// joints; `weights` and `joints` are the four values of every vertex.
std::string ldrSkinned(LoaderModel &m, std::initializer_list<f32> weights,
		std::initializer_list<u8> joints, const std::string &skinExtra = "",
		const std::string &members = "", bool withJoints = true)
{
	const u64 pos = m.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
	std::string w, j;
	for (int v = 0; v < 3; ++v) {
		w += std::string(reinterpret_cast<const char *>(ldrBytes<f32>(weights).data()), 16);
		j += ldrBytes<u8>(joints);
	}
	const u64 wa = m.addAccessor(w, k_ldr_float, 3, "VEC4");
	const u64 ja = m.addAccessor(j, 5121, 3, "VEC4");
	const std::string attrs = R"("POSITION":)" + std::to_string(pos) +
			(withJoints ? R"(,"WEIGHTS_0":)" + std::to_string(wa) + R"(,"JOINTS_0":)" + std::to_string(ja) : "");
	return m.json(R"("meshes":[{"primitives":[{"attributes":{)" + attrs + R"(}}]}],)"
			R"("nodes":[{"mesh":0,"skin":0},{"name":"a","children":[2]},{"name":"b","translation":[0,1,0]}],)"
			R"("skins":[{"joints":[1,2])" + skinExtra + "}]" + (members.empty() ? "" : "," + members));
}

TEST(GltfMeshLoaderTest, SkinWeights)
{
	{
		LoaderModel m;
		LoadResult r;
		ldrLoadInto(r, ldrSkinned(m, {0.5f, 0.5f, 0, 0}, {0, 1, 7, 9}));
		ASSERT_TRUE(r.mesh) << r.lines.size();
		EXPECT_TRUE(r.mesh->hasWeights());
		EXPECT_EQ(r.mesh->Buffers[0]->Transformation, core::matrix4());
	}
	{
		LoaderModel m;
		LoadResult r;
		ldrLoadInto(r, ldrSkinned(m, {1.2f, -0.2f, 0, 0}, {0, 1, 0, 0}));
		ASSERT_TRUE(r.mesh);
		EXPECT_TRUE(r.logged("negative weights"));
	}
	{
		LoaderModel m;
		LoadResult r;
		ldrLoadInto(r, ldrSkinned(m, {1, 0, 0, 0}, {0, 0, 0, 0}, "", "", false));
		ASSERT_TRUE(r.mesh);
		EXPECT_FALSE(r.mesh->hasWeights());
		EXPECT_EQ(r.mesh->Buffers[0]->Transformation, core::matrix4());
		EXPECT_TRUE(r.mesh->Joints[0]->attachedBuffers.empty());
	}
}

TEST(GltfSkinAnimationTest, InverseBindMatrices)
{
	auto withMatrices = [](LoaderModel &m, int count) {
		std::vector<f32> all;
		for (int i = 0; i < count; ++i)
			for (f32 f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 2.f, 3.f, 1.f})
				all.push_back(f);
		std::string bytes(all.size() * 4, '\0');
		std::memcpy(bytes.data(), all.data(), bytes.size());
		return ",\"inverseBindMatrices\":" + std::to_string(m.addAccessor(bytes, k_ldr_float, count, "MAT4"));
	};
	LoaderModel few;
	const std::string fewExtra = withMatrices(few, 1);
	LoadResult tooFew;
	ldrLoadInto(tooFew, ldrSkinned(few, {1, 0, 0, 0}, {0, 0, 0, 0}, fewExtra));
	EXPECT_FALSE(tooFew.mesh);
	EXPECT_TRUE(tooFew.logged("accessor contains too few matrices"));

	LoaderModel extra;
	const std::string extraText = withMatrices(extra, 3);
	LoadResult r;
	ldrLoadInto(r, ldrSkinned(extra, {1, 0, 0, 0}, {0, 0, 0, 0}, extraText));
	ASSERT_TRUE(r.mesh);
	const auto a = r.mesh->getJointNumber("a");
	ASSERT_TRUE(a);
	ASSERT_TRUE(r.mesh->Joints[*a]->inverseBindMatrix);
	EXPECT_EQ(r.mesh->Joints[*a]->inverseBindMatrix->getTranslation(), core::vector3d<f32>(1, 2, -3));
}

TEST(GltfSkinAnimationTest, ChannelsSortedMirroredAndWarned)
{
	LoaderModel m;
	const u64 times = m.addFloats({0, 1}, "SCALAR", 1);
	const u64 trans = m.addFloats({0, 0, 1, 0, 0, 2}, "VEC3", 3);
	const u64 rot = m.addFloats({0, 0, 0.7071068f, 0.7071068f, 0, 0, 0, 1}, "VEC4", 4);
	const u64 scale = m.addFloats({1, 1, 1, 2, 2, 2}, "VEC3", 3);
	auto sampler = [&](u64 out, const char *interp) {
		return R"({"input":)" + std::to_string(times) + R"(,"output":)" + std::to_string(out) +
				R"(,"interpolation":")" + interp + "\"}";
	};
	const std::string samplers = "[" + sampler(trans, "LINEAR") + "," + sampler(rot, "STEP") + "," +
			sampler(scale, "LINEAR") + "]";
	const std::string anims = R"("animations":[{"channels":[)"
			R"({"sampler":0,"target":{"node":2,"path":"translation"}},)"
			R"({"sampler":0,"target":{"node":2,"path":"translation"}},)"
			R"({"sampler":1,"target":{"node":1,"path":"rotation"}},)"
			R"({"sampler":2,"target":{"node":1,"path":"scale"}},)"
			R"({"sampler":0,"target":{"node":3,"path":"translation"}}],"samplers":)" + samplers +
			R"(},{"name":"second","channels":[{"sampler":0,"target":{"node":1,"path":"translation"}}],"samplers":)" +
			samplers + "}]";
	const std::string doc = m.json(R"("nodes":[{},{"name":"a","children":[2]},{"name":"b"},)"
			R"({"name":"m","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}],)" + anims);
	LoadResult r;
	ldrLoadInto(r, doc);
	ASSERT_TRUE(r.mesh);
	ASSERT_EQ(r.mesh->Animations.size(), 2u);
	EXPECT_EQ(r.mesh->Animations[0].name, "");
	EXPECT_EQ(r.mesh->Animations[1].name, "second");
	const auto &keys = r.mesh->Animations[0].keys;
	ASSERT_EQ(keys.size(), 2u);
	EXPECT_EQ(keys[0].joint, *r.mesh->getJointNumber("a"));
	EXPECT_EQ(keys[1].joint, *r.mesh->getJointNumber("b"));
	EXPECT_TRUE(keys[0].keys.position.empty());
	EXPECT_FALSE(keys[0].keys.rotation.interpolate);
	EXPECT_TRUE(keys[0].keys.scale.interpolate);
	ASSERT_FALSE(keys[0].keys.rotation.frames.empty());
	EXPECT_FLOAT_EQ(keys[0].keys.rotation.frames[0].value.Z, -0.7071068f);
	ASSERT_FALSE(keys[1].keys.position.frames.empty());
	EXPECT_EQ(keys[1].keys.position.frames[0].value, core::vector3d<f32>(0, 0, -1));
	EXPECT_TRUE(r.mesh->getJointNumber("m"));
	EXPECT_TRUE(r.logged("multiple translation channels for one joint, ignoring all but the first"));
	EXPECT_TRUE(r.logged("nodes using matrix transforms must not be animated"));

	LoaderModel c;
	const u64 ct = c.addFloats({0, 1}, "SCALAR", 1);
	const u64 cv = c.addFloats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3", 3);
	LoadResult cubic;
	ldrLoadInto(cubic, c.json(R"("nodes":[{}],"animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],)"
			R"("samplers":[{"input":)" + std::to_string(ct) + R"(,"output":)" + std::to_string(cv) +
			R"(,"interpolation":"CUBICSPLINE"}]}])"));
	EXPECT_FALSE(cubic.mesh);
	ASSERT_EQ(cubic.lines.size(), 1u);
	EXPECT_TRUE(cubic.logged("Only STEP and LINEAR keyframe interpolation are supported")) << cubic.lines[0];
}

TEST(GltfMeshLoaderTest, DeepTreeAndSceneManagerRegistration)
{
	// Nodes nested 100,000 deep: walked without recursion.
	std::string nodes = "[";
	const int depth = 100000;
	for (int i = 0; i < depth; ++i)
		nodes += (i ? "," : "") + (i + 1 < depth ? R"({"children":[)" + std::to_string(i + 1) + "]}" : std::string("{}"));
	nodes += "]";
	LoaderModel m;
	LoadResult r;
	ldrLoadInto(r, m.json("\"nodes\":" + nodes));
	// Either loaded or refused with one line; never a crash.
	EXPECT_TRUE(r.mesh || r.lines.size() == 1);

	scene::CSceneManager smgr(nullptr, nullptr, nullptr);
	bool found = false;
	for (u32 i = 0; smgr.getMeshLoader(i); ++i)
		found |= dynamic_cast<CGLTFMeshFileLoader *>(smgr.getMeshLoader(i)) != nullptr;
	EXPECT_TRUE(found);
}

// The fuzz corpus seeds are whole models (first byte: 1 for a container),
// so the fuzzer starts from documents that reach skins and tracks.
TEST(GltfMeshLoaderTest, FuzzSeedsLoad)
{
	const auto dir = std::filesystem::path(vxtest::test_data_dir()) / "fuzz" / "gltf_mesh_loader";
	for (const char *seed : {"triangle_matrix_gltf", "skin_animation_gltf", "skin_animation_glb"}) {
		std::ifstream in(dir / seed, std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(bytes.empty()) << seed;
		LoadResult r;
		ldrLoadInto(r, bytes.substr(1), bytes[0] == '1' ? "seed.glb" : "seed.gltf");
		ASSERT_TRUE(r.mesh) << seed << (r.lines.empty() ? "" : ": " + r.lines[0]);
		EXPECT_EQ(r.mesh->getMeshBufferCount(), 1u) << seed;
	}
}

} // namespace

namespace
{

// The glTF 2.0 sample models Debian's assimp-testmodels ships: each loads,
// or is refused with exactly one logged line. Models naming outside files
// are refused ("unsupported URI"), glTF 1.0 ones by the reader.
TEST(GltfMeshLoaderSamples, LoadOrOneLine)
{
	const std::filesystem::path root = "/usr/share/assimp/models";
	if (!std::filesystem::is_directory(root))
		GTEST_SKIP() << "assimp-testmodels is not installed";
	size_t seen = 0, loaded = 0;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
		CGLTFMeshFileLoader loader;
		if (!entry.is_regular_file() || !loader.isALoadableFileExtension(entry.path().filename().string().c_str()))
			continue;
		std::ifstream in(entry.path(), std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		LoadResult r;
		ldrLoadInto(r, bytes, entry.path().filename().string().c_str());
		++seen;
		if (r.mesh) {
			++loaded;
			continue;
		}
		ASSERT_EQ(r.lines.size(), 1u) << entry.path();
		EXPECT_TRUE(r.lines[0].rfind("error parsing gltf", 0) == 0 ||
				r.lines[0].rfind("error converting gltf to engine mesh", 0) == 0) << r.lines[0];
	}
	EXPECT_GT(seen, 0u);
	std::cout << seen << " sample models, " << loaded << " loaded\n";
}

} // namespace
