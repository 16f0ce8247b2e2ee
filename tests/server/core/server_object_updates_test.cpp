// The step's object updates to clients: which objects each client is told
// about as they enter and leave its range, and which object messages reach
// it, on a real environment with player objects and objects of a test kind.
#include <gtest/gtest.h>

#include <thread>

#include "base/system/log.h"
#include "net/protocol/toclient.h"
#include "net/transport/connection.h"
#include "tests/server/core/object_updates_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/server/core/python_oracle.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

struct Added
{
	u16 id;
	u8 type;
	std::string init;
	bool operator==(const Added &) const = default;
};

struct RemoveAdd
{
	std::vector<u16> removed;
	std::vector<Added> added;
};

// Parses the message as a client reads it; fails the test on a short one.
RemoveAdd parse_remove_add(const std::string &p)
{
	RemoveAdd out;
	size_t at = 0;
	auto need = [&](size_t n) {
		if (at + n > p.size())
			throw std::runtime_error("message cut short");
	};
	need(2);
	const u16 removed = vxtest::be16(p, at);
	at += 2;
	for (u16 i = 0; i < removed; i++, at += 2) {
		need(2);
		out.removed.push_back(vxtest::be16(p, at));
	}
	need(2);
	const u16 added = vxtest::be16(p, at);
	at += 2;
	for (u16 i = 0; i < added; i++) {
		need(7);
		Added a{vxtest::be16(p, at), (u8)p[at + 2], ""};
		const u32 len = ((u32)vxtest::be16(p, at + 3) << 16) | vxtest::be16(p, at + 5);
		at += 7;
		need(len);
		a.init = p.substr(at, len);
		at += len;
		out.added.push_back(a);
	}
	if (at != p.size())
		throw std::runtime_error("bytes left over");
	return out;
}

std::string py_bytes_literal(const std::string &s)
{
	std::string out = "bytes.fromhex('";
	static const char *d = "0123456789abcdef";
	for (unsigned char c : s) {
		out += d[c >> 4];
		out += d[c & 15];
	}
	return out + "')";
}

// (id, data) entries of one TOCLIENT_ACTIVE_OBJECT_MESSAGES payload.
std::vector<std::pair<u16, std::string>> parse_messages(const std::string &p)
{
	std::vector<std::pair<u16, std::string>> out;
	size_t at = 0;
	while (at < p.size()) {
		if (at + 4 > p.size())
			throw std::runtime_error("message cut short");
		const u16 id = vxtest::be16(p, at);
		const u16 len = vxtest::be16(p, at + 2);
		at += 4;
		if (at + len > p.size())
			throw std::runtime_error("message cut short");
		out.emplace_back(id, p.substr(at, len));
		at += len;
	}
	return out;
}

std::set<u16> ids_of(const std::vector<Added> &added)
{
	std::set<u16> out;
	for (const Added &a : added)
		out.insert(a.id);
	return out;
}

size_t count_lines(const LogCapture &log, const std::string &text)
{
	size_t n = 0;
	for (const std::string &line : log.lines())
		n += line.find(text) != std::string::npos;
	return n;
}

} // namespace

TEST(ObjectUpdates, RemoveAddMatchesTheLayoutBuiltByPython)
{
	ObjectUpdatesServer s;
	PlayerSAO *ann = s.connect(2, "ann", v3f(0, 0, 0));
	ASSERT_NE(ann, nullptr);
	TestObject *a = s.addObject(v3f(10, 0, 0), 42, "abc");
	TestObject *b = s.addObject(v3f(0, 20, 0), 101, std::string(300, 'x'));
	ASSERT_TRUE(a && b);
	s.rangeUpdate();

	auto sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].channel, 0);
	EXPECT_TRUE(sent[0].reliable);
	// Ids ascend: the player's object came first.
	const std::string player_init = ann->getClientInitializationData(LATEST_PROTOCOL_VERSION);
	const std::string golden = python_bytes(
			"struct.pack('>HH', 0, 3)"
			" + struct.pack('>HBI', " + std::to_string(ann->getId()) + ", 101, " +
			std::to_string(player_init.size()) + ") + " + py_bytes_literal(player_init) +
			" + struct.pack('>HBI', " + std::to_string(a->getId()) + ", 42, 3) + b'abc'"
			" + struct.pack('>HBI', " + std::to_string(b->getId()) + ", 101, 300) + b'x' * 300");
	EXPECT_EQ(sent[0].payload, golden);
	EXPECT_EQ(s.client(2)->m_known_objects,
			(KnownObjectIds{ann->getId(), a->getId(), b->getId()}));

	// One leaves the range, one is removed: both in the removed ids.
	a->setBasePosition(v3f(5000, 0, 0));
	b->markForRemoval();
	s.con->sends.clear();
	s.rangeUpdate();
	sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].payload, python_bytes("struct.pack('>HHHH', 2, " +
			std::to_string(a->getId()) + ", " + std::to_string(b->getId()) + ", 0)"));
	EXPECT_EQ(s.client(2)->m_known_objects, (KnownObjectIds{ann->getId()}));

	// Nothing changed: nothing is sent.
	s.con->sends.clear();
	s.rangeUpdate();
	EXPECT_TRUE(s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD).empty());
}

