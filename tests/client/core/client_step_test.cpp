// The frame step with a scripted transport and a clock the test moves:
// greetings, unload reports, media confirmations, position sends, the
// settings the step reads, and the periodic commit of the client mod
// storage.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "base/crypto/sha1.h"
#include "base/encoding/hex.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "net/protocol/toserver.h"
#include "storage/database.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

// Makes n loaded, unused blocks in a row along X.
void make_blocks(Client &client, int n)
{
	ClientMap &map = client.getEnv().getClientMap();
	for (int i = 0; i < n; i++)
		map.emergeSector(v2s16(i, 0))->createBlankBlock(0);
}

u8 first_byte(const WireMessage &m)
{
	return m.payload.empty() ? 0 : (u8)m.payload[0];
}

u32 read_u32(const std::string &s, size_t at)
{
	return ((u32)(u8)s[at] << 24) | ((u32)(u8)s[at + 1] << 16) | ((u32)(u8)s[at + 2] << 8) |
			(u8)s[at + 3];
}

} // namespace

TEST(ClientStep, GreetingWaitsForATenthOfASecondThenRepeats)
{
	ClientFixture f;
	auto client = f.connectedClient();
	client->step(0.05f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_INIT).empty());
	client->step(0.05f);
	auto inits = f.wire->sentOf(TOSERVER_INIT);
	ASSERT_EQ(inits.size(), 1u);
	EXPECT_EQ(inits[0].peer, PEER_ID_SERVER);
	EXPECT_EQ(inits[0].channel, 1);
	EXPECT_FALSE(inits[0].reliable);
	EXPECT_EQ(inits[0].payload, std::string("\x1d\0\0\0\x25\0\x36\0\x0csingleplayer", 21));
	client->step(1.4f);
	EXPECT_EQ(f.wire->sentOf(TOSERVER_INIT).size(), 1u);
	client->step(0.15f);
	EXPECT_EQ(f.wire->sentOf(TOSERVER_INIT).size(), 2u);
	// Nothing of the game is sent before the handshake advanced.
	EXPECT_EQ(f.wire->sent.size(), 2u);
}

// An over-long frame counts as 2.5 s: two of them do not reach the
// 5.25 s unload interval, a third frame's 0.25 s does.
TEST(ClientStep, LongFramesAreCut)
{
	ClientFixture f;
	g_settings->set("client_unload_unused_data_timeout", "0");
	g_settings->set("client_mapblock_limit", "-1");
	auto client = f.connectedClient(LC_Init);
	make_blocks(*client, 3);
	client->step(10.0f);
	client->step(10.0f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_DELETEDBLOCKS).empty());
	client->step(0.25f);
	auto deleted = f.wire->sentOf(TOSERVER_DELETEDBLOCKS);
	ASSERT_EQ(deleted.size(), 1u);
	EXPECT_EQ(first_byte(deleted[0]), 3);
	EXPECT_EQ(deleted[0].payload.size(), 1u + 3 * 6);
}

TEST(ClientStep, UnloadReportsLeaveInBatchesOf255)
{
	ClientFixture f;
	g_settings->set("client_unload_unused_data_timeout", "0");
	g_settings->set("client_mapblock_limit", "-1");
	auto client = f.connectedClient(LC_Init);
	make_blocks(*client, 600);
	client->step(2.5f);
	client->step(2.5f);
	client->step(0.25f);
	auto deleted = f.wire->sentOf(TOSERVER_DELETEDBLOCKS);
	ASSERT_EQ(deleted.size(), 3u);
	const u8 counts[] = {255, 255, 90};
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(first_byte(deleted[i]), counts[i]);
		EXPECT_EQ(deleted[i].payload.size(), 1u + counts[i] * 6u);
		EXPECT_EQ(deleted[i].channel, 2);
		EXPECT_TRUE(deleted[i].reliable);
	}
	EXPECT_EQ(client->getEnv().getMap().getBlockNoCreateNoEx(v3s16(0, 0, 0)), nullptr);
}

