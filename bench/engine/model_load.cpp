// Model files read from memory. The glTF document reader on a 3 MB .glb
// (binary chunk) and on a 1 MB .gltf whose buffer is a base64 data URI,
// beside Assimp's import of the same bytes without post-processing (the
// goal: at least twice Assimp's speed). Both models are one indexed mesh
// with positions, normals and texture coordinates, made here.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <json/reader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/base64.h"
#include "engine/io/read_files.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/COBJMeshFileLoader.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/gltf_document.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "engine/scene/x_mesh_loader.h"

namespace
{
using namespace engine;

void putU32(std::string &out, u32 v)
{
	for (int i = 0; i < 4; ++i)
		out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putF32(std::string &out, float f)
{
	u32 v;
	std::memcpy(&v, &f, 4);
	putU32(out, v);
}

// Padded: Assimp refuses base64 whose length is not a multiple of 4.
std::string paddedBase64(const std::string &bytes)
{
	std::string text = core::base64_encode(bytes);
	while (text.size() % 4)
		text += '=';
	return text;
}

// A grid of `side` x `side` vertices: positions, normals, texture
// coordinates (32 bytes a vertex), then two triangles per cell as 32-bit
// indices. Returns the buffer and the JSON members that describe it, with
// `uri` (or none) for the buffer.
struct BenchModel
{
	std::string buffer;
	std::string json;
};

BenchModel makeGridModel(u32 side, bool dataUri)
{
	BenchModel m;
	const u32 vertices = side * side;
	for (u32 y = 0; y < side; ++y) {
		for (u32 x = 0; x < side; ++x) {
			putF32(m.buffer, static_cast<float>(x));
			putF32(m.buffer, 0.0f);
			putF32(m.buffer, static_cast<float>(y));
		}
	}
	for (u32 i = 0; i < vertices; ++i) {
		putF32(m.buffer, 0.0f);
		putF32(m.buffer, 1.0f);
		putF32(m.buffer, 0.0f);
	}
	for (u32 y = 0; y < side; ++y) {
		for (u32 x = 0; x < side; ++x) {
			putF32(m.buffer, static_cast<float>(x) / static_cast<float>(side));
			putF32(m.buffer, static_cast<float>(y) / static_cast<float>(side));
		}
	}
	const u64 indexOffset = m.buffer.size();
	u64 indices = 0;
	for (u32 y = 0; y + 1 < side; ++y) {
		for (u32 x = 0; x + 1 < side; ++x) {
			const u32 a = y * side + x, b = a + 1, c = a + side, d = c + 1;
			for (u32 i : {a, c, b, b, c, d})
				putU32(m.buffer, i);
			indices += 6;
		}
	}
	const u64 v12 = u64(vertices) * 12, v8 = u64(vertices) * 8;
	const std::string n = std::to_string(vertices);
	const float extent = static_cast<float>(side - 1);
	m.json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
			R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}],)"
			R"("accessors":[)"
			R"({"bufferView":0,"componentType":5126,"count":)" + n +
			R"(,"type":"VEC3","min":[0,0,0],"max":[)" + std::to_string(extent) + ",0," +
			std::to_string(extent) + "]}," +
			R"({"bufferView":1,"componentType":5126,"count":)" + n + R"(,"type":"VEC3"},)" +
			R"({"bufferView":2,"componentType":5126,"count":)" + n + R"(,"type":"VEC2"},)" +
			R"({"bufferView":3,"componentType":5125,"count":)" + std::to_string(indices) +
			R"(,"type":"SCALAR"}],"bufferViews":[)" +
			R"({"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(v12) + "}," +
			R"({"buffer":0,"byteOffset":)" + std::to_string(v12) + R"(,"byteLength":)" +
			std::to_string(v12) + "}," +
			R"({"buffer":0,"byteOffset":)" + std::to_string(2 * v12) + R"(,"byteLength":)" +
			std::to_string(v8) + "}," +
			R"({"buffer":0,"byteOffset":)" + std::to_string(indexOffset) + R"(,"byteLength":)" +
			std::to_string(indices * 4) + "}]," +
			R"("buffers":[{"byteLength":)" + std::to_string(m.buffer.size()) +
			(dataUri ? R"(,"uri":"data:application/octet-stream;base64,)" +
							paddedBase64(m.buffer) + "\""
					 : std::string()) +
			"}]}";
	return m;
}