TEST(ObjectUpdates, RangesBySettingsAndWantedRange)
{
	// Distances in nodes along X from the client's player at the origin.
	struct Case
	{
		const char *name;
		const char *send_range; // active_object_send_range_blocks
		const char *transfer;   // player_transfer_distance
		const char *unlimited;  // null: not set
		u8 wanted_range;
		float object_at, player_at;
		bool object_seen, player_seen;
	};
	const Case cases[] = {
		{"limited transfer: objects within 128", "8", "0", "false", 0, 127, 127, true, true},
		{"limited transfer: beyond 128", "8", "0", "false", 0, 129, 129, false, false},
		{"unlimited transfer: players anywhere", "8", "0", "true", 0, 129, 3000, false, true},
		{"unset counts as unlimited", "8", "0", nullptr, 0, 127, 3000, true, true},
		{"transfer distance 2 blocks", "8", "2", "true", 0, 127, 33, true, false},
		{"transfer distance 2 blocks, inside", "8", "2", "true", 0, 127, 31, true, true},
		{"wanted range 2 blocks: 32 nodes", "8", "0", "true", 2, 31, 3000, true, true},
		{"wanted range 2 blocks: beyond 32", "8", "0", "true", 2, 33, 3000, false, true},
		{"wanted range beyond the radius is clamped", "8", "0", "true", 20, 129, 10, false,
				true},
		{"wanted range 0 is the whole radius", "8", "0", "true", 0, 127, 10, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ObjectUpdatesServer s;
		g_settings->set("active_object_send_range_blocks", c.send_range);
		g_settings->set("player_transfer_distance", c.transfer);
		if (c.unlimited)
			g_settings->set("unlimited_player_transfer_distance", c.unlimited);
		PlayerSAO *me = s.connect(2, "me", v3f(0, 0, 0));
		PlayerSAO *other = s.connect(3, "other", v3f(c.player_at * 10, 0, 0));
		ASSERT_TRUE(me && other);
		me->setWantedRange(c.wanted_range);
		TestObject *obj = s.addObject(v3f(c.object_at * 10, 0, 0));
		// The ranges are read once per thread: each case runs on its own.
		std::thread([&] { s.rangeUpdate(); }).join();
		const KnownObjectIds &known = s.client(2)->m_known_objects;
		EXPECT_TRUE(known.count(me->getId()));
		EXPECT_EQ(known.count(obj->getId()) == 1, c.object_seen);
		EXPECT_EQ(known.count(other->getId()) == 1, c.player_seen);
	}
}

TEST(ObjectUpdates, OnlyClientsFromDefinitionsSentWithAPlayerObjectAreUpdated)
{
	const struct
	{
		ClientState state;
		bool with_player;
		bool updated;
	} cases[] = {
		{CS_InitDone, true, false},
		{CS_DefinitionsSent, true, true},
		{CS_Active, true, true},
		{CS_Active, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(client_state_name(c.state)) +
				(c.with_player ? " with player" : " without player"));
		ObjectUpdatesServer s;
		s.connect(2, c.with_player ? "ann" : "", v3f(0, 0, 0), c.state);
		s.addObject(v3f(0, 0, 0));
		s.rangeUpdate();
		EXPECT_EQ(s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD).size(), c.updated ? 1u : 0u);
		// Every record counts, whatever its state.
		EXPECT_EQ(s.gauge("pelldorn_core_player_number"), 1.0);
	}
}

