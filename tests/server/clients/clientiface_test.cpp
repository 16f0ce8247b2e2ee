#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <set>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"
#include "server/clients/clientiface.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_map.h"
#include "world/common/pointedthing.h"

namespace
{

constexpr ClientState ERR = CS_Invalid;

// Every event in every state of a record, as the login and the game raise
// them. ERR marks a ClientStateError.
TEST(ClientStateMachine, EveryEventInEveryState)
{
	struct Row
	{
		ClientState from;
		ClientState after[9];
	};
	// Columns: ServerHello AuthAccepted GotInit2 SetDenied
	// SetDefinitionsSent ClientReady SudoSuccess SudoLeave Disconnect.
	const Row rows[] = {
		{CS_Created, {CS_HelloSent, ERR, ERR, CS_Denied, ERR, ERR, ERR, ERR, CS_Disconnecting}},
		{CS_HelloSent, {ERR, CS_AwaitingInit2, ERR, CS_Denied, ERR, ERR, ERR, ERR, CS_Disconnecting}},
		{CS_AwaitingInit2, {ERR, ERR, CS_InitDone, CS_Denied, ERR, ERR, ERR, ERR, CS_Disconnecting}},
		{CS_InitDone, {ERR, ERR, ERR, CS_Denied, CS_DefinitionsSent, ERR, ERR, ERR, CS_Disconnecting}},
		{CS_DefinitionsSent, {ERR, ERR, ERR, CS_Denied, ERR, CS_Active, ERR, ERR, CS_Disconnecting}},
		{CS_Active, {ERR, ERR, ERR, CS_Denied, ERR, ERR, CS_SudoMode, ERR, CS_Disconnecting}},
		{CS_SudoMode, {ERR, ERR, ERR, CS_Denied, ERR, ERR, ERR, CS_Active, CS_Disconnecting}},
		{CS_Denied, {ERR, ERR, ERR, CS_Denied, ERR, ERR, ERR, ERR, CS_Disconnecting}},
		{CS_Disconnecting, {CS_Disconnecting, CS_Disconnecting, CS_Disconnecting,
				CS_Disconnecting, CS_Disconnecting, CS_Disconnecting, CS_Disconnecting,
				CS_Disconnecting, CS_Disconnecting}},
	};
	for (const Row &row : rows) {
		for (int e = 0; e <= CSE_Disconnect; e++) {
			const auto event = (ClientStateEvent)e;
			SCOPED_TRACE(std::string(client_state_name(row.from)) + " + " +
					client_state_event_name(event));
			if (row.after[e] == ERR) {
				try {
					client_state_after(row.from, event);
					ADD_FAILURE() << "no error";
				} catch (const ClientStateError &err) {
					EXPECT_EQ(std::string(err.what()),
							std::string("ClientStateError: event ") +
									client_state_event_name(event) + " not allowed in state " +
									client_state_name(row.from));
				}
			} else {
				EXPECT_EQ(client_state_after(row.from, event), row.after[e]);
			}
		}
	}
}

TEST(ClientStateMachine, SerializationVersionTakesEffectOnAuthAccepted)
{
	vxtest::GlobalSettings settings;
	RemoteClient client(7);
	client.setPendingSerializationVersion(29);
	client.notifyEvent(CSE_ServerHello);
	EXPECT_EQ(client.getSerializationVersion(), SER_FMT_VER_INVALID);
	client.notifyEvent(CSE_AuthAccepted);
	EXPECT_EQ(client.getSerializationVersion(), 29);
	EXPECT_EQ(client.getState(), CS_AwaitingInit2);
	// A refused event leaves the record as it was.
	EXPECT_THROW(client.notifyEvent(CSE_ClientReady), ClientStateError);
	EXPECT_EQ(client.getState(), CS_AwaitingInit2);
}

struct ClientTable
{
	vxtest::GlobalSettings settings;
	std::shared_ptr<vxtest::ScriptedConnection> con =
			std::make_shared<vxtest::ScriptedConnection>(nullptr);
	ClientInterface clients{con};

