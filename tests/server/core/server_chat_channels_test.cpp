// The in-game messages of chat, removed sounds and mod channels, read from
// the bytes a client sends and answered as a client reads them.
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/log_capture.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

// A client's message: big-endian fields after the command number.
struct Msg
{
	std::string s;
	Msg &b16(unsigned v)
	{
		s += (char)(v >> 8);
		s += (char)(v & 0xFF);
		return *this;
	}
	Msg &b32(unsigned v) { return b16(v >> 16).b16(v & 0xFFFF); }
	Msg &str(const std::string &v) { return b16((unsigned)v.size()).raw(v); }
	Msg &units(const std::u16string &v)
	{
		b16((unsigned)v.size());
		for (char16_t c : v)
			b16(c);
		return *this;
	}
	Msg &raw(const std::string &v)
	{
		s += v;
		return *this;
	}
};

class ServerMessages : public RecordingServerTest
{
protected:
	void SetUp() override
	{
		RecordingServerTest::SetUp();
		buildInitialised();
	}

	PlayerSAO *join(const std::string &name, session_t peer)
	{
		clients->add(peer, CS_Active, 44);
		auto *player = new RemotePlayer(name, server->getItemDefManager());
		return server->getEnv()->loadPlayer(player, peer);
	}

	// Through the dispatch table, as the server thread hands it over.
	void receive(session_t peer, u16 cmd, const Msg &m)
	{
		std::string raw{(char)(cmd >> 8), (char)(cmd & 0xFF)};
		raw += m.s;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
		server->ProcessData(&pkt);
	}

	// Each recorded message decoded by the client-side reader.
	std::vector<std::string> decoded(const std::vector<RecordedMessage> &msgs)
	{
		std::vector<std::pair<u16, RecordedMessage>> all;
		for (const RecordedMessage &m : msgs)
			all.emplace_back(44, m);
		return decode_all(user, all);
	}
};

} // namespace

TEST_F(ServerMessages, ChatRepliesGoToTheSender)
{
	Server::ChatHooks hooks;
	u64 now = 5000;
	hooks.clock_s = [&] { return now; };
	hooks.on_chat_message = [](const std::string &, const std::string &m) {
		return m == "/quiet";
	};
	server->setChatHooks(hooks);
	server->setPrivilegeSource([](const std::string &) {
		return std::set<std::string>{"shout"};
	});
	join("sam", 2);
	join("kim", 3);

	// Handled by a mod with nothing to say: nothing at all is sent.
	clients->sent.clear();
	receive(2, 0x32, Msg().units(u"/quiet"));
	EXPECT_TRUE(clients->sent.empty());

	// Above U+FFFF: a surrogate pair each way, the same character back.
	clients->sent.clear();
	receive(2, 0x32, Msg().units(u"h\U0001F600i"));
	ASSERT_EQ(clients->sent.size(), 2u);
	EXPECT_EQ(clients->sent[0].peer_id, 3);
	EXPECT_EQ(clients->sent[1].peer_id, 2);
	const std::vector<std::string> lines = decoded(clients->sent);
	EXPECT_EQ(lines, (std::vector<std::string>{
				 "CHAT_MESSAGE v1 type1 '' '<sam> h\U0001F600i' 5000",
				 "CHAT_MESSAGE v1 type3 '' '<sam> h\U0001F600i' 5000"}));
	EXPECT_NE(hex(clients->sent[1].payload).find("d83dde00"), std::string::npos);

	// A peer without a player: the warning, and silence.
	clients->add(9, CS_Active, 44);
	clients->sent.clear();
	{
		LogCapture warnings(LL_WARNING);
		receive(9, 0x32, Msg().units(u"hello"));
		EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
						    "void Server::handleCommand_ChatMessage(NetworkPacket *)"
						    ": player is null"}));
	}
	EXPECT_TRUE(clients->sent.empty());
}

