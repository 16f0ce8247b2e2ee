// Players see each other come, move and go: two clients that joined a
// server running in a process of its own, over 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/server/core/loopback_players.h"
#include "tests/support/bytes.h"

using namespace vxtest;

namespace
{

// What the client was told so far: the ids it knows, and the ids of the
// position updates it got. Unreadable messages fail the test.
struct View
{
	std::set<u16> known;
	std::set<u16> removed;
	std::set<u16> moved;
};

View view_of(const ScriptedClient &c)
{
	View v;
	for (const auto &m : c.received) {
		const std::string &p = m.payload;
		if (m.command == TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD) {
			size_t at = 0;
			const u16 removed = vxtest::be16(p, at);
			at += 2;
			for (u16 i = 0; i < removed; i++, at += 2) {
				v.known.erase(vxtest::be16(p, at));
				v.removed.insert(vxtest::be16(p, at));
			}
			const u16 added = vxtest::be16(p, at);
			at += 2;
			for (u16 i = 0; i < added; i++) {
				EXPECT_LE(at + 7, p.size());
				const u16 id = vxtest::be16(p, at);
				const u32 len = ((u32)vxtest::be16(p, at + 3) << 16) | vxtest::be16(p, at + 5);
				EXPECT_EQ((u8)p[at + 2], 101); // the generic client object
				at += 7 + len;
				v.known.insert(id);
			}
			EXPECT_EQ(at, p.size());
		} else if (m.command == TOCLIENT_ACTIVE_OBJECT_MESSAGES) {
			for (size_t at = 0; at + 4 <= p.size();) {
				const u16 id = vxtest::be16(p, at), len = vxtest::be16(p, at + 2);
				if (len > 0 && p[at + 4] == 1)
					v.moved.insert(id);
				at += 4 + len;
			}
		}
	}
	return v;
}

// Receives until the view satisfies `done`, at most 10 s.
template <typename F>
View wait_view(ScriptedClient &c, F done)
{
	for (int waited = 0; waited < 10000; waited += 20) {
		View v = view_of(c);
		if (done(v))
			return v;
		c.receiveFor(20);
	}
	return view_of(c);
}

std::string pos_record(s32 x, s32 y, s32 z)
{
	std::string s;
	auto u32be = [&](u32 v) {
		for (int sh = 24; sh >= 0; sh -= 8)
			s += (char)((v >> sh) & 0xff);
	};
	u32be((u32)x);
	u32be((u32)y);
	u32be((u32)z);
	for (int i = 0; i < 6; i++) // speed, pitch, yaw, keys
		u32be(0);
	s += (char)80; // fov
	s += (char)10; // wanted range
	return s;
}

} // namespace

TEST(ObjectUpdatesLoopback, PlayersSeeEachOtherArriveMoveAndLeave)
{
	LoopbackPlayers players;
	ASSERT_TRUE(players.joined);
	ScriptedClient &alice = *players.alice;
	ScriptedClient &bob = *players.bob;

	// Each knows two players: itself and the other.
	View a = wait_view(alice, [](const View &v) { return v.known.size() >= 2; });
	View b = wait_view(bob, [](const View &v) { return v.known.size() >= 2; });
	ASSERT_EQ(a.known.size(), 2u);
	ASSERT_EQ(a.known, b.known);

	// Alice moves: bob is told her new position (which gives her id); she
	// is not told her own.
	alice.received.clear();
	bob.received.clear();
	for (int i = 1; i <= 5; i++) {
		alice.send(TOSERVER_PLAYERPOS, pos_record(0, 100 * i, 0), 0, false);
		alice.receiveFor(60);
	}
	b = wait_view(bob, [](const View &v) { return !v.moved.empty(); });
	ASSERT_EQ(b.moved.size(), 1u);
	const u16 alice_id = *b.moved.begin();
	alice.receiveFor(300);
	EXPECT_FALSE(view_of(alice).moved.count(alice_id));

	// Alice leaves: bob is told to forget her.
	bob.received.clear();
	alice.disconnect();
	b = wait_view(bob, [&](const View &v) { return v.removed.count(alice_id) > 0; });
	EXPECT_TRUE(b.removed.count(alice_id));
}
