// The step's map updates to clients: node changes as single messages to
// near clients or block resends to far ones, block resends of larger
// changes, and the changed node metadata near each client, on a real map
// whose edits reach the server through its event receiver.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "base/system/log.h"
#include "server/clients/server_send_table.h"
#include "tests/server/core/object_updates_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/server/core/python_oracle.h"
#include "tests/support/process.h"
#include "world/block/nodemetadata.h"

using namespace vxtest;

namespace
{

constexpr u16 BLOCKDATA = 0x20;
constexpr u16 ADDNODE = 0x21;
constexpr u16 REMOVENODE = 0x22;
constexpr u16 NODEMETA_CHANGED = 0x59;

// The value the verbose summary prints for the entry, or -1 without one.
double summary_value(const LogCapture &log, const std::string &name)
{
	for (const std::string &line : log.lines()) {
		if (line.rfind("  " + name + " ", 0) != 0)
			continue;
		const size_t at = line.find_last_of(' ');
		return std::stod(line.substr(at + 1));
	}
	return -1;
}

// A client's view of TOCLIENT_NODEMETA_CHANGED, read by a second program:
// inflated with zlib, then one line per entry, "x y z" and its "key=value"
// pairs (private flag after a colon), in the order written.
std::vector<std::string> read_metadata_message(const TempDir &dir, const std::string &payload)
{
	const std::string path = dir.file("nodemeta.bin");
	{
		FILE *f = std::fopen(path.c_str(), "wb");
		std::fwrite(payload.data(), 1, payload.size(), f);
		std::fclose(f);
	}
	const char *script = R"(
import struct, sys, zlib
p = open(sys.argv[1], 'rb').read()
(n,) = struct.unpack('>I', p[:4])
assert n == len(p) - 4, 'length'
d = zlib.decompress(p[4:])
at = 0
def take(fmt):
    global at
    v = struct.unpack_from(fmt, d, at)
    at += struct.calcsize(fmt)
    return v
(version,) = take('>B')
if version == 0:
    sys.exit(0)
assert version == 2, version
(count,) = take('>H')
for _ in range(count):
    x, y, z = take('>hhh')
    (pairs,) = take('>I')
    fields = []
    for _ in range(pairs):
        (kl,) = take('>H'); key = d[at:at + kl].decode(); at += kl
        (vl,) = take('>I'); value = d[at:at + vl].decode(); at += vl
        (priv,) = take('>B')
        fields.append('%s=%s:%d' % (key, value, priv))
    end = d.index(b'EndInventory\n', at)
    at = end + len(b'EndInventory\n')
    print(x, y, z, ' '.join(fields))
assert at == len(d), 'bytes left over'
)";
	return python_lines({"-c", script, path});
}

void set_meta(ObjectUpdatesServer &s, v3s16 p,
		const std::vector<std::pair<std::string, std::string>> &pairs,
		bool private_change = false)
{
	auto *meta = new NodeMetadata(s.server->getItemDefManager());
	for (const auto &[k, v] : pairs)
		meta->setString(k, v);
	Map &map = s.env->getMap();
	ASSERT_TRUE(map.setNodeMetadata(p, meta));
	MapEditEvent event;
	event.type = MEET_BLOCK_NODE_METADATA_CHANGED;
	event.pos = p;
	event.changed_blocks.push_back(getNodeBlockPos(p));
	event.private_change = private_change;
	map.dispatchEvent(event);
}

class MapUpdates : public ::testing::Test
{
protected:
	void SetUp() override { s.loadBlocks(1); }
	void setMeta(v3s16 p, const std::vector<std::pair<std::string, std::string>> &pairs,
			bool private_change = false)
	{
		set_meta(s, p, pairs, private_change);
	}

	ObjectUpdatesServer s;
};

} // namespace

TEST(MapUpdatesByCase, ManyEventsShrinkTheDistanceForSingleNodeMessages)
{
	// The node at the origin is 20 nodes from ann; bob stands on it.
	const struct
	{
		int events;
		bool ann_gets_addnode;
	} cases[] = {{3, true}, {4, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.events);
		ObjectUpdatesServer srv;
		srv.loadBlocks(1);
		srv.connect(2, "ann", v3f(200, 0, 0));
		srv.connect(3, "bob", v3f(0, 0, 0));
		srv.giveBlock(2, v3s16(0, 0, 0));
		srv.giveBlock(3, v3s16(0, 0, 0));
		Map &map = srv.env->getMap();
		map.addNodeWithEvent(v3s16(0, 0, 0), MapNode(CONTENT_AIR, 0, 9));
		for (int i = 1; i < c.events; i++)
			map.addNodeWithEvent(v3s16(-16, -16, i), MapNode(CONTENT_AIR));
		srv.drain();
		auto at_origin = [&](session_t peer) {
			size_t n = 0;
			for (const auto &m : srv.sentTo(peer, ADDNODE))
				n += m.payload.substr(0, 6) == std::string(6, '\0');
			return n;
		};
		EXPECT_EQ(at_origin(2), c.ann_gets_addnode ? 1u : 0u);
		// Otherwise the block goes to ann again.
		EXPECT_EQ(srv.client(2)->isBlockSent(v3s16(0, 0, 0)), c.ann_gets_addnode);
		EXPECT_EQ(at_origin(3), 1u);
		EXPECT_TRUE(srv.client(3)->isBlockSent(v3s16(0, 0, 0)));
		EXPECT_EQ(srv.counter("pelldorn_core_map_edit_events"), (double)c.events);
		EXPECT_TRUE(srv.server->getUnsentMapEdits().empty());
	}
}