TEST(ClientStep, BlockLimitFollowsTheViewRange)
{
	struct Case
	{
		const char *limit;
		const char *range;
		const char *line; // null: no line
	};
	const Case cases[] = {
		{"0", "190",
				"Client: using block limit of 7238 rather than configured 0 due to view range."},
		{"-1", "190", nullptr},
		{"9300", "190", nullptr},
		{"not a number", "190",
				"Client: using block limit of 7238 rather than configured 0 due to view range."},
		// Ranges beyond 200 count as 200: a radius of 13 blocks.
		{"0", "99999",
				"Client: using block limit of 9202 rather than configured 0 due to view range."},
		{"0", "-5", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.limit) + " / " + c.range);
		ClientFixture f;
		g_settings->set("client_mapblock_limit", c.limit);
		g_settings->set("viewing_range", c.range);
		auto client = f.connectedClient(LC_Init);
		LogCapture info(LL_INFO);
		for (int i = 0; i < 5; i++)
			client->step(2.5f); // two unload passes
		int found = 0;
		for (const std::string &l : info.lines())
			if (l.rfind("Client: using block limit", 0) == 0) {
				found++;
				if (c.line)
					EXPECT_EQ(l, c.line);
			}
		EXPECT_EQ(found, c.line ? 1 : 0);
	}
}

// A pushed model file already in the media cache, pending with its token:
// its downloader finishes in the next step.
void add_cached_push(Client &client, u32 token)
{
	const std::string name = "pushed" + std::to_string(token) + ".obj";
	const std::string data = "o " + name + "\n";
	SHA1 sha1;
	sha1.addBytes(data.data(), (uint32_t)data.size());
	std::string digest(SHA1::DIGEST_SIZE, '\0');
	sha1.getDigest((unsigned char *)digest.data());
	FileCache(porting::path_cache + "/media").update(hex_encode(digest), data);
	auto downloader = std::make_shared<SingleMediaDownloader>(false);
	downloader->addFile(name, digest);
	client.addPendingMediaDownload(token, name, downloader);
}

struct MediaConfirmationCase
{
	u32 finished;
	std::vector<u8> message_sizes;
};

// Finished tokens leave newest first, at most 255 to a message, each once.
TEST(ClientStep, MediaConfirmationsLeaveNewestFirstIn255s)
{
	const MediaConfirmationCase cases[] = {
		{1, {1}},
		{255, {255}},
		{256, {255, 1}},
		{300, {255, 45}},
		{510, {255, 255}},
	};
	for (const MediaConfirmationCase &c : cases) {
		SCOPED_TRACE(c.finished);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		for (u32 t = 1; t <= c.finished; t++)
			add_cached_push(*client, t);
		// One more that is still waiting for the server.
		auto waiting = std::make_shared<SingleMediaDownloader>(false);
		waiting->addFile("waiting.obj", std::string(20, 'w'));
		client->addPendingMediaDownload(999, "waiting.obj", waiting);

		client->step(0.01f);
		const auto have = f.wire->sentOf(TOSERVER_HAVE_MEDIA);
		ASSERT_EQ(have.size(), c.message_sizes.size());
		std::vector<u32> tokens;
		for (size_t i = 0; i < have.size(); i++) {
			ASSERT_EQ(first_byte(have[i]), c.message_sizes[i]);
			for (u32 k = 0; k < c.message_sizes[i]; k++)
				tokens.push_back(read_u32(have[i].payload, 1 + 4 * k));
		}
		std::vector<u32> newest_first;
		for (u32 t = c.finished; t >= 1; t--)
			newest_first.push_back(t);
		EXPECT_EQ(tokens, newest_first);
		ASSERT_EQ(client->m_pending_media_downloads.size(), 1u);
		EXPECT_EQ(client->m_pending_media_downloads.begin()->second.tokens, std::vector<u32>{999});
	}
}

TEST(ClientStep, PositionOnlyWhenReadyAndNotForeverWhenUnchanged)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	for (int i = 0; i < 20; i++)
		client->step(0.1f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_PLAYERPOS).empty());

	client->setState(LC_Ready);
	for (int i = 0; i < 20; i++)
		client->step(0.1f);
	// The first send, then four more of the unchanged position.
	auto pos = f.wire->sentOf(TOSERVER_PLAYERPOS);
	ASSERT_EQ(pos.size(), 5u);
	EXPECT_EQ(pos[0].payload.size(), 47u);
	EXPECT_EQ(pos[0].channel, 0);
	EXPECT_FALSE(pos[0].reliable);

	client->getEnv().getLocalPlayer()->setPosition(v3f(10.5f, -2.0f, 3.0f));
	client->step(0.1f);
	pos = f.wire->sentOf(TOSERVER_PLAYERPOS);
	ASSERT_EQ(pos.size(), 6u);
	EXPECT_EQ(read_u32(pos[5].payload, 0), 1050u);
	EXPECT_EQ((s32)read_u32(pos[5].payload, 4), -200);
}

