// Model files read from memory. The glTF document reader on a 3 MB .glb
// (binary chunk) and on a 1 MB .gltf whose buffer is a base64 data URI,
// beside Assimp's import of the same bytes without post-processing (the
// goal: at least twice Assimp's speed). Both models are one indexed mesh
// with positions, normals and texture coordinates, made here.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/core/base64.h"
#include "engine/io/read_files.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/gltf_document.h"
#include "engine/scene/gltf_mesh_loader.h"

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

// One frame of the loaded skinned model: keys to pose, global matrices, then
// skinning on the processor (range(0) = 1) or only the joint matrices a
// shader would take (range(0) = 0).
void BM_GltfSkinnedFrame(benchmark::State &state)
{
	const bool software = state.range(0) == 1;
	scene::SkinnedMesh *mesh = loadBenchSkinned();
	mesh->prepareForAnimation(software ? 0 : 256);
	std::vector<core::matrix4> matrices(mesh->getJointCount());
	f32 frame = 0;
	for (auto _ : state) {
		frame = frame > 2.8f ? 0 : frame + 0.037f;
		const auto pose = mesh->animateMesh({{0, frame, 1}}, {});
		for (size_t j = 0; j < pose.size(); ++j)
			matrices[j] = std::holds_alternative<core::Transform>(pose[j])
					? std::get<core::Transform>(pose[j]).buildMatrix()
					: std::get<core::matrix4>(pose[j]);
		mesh->calculateGlobalMatrices(matrices);
		if (software)
			mesh->skinMesh(matrices);
		else
			benchmark::DoNotOptimize(mesh->calculateSkinMatrices(matrices).data());
	}
	state.counters["joints"] = mesh->getJointCount();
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

} // namespace

BENCHMARK_MAIN();
