// A world folder with a server map and the environment over it, with the
// callback recorder as its scripts.
//
//   vxtest::EnvWorld w("player_backend = dummy\n");
//   ServerEnvironment &env = w.open();
#pragma once

#include <memory>
#include <string>

#include "server/world/servermap.h"
#include "server/world/serverenvironment.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/server_map_fixture.h"

namespace vxtest
{

// A world folder with a map and the environment over it; Script is the
// recorder the environment calls.
template <typename Script = CallbackRecorder>
struct BasicEnvWorld
{
	explicit BasicEnvWorld(const std::string &extra_world_zm = "") : world("sqlite3")
	{
		if (!extra_world_zm.empty())
			world.tmp.write("world.zm", world.tmp.read("world.zm") + extra_world_zm);
	}
	~BasicEnvWorld() { env.reset(); }

	// Builds (or rebuilds) the environment and runs init.
	ServerEnvironment &open()
	{
		env.reset();
		world.open();
		env = std::make_unique<ServerEnvironment>(std::move(world.map), &world.game, &script,
				&world.metrics, world.path());
		env->init();
		return *env;
	}

	vxtest::ServerMapWorld world;
	Script script;
	std::unique_ptr<ServerEnvironment> env;
};
using EnvWorld = BasicEnvWorld<>;

} // namespace vxtest
