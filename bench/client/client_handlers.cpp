// The client's handlers of a game's definitions, chat, sounds, particles,
// HUD and sky, each beside the bare work under it: node definitions decoded
// from both wire compressions beside zlib's and Zstandard's own inflate of
// the same blob, chat lines beside a bare queue of the same messages,
// PLAY_SOUND beside the recording manager called directly, a particle
// batch beside the inflate and the record reader alone, HUDCHANGE and
// SET_SKY beside the packet reads of their fields.
#include <benchmark/benchmark.h>

#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "client/core/client.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/recording_sounds.h"
#include "tests/support/wire_payload.h"
#include "world/common/sound_spec.h"
#include "world/nodes/nodedef.h"
#include "world/objects/hud.h"
#include "world/objects/particles.h"
#include "world/objects/sky_params.h"

namespace
{

constexpr int k_bench_node_count = 5000;

// A game's node list of k_bench_node_count nodes, compressed for the
// protocol.
std::string bench_node_definitions(u16 proto)
{
	auto ndef = createNodeDefManager();
	const NodeDrawType drawtypes[] = {NDT_NORMAL, NDT_LIQUID, NDT_ALLFACES, NDT_PLANTLIKE,
			NDT_NODEBOX, NDT_MESH};
	for (int i = 0; i < k_bench_node_count; i++) {
		ContentFeatures f;
		f.name = "bench:node_" + std::to_string(i);
		f.drawtype = drawtypes[i % 6];
		f.groups["cracky"] = i % 4;
		f.light_source = i % 15;
		for (int t = 0; t < 6; t++)
			f.tiledef[t].name = "bench_" + std::to_string(i % 300) + ".png";
		ndef->set(f.name, std::move(f));
	}
	std::ostringstream plain(std::ios::binary);
	ndef->serialize(plain, proto);
	std::ostringstream packed(std::ios::binary);
	if (proto >= 48)
		compressZstd(plain.str(), packed);
	else
		compressZlib(plain.str(), packed);
	return packed.str();
}

NetworkPacket bench_packet(u16 command, const std::string &payload)
{
	std::string raw = {(char)(command >> 8), (char)command};
	raw += payload;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	return pkt;
}

void BM_NodeDefinitionsDecode(benchmark::State &state)
{
	const u16 proto = (u16)state.range(0);
	const std::string packed = bench_node_definitions(proto);
	vxtest::ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, proto);
	const std::string payload = vxtest::WirePayload().str32(packed).str();
	for (auto _ : state) {
		NetworkPacket pkt = bench_packet(TOCLIENT_NODEDEF, payload);
		client->ProcessData(&pkt);
	}
	state.counters["nodes"] = k_bench_node_count;
	state.counters["compressed_bytes"] = (double)packed.size();
}
BENCHMARK(BM_NodeDefinitionsDecode)->Arg(47)->Arg(48)->Unit(benchmark::kMillisecond);

// The inflate alone: what the handler cannot do faster than.
void BM_NodeDefinitionsInflateOnly(benchmark::State &state)
{
	const u16 proto = (u16)state.range(0);
	const std::string packed = bench_node_definitions(proto);
	for (auto _ : state) {
		std::istringstream is(packed, std::ios::binary);
		std::ostringstream os(std::ios::binary);
		if (proto >= 48)
			decompressZstd(is, os);
		else
			decompressZlib(is, os);
		benchmark::DoNotOptimize(os.tellp());
	}
}
BENCHMARK(BM_NodeDefinitionsInflateOnly)->Arg(47)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_ChatMessagesHandled(benchmark::State &state)
{
	vxtest::ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	const std::string payload = vxtest::WirePayload()
			.u8v(1).u8v(1).wide(u"ada").wide(u"\x1b(c@#ff0000)a line of chat of an ordinary length")
			.u64v(1700000000).str();
	const int n = 1000;
	std::wstring line;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			NetworkPacket pkt = bench_packet(TOCLIENT_CHAT_MESSAGE, payload);
			client->ProcessData(&pkt);
		}
		state.PauseTiming();
		while (client->getChatMessage(line)) {
		}
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChatMessagesHandled)->Unit(benchmark::kMicrosecond);

