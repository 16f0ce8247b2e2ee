// One frame of the scene manager on the null driver: 10,000 mesh nodes
// (register, cull against the camera, sort by material key, draw calls),
// 100 animated nodes of 64 joints each skinned on the processor or handed
// to the driver as joint matrices, and mesh cache hits through getMesh
// (beside a bare unordered_map lookup of the same names).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

video::IVideoDriver *newDrawBenchDriver()
{
	return video::createNullDriver(nullptr, core::dimension2d<u32>(800, 600));
}

void BM_DrawAllMeshNodes(benchmark::State &state)
{
	video::IVideoDriver *driver = newDrawBenchDriver();
	ISceneManager *manager = createSceneManager(driver, nullptr);
	manager->addCameraSceneNode(nullptr, v3(0, 0, -50), v3(0, 0, 0));
	SMesh *mesh = new SMesh();
	auto *buffer = new CMeshBuffer<video::S3DVertex>();
	buffer->Vertices->Data.resize(24);
	buffer->Indices->Data.assign(36, 0);
	buffer->Vertices->Data[1].Pos.set(1, 1, 1);
	buffer->recalculateBoundingBox();
	mesh->addMeshBuffer(buffer);
	buffer->drop();
	mesh->recalculateBoundingBox();
	// A 100 x 100 grid, part of it outside the view.
	for (int i = 0; i < 10000; ++i)
		manager->addMeshSceneNode(mesh, nullptr, -1,
				v3(static_cast<f32>(i % 100 - 50), static_cast<f32>(i / 100 - 50), static_cast<f32>(i % 7)));
	mesh->drop();
	for (auto _ : state) {
		driver->beginScene(video::ECBF_NONE, video::SColor(0), 1.f, 0, video::SExposedVideoData());
		manager->drawAll();
		driver->endScene();
	}
	state.counters["drawn"] = driver->getFrameStats().Drawcalls;
	manager->drop();
	driver->drop();
}
BENCHMARK(BM_DrawAllMeshNodes)->Unit(benchmark::kMillisecond);

// A chain of 64 joints, each turning over ten frames, with 16 vertices
// weighted to each joint and its parent.
SkinnedMesh *newLongArm()
{
	SkinnedMeshBuilder builder;
	SSkinMeshBuffer *buf = builder.addMeshBuffer();
	std::vector<SkinnedMesh::SJoint *> joints;
	for (u32 j = 0; j < 64; ++j) {
		SkinnedMesh::SJoint *joint = builder.addJoint(j ? joints.back() : nullptr);
		core::Transform rest;
		rest.translation.set(0, j ? 1.0f : 0.0f, 0);
		joint->localTransform = rest;
		joint->name = "joint" + std::to_string(j);
		joints.push_back(joint);
	}
	SkinnedMesh::Animation anim;
	anim.name = "wave";
	anim.lastFrame = 10;
	for (u32 j = 0; j < 64; ++j) {
		SkinnedMesh::Keys keys;
		keys.rotation.pushBack(0, core::quaternion());
		keys.rotation.pushBack(10, core::quaternion(0, 0, 0.2f, 0.98f));
		anim.keys.push_back({joints[j]->index, keys});
	}
	builder.getMesh().Animations.push_back(anim);
	for (u32 v = 0; v < 64 * 16; ++v) {
		const u32 j = v / 16;
		buf->VerticesStandard->Data.emplace_back(v3(static_cast<f32>(v % 4), static_cast<f32>(j), 0),
				v3(0, 0, 1), video::SColor(0xffffffff), core::vector2d<f32>(0, 0));
		builder.addWeight(joints[j], 0, v, 0.7f);
		builder.addWeight(joints[j ? j - 1 : 0], 0, v, 0.3f);
	}
	for (u32 v = 0; v + 2 < 64 * 16; v += 3)
		buf->Indices->Data.insert(buf->Indices->Data.end(), {static_cast<u16>(v), static_cast<u16>(v + 1), static_cast<u16>(v + 2)});
	return std::move(builder).finalize();
}

// Arg 0: skinning on the processor; 1: joint matrices to the driver.
void BM_AnimatedNodesFrame(benchmark::State &state)
{
	video::IVideoDriver *driver = newDrawBenchDriver();
	ISceneManager *manager = createSceneManager(driver, nullptr);
	manager->addCameraSceneNode(nullptr, v3(0, 30, -200), v3(0, 30, 0));
	std::vector<SkinnedMesh *> meshes;
	for (int i = 0; i < 100; ++i) {
		// A mesh each: processor skinning writes into the mesh's buffers.
		SkinnedMesh *mesh = newLongArm();
		mesh->prepareForAnimation(state.range(0) ? 64 : 0);
		AnimatedMeshSceneNode *node = manager->addAnimatedMeshSceneNode(mesh, nullptr, -1,
				v3(static_cast<f32>(i % 10) * 5, 0, static_cast<f32>(i / 10) * 5));
		TrackAnimSpec t;
		t.min_frame = 0;
		t.max_frame = 10;
		t.speed = 10;
		t.frame = static_cast<f32>(i % 10);
		node->getTracks()[0] = t;
		meshes.push_back(mesh);
	}
	for (auto _ : state) {
		driver->beginScene(video::ECBF_NONE, video::SColor(0), 1.f, 0, video::SExposedVideoData());
		manager->drawAll();
		driver->endScene();
	}
	state.counters["sw"] = driver->getFrameStats().SWSkinnedMeshes;
	state.counters["hw"] = driver->getFrameStats().HWSkinnedMeshes;
	manager->drop();
	for (SkinnedMesh *mesh : meshes)
		mesh->drop();
	driver->drop();
}
BENCHMARK(BM_AnimatedNodesFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A loader is never reached: every name is in the cache.
void BM_GetMeshCacheHits(benchmark::State &state)
{
	video::IVideoDriver *driver = newDrawBenchDriver();
	ISceneManager *manager = createSceneManager(driver, nullptr);
	std::vector<io::IReadFile *> files;
	static const char bytes[] = "m";
	for (int i = 0; i < 1000; ++i) {
		const std::string name = "models/entity_" + std::to_string(i * 7919 % 100000) + ".b3d";
		SMesh *mesh = new SMesh();
		manager->getMeshCache()->addMesh(name.c_str(), mesh);
		mesh->drop();
		files.push_back(io::createMemoryReadFile(bytes, sizeof(bytes), name.c_str(), false));
	}
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(manager->getMesh(files[i]));
		i = (i + 1) % files.size();
	}
	state.SetItemsProcessed(state.iterations());
	for (io::IReadFile *file : files)
		file->drop();
	manager->drop();
	driver->drop();
}
BENCHMARK(BM_GetMeshCacheHits);

void BM_UnorderedMapNameHits(benchmark::State &state)
{
	std::unordered_map<std::string, int> names;
	std::vector<std::string> keys;
	for (int i = 0; i < 1000; ++i) {
		keys.push_back("models/entity_" + std::to_string(i * 7919 % 100000) + ".b3d");
		names[keys.back()] = i;
	}
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(names.find(keys[i]));
		i = (i + 1) % keys.size();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapNameHits);

} // namespace

BENCHMARK_MAIN();
