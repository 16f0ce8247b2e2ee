// Random object messages through one object that is in a scene (a
// sprite over the null driver), and random init data through a new one:
// every failure is a SerializationError the session catches, and the
// object's place in the scene stays finite.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/system/exceptions.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

struct ObjectFuzzWorld
{
	ObjectFuzzWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		driver = engine::video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}
	~ObjectFuzzWorld()
	{
		env.reset();
		smgr->drop();
		driver->drop();
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	engine::video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<ClientEnvironment> env;
};

ObjectFuzzWorld *g_object_world = nullptr;

void drop_object_world()
{
	delete g_object_world;
	g_object_world = nullptr;
}

bool transform_is_finite(engine::scene::ISceneNode *node)
{
	if (!node)
		return true;
	node->updateAbsolutePosition();
	const core::matrix4 &m = node->getAbsoluteTransformation();
	for (u32 i = 0; i < 16; i++)
		if (!std::isfinite(m[i]))
			return false;
	return true;
}

} // namespace

VX_FUZZ_TARGET(generic_cao_messages)
{
	if (size < 1)
		return 0;
	if (!g_object_world) {
		g_object_world = new ObjectFuzzWorld();
		vxtest::at_fuzz_replay_end(drop_object_world);
		// A fuzzer run ends through exit: the world goes before the
		// settings it made lose their owners and the leak check runs.
		std::atexit(drop_object_world);
	}
	ClientEnvironment &env = *g_object_world->env;
	// Byte 0 even: messages to a fresh object, one per u8-length chunk;
	// odd: the rest is init data.
	GenericCAO obj(nullptr, &env);
	obj.setId(3);
	const std::string rest((const char *)data + 1, size - 1);
	if (data[0] & 1) {
		try {
			obj.initialize(rest);
		} catch (SerializationError &) {
		}
	}
	obj.addToScene(nullptr, g_object_world->smgr);
	size_t at = 0;
	while (at < rest.size() && !(data[0] & 1)) {
		const size_t len = std::min<size_t>((u8)rest[at], rest.size() - at - 1);
		const std::string message = rest.substr(at + 1, len);
		at += 1 + len;
		try {
			obj.processMessage(message);
		} catch (SerializationError &) {
		}
	}
	obj.step(0.05f, &env);
	obj.updateLight(1000);
	const v3f p = obj.getPosition();
	if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z))
		abort();
	if (!transform_is_finite(obj.getSceneNode()))
		abort();
	return 0;
}
