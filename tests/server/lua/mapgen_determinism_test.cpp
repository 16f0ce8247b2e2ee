// Two fresh worlds of our game with the same seed generate the same blocks:
// the chunks go through the real emerge manager into SQLite3 files, the
// stored rows are listed with the sqlite3 command and every node of every
// block is compared (the save time of each block is left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/encoding/compression.h"
#include "base/encoding/hex.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

typedef std::tuple<int, int, int> BlockKey;

// What a stored block holds, apart from when it was saved.
struct StoredBlock
{
	// The block's nodes in a form that two equal blocks share byte for
	// byte: the names the block uses, sorted, then every node's place in
	// that list, then the light and param2 arrays as stored. The ids a
	// block's name table gives are left out, since they may be numbered
	// differently in equal blocks; the name behind each node is not.
	std::string nodes;
	std::vector<std::string> names;
};

// Runs the sqlite3 command on the world's map file; its output lines.
std::vector<std::string> sqlite_lines(const std::string &world, const std::string &query)
{
	ProcessOptions options;
	options.timeout_s = 120;
	const ProcessResult r = run_process("/usr/bin/sqlite3", {world + "/map.sqlite", query},
			options);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<std::string> lines;
	std::istringstream is(r.out);
	for (std::string line; std::getline(is, line);)
		if (!line.empty())
			lines.push_back(line);
	return lines;
}

int hex_digit(char c)
{
	const int value = hex_digit_value(c);
	if (value < 0)
		throw SerializationError("not a hex digit");
	return value;
}

std::string unhex(const std::string &hex)
{
	if (hex.size() % 2)
		throw SerializationError("odd hex length");
	std::string out(hex.size() / 2, '\0');
	const char *in = hex.data();
	for (size_t i = 0; i < out.size(); i++)
		out[i] = (char)(hex_digit(in[2 * i]) << 4 | hex_digit(in[2 * i + 1]));
	return out;
}

// Decodes blocks of the current disk format: the version byte, then one
// Zstandard stream of flags, lighting borders, timestamp, the name-id
// table and the node arrays (content ids, then light, then param2).
class BlockDecoder
{
public:
	BlockDecoder() : m_rank(65536, UNUSED) {}

	StoredBlock decode(const std::string &blob)
	{
		if (blob.empty() || (u8)blob[0] != 29)
			throw SerializationError("not a version 29 block");
		std::istringstream compressed(blob.substr(1));
		std::ostringstream raw_os;
		decompressZstd(compressed, raw_os);
		std::istringstream is(raw_os.str());
		readU8(is);  // flags
		readU16(is); // lighting borders
		readU32(is); // the save time, which differs between runs
		if (readU8(is) != 0)
			throw SerializationError("unknown name-id table version");
		std::map<u16, std::string> table;
		for (u16 n = readU16(is); n > 0; n--) {
			const u16 id = readU16(is);
			table[id] = deSerializeString16(is);
		}
		if (readU8(is) != 2 || readU8(is) != 2)
			throw SerializationError("unexpected node widths");
		std::string arrays(NODES * 4, '\0');
		is.read(arrays.data(), arrays.size());
		if (is.gcount() != (std::streamsize)arrays.size())
			throw SerializationError("short node arrays");

		// The ids the nodes use, each once.
		const u8 *ids = (const u8 *)arrays.data();
		std::vector<std::pair<std::string, u16>> used;
		for (int i = 0; i < NODES; i++) {
			const u16 id = (u16)(ids[2 * i] << 8 | ids[2 * i + 1]);
			if (m_rank[id] != UNUSED)
				continue;
			const auto name = table.find(id);
			if (name == table.end()) {
				forget(used);
				throw SerializationError("content id without a name");
			}
			m_rank[id] = 0;
			used.emplace_back(name->second, id);
		}
		// Sorted by name; two ids under one name share their place.
		std::sort(used.begin(), used.end());
		StoredBlock block;
		for (const auto &[name, id] : used) {
			if (block.names.empty() || block.names.back() != name)
				block.names.push_back(name);
			m_rank[id] = (u16)(block.names.size() - 1);
		}

		std::string &out = block.nodes;
		out.reserve(2 + block.names.size() * 24 + NODES * 4);
		out += (char)(block.names.size() >> 8);
		out += (char)block.names.size();
		for (const std::string &name : block.names) {
			out += (char)(name.size() >> 8);
			out += (char)name.size();
			out += name;
		}
		const size_t places = out.size();
		out.resize(places + NODES * 2);
		u8 *place = (u8 *)out.data() + places;
		for (int i = 0; i < NODES; i++) {
			const u16 rank = m_rank[(u16)(ids[2 * i] << 8 | ids[2 * i + 1])];
			place[2 * i] = (u8)(rank >> 8);
			place[2 * i + 1] = (u8)rank;
		}
		out.append(arrays, NODES * 2, NODES * 2); // light, then param2
		forget(used);
		return block;
	}

private:
	static constexpr int NODES = 16 * 16 * 16;
	static constexpr u16 UNUSED = 0xffff;

	void forget(const std::vector<std::pair<std::string, u16>> &used)
	{
		for (const auto &entry : used)
			m_rank[entry.second] = UNUSED;
	}

	// The place of each content id in the block being decoded.
	std::vector<u16> m_rank;
};

struct GeneratedWorld
{
	std::vector<std::string> rows; // "x|y|z", as the sqlite3 command lists them
	std::map<BlockKey, std::string> nodes;
	std::set<std::string> names;
	std::vector<EmergeAction> outcomes;
};

