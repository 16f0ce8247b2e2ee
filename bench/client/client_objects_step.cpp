// The per-frame work of client objects: GenericCAO::step for a thousand
// moving objects (drifting ones, and physical ones resting on a floor
// through the collision code), and the bone override callback per joint
// that every animated object with overrides runs each time it animates;
// a frame of 10,000 objects free and attached in chains built in any order;
// the root of a wide attachment tree re-attached.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"
#include "world/objects/unit_sao.h"

namespace
{

constexpr u16 k_stepped_object_count = 1000;

struct StepBenchWorld
{
	StepBenchWorld()
	{
		GenericCAO::registerObjectType();
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		ClientParts parts;
		parts.scene_manager = smgr;
		parts.textures = textures.get();
		client = f.makeClient(std::move(parts));
		ContentFeatures stone;
		stone.name = "bench:floor";
		stone.walkable = true;
		const content_t floor = f.game.node(std::move(stone));
		MapBlock *block = client->getEnv().getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++) {
				block->setNode(v3s16(x, 0, z), MapNode(floor));
				for (s16 y = 1; y < 16; y++)
					block->setNode(v3s16(x, y, z), MapNode(CONTENT_AIR));
			}
	}
	~StepBenchWorld()
	{
		objects.clear();
		client.reset();
		smgr->drop();
		driver->drop();
	}
	GenericCAO *add(const ObjectProperties &prop, v3f pos, v3f vel, v3f acc)
	{
		objects.push_back(std::make_unique<GenericCAO>(client.get(), &client->getEnv()));
		GenericCAO *obj = objects.back().get();
		obj->initialize(vxtest::object_init_data("bench:thing", false,
				(u16)objects.size(), pos, v3f(), 10,
				{vxtest::properties_message(prop),
						UnitSAO::generateUpdatePositionCommand(pos, vel, acc, v3f(), false,
								false, 0.1f)}));
		obj->addToScene(textures.get(), smgr);
		return obj;
	}

	vxtest::ClientFixture f;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<Client> client;
	std::vector<std::unique_ptr<GenericCAO>> objects;
};

void run_steps(benchmark::State &state, bool physical)
{
	StepBenchWorld world;
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_CUBE;
	prop.physical = physical;
	prop.makes_footstep_sound = true;
	prop.automatic_rotate = 0.5f;
	prop.collisionbox = aabb3f(-0.3f, -0.5f, -0.3f, 0.3f, 0.5f, 0.3f);
	for (u16 i = 0; i < k_stepped_object_count; i++)
		world.add(prop, v3f(10 + (i % 14) * 10, 10, 10 + (i / 14 % 14) * 10), v3f(1, 0, 1),
				v3f(0, -100, 0));
	ClientEnvironment *env = &world.client->getEnv();
	for (auto _ : state) {
		// A frame of the environment's, which shares its collision work
		// among the objects.
		env->getObjectCollisionWork().beginFrame();
		for (auto &obj : world.objects)
			obj->step(0.016f, env);
	}
	state.SetItemsProcessed(state.iterations() * k_stepped_object_count);
}

void BM_StepDriftingObjects(benchmark::State &state)
{
	run_steps(state, false);
}
BENCHMARK(BM_StepDriftingObjects)->Unit(benchmark::kMicrosecond);

void BM_StepPhysicalObjects(benchmark::State &state)
{
	run_steps(state, true);
}
BENCHMARK(BM_StepPhysicalObjects)->Unit(benchmark::kMicrosecond);

// A frame of many objects: every object's step, then the scene's walk that
// places every node (as drawing does). Attached objects must cost a frame
// no more than free ones, however their chains were built: each takes its
// parent's transform as it stands instead of walking its chain to the top.
constexpr u16 k_frame_object_count = 10000;
// A fixed number of frames, so that each run builds one world: otherwise
// the runs that size the count build worlds before it in the same heap,
// and where the next one's memory falls depends on how they went.
constexpr benchmark::IterationCount k_frames = 300;

enum class Attached
{
	None,
	FromTheTop,    // each object attached below the one made before it
	FromTheBottom, // each object attached to one that has no parent yet
	InAnyOrder,    // the links of one long chain sent in a shuffled order
};

void run_frames(benchmark::State &state, Attached how)
{
	StepBenchWorld world;
	ClientEnvironment *env = &world.client->getEnv();
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_CUBE;
	// As a server introduces every object: its properties, then where it
	// is attached (to nothing), which is also what makes it visible.
	const std::string properties = vxtest::properties_message(prop);
	const std::string unattached = vxtest::attachment_message(0);
	for (u32 id = 1; id <= k_frame_object_count; id++)
		env->addActiveObject((u16)id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("bench:link", false, (u16)id,
						v3f((id % 100) * 10.0f, 20, (id / 100) * 10.0f), v3f(), 10,
						{properties, unattached}));
	// Link i hangs object i below object i + 1 (from the bottom) or object
	// i + 1 below object i (from the top).
	std::vector<u32> links;
	for (u32 i = 1; i < k_frame_object_count; i++)
		links.push_back(i);
	if (how == Attached::InAnyOrder) {
		u32 seed = 7;
		for (size_t i = links.size() - 1; i > 0; i--) {
			seed = seed * 1103515245u + 12345u;
			std::swap(links[i], links[(seed >> 8) % (i + 1)]);
		}
	}
	if (how != Attached::None) {
		for (u32 i : links) {
			const bool top = how == Attached::FromTheTop;
			const u16 child = (u16)(top ? i + 1 : i), parent = (u16)(top ? i : i + 1);
			static_cast<GenericCAO *>(env->getActiveObject(child))
					->processMessage(vxtest::attachment_message(parent, v3f(0, 10, 0)));
		}
	}
	// The objects step as the client's environment steps them, in one walk
	// of its registry; the step and the scene's walk are timed apart too.
	u32 time_ms = 0;
	double step_seconds = 0, walk_seconds = 0;
	for (auto _ : state) {
		const auto started = std::chrono::steady_clock::now();
		env->getObjectManager().step(0.016f,
				[env](ClientActiveObject *obj) { obj->step(0.016f, env); });
		const auto stepped = std::chrono::steady_clock::now();
		world.smgr->getRootSceneNode()->OnAnimate(time_ms += 16);
		const auto walked = std::chrono::steady_clock::now();
		step_seconds += std::chrono::duration<double>(stepped - started).count();
		walk_seconds += std::chrono::duration<double>(walked - stepped).count();
	}
	state.SetItemsProcessed(state.iterations() * k_frame_object_count);
	const double frames = static_cast<double>(state.iterations());
	state.counters["step_ms"] = step_seconds * 1e3 / frames;
	state.counters["walk_ms"] = walk_seconds * 1e3 / frames;
}

