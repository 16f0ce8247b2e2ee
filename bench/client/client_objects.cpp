// The client object's hot paths: position messages decoded and applied
// for many objects (servers send them about ten times a second per moving
// object), the light update every object gets five times a second, and
// building an object's scene nodes (a cube, and a mesh object over a
// received model).
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "client/core/client.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/map/mapsector.h"
#include "world/objects/unit_sao.h"

namespace
{

constexpr u16 k_bench_object_count = 1000;

struct ObjectBenchWorld
{
	ObjectBenchWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
	}
	static std::string initData(u16 id, const std::string &properties)
	{
		std::string data;
		data += (char)1;
		data += std::string("\0\x0atest:thing", 12);
		data += (char)0;
		data += (char)(id >> 8);
		data += (char)(id & 0xFF);
		data += std::string(24, '\0'); // position, rotation
		data += std::string("\0\x0a\x01", 3); // HP 10, one message
		const u32 len = (u32)properties.size();
		for (int shift = 24; shift >= 0; shift -= 8)
			data += (char)((len >> shift) & 0xFF);
		return data + properties;
	}
	static std::string propertiesMessage(ObjectVisual visual)
	{
		ObjectProperties prop;
		prop.visual = visual;
		std::ostringstream os(std::ios::binary);
		os.put(0);
		prop.serialize(os);
		return os.str();
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	std::unique_ptr<ClientEnvironment> env;
};

void BM_UpdatePositionDecodeAndApply(benchmark::State &state)
{
	ObjectBenchWorld w;
	const std::string props = ObjectBenchWorld::propertiesMessage(OBJECTVISUAL_SPRITE);
	for (u16 id = 1; id <= k_bench_object_count; id++)
		w.env->addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC, w.initData(id, props));
	std::vector<std::string> messages;
	for (int i = 0; i < 10; i++)
		messages.push_back(UnitSAO::generateUpdatePositionCommand(v3f(i * 3.0f, 5, i * 7.0f),
				v3f(1, 0, 1), v3f(0, -10, 0), v3f(0, i * 36.0f, 0), true, false, 0.1f));
	size_t next = 0;
	for (auto _ : state) {
		const std::string &m = messages[next++ % messages.size()];
		for (u16 id = 1; id <= k_bench_object_count; id++)
			w.env->processActiveObjectMessage(id, m);
	}
	state.SetItemsProcessed(state.iterations() * k_bench_object_count);
}
BENCHMARK(BM_UpdatePositionDecodeAndApply);

void BM_UpdateLightPerObject(benchmark::State &state)
{
	ObjectBenchWorld w;
	w.env->addActiveObject(1, ACTIVEOBJECT_TYPE_GENERIC,
			w.initData(1, ObjectBenchWorld::propertiesMessage(OBJECTVISUAL_SPRITE)));
	ClientActiveObject *obj = w.env->getActiveObject(1);
	for (auto _ : state)
		obj->updateLight(1000);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateLightPerObject);

void BM_AddToSceneCube(benchmark::State &state)
{
	ObjectBenchWorld w;
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	engine::scene::ISceneManager *smgr = engine::scene::createSceneManager(driver, nullptr);
	GenericCAO obj(nullptr, w.env.get());
	obj.initialize(w.initData(1, ObjectBenchWorld::propertiesMessage(OBJECTVISUAL_CUBE)));
	for (auto _ : state) {
		obj.addToScene(nullptr, smgr);
		obj.removeFromScene(false);
	}
	state.SetItemsProcessed(state.iterations());
	smgr->drop();
	driver->drop();
}
BENCHMARK(BM_AddToSceneCube);

// A mesh object over a model of 3 groups the client received as media.
void BM_AddToSceneMesh(benchmark::State &state)
{
	vxtest::ClientFixture f;
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	engine::scene::ISceneManager *smgr = engine::scene::createSceneManager(driver, nullptr);
	{
		ClientParts parts;
		parts.scene_manager = smgr;
		std::unique_ptr<Client> client = f.makeClient(std::move(parts));
		client->loadMedia("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
				  "g a\nf 1/1/1 2/2/1 3/3/1\ng b\nf 1/1/1 3/3/1 2/2/1\n"
				  "g c\nf 2/2/1 1/1/1 3/3/1\n",
				"bench.obj", false);
		ObjectProperties prop;
		prop.visual = OBJECTVISUAL_MESH;
		prop.mesh = "bench.obj";
		prop.textures = {"a.png", "b.png", "c.png"};
		std::ostringstream os(std::ios::binary);
		os.put(0);
		prop.serialize(os);
		GenericCAO obj(client.get(), &client->getEnv());
		obj.initialize(ObjectBenchWorld::initData(1, os.str()));
		obj.addToScene(nullptr, smgr);
		if (!obj.getAnimatedMeshSceneNode())
			state.SkipWithError("the model made no mesh");
		obj.removeFromScene(false);
		for (auto _ : state) {
			obj.addToScene(nullptr, smgr);
			obj.removeFromScene(false);
		}
		state.SetItemsProcessed(state.iterations());
	}
	smgr->drop();
	driver->drop();
}
BENCHMARK(BM_AddToSceneMesh);

} // namespace

BENCHMARK_MAIN();