// A new world of our game on the default generator with the seed, the
// chunks (given by one block each) emerged in the order given, the world
// closed and its file read back.
GeneratedWorld generate(const char *threads, const std::vector<v3s16> &chunks)
{
	GeneratedWorld out;
	std::string world;
	{
		StonefieldServer s;
		g_settings->set("mg_name", "v7");
		g_settings->set("seed", "2");
		g_settings->set("num_emerge_threads", threads);
		s.start();
		world = s.worldPath();
		EmergeManager *emerge = s.server->getEmergeManager();
		EXPECT_EQ(std::to_string(emerge->getThreadCount()), threads);
		Completions done;
		for (const v3s16 &b : chunks)
			EXPECT_TRUE(emerge->enqueueBlockEmergeEx(b, PEER_ID_INEXISTENT,
					EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, &Completions::callback,
					&done));
		emerge->startThreads();
		EXPECT_TRUE(done.waitFor(chunks.size(), 300));
		emerge->stopThreads();
		for (size_t i = 0; i < done.size(); i++)
			out.outcomes.push_back(done.at(i).second);
		// Closing the server saves the map.
		s.server.reset();
		// The temporary user folder goes with the fixture: read it first.
		BlockDecoder decoder;
		out.rows = sqlite_lines(world, "SELECT x, y, z FROM blocks ORDER BY x, y, z");
		for (const std::string &line :
				sqlite_lines(world, "SELECT x, y, z, hex(data) FROM blocks")) {
			int x, y, z;
			const size_t bar = line.rfind('|');
			if (bar == std::string::npos ||
					std::sscanf(line.c_str(), "%d|%d|%d|", &x, &y, &z) != 3) {
				ADD_FAILURE() << "unreadable row " << line.substr(0, 40);
				continue;
			}
			try {
				StoredBlock block = decoder.decode(unhex(line.substr(bar + 1)));
				out.nodes[{x, y, z}] = std::move(block.nodes);
				out.names.insert(block.names.begin(), block.names.end());
			} catch (const SerializationError &e) {
				ADD_FAILURE() << "block " << x << "," << y << "," << z << ": " << e.what();
			}
		}
	}
	return out;
}

// The blocks whose nodes differ between the two worlds.
std::vector<BlockKey> differing(const GeneratedWorld &a, const GeneratedWorld &b)
{
	std::vector<BlockKey> diff;
	for (const auto &[key, nodes] : a.nodes) {
		auto other = b.nodes.find(key);
		if (other == b.nodes.end() || other->second != nodes)
			diff.push_back(key);
	}
	return diff;
}

void expect_same_worlds(const GeneratedWorld &a, const GeneratedWorld &b, size_t chunks)
{
	EXPECT_EQ(a.outcomes, std::vector<EmergeAction>(chunks, EMERGE_GENERATED));
	EXPECT_EQ(b.outcomes, std::vector<EmergeAction>(chunks, EMERGE_GENERATED));
	// Every chunk is 5x5x5 blocks, stored with what it spilled around it.
	EXPECT_GE(a.rows.size(), chunks * 125);
	EXPECT_EQ(a.rows, b.rows);
	EXPECT_EQ(a.nodes.size(), a.rows.size());
	const std::vector<BlockKey> diff = differing(a, b);
	EXPECT_TRUE(diff.empty()) << diff.size() << " blocks differ, the first at "
				  << std::get<0>(diff[0]) << "," << std::get<1>(diff[0]) << ","
				  << std::get<2>(diff[0]);
	// Not an empty comparison: the game's soil, ores, plants and trees are
	// in it.
	for (const char *name : {"sf_base:stone", "sf_base:dirt_with_grass", "sf_base:gravel",
			     "sf_mapgen:stone_with_iron", "sf_base:junglegrass", "sf_base:tree",
			     "sf_base:leaves"})
		EXPECT_TRUE(a.names.count(name)) << name;
}

// The block at the middle of chunk (cx, cy, cz): chunks of 5 blocks start
// at block -2.
v3s16 chunk_block(int cx, int cy, int cz)
{
	return v3s16((s16)(cx * 5), (s16)(cy * 5), (s16)(cz * 5));
}

TEST(MapgenDeterminism, SameSeedSameBlocksOnOneThread)
{
	// 64 neighbouring chunks: trees and ores cross their borders.
	std::vector<v3s16> chunks;
	for (int cy = -1; cy <= 2; cy++)
		for (int cz = -2; cz <= 1; cz++)
			for (int cx = -2; cx <= 1; cx++)
				chunks.push_back(chunk_block(cx, cy, cz));
	const GeneratedWorld first = generate("1", chunks);
	const GeneratedWorld second = generate("1", chunks);
	expect_same_worlds(first, second, chunks.size());
}

TEST(MapgenDeterminism, SameSeedSameBlocksOnFourThreadsForChunksApart)
{
	// Two chunks apart, no chunk reaches a block another one touches, so
	// the order the threads take them in cannot matter.
	std::vector<v3s16> chunks;
	for (int cz = -4; cz <= 2; cz += 2)
		for (int cx = -4; cx <= 2; cx += 2)
			chunks.push_back(chunk_block(cx, 0, cz));
	const GeneratedWorld first = generate("4", chunks);
	const GeneratedWorld second = generate("4", chunks);
	expect_same_worlds(first, second, chunks.size());
}

} // namespace