TEST(ObjectUpdates, KnowingClientCountsFollowTheKnownSets)
{
	ObjectUpdatesServer s;
	s.connect(2, "ann", v3f(0, 0, 0));
	s.connect(3, "bob", v3f(0, 0, 0));
	TestObject *obj = s.addObject(v3f(0, 10, 0));
	s.rangeUpdate();
	EXPECT_EQ(obj->m_known_by_count, 2);

	obj->setBasePosition(v3f(0, 5000, 0));
	s.rangeUpdate();
	EXPECT_EQ(obj->m_known_by_count, 0);
	EXPECT_FALSE(s.client(2)->m_known_objects.count(obj->getId()));
	EXPECT_FALSE(s.client(3)->m_known_objects.count(obj->getId()));

	// A count that is already 0 stays there when a client forgets.
	s.client(2)->m_known_objects.insert(obj->getId());
	s.rangeUpdate();
	EXPECT_EQ(obj->m_known_by_count, 0);
	EXPECT_FALSE(s.client(2)->m_known_objects.count(obj->getId()));
}

TEST(ObjectUpdates, AnAddedObjectThatVanishedIsLeftOutWithAWarning)
{
	ObjectUpdatesServer s;
	PlayerSAO *ann = s.connect(2, "ann", v3f(0, 0, 0));
	TestObject *first = s.addObject(v3f(0, 10, 0), 101, "first");
	TestObject *second = s.addObject(v3f(0, 20, 0), 101, "second");
	const u16 second_id = second->getId();
	// Asked for its data, the first object takes the second with it.
	first->on_init = [&] {
		if (second) {
			s.env->removeObjectNow(second);
			second = nullptr;
		}
	};
	LogCapture log(LL_WARNING);
	s.rangeUpdate();
	EXPECT_TRUE(log.contains("void Server::SendActiveObjectRemoveAdd(RemoteClient *, "
			"PlayerSAO *): found NULL object id=" + std::to_string(second_id)));
	const auto sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD);
	ASSERT_EQ(sent.size(), 1u);
	const RemoveAdd msg = parse_remove_add(sent[0].payload);
	EXPECT_EQ(ids_of(msg.added), (std::set<u16>{ann->getId(), first->getId()}));
	EXPECT_FALSE(s.client(2)->m_known_objects.count(second_id));
}

TEST(ObjectUpdates, MessagesFollowOwnPositionParentAndProtocolRules)
{
	ObjectUpdatesServer s;
	// ann knows the parent and the child; bob only the child; carl speaks
	// protocol 51.
	PlayerSAO *ann = s.connect(2, "ann", v3f(0, 0, 0));
	s.connect(3, "bob", v3f(0, 0, 0));
	s.connect(4, "carl", v3f(0, 0, 0), CS_Active, 51);
	TestObject *parent = s.addObject(v3f(0, 0, 0));
	TestObject *child = s.addObject(v3f(0, 0, 0));
	child->parent = parent;
	const u16 p = parent->getId(), c = child->getId(), me = ann->getId();
	s.client(2)->m_known_objects = {me, p, c};
	s.client(3)->m_known_objects = {c};
	s.client(4)->m_known_objects = {c};

	const std::string pos_me("\x01me", 3), pos_child("\x01" "child", 6);
	const std::string stop("\x0dstop", 5), anim("\x06" "anim", 5);
	// The player's own position update, from its object's queue.
	ann->m_messages_out.emplace(me, false, pos_me);
	child->queue(pos_child, false);
	child->queue(stop);
	child->queue(anim);
	s.con->sends.clear();
	s.forwardMessages();

	// The entries of the child and of ann's own position update.
	auto entries_to = [&](session_t peer, bool reliable) {
		std::vector<std::pair<u16, std::string>> out;
		for (const auto &m : s.sentTo(peer, TOCLIENT_ACTIVE_OBJECT_MESSAGES)) {
			if (m.reliable != reliable)
				continue;
			for (auto &e : parse_messages(m.payload))
				if (e.first == c || (e.first == me && e.second == pos_me))
					out.push_back(e);
		}
		return out;
	};
	using E = std::vector<std::pair<u16, std::string>>;
	// ann: not its own position, not the child's (it knows the parent).
	EXPECT_EQ(entries_to(2, false), E{});
	EXPECT_EQ(entries_to(2, true), (E{{c, stop}, {c, anim}}));
	// bob does not know the parent: the child's position reaches him.
	EXPECT_EQ(entries_to(3, false), (E{{c, pos_child}}));
	EXPECT_EQ(entries_to(3, true), (E{{c, stop}, {c, anim}}));
	// carl gets no code 13.
	EXPECT_EQ(entries_to(4, true), (E{{c, anim}}));
}