TEST_F(MapUpdates, NodeMessagesAsTheLayoutBuiltByPython)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.giveBlock(2, v3s16(0, 0, 0));
	s.giveBlock(2, v3s16(-1, 0, 0));
	Map &map = s.env->getMap();
	map.addNodeWithEvent(v3s16(1, 2, 3), MapNode(CONTENT_AIR, 5, 6));
	map.addNodeWithEvent(v3s16(-4, 5, 6), MapNode(CONTENT_AIR, 7, 8), false); // a swap
	map.removeNodeWithEvent(v3s16(7, 8, 9));
	LogCapture verbose(LL_VERBOSE);
	s.con->sends.clear();
	s.drain();

	const auto added = s.sentTo(2, ADDNODE);
	ASSERT_EQ(added.size(), 2u);
	EXPECT_EQ(added[0].payload,
			python_bytes("struct.pack('>hhhHBBB', 1, 2, 3, " + std::to_string(CONTENT_AIR) +
					", 5, 6, 0)"));
	EXPECT_EQ(added[1].payload,
			python_bytes("struct.pack('>hhhHBBB', -4, 5, 6, " + std::to_string(CONTENT_AIR) +
					", 7, 8, 1)"));
	const auto removed = s.sentTo(2, REMOVENODE);
	ASSERT_EQ(removed.size(), 1u);
	EXPECT_EQ(removed[0].payload, python_bytes("struct.pack('>hhh', 7, 8, 9)"));
	for (const auto &m : s.con->sends) {
		EXPECT_EQ(m.channel, clientCommandFactoryTable[BLOCKDATA].channel);
		EXPECT_TRUE(m.reliable);
	}
	// The swap is counted with the additions.
	EXPECT_EQ(summary_value(verbose, "MEET_ADDNODE"), 2.0);
	EXPECT_EQ(summary_value(verbose, "MEET_REMOVENODE"), 1.0);
	EXPECT_TRUE(verbose.contains("Server: MapEditEvents modified total "));
}

TEST_F(MapUpdates, NodeChangesReachActiveClientsHoldingTheBlockOrAwaitingIt)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.connect(3, "bob", v3f(0, 0, 0)); // has not got the block
	s.connect(4, "carl", v3f(0, 0, 0), CS_DefinitionsSent);
	s.connect(5, "", v3f(), CS_Active); // no player object: near everything
	s.connect(6, "dora", v3f(0, 0, 0)); // its bytes from before are on their way
	for (session_t id : {2, 4, 5})
		s.giveBlock(id, v3s16(0, 0, 0));
	s.client(6)->SentBlock(v3s16(0, 0, 0));
	s.env->getMap().addNodeWithEvent(v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	s.env->getMap().removeNodeWithEvent(v3s16(2, 1, 1));
	s.drain();
	for (const auto &[id, gets] : {std::pair{2, true}, {3, false}, {4, false}, {5, true},
				 {6, true}}) {
		SCOPED_TRACE(id);
		EXPECT_EQ(s.sentTo(id, ADDNODE).size(), gets ? 1u : 0u);
		EXPECT_EQ(s.sentTo(id, REMOVENODE).size(), gets ? 1u : 0u);
	}
	// Behind the block's bytes on their channel: the change cannot arrive
	// first and be undone by them.
	for (u16 command : {ADDNODE, REMOVENODE}) {
		ASSERT_EQ(s.sentTo(6, command).size(), 1u);
		EXPECT_EQ(s.sentTo(6, command)[0].channel,
				clientCommandFactoryTable[BLOCKDATA].channel);
	}
}

TEST_F(MapUpdates, PrivateMetadataChangeMarksTheBlockForSavingAndSendsNothing)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.giveBlock(2, v3s16(0, 0, 0));
	MapBlock *block = s.env->getMap().getBlockNoCreateNoEx(v3s16(0, 0, 0));
	block->markClean();
	setMeta(v3s16(1, 1, 1), {{"secret", "x"}}, true);
	s.con->sends.clear();
	s.drain();
	EXPECT_EQ(block->getModified(), MOD_STATE_WRITE_NEEDED);
	EXPECT_TRUE(block->getModifiedReason() & MOD_REASON_REPORT_META_CHANGE);
	EXPECT_TRUE(s.con->sends.empty());
	EXPECT_TRUE(s.client(2)->isBlockSent(v3s16(0, 0, 0)));
}