std::string makeGlb(const BenchModel &m)
{
	std::string json = m.json;
	while (json.size() % 4)
		json += ' ';
	std::string bin = m.buffer;
	while (bin.size() % 4)
		bin += '\0';
	std::string out;
	putU32(out, 0x46546C67);
	putU32(out, 2);
	putU32(out, static_cast<u32>(12 + 8 + json.size() + 8 + bin.size()));
	putU32(out, static_cast<u32>(json.size()));
	putU32(out, 0x4E4F534A);
	out += json;
	putU32(out, static_cast<u32>(bin.size()));
	putU32(out, 0x004E4942);
	out += bin;
	return out;
}

// About 3 MB: 232 x 232 vertices and their indices.
const std::string &benchGlb()
{
	static const std::string glb = makeGlb(makeGridModel(232, false));
	return glb;
}

// About 1 MB of text: 116 x 116 vertices in a base64 buffer.
const std::string &benchGltfText()
{
	static const std::string text = makeGridModel(116, true).json;
	return text;
}

const u8 *bytesOf(const std::string &s)
{
	return reinterpret_cast<const u8 *>(s.data());
}

void BM_GltfReaderGlb(benchmark::State &state)
{
	const std::string &glb = benchGlb();
	for (auto _ : state) {
		gltfdoc::GlTF doc = gltfdoc::readGlb(bytesOf(glb), glb.size(), gltfdoc::uriError);
		benchmark::DoNotOptimize(doc.buffers->at(0).data.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * glb.size()));
	state.counters["file_bytes"] = static_cast<double>(glb.size());
}
BENCHMARK(BM_GltfReaderGlb)->Unit(benchmark::kMillisecond);

void BM_AssimpImportGlb(benchmark::State &state)
{
	const std::string &glb = benchGlb();
	for (auto _ : state) {
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFileFromMemory(glb.data(), glb.size(), 0, "glb");
		if (!scene)
			state.SkipWithError(importer.GetErrorString());
		benchmark::DoNotOptimize(scene);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * glb.size()));
}
BENCHMARK(BM_AssimpImportGlb)->Unit(benchmark::kMillisecond);

// The whole model load: document, vertex and index lists, joints and the
// builder's finalize, against Assimp's import above.
void BM_GltfLoaderGlb(benchmark::State &state)
{
	const std::string &glb = benchGlb();
	scene::CGLTFMeshFileLoader loader;
	u64 triangles = 0;
	for (auto _ : state) {
		auto *file = new io::CMemoryReadFile(glb.data(), static_cast<long>(glb.size()), "bench.glb", false);
		scene::IAnimatedMesh *mesh = loader.createMesh(file);
		file->drop();
		if (!mesh) {
			state.SkipWithError("the loader refused the model");
			break;
		}
		triangles = mesh->getMeshBuffer(0)->getIndexCount() / 3;
		mesh->drop();
	}
	state.counters["triangles_per_s"] = benchmark::Counter(
			static_cast<double>(triangles * state.iterations()), benchmark::Counter::kIsRate);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * glb.size()));
}
BENCHMARK(BM_GltfLoaderGlb)->Unit(benchmark::kMillisecond);

