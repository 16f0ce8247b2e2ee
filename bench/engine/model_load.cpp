// Model files read from memory. The glTF document reader on a 3 MB .glb
// (binary chunk) and on a 1 MB .gltf whose buffer is a base64 data URI,
// beside Assimp's import of the same bytes without post-processing (the
// goal: at least twice Assimp's speed). Both models are one indexed mesh
// with positions, normals and texture coordinates, made here.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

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