TEST_F(MapUpdates, OtherChangesMarkTheirBlocksNotSentForEveryActiveClient)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.connect(3, "bob", v3f(5000, 0, 0));
	s.connect(4, "carl", v3f(0, 0, 0), CS_DefinitionsSent);
	const std::vector<v3s16> blocks{{0, 0, 0}, {1, 0, 0}};
	for (session_t id : {2, 3, 4})
		for (v3s16 b : blocks)
			s.giveBlock(id, b);
	s.giveBlock(2, v3s16(0, 1, 0));
	MapEditEvent event;
	event.type = MEET_OTHER;
	event.low_priority_resend = true;
	event.changed_blocks = blocks;
	s.env->getMap().dispatchEvent(event);
	s.con->sends.clear();
	s.drain();
	for (session_t id : {2, 3}) {
		for (v3s16 b : blocks)
			EXPECT_FALSE(s.client(id)->isBlockSent(b)) << id;
	}
	EXPECT_TRUE(s.client(2)->isBlockSent(v3s16(0, 1, 0)));
	// Not yet in the game: nothing changes for it.
	EXPECT_TRUE(s.client(4)->isBlockSent(v3s16(0, 0, 0)));
	EXPECT_TRUE(s.con->sends.empty());
}

TEST_F(MapUpdates, UnknownTypesEmptyBlockListsAndEdgePositionsAreCounted)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	Map &map = s.env->getMap();
	MapEditEvent odd;
	odd.type = (MapEditEventType)7;
	map.dispatchEvent(odd);
	MapEditEvent empty;
	empty.type = MEET_OTHER;
	map.dispatchEvent(empty);
	// Unloaded blocks at the edges of the map: events with no blocks.
	map.addNodeWithEvent(v3s16(32767, -32767, 32767), MapNode(CONTENT_AIR));
	map.removeNodeWithEvent(v3s16(-32767, 32767, -32767));
	LogCapture warnings(LL_WARNING);
	LogCapture verbose(LL_VERBOSE);
	s.con->sends.clear();
	s.drain();
	EXPECT_TRUE(warnings.contains("Server: Unknown MapEditEvent 7"));
	EXPECT_EQ(summary_value(verbose, "unknown"), 1.0);
	EXPECT_EQ(summary_value(verbose, "MEET_OTHER"), 1.0);
	EXPECT_TRUE(verbose.contains("Server: MapEditEvents modified total 0 blocks:"));
	EXPECT_EQ(s.counter("pelldorn_core_map_edit_events"), 4.0);
	EXPECT_TRUE(s.con->sends.empty());
}

TEST_F(MapUpdates, ChangedMetadataNearAClientArrivesAsOneCompressedMessage)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.giveBlock(2, v3s16(0, 0, 0));
	s.giveBlock(2, v3s16(-1, 0, 0));
	setMeta(v3s16(1, 2, 3), {{"owner", "ann"}, {"text", "hi"}});
	setMeta(v3s16(-5, 0, 0), {}); // empty metadata is sent too
	setMeta(v3s16(1, 2, 3), {{"owner", "bob"}});
	s.drain();
	const auto sent = s.sentTo(2, NODEMETA_CHANGED);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_TRUE(sent[0].reliable);
	// With the blocks and node changes: a node set after its metadata
	// drops what came before it.
	EXPECT_EQ(sent[0].channel, clientCommandFactoryTable[BLOCKDATA].channel);
	EXPECT_EQ(read_metadata_message(s.user, sent[0].payload),
			(std::vector<std::string>{"-5 0 0 ", "1 2 3 owner=bob:0"}));
}

TEST_F(MapUpdates, MetadataFarFromAClientTravelsWithItsBlock)
{
	// ann stands 150 nodes away; bob has no player object and counts as
	// standing at the origin.
	s.connect(2, "ann", v3f(1500, 0, 0));
	s.connect(3, "", v3f(), CS_Active);
	// carl stands on it but has not got the block.
	s.connect(4, "carl", v3f(20, 20, 20));
	s.giveBlock(2, v3s16(0, 0, 0));
	s.giveBlock(3, v3s16(0, 0, 0));
	setMeta(v3s16(2, 2, 2), {{"k", "v"}});
	s.drain();
	EXPECT_TRUE(s.sentTo(2, NODEMETA_CHANGED).empty());
	EXPECT_TRUE(s.sentTo(4, NODEMETA_CHANGED).empty());
	EXPECT_FALSE(s.client(2)->isBlockSent(v3s16(0, 0, 0)));
	ASSERT_EQ(s.sentTo(3, NODEMETA_CHANGED).size(), 1u);
	EXPECT_TRUE(s.client(3)->isBlockSent(v3s16(0, 0, 0)));
}