// About 2 MB: a 200 x 200 grid skinned to a chain of 64 joints (each vertex under one
// joint), with one track turning every joint through 30 linear keys.
const std::string &benchSkinnedGlb()
{
	static const std::string glb = [] {
		constexpr u32 side = 200, vertices = side * side, joints = 64, keys = 30;
		BenchModel m;
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x)
				for (float f : {static_cast<float>(x), static_cast<float>(y), 0.0f})
					putF32(m.buffer, f);
		const u64 jointOffset = m.buffer.size();
		for (u32 v = 0; v < vertices; ++v)
			for (u32 c = 0; c < 4; ++c)
				m.buffer += static_cast<char>(c == 0 ? v % joints : 0);
		const u64 weightOffset = m.buffer.size();
		for (u32 v = 0; v < vertices; ++v)
			for (float f : {1.0f, 0.0f, 0.0f, 0.0f})
				putF32(m.buffer, f);
		const u64 indexOffset = m.buffer.size();
		u64 indices = 0;
		for (u32 y = 0; y + 1 < side; ++y)
			for (u32 x = 0; x + 1 < side; ++x) {
				const u32 a = y * side + x, b = a + 1, c = a + side, d = c + 1;
				for (u32 i : {a, c, b, b, c, d})
					putU32(m.buffer, i);
				indices += 6;
			}
		const u64 timeOffset = m.buffer.size();
		for (u32 k = 0; k < keys; ++k)
			putF32(m.buffer, static_cast<float>(k) / 10.0f);
		const u64 rotationOffset = m.buffer.size();
		for (u32 k = 0; k < keys; ++k) {
			const float half = 0.05f * static_cast<float>(k);
			for (float f : {0.0f, 0.0f, std::sin(half), std::cos(half)})
				putF32(m.buffer, f);
		}
		auto view = [](u64 offset, u64 length) {
			return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" +
					std::to_string(length) + "}";
		};
		std::string nodes = R"({"mesh":0,"skin":0})", jointList, channels;
		for (u32 j = 1; j <= joints; ++j) {
			nodes += R"(,{"translation":[0,1,0])" +
					(j < joints ? R"(,"children":[)" + std::to_string(j + 1) + "]" : std::string()) + "}";
			jointList += (j > 1 ? "," : "") + std::to_string(j);
			channels += std::string(j > 1 ? "," : "") + R"({"sampler":0,"target":{"node":)" +
					std::to_string(j) + R"(,"path":"rotation"}})";
		}
		const std::string n = std::to_string(vertices);
		m.json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],"nodes":[)" + nodes + "]," +
				R"("skins":[{"joints":[)" + jointList + "]}]," +
				R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},"indices":3}]}],)" +
				R"("animations":[{"channels":[)" + channels +
				R"(],"samplers":[{"input":4,"output":5}]}],"accessors":[)" +
				R"({"bufferView":0,"componentType":5126,"count":)" + n + R"(,"type":"VEC3","min":[0,0,0],"max":[199,199,0]},)" +
				R"({"bufferView":1,"componentType":5121,"count":)" + n + R"(,"type":"VEC4"},)" +
				R"({"bufferView":2,"componentType":5126,"count":)" + n + R"(,"type":"VEC4"},)" +
				R"({"bufferView":3,"componentType":5125,"count":)" + std::to_string(indices) + R"(,"type":"SCALAR"},)" +
				R"({"bufferView":4,"componentType":5126,"count":30,"type":"SCALAR","min":[0],"max":[2.9]},)" +
				R"({"bufferView":5,"componentType":5126,"count":30,"type":"VEC4"}],"bufferViews":[)" +
				view(0, jointOffset) + "," + view(jointOffset, weightOffset - jointOffset) + "," +
				view(weightOffset, indexOffset - weightOffset) + "," + view(indexOffset, timeOffset - indexOffset) + "," +
				view(timeOffset, rotationOffset - timeOffset) + "," +
				view(rotationOffset, m.buffer.size() - rotationOffset) + "]," +
				R"("buffers":[{"byteLength":)" + std::to_string(m.buffer.size()) + "}]}";
		return makeGlb(m);
	}();
	return glb;
}