TEST(ClientStep, DamageEventsGoToServerAndGame)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->getEnv().pushClientEnvEvent({ClientEnvEventType::PlayerDamage, 7, true});
	client->getEnv().pushClientEnvEvent({ClientEnvEventType::PlayerDamage, 3, false});
	client->step(0.01f);
	auto damage = f.wire->sentOf(TOSERVER_DAMAGE);
	ASSERT_EQ(damage.size(), 1u);
	EXPECT_EQ(damage[0].payload, std::string("\0\x07", 2));
	for (u16 amount : {7, 3}) {
		auto e = client->getClientEvent();
		ASSERT_TRUE(e);
		EXPECT_EQ(e->type, ClientEventType::PlayerDamage);
		EXPECT_EQ(e->player_damage.amount, amount);
		EXPECT_TRUE(e->player_damage.effect);
	}
	EXPECT_FALSE(client->getClientEvent());
}

TEST(ClientStep, SettingsAreClampedWhenRead)
{
	struct Case
	{
		const char *chunk;
		u16 mesh_chunk;
		const char *save_interval;
		u16 cache_save_interval;
	};
	const Case cases[] = {
		{"2", 2, "5.3", 5},
		{"0", 1, "0", 0},
		{"-5", 1, "-3", 0},
		{"16", 16, "65535", 65535},
		{"32", 16, "70000", 65535},
		{"99999999999999999999", 16, "99999999999999999999", 65535},
		{"abc", 1, "abc", 0},
		{"7.9", 7, " 12x", 12},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.chunk) + " / " + c.save_interval);
		ClientFixture f;
		g_settings->set("client_mesh_chunk", c.chunk);
		g_settings->set("server_map_save_interval", c.save_interval);
		auto client = f.makeClient();
		EXPECT_EQ(client->getMeshChunk(), c.mesh_chunk);
		EXPECT_EQ(client->getCacheSaveInterval(), c.cache_save_interval);
	}
}

namespace
{

// What a separate reader finds in the client mod storage file.
std::string stored_value(const std::string &db_path, const std::string &key)
{
	sqlite3 *db = nullptr;
	if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
		sqlite3_close(db);
		return "<no database>";
	}
	sqlite3_busy_timeout(db, 2000);
	std::string out;
	sqlite3_stmt *st = nullptr;
	if (sqlite3_prepare_v2(db, "SELECT value FROM entries WHERE modname='m' AND key=?", -1, &st,
				nullptr) == SQLITE_OK) {
		sqlite3_bind_blob(st, 1, key.data(), (int)key.size(), SQLITE_TRANSIENT);
		if (sqlite3_step(st) == SQLITE_ROW)
			out.assign((const char *)sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0));
	}
	sqlite3_finalize(st);
	sqlite3_close(db);
	return out;
}

} // namespace

TEST(ClientStep, ModStorageIsCommittedEverySaveIntervalAndAtTheEnd)
{
	ClientFixture f;
	g_settings->set("server_map_save_interval", "5.3");
	const std::string path = f.user.path() + "/client/mod_storage.sqlite";
	auto client = f.connectedClient(LC_Init);
	client->getModStorageDatabase()->setModEntry("m", "k", "v1");
	// The first commit comes 10 s after construction, then every 5.3 s.
	for (int i = 0; i < 3; i++)
		client->step(2.5f);
	EXPECT_EQ(stored_value(path, "k"), "");
	client->step(2.5f);
	EXPECT_EQ(stored_value(path, "k"), "v1");

	client->getModStorageDatabase()->setModEntry("m", "k2", "v2");
	client->step(2.5f);
	client->step(2.5f);
	EXPECT_EQ(stored_value(path, "k2"), "");
	client->step(0.31f);
	EXPECT_EQ(stored_value(path, "k2"), "v2");

	client->getModStorageDatabase()->setModEntry("m", "k3", "v3");
	client->Stop();
	client.reset();
	EXPECT_EQ(stored_value(path, "k3"), "v3");
}

TEST(ClientStep, UnusableUserFolderFailsConstructionNamingTheFile)
{
	{
		ClientFixture f;
		mkdir((f.user.path() + "/client").c_str(), 0700);
		mkdir((f.user.path() + "/client/mod_storage.sqlite").c_str(), 0700);
		try {
			f.makeClient();
			ADD_FAILURE() << "a client over a folder in the database's place";
		} catch (const BaseException &e) {
			EXPECT_NE(std::string(e.what()).find("mod_storage.sqlite"), std::string::npos)
					<< e.what();
		}
	}
	{
		ClientFixture f;
		f.user.write("client", "a file where the folder belongs");
		try {
			f.makeClient();
			ADD_FAILURE() << "a client without its folder";
		} catch (const BaseException &e) {
			EXPECT_NE(std::string(e.what()).find("client/mod_storage.sqlite"), std::string::npos)
					<< e.what();
		}
	}
}