void BM_FrameOfFreeObjects(benchmark::State &state)
{
	run_frames(state, Attached::None);
}
BENCHMARK(BM_FrameOfFreeObjects)->Unit(benchmark::kMillisecond)->Iterations(k_frames);

void BM_FrameOfObjectsAttachedFromTheTop(benchmark::State &state)
{
	run_frames(state, Attached::FromTheTop);
}
BENCHMARK(BM_FrameOfObjectsAttachedFromTheTop)->Unit(benchmark::kMillisecond)->Iterations(k_frames);

void BM_FrameOfObjectsAttachedFromTheBottom(benchmark::State &state)
{
	run_frames(state, Attached::FromTheBottom);
}
BENCHMARK(BM_FrameOfObjectsAttachedFromTheBottom)->Unit(benchmark::kMillisecond)->Iterations(k_frames);

void BM_FrameOfObjectsAttachedInAnyOrder(benchmark::State &state)
{
	run_frames(state, Attached::InAnyOrder);
}
BENCHMARK(BM_FrameOfObjectsAttachedInAnyOrder)->Unit(benchmark::kMillisecond)->Iterations(k_frames);

// The root of a tree of `chains` chains of 30 objects, re-attached to two
// other objects in turn, as a server may do a thousand times a second:
// each attachment checks the depth of the whole chain it makes, above the
// new parent and below the root, and should cost the same however wide
// the tree below is (one chain, or 250 of 7,500 objects).
void BM_ReattachRootOfTree(benchmark::State &state)
{
	StepBenchWorld world;
	ClientEnvironment *env = &world.client->getEnv();
	constexpr u16 k_chain_length = 30;
	const u16 chains = (u16)state.range(0);
	const auto add = [&](u16 id, u16 parent) {
		env->addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("bench:link", false, id, v3f(), v3f(), 10,
						{vxtest::attachment_message(parent, v3f(0, 10, 0))}));
	};
	add(1, 0);
	add(2, 0);
	add(3, 0);
	u16 id = 4;
	for (u16 c = 0; c < chains; c++)
		for (u16 i = 0; i < k_chain_length; i++, id++)
			add(id, i == 0 ? 1 : id - 1);
	auto *root = static_cast<GenericCAO *>(env->getActiveObject(1));
	const std::string to_first = vxtest::attachment_message(2, v3f(0, 10, 0));
	const std::string to_second = vxtest::attachment_message(3, v3f(0, 10, 0));
	bool first = true;
	for (auto _ : state) {
		root->processMessage(first ? to_first : to_second);
		first = !first;
	}
	if (root->getParent() != env->getActiveObject(first ? 3 : 2))
		state.SkipWithError("the root was not attached");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReattachRootOfTree)->Arg(1)->Arg(250)->Unit(benchmark::kMicrosecond);

engine::scene::SkinnedMesh *build_bench_mesh()
{
	engine::scene::SkinnedMeshBuilder builder;
	engine::scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
	for (const v3f &p : {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 2, 0)})
		buf->VerticesStandard->Data.emplace_back(p, v3f(0, 0, 1), video::SColor(0xffffffff),
				core::vector2d<f32>(0, 0));
	buf->Indices->Data = {0, 1, 2};
	engine::scene::SkinnedMesh::SJoint *body = builder.addJoint(nullptr);
	body->name = "body";
	engine::scene::SkinnedMesh::SJoint *arm = builder.addJoint(body);
	arm->name = "arm";
	builder.addWeight(body, 0, 0, 1);
	builder.addWeight(arm, 0, 2, 1);
	return std::move(builder).finalize();
}

// Both joints overridden (relative rotation still interpolating, scale and
// position relative): the callback's whole path per joint.
void BM_BoneOverrideCallbackPerJoint(benchmark::State &state)
{
	StepBenchWorld world;
	world.client->loadMedia("model", "bench.b3d", false);
	engine::scene::SkinnedMesh *mesh = build_bench_mesh();
	world.smgr->getMeshCache()->addMesh("bench.b3d", mesh);
	mesh->drop();
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_MESH;
	prop.mesh = "bench.b3d";
	GenericCAO *obj = world.add(prop, v3f(), v3f(), v3f());
	for (const char *bone : {"body", "arm"})
		obj->processMessage(vxtest::ObjectBytes()
						.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
						.str16(bone)
						.v3(0, 1, 0)
						.v3(30, 60, 10)
						.v3(1, 2, 1)
						.f32(0)
						.f32(1e9f)
						.f32(0)
						.u8(0)
						.str());
	for (auto _ : state)
		obj->animateBoneOverrides(1e-6f);
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BoneOverrideCallbackPerJoint);

} // namespace

BENCHMARK_MAIN();