	// A record raised through the login to `state`, named `name`.
	void join(session_t id, const std::string &name, ClientState state)
	{
		ASSERT_TRUE(clients.CreateClient(id));
		clients.getClientNoEx(id, CS_Created)->setName(name);
		const ClientStateEvent path[] = {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
				CSE_SetDefinitionsSent, CSE_ClientReady, CSE_SudoSuccess};
		for (ClientStateEvent e : path) {
			if (clients.getClientState(id) >= state)
				break;
			clients.event(id, e);
		}
		ASSERT_EQ(clients.getClientState(id), state);
	}
};

TEST(ClientInterfaceTable, UnknownPeer)
{
	ClientTable t;
	EXPECT_EQ(t.clients.getClientState(9), CS_Invalid);
	EXPECT_EQ(t.clients.getProtocolVersion(9), 0);
	EXPECT_EQ(t.clients.getClientNoEx(9, CS_Invalid), nullptr);
	EXPECT_THROW(t.clients.event(9, CSE_ServerHello), ClientNotFoundException);
	EXPECT_TRUE(t.clients.CreateClient(9));
	EXPECT_FALSE(t.clients.CreateClient(9));
	EXPECT_EQ(t.clients.getClientState(9), CS_Created);
}

TEST(ClientInterfaceTable, PlayerNamesFollowJoinDenialAndLeave)
{
	ClientTable t;
	t.join(2, "alice", CS_Active);
	t.join(3, "bob", CS_DefinitionsSent);
	EXPECT_EQ(t.clients.getPlayerNames(), std::vector<std::string>{"alice"});
	t.clients.event(3, CSE_ClientReady);
	EXPECT_EQ(t.clients.getPlayerNames(), (std::vector<std::string>{"alice", "bob"}));
	t.clients.event(2, CSE_SetDenied);
	EXPECT_EQ(t.clients.getPlayerNames(), std::vector<std::string>{"bob"});
	t.clients.DeleteClient(3);
	EXPECT_TRUE(t.clients.getPlayerNames().empty());
	EXPECT_EQ(t.clients.getClientState(3), CS_Invalid);
	EXPECT_EQ(t.clients.getClientNoEx(3, CS_Invalid), nullptr);
	EXPECT_EQ(t.clients.getProtocolVersion(3), 0);
	EXPECT_THROW(t.clients.event(3, CSE_ClientReady), ClientNotFoundException);
	// The peer id comes back with a new record of its own.
	EXPECT_TRUE(t.clients.CreateClient(3));
	EXPECT_EQ(t.clients.getClientState(3), CS_Created);
	EXPECT_EQ(t.clients.getClientNoEx(3, CS_Active), nullptr);
	EXPECT_NE(t.clients.getClientNoEx(2, CS_Invalid), nullptr);
}

TEST(ClientInterfaceTable, SendsTakeTheChannelOfTheirMessage)
{
	ClientTable t;
	t.join(2, "alice", CS_Active);
	t.join(3, "bob", CS_HelloSent);
	struct Case
	{
		u16 command;
		u8 channel;
	};
	for (const Case &c : {Case{0x20, 2}, Case{0x38, 2}, Case{0x2f, 0}, Case{0x29, 0},
				 Case{0x56, 0}}) {
		t.con->sends.clear();
		NetworkPacket pkt(c.command, 0);
		t.clients.sendToAll(&pkt, CS_Active);
		ASSERT_EQ(t.con->sends.size(), 1u) << c.command;
		EXPECT_EQ(t.con->sends[0].peer_id, 2);
		EXPECT_EQ(t.con->sends[0].channel, c.channel) << c.command;
		EXPECT_TRUE(t.con->sends[0].reliable);
	}
	t.con->sends.clear();
	NetworkPacket pkt(0x2f, 0);
	t.clients.sendToAll(&pkt, CS_Created);
	EXPECT_EQ(t.con->sends.size(), 2u);

	// A block's message, its bytes shared: the channel of blocks, reliable,
	// the head then the shared bytes.
	t.con->sends.clear();
	const auto bytes = std::make_shared<const std::string>("block bytes");
	t.clients.sendWithSharedTail(3, 0x20, "pos", bytes);
	ASSERT_EQ(t.con->sends.size(), 1u);
	EXPECT_EQ(t.con->sends[0].peer_id, 3);
	EXPECT_EQ(t.con->sends[0].channel, 2);
	EXPECT_TRUE(t.con->sends[0].reliable);
	EXPECT_EQ(t.con->sends[0].command, 0x20);
	EXPECT_EQ(t.con->sends[0].payload, "posblock bytes");
	EXPECT_EQ(*bytes, "block bytes");
}

TEST(ClientInterfaceTable, UserLimitCountsPlayersInGame)
{
	ClientTable t;
	g_settings->set("max_users", "2");
	t.join(2, "a", CS_Active);
	t.join(3, "b", CS_DefinitionsSent);
	t.join(4, "c", CS_HelloSent);
	EXPECT_FALSE(t.clients.isUserLimitReached());
	t.join(5, "d", CS_SudoMode);
	EXPECT_TRUE(t.clients.isUserLimitReached());
	t.clients.DeleteClient(5);
	EXPECT_FALSE(t.clients.isUserLimitReached());
}

TEST(ClientInterfaceTable, StalledLoginsAreReportedAfterSixtySeconds)
{
	ClientTable t;
	t.join(2, "a", CS_Created);
	t.join(3, "b", CS_HelloSent);
	t.join(4, "c", CS_AwaitingInit2);
	t.join(5, "d", CS_InitDone);
	t.join(6, "e", CS_Active);
	EXPECT_TRUE(t.clients.step(59.0f).empty());
	EXPECT_EQ(t.clients.step(2.0f), (std::vector<session_t>{2, 3, 4}));
}

/*
	Block selection
*/

// 9x9x9 loaded blocks of air around the origin; the eye in the middle of
// block (0,0,0) looking along +Z.
struct WalkWorld
{
	WalkWorld()
	{
		stone = game.node("test:stone");
		for (s16 z = -4; z <= 4; z++)
			for (s16 y = -4; y <= 4; y++)
				for (s16 x = -4; x <= 4; x++)
					map.makeBlock(v3s16(x, y, z), MapNode(CONTENT_AIR))->setGenerated(true);
		limits.max_send_distance = 4;
		limits.send_optimize_distance = 2;
		limits.max_generate_distance = 3;
		limits.max_simultaneous_sends = 10000;
		view.eye = v3f(80.0f, 80.0f, 80.0f);
		view.dir = v3f(0.0f, 0.0f, 1.0f);
		view.fov = 72.0f * 3.14159265f / 180.0f;
	}