// The same messages made and queued without the wire or the log.
void BM_ChatMessagesQueuedBare(benchmark::State &state)
{
	const int n = 1000;
	std::deque<std::unique_ptr<ChatMessage>> queue;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			auto msg = std::make_unique<ChatMessage>();
			msg->sender = L"ada";
			msg->message = L"\x1b(c@#ff0000)a line of chat of an ordinary length";
			msg->timestamp = 1700000000;
			queue.push_back(std::move(msg));
		}
		queue.clear();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChatMessagesQueuedBare)->Unit(benchmark::kMicrosecond);

void BM_PlaySoundHandled(benchmark::State &state)
{
	vxtest::RecordingSounds sounds;
	vxtest::ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.sound = &sounds;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	const int n = 1000;
	s32 server_id = 1;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			const std::string payload = vxtest::WirePayload()
					.s32v(server_id++).str16("stonefield_dig").f32v(0.5f).u8v(1)
					.v3(v3f(100.0f, 20.0f, -30.0f)).u16v(0).u8v(0).f32v(0.0f).f32v(1.0f)
					.str();
			NetworkPacket pkt = bench_packet(TOCLIENT_PLAY_SOUND, payload);
			client->ProcessData(&pkt);
		}
		state.PauseTiming();
		// Every sound ends, as a device would report it, and the step
		// forgets it: the maps stay the size of a playing game's.
		for (const vxtest::RecordedSoundCall &call : sounds.calls)
			sounds.finish(call.id);
		sounds.calls.clear();
		client->step(3.0f);
		f.wire->sent.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlaySoundHandled)->Unit(benchmark::kMicrosecond);

// The manager called directly with what the message carries.
void BM_PlaySoundDirect(benchmark::State &state)
{
	vxtest::RecordingSounds sounds;
	const int n = 1000;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			SoundSpec spec("stonefield_dig", 0.5f, false, 0.0f, 1.0f);
			const s32 id = sounds.allocateId(2);
			sounds.playSoundAt(id, spec, v3f(10.0f, 2.0f, -3.0f), v3f(0.0f, 0.0f, 0.0f));
		}
		state.PauseTiming();
		for (const vxtest::RecordedSoundCall &call : sounds.calls)
			sounds.freeId(call.id, 2);
		sounds.calls.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlaySoundDirect)->Unit(benchmark::kMicrosecond);

constexpr int k_bench_batch_particles = 10000;

// The records of a batch of k_bench_batch_particles particles, each a
// string32, before compression.
std::string bench_particle_records()
{
	std::string records;
	for (int i = 0; i < k_bench_batch_particles; i++) {
		ParticleParameters p;
		p.pos = v3f((f32)(i % 100), 20.0f, (f32)(i / 100));
		p.vel = v3f(0.0f, 1.0f, 0.0f);
		p.size = 1.0f + (f32)(i % 5);
		p.texture.string = "stonefield_spark.png";
		std::ostringstream os(std::ios::binary);
		p.serialize(os, 48);
		records += vxtest::WirePayload().str32(os.str()).str();
	}
	return records;
}

std::unique_ptr<Client> bench_handler_client(vxtest::ClientFixture &f, u16 proto)
{
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, proto);
	return client;
}

void BM_ParticleBatchDecode(benchmark::State &state)
{
	std::ostringstream packed(std::ios::binary);
	compressZstd(bench_particle_records(), packed);
	const std::string payload = vxtest::WirePayload().str32(packed.str()).str();
	vxtest::ClientFixture f;
	auto client = bench_handler_client(f, 48);
	for (auto _ : state) {
		NetworkPacket pkt = bench_packet(TOCLIENT_SPAWN_PARTICLE_BATCH, payload);
		client->ProcessData(&pkt);
		state.PauseTiming();
		while (client->getClientEvent()) {
		}
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_bench_batch_particles);
	state.counters["compressed_bytes"] = (double)packed.str().size();
}
BENCHMARK(BM_ParticleBatchDecode)->Unit(benchmark::kMillisecond);

