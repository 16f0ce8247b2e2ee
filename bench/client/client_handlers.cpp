// The client's handlers of a game's definitions, chat and sounds, each
// beside the bare work under it: node definitions decoded from both wire
// compressions beside zlib's and Zstandard's own inflate of the same
// blob, chat lines beside a bare queue of the same messages, PLAY_SOUND
// beside the recording manager called directly.
#include <benchmark/benchmark.h>

#include <sstream>

#include "base/encoding/compression.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/recording_sounds.h"
#include "tests/support/wire_payload.h"
#include "world/common/sound_spec.h"
#include "world/nodes/nodedef.h"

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

} // namespace

BENCHMARK_MAIN();
