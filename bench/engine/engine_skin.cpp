// Skinning on the processor (every frame, for every animated mesh that
// does not skin on the card) and filling mesh buffers by append (what the
// map-block and model code do while building meshes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/WeightBuffer.h"

using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

namespace
{

// 20,000 vertices, each under four of 32 joints.
void BM_SkinFourWeights(benchmark::State &state)
{
	const u32 n = 20000, joint_count = 32;
	std::mt19937 rng(11);
	std::uniform_real_distribution<f32> coord(-2, 2), weight(0.1f, 1);
	std::uniform_int_distribution<u32> joint(0, joint_count - 1);

	CVertexBuffer<video::S3DVertex> *vb = new CVertexBuffer<video::S3DVertex>();
	for (u32 i = 0; i < n; ++i)
		vb->Data.emplace_back(v3(coord(rng), coord(rng), coord(rng)), v3(0, 1, 0),
				video::SColor(0xffffffff), core::vector2d<f32>());
	WeightBuffer *w = new WeightBuffer(n);
	vb->attachWeightBuffer(w);
	for (u32 i = 0; i < n; ++i)
		for (int k = 0; k < 4; ++k)
			w->addWeight(i, static_cast<u16>(joint(rng)), weight(rng));
	w->finalize();
	vb->useSwSkinning();

	std::vector<core::matrix4> joints(joint_count);
	for (core::matrix4 &m : joints) {
		m.setRotationRadians(v3(coord(rng), coord(rng), coord(rng)));
		m.setTranslation(v3(coord(rng), coord(rng), coord(rng)));
	}
	for (auto _ : state) {
		w->skin(vb, joints);
		benchmark::DoNotOptimize(vb->getData());
	}
	state.SetItemsProcessed(state.iterations() * n);
	vb->drop();
}
BENCHMARK(BM_SkinFourWeights)->Unit(benchmark::kMicrosecond);

// 1,000-vertex chunks (as two-triangle quads) appended until the buffer is
// nearly full, beside a plain memcpy of the same bytes. Both reuse their
// storage from the first round, so that what is timed is the copying, the
// box growth and the index offsets, not the system's page faults.
void BM_AppendChunks(benchmark::State &state)
{
	const u32 chunk = 1000, chunks = 60;
	std::vector<video::S3DVertex> vertices(chunk);
	for (u32 i = 0; i < chunk; ++i)
		vertices[i] = video::S3DVertex(f32(i), f32(i % 7), 1, 0, 0, 1, video::SColor(0xffffffff), 0, 0);
	std::vector<u16> indices;
	for (u16 q = 0; q < chunk / 4; ++q)
		for (u16 k : {0, 1, 2, 2, 1, 3})
			indices.push_back(static_cast<u16>(q * 4 + k));
	CMeshBuffer<video::S3DVertex> *b = new CMeshBuffer<video::S3DVertex>();
	for (auto _ : state) {
		b->Vertices->Data.clear();
		b->Indices->Data.clear();
		b->setBoundingBox(core::aabbox3d<f32>());
		for (u32 c = 0; c < chunks; ++c)
			b->append(vertices.data(), chunk, indices.data(), static_cast<u32>(indices.size()));
		benchmark::DoNotOptimize(b->getVertexBuffer()->getData());
	}
	b->drop();
	state.SetBytesProcessed(state.iterations() * chunks *
			(chunk * sizeof(video::S3DVertex) + indices.size() * sizeof(u16)));
}
BENCHMARK(BM_AppendChunks)->Unit(benchmark::kMicrosecond);

void BM_MemcpyChunksPeer(benchmark::State &state)
{
	const u32 chunk = 1000, chunks = 60;
	std::vector<video::S3DVertex> vertices(chunk);
	std::vector<u16> indices(chunk / 4 * 6);
	std::vector<video::S3DVertex> out;
	std::vector<u16> outIdx;
	for (auto _ : state) {
		out.clear();
		outIdx.clear();
		for (u32 c = 0; c < chunks; ++c) {
			out.resize(out.size() + chunk);
			std::memcpy(&out[out.size() - chunk], vertices.data(), chunk * sizeof(video::S3DVertex));
			outIdx.insert(outIdx.end(), indices.begin(), indices.end());
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::DoNotOptimize(outIdx.data());
	}
	state.SetBytesProcessed(state.iterations() * chunks *
			(chunk * sizeof(video::S3DVertex) + indices.size() * sizeof(u16)));
}
BENCHMARK(BM_MemcpyChunksPeer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