TEST_F(ServerMessages, ChatBadInput)
{
	Server::ChatHooks hooks;
	u64 now = 5000;
	hooks.clock_s = [&] { return now; };
	std::vector<std::string> seen;
	hooks.on_chat_message = [&](const std::string &, const std::string &m) {
		seen.push_back(m);
		return false;
	};
	server->setChatHooks(hooks);
	server->setPrivilegeSource([](const std::string &) {
		return std::set<std::string>{"shout"};
	});
	join("sam", 2);
	join("kim", 3);
	const std::string too_long =
			"Your message exceeds the maximum chat message length set on the server. It "
			"was refused; please send a shorter message.";
	struct Case
	{
		const char *what;
		Msg msg;
		std::vector<std::string> handed_to_mods;
		std::string reply_to_sender; // as the reader quotes it
	};
	const Case cases[] = {
		// Dropped: it would cut the line short in other clients and logs.
		{"NUL inside", Msg().units(std::u16string(u"a\0b", 3)), {"ab"}, "'<sam> ab'"},
		{"lone high surrogate", Msg().units(std::u16string(u"x") + (char16_t)0xD800 + u"y"),
				{"x\xEF\xBF\xBDy"}, "'<sam> x\xEF\xBF\xBDy'"},
		{"lone low surrogate at the end", Msg().units(std::u16string(u"x") + (char16_t)0xDC00),
				{"x\xEF\xBF\xBD"}, "'<sam> x\xEF\xBF\xBD'"},
		{"65,535 units", Msg().units(std::u16string(65535, u'a')), {}, "'" + too_long + "'"},
		// Stripped to nothing before the mods see it.
		{"only colour escapes", Msg().units(u"\x1b(c@#f00)\x1b(c@#0f0)"), {""}, "'<sam> '"},
	};
	for (const Case &c : cases) {
		now += 100;
		seen.clear();
		clients->sent.clear();
		receive(2, 0x32, c.msg);
		EXPECT_EQ(seen, c.handed_to_mods) << c.what;
		std::vector<RecordedMessage> to_sam;
		for (const RecordedMessage &m : clients->sent)
			if (m.peer_id == 2)
				to_sam.push_back(m);
		ASSERT_EQ(to_sam.size(), 1u) << c.what;
		EXPECT_EQ(decoded(to_sam), (std::vector<std::string>{"CHAT_MESSAGE v1 type3 '' " +
						   c.reply_to_sender + " " + std::to_string(now)}))
				<< c.what;
	}

	// A message cut short: the packet reader's error, nothing sent.
	clients->sent.clear();
	EXPECT_THROW(receive(2, 0x32, Msg().b16(10).raw("ab")), PacketError);
	EXPECT_TRUE(clients->sent.empty());
}

TEST_F(ServerMessages, ChatFloodFromManyPeers)
{
	Server::ChatHooks hooks;
	u64 now = 5000;
	hooks.clock_s = [&] { return now; };
	server->setChatHooks(hooks);
	server->setPrivilegeSource([](const std::string &) {
		return std::set<std::string>{"shout"};
	});
	// Forty players flood together: each is counted on its own.
	for (session_t peer = 10; peer < 50; peer++)
		join("p" + std::to_string(peer), peer);
	std::map<session_t, int> refusals;
	for (int round = 0; round < 12; round++) {
		for (session_t peer = 10; peer < 50; peer++) {
			clients->sent.clear();
			receive(peer, 0x32, Msg().units(u"spam"));
			for (const RecordedMessage &m : clients->sent)
				if (m.peer_id == peer &&
						m.payload.find(std::string("\0m\0a\0n\0y", 8)) != std::string::npos)
					refusals[peer]++;
		}
	}
	for (session_t peer = 10; peer < 50; peer++)
		EXPECT_EQ(refusals[peer], 4) << peer;
	// Ten seconds later everyone may speak again.
	now += 10;
	clients->sent.clear();
	receive(10, 0x32, Msg().units(u"back"));
	EXPECT_EQ(clients->sent.size(), 40u);
}

TEST_F(ServerMessages, RemovedSoundsAreForgottenPerPeer)
{
	join("sam", 2);
	join("kim", 3);
	ServerPlayingSound params;
	params.spec = SoundSpec("bell");
	const s32 bell = server->playSound(params);
	const s32 horn = server->playSound(params);
	ASSERT_EQ(server->getSoundPeers(bell), (std::set<session_t>{2, 3}));

	// Unknown ids are skipped without a word.
	receive(2, 0x3a, Msg().b16(2).b32(777).b32((u32)bell));
	EXPECT_EQ(server->getSoundPeers(bell), (std::set<session_t>{3}));
	receive(3, 0x3a, Msg().b16(1).b32((u32)bell));
	EXPECT_TRUE(server->getSoundPeers(bell).empty());

	// A count beyond the payload: the ids before the end stay handled.
	EXPECT_THROW(receive(2, 0x3a, Msg().b16(3).b32((u32)horn)), PacketError);
	EXPECT_EQ(server->getSoundPeers(horn), (std::set<session_t>{3}));
}

