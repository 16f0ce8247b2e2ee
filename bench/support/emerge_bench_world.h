// A world for the emerge benchmarks: a real SQLite3 map in a fresh folder
// and an emerge manager over the tests' stand-ins for the server, with the
// single-node generator.
//
//   EmergeBenchWorld w(1);    // threads
//   w.open();                 // manager, map and generators; no threads yet
//   w.emerge->startThreads();
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "mapgen/defaultsettings.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_gamedef.h"

inline void emerge_bench_settings_once()
{
	static bool ready = [] {
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
		return true;
	}();
	(void)ready;
}

struct EmergeBenchWorld
{
	explicit EmergeBenchWorld(int threads)
	{
		emerge_bench_settings_once();
		g_settings->set("num_emerge_threads", std::to_string(threads));
		stone = game.node("test:stone");
		FILE *f = fopen((dir.path() + "/world.zm").c_str(), "wb");
		fputs("backend = sqlite3\n", f);
		fclose(f);
		server.env = &env;
	}
	~EmergeBenchWorld() { close(); }

	void open()
	{
		emerge = std::make_unique<EmergeManager>(game.getNodeDefManager(), &server, &metrics);
		// Node registration ends before the generators are made: they
		// copy definitions whose node names must be resolved.
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
		map = std::make_unique<ServerMap>(dir.path(), &game, emerge.get(), &metrics);
		map->getMapSettings().setMapSetting("mg_name", "singlenode", true);
		if (!chunksize.empty())
			map->getMapSettings().setMapSetting("chunksize", chunksize, true);
		server.map = map.get();
		emerge->initMapgens(map->getMapSettings().makeMapgenParams());
	}
	void close()
	{
		if (emerge)
			emerge->stopThreads();
		map.reset();
		emerge.reset();
	}

	// Emerges the blocks and waits for every answer.
	void emergeAll(const std::vector<v3s16> &blocks, u16 flags)
	{
		vxtest::Completions done;
		for (const v3s16 &p : blocks)
			emerge->enqueueBlockEmergeEx(p, 0, flags | EMERGE_FLAG_FORCE_QUEUE,
					&vxtest::Completions::callback, &done);
		done.waitFor(blocks.size());
	}

	BenchDir dir;
	vxtest::TestGameDef game;
	vxtest::RecordingScripting scripting;
	vxtest::TestServerEnvironment env{&scripting};
	vxtest::TestEmergeServer server;
	MetricsBackend metrics;
	std::unique_ptr<EmergeManager> emerge;
	std::unique_ptr<ServerMap> map;
	content_t stone;
	// Empty: the map settings' own.
	std::string chunksize;
};