scene::SkinnedMesh *loadBenchSkinned()
{
	const std::string &glb = benchSkinnedGlb();
	auto *file = new io::CMemoryReadFile(glb.data(), static_cast<long>(glb.size()), "skinned.glb", false);
	auto *mesh = dynamic_cast<scene::SkinnedMesh *>(scene::CGLTFMeshFileLoader().createMesh(file));
	file->drop();
	if (!mesh)
		throw std::runtime_error("the skinned bench model did not load");
	return mesh;
}

// One frame of a loaded skinned model per iteration, the time stepping
// through [0, lastFrame]: keys to pose, global matrices, then skinning on
// the processor, or only the joint matrices a shader would take.
void runSkinnedFrames(benchmark::State &state, scene::SkinnedMesh *mesh, f32 lastFrame, bool software)
{
	mesh->prepareForAnimation(software ? 0 : 256);
	std::vector<core::matrix4> matrices(mesh->getJointCount());
	const f32 step = lastFrame / 77.0f;
	f32 frame = 0;
	for (auto _ : state) {
		frame = frame + step > lastFrame ? 0 : frame + step;
		const auto pose = mesh->animateMesh({{0, frame, 1}}, {});
		for (size_t j = 0; j < pose.size(); ++j)
			matrices[j] = std::holds_alternative<core::Transform>(pose[j])
					? std::get<core::Transform>(pose[j]).buildMatrix()
					: std::get<core::matrix4>(pose[j]);
		mesh->calculateGlobalMatrices(matrices);
		if (software) {
			mesh->skinMesh(matrices);
			benchmark::DoNotOptimize(mesh->getMeshBuffer(0)->getVertexBuffer()->getData());
		} else {
			benchmark::DoNotOptimize(mesh->calculateSkinMatrices(matrices).data());
		}
	}
	state.counters["joints"] = mesh->getJointCount();
}

