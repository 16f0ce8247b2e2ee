// A world for the emerge thread tests: a real SQLite3 map in a temporary
// folder, an emerge manager over the doubles of emerge_doubles.h, and the
// map events the threads raise.
//
//   EmergeWorld w;            // one thread, chunks of 2 blocks
//   w.open();                 // manager, map and generators; no threads yet
//   w.emerge->startThreads();
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/settings.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"

namespace vxtest
{

struct EmergeWorld
{
	explicit EmergeWorld(const char *threads = "1", const char *chunksize = "2")
	{
		tmp.write("world.zm", "gameid = testgame\nbackend = sqlite3\n");
		g_settings->set("num_emerge_threads", threads);
		m_chunksize = chunksize;
		stone = game.node("test:stone");
		server.env = &env;
	}
	~EmergeWorld() { close(); }

	// Builds the manager and the map; threads are not started.
	void open()
	{
		emerge = std::make_unique<EmergeManager>(game.getNodeDefManager(), &server, &metrics);
		// Node registration ends before the generators are made.
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
		map = std::make_unique<ServerMap>(tmp.path(), &game, emerge.get(), &metrics);
		MapSettingsManager &ms = map->getMapSettings();
		ms.setMapSetting("mg_name", mg_name, true);
		if (!seed.empty())
			ms.setMapSetting("seed", seed, true);
		ms.setMapSetting("chunksize", m_chunksize, true);
		server.map = map.get();
		server.emerge = emerge.get();
		map->addEventReceiver(&receiver);
		emerge->initMapgens(ms.makeMapgenParams());
	}
	void close()
	{
		if (emerge)
			emerge->stopThreads();
		map.reset();
		emerge.reset();
		server.emerge = nullptr;
		server.map = nullptr;
	}

	// The nodes a terrain generator needs, and that generator with a seed.
	void addMapgenNodes(const char *generator, const char *world_seed)
	{
		ContentFeatures f;
		f.name = "mapgen_stone";
		f.is_ground_content = true;
		game.node(std::move(f));
		f = ContentFeatures();
		f.name = "mapgen_water_source";
		f.drawtype = NDT_LIQUID;
		f.walkable = false;
		f.liquidtype = LIQUID_SOURCE;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		game.node(std::move(f));
		mg_name = generator;
		seed = world_seed;
	}

	// Stores a generated block of stone through the map, then closes.
	void storeBlock(v3s16 p)
	{
		open();
		MapBlock *b = map->emergeBlock(p, true);
		fill(*b, MapNode(stone));
		b->setGenerated(true);
		b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
		map->save(MOD_STATE_WRITE_NEEDED);
		close();
	}
	// A raw value written with the sqlite3 program.
	void storeRaw(v3s16 p, const std::string &hex_value)
	{
		if (!map) {
			open(); // makes the table
			close();
		}
		const std::string sql = "INSERT OR REPLACE INTO blocks VALUES(" +
				std::to_string(p.X) + "," + std::to_string(p.Y) + "," +
				std::to_string(p.Z) + ",X'" + hex_value + "');";
		const auto r = run_process("/usr/bin/sqlite3",
				{tmp.file("map.sqlite"), sql});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	}

	bool enqueue(v3s16 p, u16 flags, Completions &done, u16 peer = 0)
	{
		return emerge->enqueueBlockEmergeEx(p, peer, flags, &Completions::callback, &done);
	}
	std::vector<MapEditEvent> events()
	{
		std::lock_guard<std::mutex> lock(server.env_mutex);
		return receiver.events;
	}
	// The event follows the callbacks.
	std::vector<MapEditEvent> waitEvents(size_t n)
	{
		for (int i = 0; i < 3000; i++) {
			auto e = events();
			if (e.size() >= n)
				return e;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return events();
	}

	GlobalSettings settings;
	TempDir tmp;
	MapGameDef game;
	RecordingScripting scripting;
	TestServerEnvironment env{&scripting, 55};
	TestEmergeServer server;
	LabelledMetrics metrics;
	RecordingReceiver receiver;
	std::unique_ptr<EmergeManager> emerge;
	std::unique_ptr<ServerMap> map;
	std::string mg_name = "singlenode";
	// Empty: the map settings' own.
	std::string seed;
	content_t stone;

private:
	std::string m_chunksize;
};

} // namespace vxtest