TEST(ObjectUpdates, MessageFramingChannelsCountersAndOrder)
{
	ObjectUpdatesServer s;
	// No players: their objects' own messages stay out of the counts.
	s.connect(2, "", v3f(), CS_Active);
	s.connect(3, "", v3f(), CS_Active);
	TestObject *a = s.addObject(v3f(0, 0, 0));
	TestObject *b = s.addObject(v3f(0, 0, 0));
	TestObject *unknown = s.addObject(v3f(0, 0, 0));
	s.client(2)->m_known_objects = {a->getId(), b->getId()};
	s.client(3)->m_known_objects = {b->getId()};

	// Only unreliable messages: one unreliable message on channel 1.
	a->queue(std::string("\x01" "a1", 3), false);
	a->queue(std::string("\x01" "a2", 3), false);
	unknown->queue(std::string("\x01" "u", 2), false);
	s.forwardMessages();
	auto sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_MESSAGES);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_FALSE(sent[0].reliable);
	EXPECT_EQ(sent[0].channel, 1);
	EXPECT_EQ(sent[0].payload, python_bytes("struct.pack('>HH', " + std::to_string(a->getId()) +
			", 3) + b'\\x01a1' + struct.pack('>HH', " + std::to_string(a->getId()) +
			", 3) + b'\\x01a2'"));
	// bob knows none of them.
	EXPECT_TRUE(s.sentTo(3, TOCLIENT_ACTIVE_OBJECT_MESSAGES).empty());
	EXPECT_EQ(s.counter("pelldorn_core_aom_generated_count|unreliable"), 3.0);
	EXPECT_EQ(s.counter("pelldorn_core_aom_generated_count|reliable"), 0.0);

	// Reliable ones of two objects: each object's in its order.
	s.con->sends.clear();
	for (int i = 0; i < 5; i++) {
		a->queue("\x06" + std::to_string(i));
		b->queue("\x07" + std::to_string(i));
	}
	s.forwardMessages();
	sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_MESSAGES);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_TRUE(sent[0].reliable);
	EXPECT_EQ(sent[0].channel, 0);
	std::map<u16, std::vector<std::string>> per_object;
	for (const auto &[id, data] : parse_messages(sent[0].payload))
		per_object[id].push_back(data);
	const std::vector<std::string> a_order{"\x06" "0", "\x06" "1", "\x06" "2", "\x06" "3",
			"\x06" "4"};
	const std::vector<std::string> b_order{"\x07" "0", "\x07" "1", "\x07" "2", "\x07" "3",
			"\x07" "4"};
	EXPECT_EQ(per_object[a->getId()], a_order);
	EXPECT_EQ(per_object[b->getId()], b_order);
	sent = s.sentTo(3, TOCLIENT_ACTIVE_OBJECT_MESSAGES);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(parse_messages(sent[0].payload).size(), 5u);
	EXPECT_EQ(s.counter("pelldorn_core_aom_generated_count|reliable"), 10.0);
	EXPECT_EQ(s.counter("pelldorn_core_aom_generated_count|unreliable"), 3.0);
}

