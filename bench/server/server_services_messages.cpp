// The server's message builders: a chat line, a HUD element, a sky and an
// inventory sent to one client, beside copying a payload of the same size
// (the floor every builder pays); and the media announcement of 2,000 files
// in the old (base64 digests) and the new (Zstandard names) layout, beside
// compressing the name list alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/encoding/compression.h"
#include "net/protocol/networkpacket.h"
#include "base/chat/chatmessage.h"
#include "server/core/server.h"
#include "bench/support/counting_server.h"
#include "world/objects/hud.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/sky_params.h"

namespace
{

using Fixture = CountingServer;

void finish(benchmark::State &state, Fixture &f)
{
	state.SetItemsProcessed(state.iterations());
	state.counters["bytes"] = (double)f.clients->bytes / (double)state.iterations();
}

void BM_ChatMessage(benchmark::State &state)
{
	Fixture f;
	const ChatMessage msg(CHATMESSAGE_TYPE_NORMAL, L"<sam> hello there, how is the build going?",
			L"", 1700000000);
	for (auto _ : state)
		f.server->SendChatMessage(2, msg);
	finish(state, f);
}

void BM_HudAdd(benchmark::State &state)
{
	Fixture f;
	HudElement e;
	e.type = HUD_ELEM_STATBAR;
	e.name = "health";
	e.text = "heart.png";
	e.text2 = "heart_gone.png";
	e.number = 20;
	for (auto _ : state)
		f.server->SendHUDAdd(2, 3, e);
	finish(state, f);
}

void BM_SetSky(benchmark::State &state)
{
	Fixture f;
	SkyboxParams sky;
	for (auto _ : state)
		f.server->SendSetSky(2, sky);
	finish(state, f);
}

void BM_Inventory(benchmark::State &state)
{
	Fixture f;
	RemotePlayer player("sam", nullptr);
	player.setPeerId(2);
	for (auto _ : state)
		f.server->SendInventory(&player, false, false);
	finish(state, f);
}

// The floor: copying a payload of the given size into a fresh packet.
void BM_CopyFloor(benchmark::State &state)
{
	const std::string payload(state.range(0), 'x');
	for (auto _ : state) {
		NetworkPacket pkt(0x2f, (u32)payload.size(), 2);
		pkt.putRawString(payload);
		benchmark::DoNotOptimize(pkt.getSize());
	}
	state.SetItemsProcessed(state.iterations());
}

struct MediaFixture : Fixture
{
	MediaFixture()
	{
		for (int i = 0; i < 2000; i++) {
			const std::string name = "texture_" + std::to_string(i) + ".png";
			const std::string path = dir.path() + "/" + name;
			std::ofstream(path, std::ios::binary) << "png" << i;
			server->addMediaFile(name, path);
			names += name;
		}
	}
	std::string names;
};

void BM_MediaAnnouncement(benchmark::State &state)
{
	MediaFixture f;
	f.clients->client.proto = (u16)state.range(0);
	for (auto _ : state)
		f.server->sendMediaAnnouncement(2, "");
	finish(state, f);
}

// Compressing the bare 2,000 names is what the new layout cannot avoid.
void BM_MediaNamesZstdFloor(benchmark::State &state)
{
	MediaFixture f;
	for (auto _ : state) {
		std::ostringstream os(std::ios::binary);
		compressZstd(f.names, os);
		benchmark::DoNotOptimize(os.tellp());
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ChatMessage);
BENCHMARK(BM_HudAdd);
BENCHMARK(BM_SetSky);
BENCHMARK(BM_Inventory);
BENCHMARK(BM_CopyFloor)->Arg(100)->Arg(150)->Arg(400);
BENCHMARK(BM_MediaAnnouncement)->Arg(47)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaNamesZstdFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
