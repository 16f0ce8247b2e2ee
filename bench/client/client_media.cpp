// Join-time media: the cache check of 5,000 cached files through the digest
// gate into the client (what the load screen waits for), beside the floor
// of reading the same files and hashing them; the first step of a
// downloader with 10,000 announced files and an empty cache, which ends in
// the media request; cache writes beside plain stream writes; pushed files
// taken and acknowledged, 64 at once beside 2,000 at once (the time a push
// should not grow with their number).
#include <benchmark/benchmark.h>

#include <fstream>

#include "base/crypto/sha1.h"
#include "base/encoding/hex.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/file_cache.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"

namespace
{

constexpr int k_bench_cached_files = 5000;
constexpr size_t k_bench_file_size = 10 * 1024;

std::string bench_media_sha1(const std::string &data)
{
	SHA1 sha1;
	sha1.addBytes(data.data(), (uint32_t)data.size());
	std::string digest(SHA1::DIGEST_SIZE, '\0');
	sha1.getDigest((unsigned char *)digest.data());
	return digest;
}

struct BenchMedia
{
	std::string name;
	std::string data;
	std::string sha1;
};

std::vector<BenchMedia> bench_media(int count, size_t size)
{
	std::vector<BenchMedia> files;
	for (int i = 0; i < count; i++) {
		BenchMedia m;
		m.name = "model_" + std::to_string(i) + ".obj";
		m.data = "o " + m.name + "\n" + std::string(size, (char)('a' + i % 26));
		m.sha1 = bench_media_sha1(m.data);
		files.push_back(std::move(m));
	}
	return files;
}

void BM_CacheCheck5000Files(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media(k_bench_cached_files, k_bench_file_size);
	FileCache cache(getMediaCacheDir());
	for (const BenchMedia &m : files)
		cache.update(hex_encode(m.sha1), m.data);
	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.connectedClient(LC_Init);
		ClientMediaDownloader d;
		for (const BenchMedia &m : files)
			d.addFile(m.name, m.sha1);
		state.ResumeTiming();
		d.step(client.get());
		state.PauseTiming();
		if (!d.isDone())
			state.SkipWithError("the cache did not hold every file");
		client.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_bench_cached_files);
	state.SetBytesProcessed(state.iterations() * k_bench_cached_files * k_bench_file_size);
}
BENCHMARK(BM_CacheCheck5000Files)->Unit(benchmark::kMillisecond);

// The floor: the same files read whole and hashed, nothing else.
void BM_ReadAndHash5000Files(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media(k_bench_cached_files, k_bench_file_size);
	FileCache cache(getMediaCacheDir());
	std::vector<std::string> paths;
	for (const BenchMedia &m : files) {
		cache.update(hex_encode(m.sha1), m.data);
		paths.push_back(getMediaCacheDir() + "/" + hex_encode(m.sha1));
	}
	for (auto _ : state) {
		for (const std::string &path : paths) {
			std::string data;
			fs::ReadFile(path, data);
			benchmark::DoNotOptimize(bench_media_sha1(data));
		}
	}
	state.SetItemsProcessed(state.iterations() * k_bench_cached_files);
	state.SetBytesProcessed(state.iterations() * k_bench_cached_files * k_bench_file_size);
}
BENCHMARK(BM_ReadAndHash5000Files)->Unit(benchmark::kMillisecond);

void BM_FirstStepOf10000UncachedFiles(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media(10000, 16);
	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.connectedClient(LC_Init);
		ClientMediaDownloader d;
		for (const BenchMedia &m : files)
			d.addFile(m.name, m.sha1);
		state.ResumeTiming();
		d.step(client.get());
		state.PauseTiming();
		client.reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_FirstStepOf10000UncachedFiles)->Unit(benchmark::kMicrosecond);

std::string bench_be(u64 v, int bytes)
{
	std::string out;
	for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
		out.push_back((char)(v >> shift));
	return out;
}

std::unique_ptr<NetworkPacket> media_bench_packet(u16 command, const std::string &payload)
{
	const std::string raw = bench_be(command, 2) + payload;
	auto pkt = std::make_unique<NetworkPacket>();
	pkt->putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	return pkt;
}

// range(0) pushes at once, their files over the connection in bunches of
// 100, then the step that acknowledges them all.
void BM_PushesTakenAndAcknowledged(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media((int)state.range(0), 64);
	auto str16 = [](const std::string &s) { return bench_be(s.size(), 2) + s; };
	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.connectedClient(LC_Init);
		state.ResumeTiming();
		for (size_t i = 0; i < files.size(); i++) {
			client->handleCommand_MediaPush(media_bench_packet(TOCLIENT_MEDIA_PUSH,
					str16(files[i].sha1) + str16(files[i].name) + std::string(1, '\0') +
							bench_be(i, 4)).get());
		}
		for (size_t start = 0; start < files.size(); start += 100) {
			const size_t n = std::min<size_t>(100, files.size() - start);
			std::string payload = bench_be(1, 2) + bench_be(0, 2) + bench_be(n, 4);
			for (size_t i = start; i < start + n; i++)
				payload += str16(files[i].name) + bench_be(files[i].data.size(), 4) + files[i].data;
			client->handleCommand_Media(media_bench_packet(TOCLIENT_MEDIA, payload).get());
		}
		client->step(0.01f);
		state.PauseTiming();
		client.reset();
		state.ResumeTiming();
	}
	state.counters["per_push_us"] = benchmark::Counter((double)state.range(0),
			benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PushesTakenAndAcknowledged)->Arg(64)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CacheWrite(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media(500, k_bench_file_size);
	FileCache cache(getMediaCacheDir());
	for (auto _ : state)
		for (const BenchMedia &m : files)
			cache.update(hex_encode(m.sha1), m.data);
	state.SetBytesProcessed(state.iterations() * files.size() * k_bench_file_size);
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond);

// The floor: the same bytes through a plain binary stream.
void BM_PlainStreamWrite(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const auto files = bench_media(500, k_bench_file_size);
	const std::string dir = getMediaCacheDir();
	fs::CreateAllDirs(dir);
	for (auto _ : state)
		for (const BenchMedia &m : files) {
			std::ofstream os(dir + "/" + hex_encode(m.sha1), std::ios::binary | std::ios::trunc);
			os.write(m.data.data(), (std::streamsize)m.data.size());
		}
	state.SetBytesProcessed(state.iterations() * files.size() * k_bench_file_size);
}
BENCHMARK(BM_PlainStreamWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
