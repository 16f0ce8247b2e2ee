// A server map over a world folder in a temporary directory, with its own
// global settings, game definition and the stand-ins of
// server_map_fakes.h.
//
//   vxtest::ServerMapWorld world;               // sqlite3, singlenode
//   ServerMap &map = world.open();
//   MapBlock *b = map.emergeBlock(v3s16(0, 0, 0), true);
#pragma once

#include <map>
#include <memory>
#include <string>

#include "server/world/servermap.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"

namespace vxtest
{

// A world folder with its own global settings, game definition and
// emerge manager; the map is built by open() and can be rebuilt.
struct ServerMapWorld
{
	// backend: "sqlite3", "dummy" or "leveldb"; an empty string leaves
	// world.zm alone.
	explicit ServerMapWorld(const std::string &backend = "sqlite3") :
		game(TestGameDef::SERVER), emerge(game.getNodeDefManager())
	{
		if (!backend.empty())
			tmp.write("world.zm", "gameid = testgame\nbackend = " + backend + "\n");
	}
	~ServerMapWorld() { map.reset(); }

	std::string path() const { return tmp.path(); }

	// Builds the map; mapgen settings may be given to make its generator
	// parameters (the single-node kind unless mg_name is among them).
	ServerMap &open(const std::map<std::string, std::string> &mapgen = {})
	{
		map.reset();
		map = std::make_unique<ServerMap>(tmp.path(), &game, &emerge, &metrics);
		MapSettingsManager &ms = map->getMapSettings();
		if (!mapgen.count("mg_name"))
			ms.setMapSetting("mg_name", "singlenode", true);
		for (const auto &[k, v] : mapgen)
			ms.setMapSetting(k, v, true);
		emerge.mapgen_params = ms.makeMapgenParams();
		return *map;
	}
	void close()
	{
		map.reset();
		emerge.mapgen_params = nullptr;
	}

	GlobalSettings settings;
	TempDir tmp;
	MapGameDef game;
	FakeEmergeManager emerge;
	RecordingMetricsBackend metrics;
	std::unique_ptr<ServerMap> map;
};

} // namespace vxtest