TEST_F(ServerMessages, ModChannels)
{
	join("sam", 2);
	join("kim", 3);
	join("eve", 4);
	enum Kind
	{
		JOIN = 0x17,
		LEAVE = 0x18,
		SAY = 0x19,
	};
	struct Step
	{
		const char *what;
		bool enabled;
		session_t peer;
		Kind kind;
		std::string channel;
		std::string message;
		// What every peer gets, decoded, in sending order ("peer: line").
		std::vector<std::string> answers;
	};
	const std::string long_msg(65535, 'm');
	const Step steps[] = {
		{"disabled join", false, 2, JOIN, "ch", "", {"2: MODCHANNEL_SIGNAL 1 b'ch'"}},
		{"disabled leave", false, 2, LEAVE, "ch", "", {"2: MODCHANNEL_SIGNAL 3 b'ch'"}},
		{"disabled message", false, 2, SAY, "ch", "hi", {}},
		{"join", true, 2, JOIN, "ch", "", {"2: MODCHANNEL_SIGNAL 0 b'ch'"}},
		{"join again", true, 2, JOIN, "ch", "", {"2: MODCHANNEL_SIGNAL 1 b'ch'"}},
		{"another joins", true, 3, JOIN, "ch", "", {"3: MODCHANNEL_SIGNAL 0 b'ch'"}},
		{"to the others, not back", true, 2, SAY, "ch", "hi",
				{"3: MODCHANNEL_MSG b'ch' b'sam' b'hi'"}},
		{"a long message", true, 3, SAY, "ch", long_msg,
				{"2: MODCHANNEL_MSG b'ch' b'kim' b'" + long_msg + "'"}},
		{"nobody's channel", true, 2, SAY, "none", "hi", {"2: MODCHANNEL_SIGNAL 4 b'none'"}},
		// Outsiders cannot talk into a channel.
		{"not a member", true, 4, SAY, "ch", "hi", {}},
		{"empty name", true, 4, JOIN, "", "", {"4: MODCHANNEL_SIGNAL 0 b''"}},
		{"leave", true, 2, LEAVE, "ch", "", {"2: MODCHANNEL_SIGNAL 2 b'ch'"}},
		{"leave again", true, 2, LEAVE, "ch", "", {"2: MODCHANNEL_SIGNAL 3 b'ch'"}},
	};
	for (const Step &s : steps) {
		g_settings->setBool("enable_mod_channels", s.enabled);
		clients->sent.clear();
		Msg m = Msg().str(s.channel);
		if (s.kind == SAY)
			m.str(s.message);
		receive(s.peer, (u16)s.kind, m);
		std::vector<std::string> got;
		const std::vector<std::string> lines = decoded(clients->sent);
		ASSERT_EQ(lines.size(), clients->sent.size()) << s.what;
		for (size_t i = 0; i < lines.size(); i++)
			got.push_back(std::to_string(clients->sent[i].peer_id) + ": " + lines[i]);
		EXPECT_EQ(got, s.answers) << s.what;
	}

	// A read-only channel relays nothing, not even from a member.
	server->getModChannelMgr()->setChannelState("ch", MODCHANNEL_STATE_READ_ONLY);
	clients->sent.clear();
	{
		LogCapture info(LL_INFO);
		receive(3, SAY, Msg().str("ch").str("hi"));
		EXPECT_EQ(info.lines(), (std::vector<std::string>{
						"Peer 3 may not write on channel ch: message dropped"}));
	}
	EXPECT_TRUE(clients->sent.empty());

	// 128 channels a peer; the 129th is refused.
	for (int i = 0; i < 128; i++) {
		clients->sent.clear();
		receive(3, JOIN, Msg().str("c" + std::to_string(i)));
		ASSERT_EQ(clients->sent.size(), 1u);
		// "ch" already counts for peer 3, so the last of these is refused.
		EXPECT_EQ(clients->sent[0].payload[0], i < 127 ? 0 : 1) << i;
	}
	// A name cut short is the reader's error.
	EXPECT_THROW(receive(3, JOIN, Msg().b16(5).raw("ab")), PacketError);
}