// A node placed with its metadata while the client's copy of the block is
// on its way: the block's bytes may already hold both, and the node change
// that follows them drops the metadata on the client, so the metadata must
// come after it, not only with a later resend of the block (a form opened
// by right-click in that gap was a place instead).
TEST_F(MapUpdates, MetadataFollowsTheNodeChangeToAClientAwaitingTheBlock)
{
	s.connect(2, "ann", v3f(0, 0, 0));
	s.client(2)->SentBlock(v3s16(0, 0, 0));
	s.env->getMap().addNodeWithEvent(v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	setMeta(v3s16(1, 1, 1), {{"formspec", "size[1,1]"}});
	s.drain();
	std::vector<u16> commands;
	for (const auto &m : s.con->sends) {
		if (m.peer_id != 2)
			continue;
		commands.push_back(m.command);
		EXPECT_EQ(m.channel, clientCommandFactoryTable[BLOCKDATA].channel);
	}
	EXPECT_EQ(commands, (std::vector<u16>{ADDNODE, NODEMETA_CHANGED}));
	const auto sent = s.sentTo(2, NODEMETA_CHANGED);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(read_metadata_message(s.user, sent[0].payload),
			std::vector<std::string>{"1 1 1 formspec=size[1,1]:0"});
}

TEST(MapUpdatesByCase, MetadataDistanceEdgesAndRemovedMetadata)
{
	// Truncated Euclidean distance: 100.9 nodes still counts as 100.
	const struct
	{
		v3f player; // world units
		bool sent;
	} cases[] = {
		{{1000, 0, 0}, true},
		{{1010, 0, 0}, false},
		{{600, 800, 0}, true},   // 3-4-5: exactly 100
		{{709, 0, 709}, true},   // 100.27 rounded down
		{{715, 0, 715}, false},  // 101.1
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.player.X);
		ObjectUpdatesServer srv;
		srv.loadBlocks(1);
		srv.connect(2, "ann", c.player);
		srv.giveBlock(2, v3s16(0, 0, 0));
		set_meta(srv, v3s16(0, 0, 0), {{"k", "v"}});
		// Metadata removed again in the same step is skipped.
		set_meta(srv, v3s16(3, 3, 3), {{"gone", "soon"}});
		srv.env->getMap().removeNodeMetadata(v3s16(3, 3, 3));
		srv.drain();
		const auto sent = srv.sentTo(2, NODEMETA_CHANGED);
		ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
		if (c.sent)
			EXPECT_EQ(read_metadata_message(srv.user, sent[0].payload),
					std::vector<std::string>{"0 0 0 k=v:0"});
		EXPECT_EQ(srv.client(2)->isBlockSent(v3s16(0, 0, 0)), c.sent);
	}
}

namespace
{

// A client table in which some peers have left for every lookup but the
// node change sending's own: as when a client leaves between the two.
class DepartingClients : public ClientInterface
{
public:
	using ClientInterface::ClientInterface;
	RemoteClient *getClientNoEx(session_t peer_id, ClientState min_state) override
	{
		if (departed.count(peer_id))
			return nullptr;
		return ClientInterface::getClientNoEx(peer_id, min_state);
	}
	std::set<session_t> departed;
};

} // namespace

TEST(MapUpdatesDeparture, AFarPlayerWhoLeftIsSkippedAndTheEventCompletes)
{
	DepartingClients *table = nullptr;
	ObjectUpdatesServer s([&table](std::shared_ptr<con::IConnection> con) {
		auto t = std::make_unique<DepartingClients>(std::move(con));
		table = t.get();
		return t;
	});
	s.loadBlocks(1);
	s.connect(2, "gone", v3f(5000, 0, 0));
	s.connect(3, "far", v3f(6000, 0, 0));
	s.connect(4, "near", v3f(0, 0, 0));
	for (session_t id : {2, 3, 4})
		s.giveBlock(id, v3s16(0, 0, 0));
	table->departed.insert(2);
	Map &map = s.env->getMap();
	map.addNodeWithEvent(v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	map.addNodeWithEvent(v3s16(2, 1, 1), MapNode(CONTENT_AIR));
	s.drain();
	EXPECT_TRUE(s.server->getUnsentMapEdits().empty());
	std::lock_guard<std::recursive_mutex> lock(table->getLock());
	EXPECT_FALSE(table->lockedGetClientNoEx(3)->isBlockSent(v3s16(0, 0, 0)));
	EXPECT_EQ(s.sentTo(4, ADDNODE).size(), 2u);
}
