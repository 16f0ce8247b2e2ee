// Mod channels from the server's scripts: joining by name, the handles'
// methods against a server whose clients join with raw join messages, what
// the members receive, the message size limit and the handles' lifetime.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/toclient.h"
#include "tests/server/core/message_bytes.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// A client's request to join a mod channel.
constexpr u16 JOIN_REQUEST = 0x17;

class ModChannelRefTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->setBool("enable_mod_channels", true);
		s.start();
		s.join(2, "alice");
		s.join(3, "bob");
		s.join(4, "eve");
		// In game: clients may now ask to join channels.
		for (session_t peer : {2, 3, 4})
			s.clients->clients[peer]->state = CS_Active;
		s.clients->sent.clear();
	}

	// A client's raw join request.
	void clientJoins(session_t peer, const std::string &channel)
	{
		std::string raw{(char)(JOIN_REQUEST >> 8), (char)(JOIN_REQUEST & 0xFF)};
		raw += Bytes().str16(channel).s;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
		s.server->ProcessData(&pkt);
		ModChannel *mc = s.server->getModChannel(channel);
		ASSERT_NE(mc, nullptr);
		const std::vector<session_t> &peers = mc->getChannelPeers();
		ASSERT_NE(std::find(peers.begin(), peers.end(), peer), peers.end());
	}

	std::string eval(const std::string &expr) { return s.eval(expr); }

	ObjectRefServer s;
};

TEST_F(ModChannelRefTest, JoinNames)
{
	struct Case
	{
		const char *what;
		std::string arg;
		const char *channel; // joined, or null for no result
	};
	const Case cases[] = {
		{"empty", "''", nullptr},
		{"a table", "{}", nullptr},
		{"nothing", "", nullptr},
		{"a number", "42", "42"},
		{"cut at a zero byte", "'ab\\0cd'", "ab"},
		{"empty before a zero byte", "'\\0cd'", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(eval("select('#', core.mod_channel_join(" + c.arg + "))"),
				c.channel ? "1" : "0");
		if (c.channel) {
			ModChannel *mc = s.server->getModChannel(c.channel);
			ASSERT_NE(mc, nullptr);
			EXPECT_EQ(mc->getChannelPeers(), std::vector<session_t>{PEER_ID_SERVER});
		}
	}
	EXPECT_EQ(s.server->getModChannel(std::string("ab\0cd", 5)), nullptr);

	// A 1 MiB name is one channel like any other.
	s.run("big = core.mod_channel_join(string.rep('n', 1048576))");
	EXPECT_NE(s.server->getModChannel(std::string(1048576, 'n')), nullptr);
	EXPECT_EQ(eval("big:is_writeable()"), "true");
	EXPECT_EQ(eval("tostring(big):match('^ModChannelRef: ') ~= nil"), "true");
}

TEST_F(ModChannelRefTest, HandlesAndLeaving)
{
	// Two joins, two handles on one channel, writeable at once.
	s.run("a = core.mod_channel_join('ch'); b = core.mod_channel_join('ch')");
	EXPECT_EQ(eval("rawequal(a, b)"), "false");
	EXPECT_EQ(eval("a:is_writeable() and b:is_writeable()"), "true");
	EXPECT_EQ(s.server->getModChannel("ch")->getChannelPeers().size(), 1u);

	// With no client in it the server's leave ends the channel.
	s.run("a:leave()");
	EXPECT_EQ(eval("select('#', b:is_writeable())"), "0");
	EXPECT_EQ(s.server->getModChannel("ch"), nullptr);
	// Leaving again is no error.
	EXPECT_EQ(s.errorOf("b:leave()"), "");

	// With a client in it the channel stays usable after the server left.
	clientJoins(2, "room");
	s.run("r = core.mod_channel_join('room'); r:leave()");
	EXPECT_EQ(eval("r:is_writeable()"), "true");

	// Collecting a handle does not leave its channel; a collected handle
	// raises.
	s.run("g = core.mod_channel_join('kept')");
	{
		ScriptCallGuard guard(&s.script());
		lua_State *L = s.script().getStack();
		luaL_getmetatable(L, "ModChannelRef");
		lua_getfield(L, -1, "__gc");
		lua_getglobal(L, "g");
		lua_call(L, 1, 0);
		lua_pop(L, 1);
	}
	EXPECT_NE(s.server->getModChannel("kept"), nullptr);
	EXPECT_NE(s.errorOf("g:is_writeable()")
					  .find("Object of type ModChannelRef has been deleted already"),
			std::string::npos);
	s.run("core.mod_channel_join('kept2'); collectgarbage(); collectgarbage()");
	EXPECT_NE(s.server->getModChannel("kept2"), nullptr);
}

TEST_F(ModChannelRefTest, SendAll)
{
	clientJoins(2, "ch");
	clientJoins(3, "ch");
	s.run("ch = core.mod_channel_join('ch')");
	s.clients->sent.clear();

	struct Case
	{
		const char *what;
		std::string message; // Lua expression
		std::string delivered;
		std::string error;
	};
	const std::string longest(65535, 'm');
	const Case cases[] = {
		{"a message", "'hi'", "hi", ""},
		{"a number", "12", "12", ""},
		{"cut at a zero byte", "'a\\0b'", "a", ""},
		{"the longest", "string.rep('m', 65535)", longest, ""},
		{"a table", "{}", "", "string expected"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.clients->sent.clear();
		const std::string error = s.errorOf("ch:send_all(" + c.message + ")");
		if (!c.error.empty()) {
			EXPECT_NE(error.find(c.error), std::string::npos) << error;
			EXPECT_TRUE(s.clients->sent.empty());
			continue;
		}
		EXPECT_EQ(error, "");
		// Every member but the sender; eve is in no channel.
		const std::string expected = Bytes().str16("ch").str16("").str16(c.delivered);
		for (session_t peer : {2, 3})
			EXPECT_EQ(s.sent(peer, TOCLIENT_MODCHANNEL_MSG),
					std::vector<std::string>{expected})
					<< peer;
		EXPECT_EQ(s.clients->sent.size(), 2u);
	}

	{
		s.clients->sent.clear();
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(s.errorOf("ch:send_all(string.rep('m', 65536))"), "");
		EXPECT_TRUE(s.clients->sent.empty());
		EXPECT_EQ(warnings.lines(),
				std::vector<std::string>{"ModChannel message too long, dropping before "
										 "sending 65536 > 65535, channel: ch"});
	}

	// A channel that is not writeable, or gone, takes anything quietly.
	s.server->getModChannelMgr()->setChannelState("ch", MODCHANNEL_STATE_READ_ONLY);
	EXPECT_EQ(eval("ch:is_writeable()"), "false");
	EXPECT_EQ(s.errorOf("ch:send_all({})"), "");
	s.run("gone = core.mod_channel_join('gone'); gone:leave()");
	EXPECT_EQ(s.errorOf("gone:send_all({})"), "");
	EXPECT_TRUE(s.clients->sent.empty());
}

} // namespace
