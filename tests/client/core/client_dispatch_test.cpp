// Every message number against the handshake state and the sender: which
// messages reach their handler, which are dropped with which log line, and
// the received-message count in every case.
#include <gtest/gtest.h>

#include <set>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// The handshake messages: the only ones a client takes before the
// server's hello has set the serialisation version.
const std::set<u16> k_handshake = {TOCLIENT_HELLO, TOCLIENT_AUTH_ACCEPT, TOCLIENT_ACCESS_DENIED,
		TOCLIENT_ACCESS_DENIED_LEGACY, 0x60 /* SRP_BYTES_S_B */};

bool contains_line(const std::vector<std::string> &lines, const std::string &line)
{
	for (const std::string &l : lines)
		if (l == line)
			return true;
	return false;
}

} // namespace

TEST(ClientDispatch, EveryNumberVersionAndSender)
{
	for (bool version_set : {false, true}) {
		for (session_t peer : {(session_t)1, (session_t)2}) {
			ClientFixture f;
			auto client = f.makeClient();
			if (version_set)
				client->setServerVersions(29, 46);
			for (u16 cmd = 0; cmd <= 120; cmd++) {
				SCOPED_TRACE("cmd " + std::to_string(cmd) + " version " +
						std::to_string(version_set) + " peer " + std::to_string(peer));
				LogCapture info(LL_INFO);
				f.table.seen.clear();
				const u8 raw[] = {(u8)(cmd >> 8), (u8)cmd, 1, 2, 3};
				NetworkPacket pkt;
				pkt.putRawPacket(raw, sizeof(raw), peer);
				client->ProcessData(&pkt);

				const auto lines = info.lines();
				const std::string n = std::to_string(cmd);
				if (peer != 1) {
					EXPECT_TRUE(contains_line(lines,
							"Client::ProcessData(): Discarding data not coming from server: "
							"peer_id=2 command=" + n));
					EXPECT_TRUE(f.table.seen.empty());
				} else if (cmd >= 101) {
					EXPECT_TRUE(contains_line(lines, "Client: Ignoring unknown command " + n));
					EXPECT_TRUE(f.table.seen.empty());
				} else if (!version_set && !k_handshake.count(cmd)) {
					EXPECT_TRUE(contains_line(lines,
							"Client: Server serialization format invalid. Skipping incoming "
							"command " + n));
					EXPECT_TRUE(f.table.seen.empty());
				} else {
					ASSERT_EQ(f.table.seen.size(), 1u);
					EXPECT_EQ(f.table.seen[0].command, cmd);
					EXPECT_EQ(f.table.seen[0].payload, std::string("\x01\x02\x03", 3));
					EXPECT_EQ(f.table.seen[0].state == TOCLIENT_REQ_NONE,
							k_handshake.count(cmd) == 1);
				}
				EXPECT_EQ(client->getPacketCounts().at(cmd), 1u);
			}
		}
	}
}

TEST(ClientDispatch, TableNamesAndSharedHandlers)
{
	EXPECT_STREQ(toClientCommandTable[TOCLIENT_HELLO].name, "TOCLIENT_HELLO");
	EXPECT_STREQ(toClientCommandTable[40].name, "TOCLIENT_NULL");
	EXPECT_EQ(toClientCommandTable[40].state, TOCLIENT_REQ_UNUSED);
	EXPECT_STREQ(toClientCommandTable[TOCLIENT_SPAWN_PARTICLE_BATCH].name,
			"TOCLIENT_SPAWN_PARTICLE_BATCH");
	// The legacy denial is handled exactly like the current one.
	EXPECT_EQ(toClientCommandTable[TOCLIENT_ACCESS_DENIED].handler,
			toClientCommandTable[TOCLIENT_ACCESS_DENIED_LEGACY].handler);
	// Every number the server can send has its own name in the table.
	for (u16 cmd = 0; cmd < TOCLIENT_NUM_COMMANDS; cmd++)
		ASSERT_NE(toClientCommandTable[cmd].handler, nullptr) << cmd;
}

// The real table: handlers take payloads of any size without failing; the
// refusal and the acceptance among them are taken at their word.
TEST(ClientDispatch, RealTableTakesEveryMessageOfAnySize)
{
	ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	// Messages reach only a connected client; some handlers answer.
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	for (u16 cmd = 0; cmd < TOCLIENT_NUM_COMMANDS; cmd++) {
		for (u32 size : {0u, 1u, 7u, 600u}) {
			std::string raw = {(char)(cmd >> 8), (char)cmd};
			for (u32 i = 0; i < size; i++)
				raw.push_back((char)(i * 31));
			NetworkPacket pkt;
			pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
			// A message too short for its handler leaves as the handler's
			// read error, naming the message.
			try {
				client->ProcessData(&pkt);
			} catch (const PacketError &e) {
				EXPECT_NE(std::string(e.what()).find(" @ name=TOCLIENT_"), std::string::npos)
						<< e.what();
			} catch (const SerializationError &e) {
				EXPECT_NE(std::string(e.what()).find(" @ name=TOCLIENT_"), std::string::npos)
						<< e.what();
			}
		}
	}
	EXPECT_EQ(client->getState(), LC_Init);
	EXPECT_TRUE(client->accessDenied());
}

namespace
{

struct EnrichCase
{
	const char *what;
	bool serialization; // else a PacketError
	u16 command;
	const char *expected_tail;
};

} // namespace

// A handler that fails after reading 10 of 12 bytes: the error that
// leaves the step names the message, and the client can still be stopped
// and deleted.
TEST(ClientDispatch, HandlerErrorsAreEnrichedAndReachTheGame)
{
	const EnrichCase cases[] = {
		{"serialization error", true, TOCLIENT_HUDADD,
				"EOF @ name=TOCLIENT_HUDADD cmd=73 offset=10 size=12"},
		{"packet error", false, TOCLIENT_HUDADD, "EOF @ name=TOCLIENT_HUDADD"},
		{"serialization error in a handshake message", true, TOCLIENT_HELLO,
				"EOF @ name=TOCLIENT_HELLO cmd=2 offset=10 size=12"},
	};
	for (const EnrichCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		f.table.on_message = [&](Client &, NetworkPacket *pkt) {
			char buf[10];
			pkt->readRawString(buf, 10);
			if (c.serialization)
				throw SerializationError("EOF");
			throw PacketError("EOF");
		};
		f.wire->deliver(c.command, std::string(12, 'x'));
		try {
			client->step(0.01f);
			ADD_FAILURE() << "no error";
		} catch (const ClientSessionError &e) {
			EXPECT_EQ(std::string(e.what()), c.expected_tail);
		}
		client->Stop();
		client.reset();
	}
}