// The inflate and the record reader alone, without events.
void BM_ParticleBatchInflateAndReadOnly(benchmark::State &state)
{
	std::ostringstream packed(std::ios::binary);
	compressZstd(bench_particle_records(), packed);
	const std::string blob = packed.str();
	for (auto _ : state) {
		std::istringstream is(blob, std::ios::binary);
		std::ostringstream os(std::ios::binary);
		decompressZstd(is, os);
		std::istringstream records(os.str(), std::ios::binary);
		for (int i = 0; i < k_bench_batch_particles; i++) {
			std::istringstream record(deSerializeString32(records), std::ios::binary);
			ParticleParameters p;
			p.deSerialize(record, 48);
			benchmark::DoNotOptimize(p.size);
		}
	}
	state.SetItemsProcessed(state.iterations() * k_bench_batch_particles);
}
BENCHMARK(BM_ParticleBatchInflateAndReadOnly)->Unit(benchmark::kMillisecond);

void BM_HudChangeHandled(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = bench_handler_client(f, 52);
	const std::string payloads[] = {
		vxtest::WirePayload().u32v(3).u8v(HUD_STAT_POS).v2(v2f(0.5f, 0.25f)).str(),
		vxtest::WirePayload().u32v(3).u8v(HUD_STAT_TEXT).str16("Score: 12345").str(),
		vxtest::WirePayload().u32v(3).u8v(HUD_STAT_NUMBER).u32v(17).str(),
		vxtest::WirePayload().u32v(3).u8v(HUD_STAT_WORLD_POS).v3(v3f(1, 2, 3)).str(),
	};
	const int n = 1000;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			NetworkPacket pkt = bench_packet(TOCLIENT_HUDCHANGE, payloads[i % 4]);
			client->ProcessData(&pkt);
		}
		state.PauseTiming();
		while (client->getClientEvent()) {
		}
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HudChangeHandled)->Unit(benchmark::kMicrosecond);

void BM_SetSkyHandled(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = bench_handler_client(f, 46);
	vxtest::WirePayload sky;
	sky.u32v(0xff8090a0).str16("regular").u8v(1).u32v(0xfff47d1d).u32v(0xff8099cc)
			.str16("default");
	for (u32 c = 0; c < 7; c++)
		sky.u32v(0xff000000 + c);
	sky.f32v(20.0f).u16v(100).f32v(0.4f).u32v(0xff808080).u8v(1);
	const int n = 1000;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			NetworkPacket pkt = bench_packet(TOCLIENT_SET_SKY, sky);
			client->ProcessData(&pkt);
		}
		state.PauseTiming();
		while (client->getClientEvent()) {
		}
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetSkyHandled)->Unit(benchmark::kMicrosecond);

// The packet reads of a sky's fields into a record, without the
// dispatcher, the checks or the queue.
void BM_SetSkyReadOnly(benchmark::State &state)
{
	vxtest::WirePayload sky;
	sky.u32v(0xff8090a0).str16("regular").u8v(1).u32v(0xfff47d1d).u32v(0xff8099cc)
			.str16("default");
	for (u32 c = 0; c < 7; c++)
		sky.u32v(0xff000000 + c);
	sky.f32v(20.0f).u16v(100).f32v(0.4f).u32v(0xff808080).u8v(1);
	const int n = 1000;
	for (auto _ : state) {
		for (int i = 0; i < n; i++) {
			NetworkPacket pkt = bench_packet(TOCLIENT_SET_SKY, sky);
			SkyboxParams p;
			u8 clouds, dim;
			SkyColor &c = p.sky_color;
			pkt >> p.bgcolor >> p.type >> clouds >> p.fog_sun_tint >> p.fog_moon_tint
					>> p.fog_tint_type >> c.day_sky >> c.day_horizon >> c.dawn_sky
					>> c.dawn_horizon >> c.night_sky >> c.night_horizon >> c.indoors
					>> p.body_orbit_tilt >> p.fog_distance >> p.fog_start >> p.fog_color >> dim;
			benchmark::DoNotOptimize(p.fog_start);
		}
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetSkyReadOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