// The skinned glTF with processor (range(0) = 1) or shader skinning (0).
void BM_GltfSkinnedFrame(benchmark::State &state)
{
	scene::SkinnedMesh *mesh = loadBenchSkinned();
	runSkinnedFrames(state, mesh, 2.8f, state.range(0) == 1);
	state.counters["file_bytes"] = static_cast<double>(benchSkinnedGlb().size());
	mesh->drop();
}
BENCHMARK(BM_GltfSkinnedFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Debian's Assimp crashes importing this skinned model (a skin without
// inverse bind matrices), so it has no Assimp row; the grid rows above
// compare the two loaders.
void BM_GltfLoaderSkinnedGlb(benchmark::State &state)
{
	for (auto _ : state)
		loadBenchSkinned()->drop();
}
BENCHMARK(BM_GltfLoaderSkinnedGlb)->Unit(benchmark::kMillisecond);

void BM_GltfReaderBase64Text(benchmark::State &state)
{
	const std::string &text = benchGltfText();
	for (auto _ : state) {
		gltfdoc::GlTF doc = gltfdoc::readGlTF(bytesOf(text), text.size(), gltfdoc::uriError);
		benchmark::DoNotOptimize(doc.buffers->at(0).data.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
	state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GltfReaderBase64Text)->Unit(benchmark::kMillisecond);

void BM_AssimpImportBase64Text(benchmark::State &state)
{
	const std::string &text = benchGltfText();
	for (auto _ : state) {
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "gltf");
		if (!scene)
			state.SkipWithError(importer.GetErrorString());
		benchmark::DoNotOptimize(scene);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AssimpImportBase64Text)->Unit(benchmark::kMillisecond);

// The whole load (document and engine mesh) of a side x side grid as .gltf
// text with a base64 buffer (range(1) = 0) or as .glb (1), by our loader
// (range(2) = 0) and by Assimp's import of the same bytes (1), one row
// beside the other: from a few kilobytes, where the fixed costs (JSON,
// set-up) rule, to a megabyte, where the buffer does. For a .glb, a third
// row (2) times jsoncpp alone building and freeing the values of its JSON
// chunk: the part of our load no change of ours can shorten.
void loadWithAssimp(benchmark::State &state, const std::string &bytes, const char *hint);

const std::string &sizedModel(u32 side, bool glb)
{
	static std::map<std::pair<u32, bool>, std::string> models;
	std::string &model = models[{side, glb}];
	if (model.empty())
		model = glb ? makeGlb(makeGridModel(side, false)) : makeGridModel(side, true).json;
	return model;
}

// A .glb's JSON chunk (its length is the container's fourth word), parsed
// by jsoncpp with the reader's settings, as the reader keeps one per thread.
void parseJsonChunk(benchmark::State &state, const std::string &glb)
{
	u32 length;
	std::memcpy(&length, glb.data() + 12, 4);
	const char *begin = glb.data() + 20;
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	std::string errors;
	for (auto _ : state) {
		Json::Value root;
		if (!reader->parse(begin, begin + length, &root, &errors)) {
			state.SkipWithError(errors.c_str());
			break;
		}
		benchmark::DoNotOptimize(root);
	}
}

void BM_ModelLoadSized(benchmark::State &state)
{
	const bool glb = state.range(1) == 1;
	const std::string &bytes = sizedModel(static_cast<u32>(state.range(0)), glb);
	state.SetLabel(state.range(2) == 0 ? "ours" : state.range(2) == 1 ? "assimp" : "jsoncpp");
	state.counters["file_bytes"] = static_cast<double>(bytes.size());
	if (state.range(2) == 1) {
		loadWithAssimp(state, bytes, glb ? "glb" : "gltf");
		return;
	}
	if (state.range(2) == 2) {
		parseJsonChunk(state, bytes);
		return;
	}
	scene::CGLTFMeshFileLoader loader;
	for (auto _ : state) {
		auto *file = new io::CMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()),
				glb ? "bench.glb" : "bench.gltf", false);
		scene::IAnimatedMesh *mesh = loader.createMesh(file);
		file->drop();
		if (!mesh) {
			state.SkipWithError("the loader refused the model");
			break;
		}
		mesh->drop();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void sizedModelArgs(benchmark::internal::Benchmark *b)
{
	const std::pair<int, int> models[] = {{4, 0}, {16, 0}, {64, 0}, {116, 0}, {4, 1}, {16, 1}};
	for (const auto &[side, glb] : models) {
		b->Args({side, glb, 0});
		b->Args({side, glb, 1});
		if (glb)
			b->Args({side, glb, 2});
	}
}
BENCHMARK(BM_ModelLoadSized)->Apply(sizedModelArgs)->Unit(benchmark::kMicrosecond);

// A 1,000,000-triangle OBJ: 100 groups, each its own 101 x 51 vertex grid
// (16-bit indices hold one group's vertices), positions, texture
// coordinates and normals on every corner.
const std::string &benchObj()
{
	static const std::string text = [] {
		std::string t;
		t.reserve(64u << 20);
		char line[160];
		u32 base = 0;
		for (int g = 0; g < 100; ++g) {
			for (int y = 0; y <= 50; ++y)
				for (int x = 0; x <= 100; ++x) {
					std::snprintf(line, sizeof(line), "v %.4f %.4f %.4f\nvt %.4f %.4f\n", x * 0.1,
							g * 6 + y * 0.1, 0.01 * ((x * y) % 7), x / 100.0, y / 50.0);
					t += line;
				}
			t += "vn 0 0 1\ng part" + std::to_string(g) + "\n";
			for (int y = 0; y < 50; ++y)
				for (int x = 0; x < 100; ++x) {
					const u32 a = base + y * 101 + x + 1, b = a + 1, c = a + 101, d = c + 1;
					std::snprintf(line, sizeof(line), "f %u/%u/%d %u/%u/%d %u/%u/%d %u/%u/%d\n", a, a, g + 1,
							b, b, g + 1, d, d, g + 1, c, c, g + 1);
					t += line;
				}
			base += 101 * 51;
		}
		return t;
	}();
	return text;
}

// A skinned B3D of about 5 MB: a root and 64 bone joints, one mesh whose
// 160,000 vertices carry normals and texture coordinates, triangle lists
// of 40 rows each, every vertex weighted to one bone.
const std::string &benchB3d()
{
	static const std::string bytes = [] {
		auto chunk = [](const char *tag, const std::string &body) {
			std::string c(tag, 4);
			putU32(c, static_cast<u32>(body.size()));
			return c + body;
		};
		auto node = [&](const std::string &name, const std::string &children) {
			std::string b = name + std::string(1, '\0');
			for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f})
				putF32(b, f);
			return chunk("NODE", b + children);
		};
		const u32 side = 400;
		std::string vrts;
		putU32(vrts, 1);
		putU32(vrts, 1);
		putU32(vrts, 2);
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x)
				for (float f : {x * 0.1f, y * 0.1f, 0.f, 0.f, 0.f, 1.f, x / 400.f, y / 400.f})
					putF32(vrts, f);
		std::string mesh;
		putU32(mesh, 0xFFFFFFFFu);
		mesh += chunk("VRTS", vrts);
		for (u32 r0 = 0; r0 + 1 < side; r0 += 40) {
			std::string tris;
			putU32(tris, 0xFFFFFFFFu);
			for (u32 y = r0; y < r0 + 40 && y + 1 < side; ++y)
				for (u32 x = 0; x + 1 < side; ++x) {
					const u32 a = y * side + x;
					for (u32 id : {a, a + 1, a + side + 1, a, a + side + 1, a + side})
						putU32(tris, id);
				}
			mesh += chunk("TRIS", tris);
		}
		std::string bones;
		const u32 perBone = side * side / 64;
		for (u32 j = 0; j < 64; ++j) {
			std::string w;
			for (u32 v = j * perBone; v < (j + 1) * perBone; ++v) {
				putU32(w, v);
				putF32(w, 1.0f);
			}
			std::string keys;
			putU32(keys, 4);
			for (u32 f = 1; f <= 3; ++f) {
				putU32(keys, f);
				for (float q : {1.f, 0.f, 0.f, 0.f})
					putF32(keys, q);
			}
			bones += node("bone" + std::to_string(j), chunk("BONE", w) + chunk("KEYS", keys));
		}
		std::string file;
		putU32(file, 1);
		return chunk("BB3D", file + node("root", chunk("MESH", mesh) + bones));
	}();
	return bytes;
}