TEST(ObjectUpdates, AMessageTooLongToFrameIsLeftOutWithOneWarning)
{
	ObjectUpdatesServer s;
	s.connect(2, "", v3f(), CS_Active);
	TestObject *a = s.addObject(v3f(0, 0, 0));
	s.client(2)->m_known_objects = {a->getId()};
	a->queue("\x06" "before");
	a->queue(std::string(1, '\0') + std::string(70000, 'p'));
	a->queue("\x06" "after");
	LogCapture log(LL_WARNING);
	s.forwardMessages();
	EXPECT_EQ(count_lines(log, "id=" + std::to_string(a->getId()) + " with 70001 bytes"), 1u);
	const auto sent = s.sentTo(2, TOCLIENT_ACTIVE_OBJECT_MESSAGES);
	ASSERT_EQ(sent.size(), 1u);
	const auto entries = parse_messages(sent[0].payload);
	ASSERT_EQ(entries.size(), 2u);
	EXPECT_EQ(entries[0].second, "\x06" "before");
	EXPECT_EQ(entries[1].second, "\x06" "after");
}

TEST(ObjectUpdates, APlayerWithMoreThan255InitialisationMessagesStillJoinsTheOthers)
{
	ObjectUpdatesServer s;
	PlayerSAO *ann = s.connect(2, "ann", v3f(0, 0, 0));
	s.connect(3, "bob", v3f(0, 0, 0));
	// Each bone override is one initialisation message.
	for (int i = 0; i < 300; i++)
		ann->setBoneOverride("bone" + std::to_string(i), BoneOverride{});
	ann->m_messages_out = {};
	s.rangeUpdate();
	const auto sent = s.sentTo(3, TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD);
	ASSERT_EQ(sent.size(), 1u);
	const RemoveAdd msg = parse_remove_add(sent[0].payload);
	EXPECT_TRUE(ids_of(msg.added).count(ann->getId()));
	// The rest follow as messages of the same step.
	s.forwardMessages();
	size_t from_ann = 0;
	for (const auto &m : s.sentTo(3, TOCLIENT_ACTIVE_OBJECT_MESSAGES))
		for (const auto &e : parse_messages(m.payload))
			from_ann += e.first == ann->getId() && !e.second.empty() && e.second[0] == 7;
	EXPECT_GT(from_ann, 0u);
}

// A transport whose send thread runs only when the test says: what it has
// not taken stays queued, as when the thread cannot keep up with many
// clients on a busy core.
TEST(ObjectUpdates, UnreliableMessagesWaitWhileTheTransportIsBehind)
{
	con::Connection *transport = nullptr;
	ObjectUpdatesServer s(nullptr, true,
			[&](UDPSocket &&socket, con::PeerHandler *handler)
					-> std::unique_ptr<con::IConnection> {
				auto c = std::make_unique<con::Connection>(con::MAX_PACKET_SIZE,
						con::PEER_TIMEOUT_S, std::move(socket), true, handler,
						con::Connection::ManualThreads{});
				transport = c.get();
				return c;
			});
	ASSERT_NE(transport, nullptr);
	constexpr size_t CLIENTS = 40;
	TestObject *a = s.addObject(v3f(0, 0, 0));
	for (session_t id = 2; id < 2 + CLIENTS; id++) {
		s.connect(id, "", v3f(), CS_Active);
		s.client(id)->m_known_objects = {a->getId()};
	}
	auto waiting = [&] { return transport->getCommandQueue().size(); };
	auto catch_up = [&] {
		while (transport->getCommandQueue().pop_frontNoEx(0)) {
		}
	};
	// One step: the backlog as it starts, then the objects' messages.
	auto step = [&](bool reliable) {
		s.server->noteTransportBacklog();
		if (reliable)
			a->queue("\x06" "reliable");
		a->queue(std::string(2000, '\x01'), false);
		s.forwardMessages();
	};

	// A transport that keeps up: every client gets each step's positions.
	catch_up();
	step(false);
	EXPECT_EQ(waiting(), CLIENTS);
	catch_up();
	step(false);
	EXPECT_EQ(waiting(), CLIENTS);

	// One that does not: the positions of the steps after are held back,
	// however many there are, and the queue stops growing.
	for (int i = 0; i < 200; i++)
		step(false);
	EXPECT_EQ(waiting(), CLIENTS);

	// What a client cannot learn again still goes to each of them, without
	// the positions of the same step.
	step(true);
	EXPECT_EQ(waiting(), 2 * CLIENTS);

	// Caught up again: positions flow.
	catch_up();
	step(true);
	EXPECT_EQ(waiting(), 2 * CLIENTS);
}
