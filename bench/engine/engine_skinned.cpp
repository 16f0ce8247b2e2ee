// Skeletal animation as the animated mesh node runs it every frame (pose
// the playing tracks, global and skinning matrices), skinning a large mesh
// on the processor, and finishing a big model in the builder (what a
// loader pays once per model a server sends).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/scene/SkinnedMeshBuilder.h"

using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

namespace
{

core::quaternion randomRotation(std::mt19937 &rng)
{
	std::normal_distribution<f32> g;
	core::quaternion q(g(rng), g(rng), g(rng), g(rng));
	return q.normalize();
}

// A skeleton of `joints` joints (each under a random earlier one), a buffer
// of `vertices` vertices with `weightsPerVertex` weights each, and `tracks`
// tracks keying every joint with 30 keys per channel.
SkinnedMesh *randomMesh(u32 joints, u32 vertices, u32 weightsPerVertex, u32 tracks,
		std::mt19937 &rng)
{
	std::uniform_real_distribution<f32> coord(-2, 2), weight(0.05f, 1);
	SkinnedMeshBuilder b;
	std::vector<SkinnedMesh::SJoint *> js;
	for (u32 i = 0; i < joints; ++i) {
		SkinnedMesh::SJoint *parent =
				i == 0 ? nullptr : js[std::uniform_int_distribution<u32>(0, i - 1)(rng)];
		SkinnedMesh::SJoint *j = b.addJoint(parent);
		core::Transform t;
		t.translation = v3(coord(rng), coord(rng), coord(rng)) * 0.25f;
		t.rotation = randomRotation(rng);
		j->localTransform = t;
		js.push_back(j);
	}
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	for (u32 v = 0; v < vertices; ++v)
		buf->VerticesStandard->Data.emplace_back(v3(coord(rng), coord(rng), coord(rng)),
				v3(0, 1, 0), video::SColor(0xffffffff), core::vector2d<f32>());
	std::uniform_int_distribution<u32> anyJoint(0, joints - 1);
	for (u32 v = 0; v < vertices; ++v)
		for (u32 k = 0; k < weightsPerVertex; ++k)
			b.addWeight(js[anyJoint(rng)], 0, v, weight(rng));
	for (u32 t = 0; t < tracks; ++t) {
		SkinnedMesh::Animation a;
		a.name = "track" + std::to_string(t);
		for (u32 j = 0; j < joints; ++j) {
			SkinnedMesh::Animation::JointKeys jk;
			jk.joint = static_cast<u16>(j);
			for (u32 k = 0; k < 30; ++k) {
				jk.keys.position.pushBack(static_cast<f32>(k), v3(coord(rng), 0, 0));
				jk.keys.rotation.pushBack(static_cast<f32>(k), randomRotation(rng));
				jk.keys.scale.pushBack(static_cast<f32>(k), v3(1, 1, 1));
			}
			a.keys.push_back(std::move(jk));
		}
		b.getMesh().Animations.push_back(std::move(a));
	}
	return std::move(b).finalize();
}

// What one animated node costs per frame: 64 joints, 3 tracks playing and
// the first one fading in.
void BM_AnimateGlobalSkinMatrices(benchmark::State &state)
{
	std::mt19937 rng(310);
	SkinnedMesh *mesh = randomMesh(64, 200, 4, 3, rng);
	std::vector<std::optional<core::Transform>> previous(64, core::Transform());
	std::vector<core::matrix4> matrices(64);
	f32 frame = 0;
	for (auto _ : state) {
		frame = frame > 28 ? 0 : frame + 0.37f;
		const auto pose = mesh->animateMesh(
				{{0, frame, 0.4f}, {1, frame + 1, 1}, {2, frame + 2, 1}}, previous);
		for (size_t j = 0; j < pose.size(); ++j)
			matrices[j] = std::get<core::Transform>(pose[j]).buildMatrix();
		mesh->calculateGlobalMatrices(matrices);
		benchmark::DoNotOptimize(mesh->calculateSkinMatrices(matrices).data());
	}
	mesh->drop();
}
BENCHMARK(BM_AnimateGlobalSkinMatrices)->Unit(benchmark::kMicrosecond);

// Skinning 20,000 vertices under four of 64 joints on the processor.
void BM_SoftwareSkinMesh(benchmark::State &state)
{
	std::mt19937 rng(311);
	SkinnedMesh *mesh = randomMesh(64, 20000, 4, 1, rng);
	mesh->prepareForAnimation(0);
	std::vector<core::matrix4> globals(64);
	const auto pose = mesh->animateMesh({{0, 7.5f, 1}}, {});
	for (size_t j = 0; j < pose.size(); ++j)
		globals[j] = std::get<core::Transform>(pose[j]).buildMatrix();
	mesh->calculateGlobalMatrices(globals);
	for (auto _ : state) {
		mesh->skinMesh(globals);
		benchmark::DoNotOptimize(mesh->getMeshBuffer(0)->getVertexBuffer()->getData());
	}
	state.SetItemsProcessed(state.iterations() * 20000);
	mesh->drop();
}
BENCHMARK(BM_SoftwareSkinMesh)->Unit(benchmark::kMillisecond);

// Finishing a model of 256 joints and 50,000 weights (12,500 vertices
// under four joints each).
void BM_FinalizeBigModel(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		std::mt19937 rng(312);
		std::uniform_real_distribution<f32> coord(-2, 2), weight(0.05f, 1);
		SkinnedMeshBuilder *b = new SkinnedMeshBuilder();
		std::vector<SkinnedMesh::SJoint *> js;
		// Children first, so that finalize has to reorder.
		for (u32 i = 0; i < 256; ++i)
			js.push_back(b->addJoint());
		for (u32 i = 0; i + 1 < 256; ++i)
			js[i]->parent = static_cast<u16>(std::uniform_int_distribution<u32>(i + 1, 255)(rng));
		SSkinMeshBuffer *buf = b->addMeshBuffer();
		for (u32 v = 0; v < 12500; ++v)
			buf->VerticesStandard->Data.emplace_back(v3(coord(rng), coord(rng), coord(rng)),
					v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
		std::uniform_int_distribution<u32> anyJoint(0, 255);
		for (u32 v = 0; v < 12500; ++v)
			for (u32 k = 0; k < 4; ++k)
				b->addWeight(js[anyJoint(rng)], 0, v, weight(rng));
		state.ResumeTiming();
		SkinnedMesh *mesh = std::move(*b).finalize();
		state.PauseTiming();
		mesh->drop();
		delete b;
		state.ResumeTiming();
	}
}
BENCHMARK(BM_FinalizeBigModel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