	std::vector<PrioritySortedBlockTransfer> walk(RemoteClient &c, float dtime = 0.0f,
			EmergeManager *emerge = nullptr)
	{
		std::vector<PrioritySortedBlockTransfer> dest;
		c.selectBlocks(view, map, emerge, dtime, dest);
		return dest;
	}
	static std::set<v3s16> positions(const std::vector<PrioritySortedBlockTransfer> &v)
	{
		std::set<v3s16> s;
		for (const auto &b : v)
			s.insert(b.pos);
		return s;
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	vxtest::TestMap map{&game};
	content_t stone;
	BlockSendLimits limits;
	ClientView view;
};

// Answers from the queue as a full or an open one; records what came.
class QueueEmerge : public vxtest::FakeEmergeManager
{
public:
	using vxtest::FakeEmergeManager::FakeEmergeManager;
	bool enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
			EmergeCompletionCallback cb, void *param) override
	{
		if (full)
			return false;
		return FakeEmergeManager::enqueueBlockEmergeEx(blockpos, peer_id, flags, cb, param);
	}
	bool full = false;
};

s16 cheb(v3s16 p)
{
	return std::max({std::abs(p.X), std::abs(p.Y), std::abs(p.Z)});
}

TEST(BlockSelection, NearestFirstWithinReachAndView)
{
	WalkWorld w;
	RemoteClient c(2, w.limits);
	c.SentBlock(v3s16(0, 0, 1)); // in flight
	c.SentBlock(v3s16(1, 0, 1));
	c.GotBlock(v3s16(1, 0, 1)); // sent
	const auto blocks = w.walk(c);
	ASSERT_FALSE(blocks.empty());
	const float cos_limit = std::cos(w.view.fov / 2 + 3.14159265f / 4);
	for (size_t i = 0; i < blocks.size(); i++) {
		const v3s16 p = blocks[i].pos;
		EXPECT_EQ(blocks[i].priority, (float)cheb(p));
		EXPECT_EQ(blocks[i].peer_id, 2);
		if (i > 0)
			EXPECT_LE(blocks[i - 1].priority, blocks[i].priority);
		EXPECT_LE(cheb(p), 4);
		if (cheb(p) >= 2) {
			v3f to = (v3f(p.X, p.Y, p.Z) * 16 + v3f(7.5f)) * 10 - w.view.eye;
			EXPECT_GE(to.Z / to.getLength(), cos_limit - 1e-4f) << p.X << "," << p.Y << "," << p.Z;
		}
	}
	const auto set = WalkWorld::positions(blocks);
	EXPECT_EQ(set.size(), blocks.size());
	EXPECT_TRUE(set.count(v3s16(0, 0, -1))) << "near blocks behind are still sent";
	EXPECT_FALSE(set.count(v3s16(0, 0, -2))) << "behind the camera";
	EXPECT_TRUE(set.count(v3s16(0, 0, 4)));
	EXPECT_FALSE(set.count(v3s16(0, 0, 1))) << "in flight";
	EXPECT_FALSE(set.count(v3s16(1, 0, 1))) << "sent";
	// Within a shell, straight-line nearer blocks come first.
	size_t face = 0, corner = 0;
	for (size_t i = 0; i < blocks.size(); i++) {
		if (blocks[i].pos == v3s16(0, 0, 2))
			face = i;
		if (blocks[i].pos == v3s16(2, 2, 2))
			corner = i;
	}
	EXPECT_LT(face, corner);
}

TEST(BlockSelection, MapLimitAndUntrustedView)
{
	WalkWorld w;
	w.limits.mapgen_limit = 40; // two blocks
	RemoteClient c(2, w.limits);
	for (const auto &b : w.walk(c))
		EXPECT_LE(cheb(b.pos), 2);

	// Garbage from the client bounds the walk instead of breaking it.
	const float nan = std::nanf("");
	for (ClientView v : {ClientView{v3f(nan, 0, 0), v3f(nan, nan, nan), nan, 255},
				 ClientView{v3f(1e30f, -1e30f, 0), v3f(0, 0, 0), 0.0f, 0},
				 ClientView{v3f(0, 0, 0), v3f(0, 0, 1), 255.0f, 1}}) {
		RemoteClient r(3, w.limits);
		std::vector<PrioritySortedBlockTransfer> dest;
		r.selectBlocks(v, w.map, nullptr, 0.0f, dest);
		for (const auto &b : dest)
			EXPECT_LE(b.priority, 4.0f);
	}
}

TEST(BlockSelection, FiftyInFlightSendsNothing)
{
	WalkWorld w;
	w.limits.max_simultaneous_sends = 50;
	RemoteClient c(2, w.limits);
	const auto first = w.walk(c);
	ASSERT_EQ(first.size(), 50u);
	for (const auto &b : first)
		c.SentBlock(b.pos);
	EXPECT_TRUE(w.walk(c).empty());
	EXPECT_EQ(c.getNothingToSendPause(), 0.0f) << "full, not idle";
}

TEST(BlockSelection, HolesAreQueuedWithinGenerateDistance)
{
	WalkWorld w;
	// Holes in front at distance 3 (within reach of generation) and 4.
	w.map.getBlockNoCreateNoEx(v3s16(0, 0, 3))->setGenerated(false);
	w.map.getBlockNoCreateNoEx(v3s16(0, 0, 4))->setGenerated(false);
	QueueEmerge emerge(w.game.getNodeDefManager());
	RemoteClient c(2, w.limits);
	const auto blocks = w.walk(c, 0.0f, &emerge);
	ASSERT_EQ(emerge.requests.size(), 1u);
	EXPECT_EQ(emerge.requests[0].pos, v3s16(0, 0, 3));
	EXPECT_EQ(emerge.requests[0].peer_id, 2);
	EXPECT_TRUE(emerge.requests[0].flags & EMERGE_FLAG_GENERATE);
	EXPECT_FALSE(WalkWorld::positions(blocks).count(v3s16(0, 0, 3)));
	EXPECT_EQ(c.getNearestUnsentDistance(), 3) << "the walk comes back for the hole";

	// A full queue stops the walk at the hole's distance.
	QueueEmerge full(w.game.getNodeDefManager());
	full.full = true;
	RemoteClient d(3, w.limits);
	for (const auto &b : w.walk(d, 0.0f, &full))
		EXPECT_LE(b.priority, 3.0f);
	EXPECT_EQ(d.getNearestUnsentDistance(), 3);
}

TEST(BlockSelection, HolesPassedWithoutAQueueAreAskedForOnceThereIsOne)
{
	// A walk that could not ask for a hole passes it on later walks; one
	// that can ask must look at it again.
	WalkWorld w;
	w.map.getBlockNoCreateNoEx(v3s16(0, 0, 3))->setGenerated(false);
	QueueEmerge emerge(w.game.getNodeDefManager());
	RemoteClient c(2, w.limits);
	EXPECT_FALSE(WalkWorld::positions(w.walk(c)).count(v3s16(0, 0, 3)));
	w.walk(c, 0.0f, &emerge);
	ASSERT_EQ(emerge.requests.size(), 1u);
	EXPECT_EQ(emerge.requests[0].pos, v3s16(0, 0, 3));
}

TEST(BlockSelection, WallHidesWhatLiesBeyondTheOptimiseDistance)
{
	WalkWorld w;
	RemoteClient open(2, w.limits);
	EXPECT_TRUE(WalkWorld::positions(w.walk(open)).count(v3s16(0, 0, 3)));

	// A wall one block thick right in front of the eye.
	for (s16 y = -4; y <= 4; y++)
		for (s16 x = -4; x <= 4; x++)
			vxtest::fill(*w.map.getBlockNoCreateNoEx(v3s16(x, y, 1)), MapNode(w.stone));
	RemoteClient walled(3, w.limits);
	const auto set = WalkWorld::positions(w.walk(walled));
	EXPECT_TRUE(set.count(v3s16(0, 0, 1))) << "the wall itself";
	EXPECT_TRUE(set.count(v3s16(0, 0, 2))) << "within the optimise distance";
	for (v3s16 p : set)
		EXPECT_LT(p.Z, 3) << "seen through the wall";

	w.limits.occlusion_culling = false;
	RemoteClient culling_off(4, w.limits);
	EXPECT_TRUE(WalkWorld::positions(w.walk(culling_off)).count(v3s16(0, 0, 3)));
}

// The rays are traced once per centre, not in every step: a hidden block
// stays hidden until the player reaches another block, then the new view
// decides.
TEST(BlockSelection, HiddenBlocksAreTriedAgainWhenTheCentreMoves)
{
	WalkWorld w;
	auto wall = [&](content_t c) {
		for (s16 y = -4; y <= 4; y++)
			for (s16 x = -4; x <= 4; x++)
				vxtest::fill(*w.map.getBlockNoCreateNoEx(v3s16(x, y, 1)), MapNode(c));
	};
	wall(w.stone);
	RemoteClient c(2, w.limits);
	EXPECT_FALSE(WalkWorld::positions(w.walk(c)).count(v3s16(0, 0, 3)));

	wall(CONTENT_AIR);
	EXPECT_FALSE(WalkWorld::positions(w.walk(c, 0.05f)).count(v3s16(0, 0, 3)))
			<< "traced again from the same centre";

	// One block further along; (0, 0, 3) is still beyond the optimise
	// distance of the new centre, so only the ray decides.
	w.view.eye.X += 160.0f;
	EXPECT_TRUE(WalkWorld::positions(w.walk(c, 0.05f)).count(v3s16(0, 0, 3)));
}

TEST(BlockSelection, PausesBuildingAndResends)
{
	WalkWorld w;
	RemoteClient c(2, w.limits);
	// Everything sent and acknowledged: nothing to do for two seconds.
	for (const auto &b : w.walk(c)) {
		c.SentBlock(b.pos);
		c.GotBlock(b.pos);
	}
	EXPECT_TRUE(w.walk(c).empty());
	EXPECT_EQ(c.getNothingToSendPause(), RemoteClient::NOTHING_TO_SEND_PAUSE);

	// A builder one second ago only gets the near blocks.
	RemoteClient builder(3, w.limits);
	builder.resetTimeFromBuilding();
	for (const auto &b : w.walk(builder, 1.0f))
		EXPECT_LE(b.priority, 2.0f);
	EXPECT_FALSE(w.walk(builder, 1.5f).empty());

	// Unacknowledged for 30 seconds: sent again.
	RemoteClient lossy(4, w.limits);
	lossy.SentBlock(v3s16(0, 0, 0));
	EXPECT_FALSE(WalkWorld::positions(w.walk(lossy, 29.0f)).count(v3s16(0, 0, 0)));
	EXPECT_TRUE(WalkWorld::positions(w.walk(lossy, 1.5f)).count(v3s16(0, 0, 0)));
}

TEST(RemoteClientBlocks, SentGotNotSentAndPrediction)
{
	WalkWorld w;
	w.limits.cull_optimize_distance = 3;
	w.limits.max_simultaneous_sends = 120;

	RemoteClient c(2, w.limits);
	c.SentBlock(v3s16(1, 0, 0));
	c.SentBlock(v3s16(1, 0, 0)); // a warning, nothing else
	EXPECT_EQ(c.getSendingCount(), 1u);
	c.GotBlock(v3s16(1, 0, 0));
	EXPECT_TRUE(c.isBlockSent(v3s16(1, 0, 0)));
	EXPECT_EQ(c.getSendingCount(), 0u);
	c.GotBlock(v3s16(2, 0, 0)); // never sent
	EXPECT_EQ(c.getExcessGotBlocks(), 1u);

	PointedThing node;
	node.type = POINTEDTHING_NODE;
	node.node_undersurface = v3s16(15, 0, 0); // block (0,0,0)
	node.node_abovesurface = v3s16(16, 0, 0); // block (1,0,0)
	PointedThing object;
	object.type = POINTEDTHING_OBJECT;

	struct Case
	{
		const char *what;
		std::function<void(RemoteClient &)> act;
		// Blocks (0,0,0) and (1,0,0) still known to the client afterwards.
		bool keeps_0, keeps_1;
		// -1: where the walk stopped.
		s16 nearest_after;
	};
	const Case cases[] = {
		{"unknown block", [](RemoteClient &r) { r.SetBlockNotSent(v3s16(0, 0, -3)); }, true, true, -1},
		{"sent block", [](RemoteClient &r) { r.SetBlockNotSent(v3s16(1, 0, 0)); }, true, false, 1},
		{"low priority near", [](RemoteClient &r) { r.SetBlockNotSent(v3s16(0, 0, 0), true); },
				false, true, 0},
		{"dig", [&](RemoteClient &r) { r.fixupNodePrediction(INTERACT_DIGGING_COMPLETED, node, false); },
				false, true, 0},
		{"place", [&](RemoteClient &r) { r.fixupNodePrediction(INTERACT_PLACE, node, false); },
				false, false, 0},
		{"place, only blocks in flight", [&](RemoteClient &r) { r.fixupNodePrediction(INTERACT_PLACE, node, true); },
				true, true, -1},
		{"use", [&](RemoteClient &r) { r.fixupNodePrediction(INTERACT_USE, node, false); }, true, true, -1},
		{"object", [&](RemoteClient &r) { r.fixupNodePrediction(INTERACT_PLACE, object, false); },
				true, true, -1},
	};
	for (const Case &cs : cases) {
		SCOPED_TRACE(cs.what);
		RemoteClient r(2, w.limits);
		// A walk that stops further out once its blocks are all out.
		for (const auto &b : w.walk(r)) {
			r.SentBlock(b.pos);
			r.GotBlock(b.pos);
		}
		const s16 stop = r.getNearestUnsentDistance();
		ASSERT_GE(stop, 2);
		ASSERT_TRUE(r.isBlockSent(v3s16(0, 0, 0)) && r.isBlockSent(v3s16(1, 0, 0)));
		cs.act(r);
		EXPECT_EQ(r.isBlockSent(v3s16(0, 0, 0)), cs.keeps_0);
		EXPECT_EQ(r.isBlockSent(v3s16(1, 0, 0)), cs.keeps_1);
		EXPECT_EQ(r.getNearestUnsentDistance(), cs.nearest_after < 0 ? stop : cs.nearest_after);
	}

	// A low-priority change beyond the cull distance leaves the walk alone.
	RemoteClient far(2, w.limits);
	far.SentBlock(v3s16(4, 0, 0));
	far.GotBlock(v3s16(4, 0, 0));
	for (const auto &b : w.walk(far)) {
		far.SentBlock(b.pos);
		far.GotBlock(b.pos);
	}
	const s16 stop = far.getNearestUnsentDistance();
	far.SetBlockNotSent(v3s16(4, 0, 0), true);
	EXPECT_EQ(far.getNearestUnsentDistance(), stop);
	EXPECT_FALSE(far.isBlockSent(v3s16(4, 0, 0)));
}

} // namespace
