// Media transfer paths: cache loads through the digest gate for 5,000 files
// of 2 to 50 KB; the announcement of 10,000 files handled in both layouts
// (base64 digests, and Zstandard names with raw digests), each including
// the downloader's first step over an empty cache; the client step with
// 1,000 and 58,000 pushed files waiting for the server, and one more push
// taken and confirmed beside them.
#include <benchmark/benchmark.h>

#include <sstream>

#include "base/crypto/sha1.h"
#include "base/encoding/base64.h"
#include "base/encoding/compression.h"
#include "base/encoding/hex.h"
#include "base/encoding/serialize.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/file_cache.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"

namespace
{

std::string media_bench_sha1(const std::string &data)
{
	SHA1 sha1;
	sha1.addBytes(data.data(), (uint32_t)data.size());
	std::string digest(SHA1::DIGEST_SIZE, '\0');
	sha1.getDigest((unsigned char *)digest.data());
	return digest;
}

std::string media_bench_be(u64 v, int bytes)
{
	std::string out;
	for (int i = bytes - 1; i >= 0; i--)
		out.push_back((char)(v >> (8 * i)));
	return out;
}

std::unique_ptr<NetworkPacket> media_bench_packet(u16 command, const std::string &payload)
{
	const std::string raw = media_bench_be(command, 2) + payload;
	auto pkt = std::make_unique<NetworkPacket>();
	pkt->putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	return pkt;
}

void BM_CacheLoadThroughGate(benchmark::State &state)
{
	vxtest::ClientFixture f;
	constexpr int files = 5000;
	std::vector<std::pair<std::string, std::string>> announced; // name, sha1
	FileCache cache(getMediaCacheDir());
	u64 total_bytes = 0;
	for (int i = 0; i < files; i++) {
		// 2 to 50 KB, spread evenly.
		const size_t size = 2048 + (size_t)i * (48 * 1024) / files;
		const std::string name = "m" + std::to_string(i) + ".obj";
		const std::string data = "o " + name + "\n" + std::string(size, (char)('a' + i % 26));
		const std::string sha1 = media_bench_sha1(data);
		cache.update(hex_encode(sha1), data);
		announced.emplace_back(name, sha1);
		total_bytes += data.size();
	}
	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.connectedClient(LC_Init);
		ClientMediaDownloader d;
		for (const auto &[name, sha1] : announced)
			d.addFile(name, sha1);
		state.ResumeTiming();
		d.step(client.get());
		state.PauseTiming();
		if (!d.isDone())
			state.SkipWithError("not every file came from the cache");
		client.reset();
		state.ResumeTiming();
	}
	state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_CacheLoadThroughGate)->Unit(benchmark::kMillisecond);

void BM_Announcement10000Files(benchmark::State &state)
{
	const u16 proto = (u16)state.range(0);
	vxtest::ClientFixture f;
	constexpr int files = 10000;
	std::vector<std::string> names;
	std::string digests, legacy = media_bench_be(files, 2);
	for (int i = 0; i < files; i++) {
		names.push_back("texture_" + std::to_string(i) + ".png");
		const std::string sha1 = media_bench_sha1(names.back());
		digests += sha1;
		legacy += media_bench_be(names.back().size(), 2) + names.back();
		const std::string b64 = base64_encode(sha1);
		legacy += media_bench_be(b64.size(), 2) + b64;
	}
	std::string payload;
	if (proto < 48) {
		payload = legacy + media_bench_be(0, 2);
	} else {
		std::ostringstream os(std::ios_base::binary);
		compressZstd(serializeString16Array(names), os);
		payload = media_bench_be(os.str().size(), 4) + os.str() + digests +
				media_bench_be(0, 2);
	}
	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.connectedClient(LC_Init);
		client->setServerVersions(29, proto);
		auto pkt = media_bench_packet(TOCLIENT_ANNOUNCE_MEDIA, payload);
		state.ResumeTiming();
		client->handleCommand_AnnounceMedia(pkt.get());
		state.PauseTiming();
		client.reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_Announcement10000Files)->Arg(46)->Arg(48)->Unit(benchmark::kMillisecond);

// `count` pushes of files the server never sends, each asked for: the
// step must not grow with them.
void add_waiting_pushes(vxtest::ClientFixture &f, Client &client, u32 count)
{
	for (u32 i = 0; i < count; i++) {
		const std::string name = "pushed" + std::to_string(i) + ".png";
		const std::string payload = media_bench_be(20, 2) + media_bench_sha1(name) +
				media_bench_be(name.size(), 2) + name + std::string(1, '\1') +
				media_bench_be(i, 4);
		client.handleCommand_MediaPush(media_bench_packet(TOCLIENT_MEDIA_PUSH, payload).get());
	}
	while (client.m_pending_media_downloads.begin()->second.downloader->isStarted() == false ||
			!client.m_pending_media_downloads.rbegin()->second.downloader->isStarted()) {
		client.step(0.001f);
		f.wire->sent.clear();
	}
}

void BM_ClientStepWithPendingPushes(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const u32 count = (u32)state.range(0);
	add_waiting_pushes(f, *client, count);
	if (client->m_pending_media_downloads.size() != count)
		state.SkipWithError("the pushes are not pending");
	for (auto _ : state) {
		client->step(0.001f);
		// What the scripted connection kept would grow without bound.
		f.wire->sent.clear();
	}
}
BENCHMARK(BM_ClientStepWithPendingPushes)->Arg(1000)->Arg(58000)->Unit(benchmark::kMicrosecond);

// One more push, its file over the connection and the step that confirms
// it, beside `count` pushes still waiting.
void BM_PushedFileAmongPendingPushes(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const u32 count = (u32)state.range(0);
	add_waiting_pushes(f, *client, count);
	u32 token = count;
	for (auto _ : state) {
		state.PauseTiming();
		const std::string name = "model" + std::to_string(token) + ".obj";
		const std::string data = "o " + name + "\n";
		const std::string push = media_bench_be(20, 2) + media_bench_sha1(data) +
				media_bench_be(name.size(), 2) + name + std::string(1, '\0') +
				media_bench_be(token, 4);
		const std::string file = media_bench_be(1, 2) + media_bench_be(0, 2) +
				media_bench_be(1, 4) + media_bench_be(name.size(), 2) + name +
				media_bench_be(data.size(), 4) + data;
		auto push_pkt = media_bench_packet(TOCLIENT_MEDIA_PUSH, push);
		auto file_pkt = media_bench_packet(TOCLIENT_MEDIA, file);
		token++;
		state.ResumeTiming();
		client->handleCommand_MediaPush(push_pkt.get());
		client->step(0.001f);
		client->handleCommand_Media(file_pkt.get());
		client->step(0.001f);
		state.PauseTiming();
		f.wire->sent.clear();
		state.ResumeTiming();
	}
	if (client->m_pending_media_downloads.size() != count)
		state.SkipWithError("a pushed file was not confirmed");
}
BENCHMARK(BM_PushedFileAmongPendingPushes)->Arg(1000)->Arg(58000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