template <class Loader>
void loadWithOurs(benchmark::State &state, const std::string &bytes, const char *name)
{
	Loader loader(nullptr);
	for (auto _ : state) {
		io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false);
		scene::IAnimatedMesh *mesh = loader.createMesh(file);
		file->drop();
		if (!mesh) {
			state.SkipWithError("the model did not load");
			break;
		}
		mesh->drop();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
	state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void loadWithAssimp(benchmark::State &state, const std::string &bytes, const char *hint)
{
	for (auto _ : state) {
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, hint);
		if (!scene) {
			state.SkipWithError(importer.GetErrorString());
			break;
		}
		benchmark::DoNotOptimize(scene);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ObjLoaderMillionTriangles(benchmark::State &state)
{
	loadWithOurs<scene::COBJMeshFileLoader>(state, benchObj(), "bench.obj");
}
BENCHMARK(BM_ObjLoaderMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssimpImportObjMillionTriangles(benchmark::State &state)
{
	loadWithAssimp(state, benchObj(), "obj");
}
BENCHMARK(BM_AssimpImportObjMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_B3dLoaderSkinned(benchmark::State &state)
{
	loadWithOurs<scene::CB3DMeshFileLoader>(state, benchB3d(), "bench.b3d");
}
BENCHMARK(BM_B3dLoaderSkinned)->Unit(benchmark::kMillisecond);

void BM_AssimpImportB3dSkinned(benchmark::State &state)
{
	loadWithAssimp(state, benchB3d(), "b3d");
}
BENCHMARK(BM_AssimpImportB3dSkinned)->Unit(benchmark::kMillisecond);

// One frame of the skinned B3D above (64 bones keyed in rotation, 160,000
// vertices) with processor (range(0) = 1) or shader skinning (0).
void BM_B3dSkinnedFrame(benchmark::State &state)
{
	const std::string &bytes = benchB3d();
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "bench.b3d", false);
	auto *mesh = static_cast<scene::SkinnedMesh *>(scene::CB3DMeshFileLoader(nullptr).createMesh(file));
	file->drop();
	if (!mesh) {
		state.SkipWithError("the skinned B3D did not load");
		return;
	}
	runSkinnedFrames(state, mesh, 2.0f, state.range(0) == 1);
	mesh->drop();
}
BENCHMARK(BM_B3dSkinnedFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);


// A 224 x 224 quad grid as triangles (100,352 faces, 50,625 vertices, one
// buffer) in both .x encodings.
constexpr u32 k_x_grid = 224;

const std::string &benchXText()
{
	static const std::string text = [] {
		std::string t = "xof 0303txt 0032\nMesh grid {\n";
		const u32 side = k_x_grid + 1;
		t += std::to_string(side * side) + ";\n";
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x)
				t += std::to_string(x * 0.5f) + ";" + std::to_string(y * 0.25f) + ";0.125;" +
						(x + 1 == side && y + 1 == side ? ";\n" : ",\n");
		t += std::to_string(k_x_grid * k_x_grid * 2) + ";\n";
		for (u32 y = 0; y < k_x_grid; ++y)
			for (u32 x = 0; x < k_x_grid; ++x) {
				const u32 a = y * side + x, b = a + 1, c = a + side, d = c + 1;
				const bool last = x + 1 == k_x_grid && y + 1 == k_x_grid;
				t += "3;" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(d) + ";,\n3;" +
						std::to_string(a) + "," + std::to_string(d) + "," + std::to_string(c) + (last ? ";;\n" : ";,\n");
			}
		t += "}\n";
		return t;
	}();
	return text;
}

const std::string &benchXBinary()
{
	static const std::string bin = [] {
		std::string b = "xof 0303bin 0032";
		auto u16v = [&](u16 v) { b.append(reinterpret_cast<const char *>(&v), 2); };
		auto u32v = [&](u32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
		auto f32v = [&](f32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
		u16v(1);
		u32v(4);
		b += "Mesh";
		u16v(10);
		const u32 side = k_x_grid + 1;
		u16v(6);
		u32v(1);
		u32v(side * side);
		u16v(7);
		u32v(side * side * 3);
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x) {
				f32v(x * 0.5f);
				f32v(y * 0.25f);
				f32v(0.125f);
			}
		const u32 faces = k_x_grid * k_x_grid * 2;
		u16v(6);
		u32v(1 + faces * 4);
		u32v(faces);
		for (u32 y = 0; y < k_x_grid; ++y)
			for (u32 x = 0; x < k_x_grid; ++x) {
				const u32 a = y * side + x, bb = a + 1, c = a + side, d = c + 1;
				for (u32 v : {3u, a, bb, d, 3u, a, d, c})
					u32v(v);
			}
		u16v(11);
		return b;
	}();
	return bin;
}

void runXLoader(benchmark::State &state, const std::string &bytes)
{
	scene::CXMeshFileLoader *loader = new scene::CXMeshFileLoader();
	for (auto _ : state) {
		io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "grid.x", false);
		scene::IAnimatedMesh *mesh = loader->createMesh(file);
		file->drop();
		if (!mesh) {
			state.SkipWithError("x loader refused the grid");
			break;
		}
		benchmark::DoNotOptimize(mesh->getMeshBufferCount());
		mesh->drop();
	}
	loader->drop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
	state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void runAssimpX(benchmark::State &state, const std::string &bytes)
{
	for (auto _ : state) {
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "x");
		if (!scene) {
			state.SkipWithError(importer.GetErrorString());
			break;
		}
		benchmark::DoNotOptimize(scene);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_XLoaderText(benchmark::State &state) { runXLoader(state, benchXText()); }
BENCHMARK(BM_XLoaderText)->Unit(benchmark::kMillisecond);
void BM_AssimpImportXText(benchmark::State &state) { runAssimpX(state, benchXText()); }
BENCHMARK(BM_AssimpImportXText)->Unit(benchmark::kMillisecond);
void BM_XLoaderBinary(benchmark::State &state) { runXLoader(state, benchXBinary()); }
BENCHMARK(BM_XLoaderBinary)->Unit(benchmark::kMillisecond);
void BM_AssimpImportXBinary(benchmark::State &state) { runAssimpX(state, benchXBinary()); }
BENCHMARK(BM_AssimpImportXBinary)->Unit(benchmark::kMillisecond);

// A generated skinned .x: a 64 x 64 grid under two frames, every vertex
// weighted to both, each frame keyed in position and rotation; one frame
// of the animated mesh node's work (pose, global and skin matrices,
// skinning on the processor).
void BM_XSkinnedAnimateAndSkin(benchmark::State &state)
{
	const u32 grid = 64, side = grid + 1, count = side * side;
	std::string t = "xof 0303txt 0032\nFrame Root {\nFrame Arm {}\nMesh {\n" + std::to_string(count) + ";\n";
	for (u32 i = 0; i < count; ++i)
		t += std::to_string(i % side) + ";" + std::to_string(i / side) + ";0;" + (i + 1 == count ? ";\n" : ",\n");
	t += std::to_string(grid * grid) + ";\n";
	for (u32 y = 0; y < grid; ++y)
		for (u32 x = 0; x < grid; ++x) {
			const u32 a = y * side + x;
			t += "4;" + std::to_string(a) + "," + std::to_string(a + 1) + "," + std::to_string(a + side + 1) + "," +
					std::to_string(a + side) + (y + 1 == grid && x + 1 == grid ? ";;\n" : ";,\n");
		}
	for (const char *joint : {"Root", "Arm"}) {
		t += std::string("SkinWeights {\"") + joint + "\";" + std::to_string(count) + ";";
		for (u32 i = 0; i < count; ++i)
			t += std::to_string(i) + (i + 1 == count ? ";" : ",");
		for (u32 i = 0; i < count; ++i)
			t += std::string("0.5") + (i + 1 == count ? ";" : ",");
		t += "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}\n";
	}
	t += "}}\nAnimationSet { Animation { {Root} AnimationKey {2;2;0;3;0,0,0;;,30;3;4,0,0;;;} }"
		 " Animation { {Arm} AnimationKey {0;2;0;4;1,0,0,0;;,30;4;0.7071,0,0,0.7071;;;} } }\n";

	io::IReadFile *file = io::createMemoryReadFile(t.data(), static_cast<long>(t.size()), "skinned.x", false);
	scene::CXMeshFileLoader *loader = new scene::CXMeshFileLoader();
	auto *mesh = static_cast<scene::SkinnedMesh *>(loader->createMesh(file));
	loader->drop();
	file->drop();
	if (!mesh) {
		state.SkipWithError("x loader refused the skinned grid");
		return;
	}
	runSkinnedFrames(state, mesh, 29.0f, true);
	state.counters["vertices"] = static_cast<double>(count);
	mesh->drop();
}
BENCHMARK(BM_XSkinnedAnimateAndSkin)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
