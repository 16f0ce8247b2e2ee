// The server's records of its connected peers: the login state machine of
// each peer, what it has been sent of the map and what it should get next,
// and the table of records with the sends that take their channel and
// reliability from the message's number.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "net/protocol/networkprotocol.h"
#include "net/protocol/toserver.h"
#include "net/transport/address.h"
#include "server/clients/block_state_table.h"
#include "server/clients/near_block_bits.h"
#include "server/world/known_object_ids.h"
#include "world/map/map.h"

class EmergeManager;
class NetworkPacket;
class NodeDefManager;
class ServerEnvironment;
struct PointedThing;

namespace con
{
class IConnection;
}

// Ordered: "at least state X" is a numeric comparison.
enum ClientState
{
	CS_Invalid,
	CS_Disconnecting,
	CS_Denied,
	CS_Created,
	CS_HelloSent,
	CS_AwaitingInit2,
	CS_InitDone,
	CS_DefinitionsSent,
	CS_Active,
	CS_SudoMode
};

enum ClientStateEvent
{
	CSE_ServerHello,
	CSE_AuthAccepted,
	CSE_GotInit2,
	CSE_SetDenied,
	CSE_SetDefinitionsSent,
	CSE_ClientReady,
	CSE_SudoSuccess,
	CSE_SudoLeave,
	CSE_Disconnect
};

const char *client_state_name(ClientState state);
const char *client_state_event_name(ClientStateEvent event);

// The state an event leads to from a state; throws ClientStateError for
// an event the state does not allow. Disconnecting ignores every event.
ClientState client_state_after(ClientState state, ClientStateEvent event);

constexpr u8 SER_FMT_VER_INVALID = 255;


// One block the block sending step may send; smaller priorities first.
struct PrioritySortedBlockTransfer
{
	PrioritySortedBlockTransfer(float priority, v3s16 pos, session_t peer_id) :
			priority(priority), pos(pos), peer_id(peer_id)
	{
	}
	bool operator<(const PrioritySortedBlockTransfer &other) const
	{
		return priority < other.priority;
	}

	float priority;
	v3s16 pos;
	session_t peer_id;
};

// Where the player looks from and how far it wants to see, as block
// selection uses it. World units (10 to a node).
struct ClientView
{
	v3f eye;
	// Unit vector.
	v3f dir;
	// Radians; anything that is not a positive finite number counts as
	// the client's usual 72 degrees.
	f32 fov = 0.0f;
	// Blocks; 0 is the server's maximum.
	u8 wanted_range = 0;
};

// The limits of block selection, read from the settings when a record is
// made.
struct BlockSendLimits
{
	s16 max_send_distance = 13;
	s16 send_optimize_distance = 4;
	s16 max_generate_distance = 10;
	s16 cull_optimize_distance = 25;
	bool occlusion_culling = true;
	f32 full_send_min_time_from_building = 2.0f;
	u32 max_simultaneous_sends = 50;
	// Nodes from the origin on any axis.
	s16 mapgen_limit = 31007;
	// Blocks whose occlusion one client's walk may trace in one step; the
	// walk goes on from there in the next. A client that teleports every
	// step into the ground would otherwise cost thousands of traces per
	// step.
	u32 max_occlusion_checks = 600;

	static BlockSendLimits fromSettings();
};


class RemoteClient
{
public:
	// Seconds a block may stay unacknowledged before it is sent again.
	static constexpr f32 BLOCK_ACK_TIMEOUT = 30.0f;
	// Seconds without anything to send before the next look.
	static constexpr f32 NOTHING_TO_SEND_PAUSE = 2.0f;

	explicit RemoteClient(session_t peer_id,
			const BlockSendLimits &limits = BlockSendLimits::fromSettings());
	virtual ~RemoteClient();

	session_t getPeerId() const { return m_peer_id; }
	virtual ClientState getState() const { return m_state; }
	virtual u8 getSerializationVersion() const { return m_serialization_version; }

	// Applies the event; throws ClientStateError when the state does not
	// allow it. The pending serialization version takes effect on
	// AuthAccepted.
	void notifyEvent(ClientStateEvent event);

	void setPendingSerializationVersion(u8 version) { m_pending_serialization_version = version; }
	u8 getPendingSerializationVersion() const { return m_pending_serialization_version; }
	// The message protocol the client speaks; 0 before its TOSERVER_INIT.
	u16 net_proto_version = 0;
	virtual u16 getProtocolVersion() const { return net_proto_version; }

	const std::string &getName() const { return m_name; }
	void setName(const std::string &name) { m_name = name; }
	const Address &getAddress() const { return m_address; }
	void setAddress(const Address &address) { m_address = address; }
	// "" before its TOSERVER_INIT2.
	virtual std::string getLangCode() const { return m_lang_code; }
	void setLangCode(const std::string &code) { m_lang_code = code; }
	void setVersionInfo(u8 major, u8 minor, u8 patch, const std::string &full)
	{
		m_version_major = major;
		m_version_minor = minor;
		m_version_patch = patch;
		m_full_version = full;
	}
	u8 getMajor() const { return m_version_major; }
	u8 getMinor() const { return m_version_minor; }
	u8 getPatch() const { return m_version_patch; }
	const std::string &getFullVer() const { return m_full_version; }
	ClientDynamicInfo dynamic_info;

	// Login data the handshake keeps between its messages.
	u32 allowed_auth_mechs = 0;
	u32 chosen_mech = 0;
	bool create_player_on_auth_success = false;
	std::string enc_pwd;
	// The server side of a running SRP exchange, owned here.
	struct SRPVerifier *auth_data = nullptr;
	// Ends a running exchange: frees its state, no mechanism chosen.
	void resetChosenMech();
	// Stores an SRP record (anything else is a broken invariant) and
	// allows only SRP from now on.
	void setEncryptedPassword(const std::string &pwd);

	// Seconds since the record was made, and since it entered its state.
	f32 getUptime() const { return m_uptime; }
	f32 getTimeInState() const { return m_time_in_state; }
	void addTime(f32 dtime)
	{
		m_uptime += dtime;
		m_time_in_state += dtime;
	}

	// Objects the client knows of.
	KnownObjectIds m_known_objects;

	/*
		Block sending
	*/

	// Appends the blocks this client should get next, nearest first, and
	// queues missing ones near it for loading or generation. Needs the
	// peer's player and its object in the environment. crossed, when
	// given, holds the blocks earlier walks' rays crossed: a caller that
	// walks every client while the map stays as it is shares one among
	// them; without it the walk keeps its own.
	void GetNextBlocks(ServerEnvironment *env, EmergeManager *emerge, float dtime,
			std::vector<PrioritySortedBlockTransfer> &dest,
			WalkOcclusionBlocks *crossed = nullptr);
	// The walk itself, over any map.
	void selectBlocks(const ClientView &view, Map &map, EmergeManager *emerge, float dtime,
			std::vector<PrioritySortedBlockTransfer> &dest,
			WalkOcclusionBlocks *crossed = nullptr);

	void SentBlock(v3s16 p);
	void GotBlock(v3s16 p);
	// The block changed: send it again, sooner when it is nearer than
	// where the walk would resume (for a low-priority change only within
	// the cull optimise distance).
	void SetBlockNotSent(v3s16 p, bool low_priority = false);
	void SetBlocksNotSent(const std::vector<v3s16> &blocks, bool low_priority = false);
	// The client predicted the node's change; make sure it gets the
	// server's answer.
	void fixupNodePrediction(InteractAction action, const PointedThing &pointed,
			bool only_if_sending);
	// A block the client unloaded.
	void ForgetBlock(v3s16 p);
	// Blocks that left the map (complete: these are all that left since
	// the last call). A walk passes a position found hidden while the
	// centre stays, but a hidden block that is gone must be asked for
	// again like any missing one.
	void blocksLeftMap(const std::vector<v3s16> &positions, bool complete);
	// Positions whose block may have become made (complete: these are all
	// since the last call). A walk passes a position it found without a
	// made block, where it asks for none, until one may be there.
	void blocksMade(const std::vector<v3s16> &positions, bool complete);

	// A placement happened: keep the blocks around the builder fresh.
	void resetTimeFromBuilding() { m_time_from_building = 0.0f; }

	// What the last walk cost.
	struct WalkStats
	{
		// Positions looked at.
		u32 visited = 0;
		// Blocks whose occlusion was traced.
		u32 occlusion_checks = 0;
	};
	const WalkStats &getLastWalk() const { return m_last_walk; }
	// Positions the record keeps something about (sent, on its way,
	// hidden).
	size_t getKnownPositionCount() const { return m_block_states.size(); }

	bool isBlockSent(v3s16 p) const { return m_block_states.has(p, BlockStateTable::SENT); }
	bool isBlockSending(v3s16 p) const
	{
		return m_block_states.has(p, BlockStateTable::SENDING);
	}
	size_t getSendingCount() const { return m_blocks_sending.size(); }
	size_t getSentCount() const { return m_sent_count; }
	u32 getExcessGotBlocks() const { return m_excess_gotblocks; }
	s16 getNearestUnsentDistance() const { return m_nearest_unsent_d; }
	f32 getNothingToSendPause() const { return m_nothing_to_send_pause_timer; }
	const BlockSendLimits &getLimits() const { return m_limits; }

private:
	// p is neither sent nor on its way any longer, in one probe of the
	// table; returns which of the two it was.
	u8 dropSentAndSending(v3s16 p);
	// p left the blocks on their way.
	void dropFromSending(v3s16 p);
	// The centre moved: drops the hidden verdicts, and the sent blocks far
	// out of range once the record has grown large.
	void forgetFarBlocks();
	// p may need sending again: the walk must look at it once more.
	void reopen(v3s16 p);

	const session_t m_peer_id;
	ClientState m_state = CS_Created;
	u8 m_serialization_version = SER_FMT_VER_INVALID;
	u8 m_pending_serialization_version = SER_FMT_VER_INVALID;
	std::string m_name;
	Address m_address;
	std::string m_lang_code;
	u8 m_version_major = 0;
	u8 m_version_minor = 0;
	u8 m_version_patch = 0;
	std::string m_full_version;
	f32 m_uptime = 0.0f;
	f32 m_time_in_state = 0.0f;

	BlockSendLimits m_limits;
	// Sent, on its way and found hidden, for every position the walk asks
	// about.
	BlockStateTable m_block_states;
	// The same for the sent and sending positions around m_last_center,
	// where the walk asks first (a cache hit where the table misses).
	NearBlockBits m_near_sent;
	// Around m_last_center, the positions whose flags in the table the
	// walk knows without a probe: sent or sending as m_near_sent says,
	// found hidden as m_near_hidden says. Cleared where a flag is dropped.
	NearBlockBits m_near_known;
	NearBlockBits m_near_hidden;
	// Around m_last_center, the positions whose block the map held, made,
	// when the walk last asked; cleared as blocks leave the map.
	NearBlockBits m_near_made;
	// Around m_last_center, the positions whose block the map did not
	// hold made when the walk last asked there without asking for it to
	// be made; cleared as blocks may become made there. Walks at the edge
	// of the made land asked the map's index about each of them again on
	// every walk, nearly always a cache miss, for tens of thousands of
	// positions a step at two hundred players. Such a position leaves its
	// shell's open bits too, until the map reports a block made there:
	// half of what a walk looked at on every step was these, beyond the
	// distance where missing blocks are asked for.
	NearBlockBits m_near_absent;
	// The distance up to which the last walk asked for missing blocks (-1
	// for none): a walk that asks further must look again at the absent
	// positions it passes.
	s16 m_last_generate_d = -1;
	size_t m_sent_count = 0;
	// The blocks on their way with the seconds each has been travelling; as
	// few as the sends allowed at once, so a plain list.
	std::vector<std::pair<v3s16, f32>> m_blocks_sending;
	u32 m_excess_gotblocks = 0;
	s16 m_nearest_unsent_d = 0;
	// Blocks found hidden from the last centre (BlockStateTable::OCCLUDED)
	// are tried again once it moves.
	v3s16 m_last_center;
	// For each shell around the last centre, the positions a walk still has
	// to look at, as bits by index into the shell: at least those not sent,
	// not on their way and not found hidden. A walking player's walk would
	// otherwise probe every position it has sent, in every shell it passes,
	// on every walk (a record and a map lookup each, mostly cache misses),
	// while only a few remain to send.
	//
	// Most of what stays open lies outside the view: the walk would test
	// it again on every step, nearly nine tenths of its work. Positions
	// found well outside the view are kept aside instead, with the view
	// they were judged from, and the walk passes them while the view has
	// not turned, moved or widened by more than the margin they were
	// judged with; past that they are open again.
	struct AsideView
	{
		v3f eye;
		v3f dir;
		// The view's half angle, radians.
		f64 half_angle = 0.0;
		// The eye's largest offset on any axis from the centre block's
		// middle: how much nearer the eye may be to the shell's blocks
		// than the shell's distance says.
		f64 eye_offset = 0.0;
	};
	struct OpenShell
	{
		std::vector<u64> open;
		// Positions certainly outside any view within the margin of
		// `aside_from`; never also in `open`.
		std::vector<u64> aside;
		bool has_aside = false;
		AsideView aside_from;
		bool valid = false;
		// Whether positions found hidden were left out: only while the
		// shell lies beyond the optimise distance, where the walk skips them.
		bool without_hidden = false;
	};
	std::vector<OpenShell> m_open_shells;
	f32 m_nothing_to_send_pause_timer = 0.0f;
	f32 m_time_from_building = 9999.0f;
	WalkStats m_last_walk;
};

class ClientInterface
{
public:
	// Seconds a peer may take from its first message to the end of the
	// login before it is refused.
	static constexpr f32 HANDSHAKE_TIMEOUT = 60.0f;

	// The connection may be null for a table that never sends.
	explicit ClientInterface(std::shared_ptr<con::IConnection> con);
	virtual ~ClientInterface();
	ClientInterface(const ClientInterface &) = delete;
	ClientInterface &operator=(const ClientInterface &) = delete;

	// Given once the server has made its world.
	void setEnv(ServerEnvironment *env) { m_env = env; }

	// The record when its state is at least min_state, else null. Takes the
	// client list's lock.
	virtual RemoteClient *getClientNoEx(session_t peer_id, ClientState min_state);
	// The same for a caller that holds the lock.
	RemoteClient *lockedGetClientNoEx(session_t peer_id, ClientState min_state = CS_Active);
	// CS_Invalid without a record.
	virtual ClientState getClientState(session_t peer_id);
	// 0 without a record.
	virtual u16 getProtocolVersion(session_t peer_id);
	virtual std::vector<session_t> getClientIDs(ClientState min_state = CS_Active);
	// Applies the event and keeps the player names current; throws
	// ClientStateError for a transition the record's state does not allow
	// (never for CSE_SetDenied) and ClientNotFoundException without a
	// record.
	virtual void event(session_t peer_id, ClientStateEvent event);
	// Channel and reliability come from the message's number.
	virtual void send(session_t peer_id, NetworkPacket *pkt);
	// The message of the command whose payload is head, then tail, with
	// tail's bytes shared instead of copied on this thread (a map block's
	// for each client that gets it). Without a transport (a test's record
	// of what was sent) it goes through send().
	void sendWithSharedTail(session_t peer_id, u16 command, std::string_view head,
			const std::shared_ptr<const std::string> &tail);
	virtual void sendToAll(NetworkPacket *pkt, ClientState min_state = CS_Active);

	// A new record in state Created; a second record for a peer id is
	// refused with false.
	bool CreateClient(session_t peer_id);
	// Raises Disconnect, deletes the record and rebuilds the names.
	void DeleteClient(session_t peer_id);

	// SetBlocksNotSent on every client that is Active or SudoMode.
	void markBlocksNotSent(const std::vector<v3s16> &blocks, bool low_priority = false);

	// Periodic work: the status lines and refusing stalled logins. The
	// peers whose login took too long are returned for the server to deny.
	std::vector<session_t> step(float dtime);

	std::vector<std::string> getPlayerNames();
	void UpdatePlayerList();
	// Active and SudoMode records against max_users.
	bool isUserLimitReached();

	std::recursive_mutex &getLock() { return m_clients_mutex; }
	// With getLock() held.
	const std::map<session_t, std::unique_ptr<RemoteClient>> &getClientList()
	{
		return m_clients;
	}

	// The channel and reliability a TOCLIENT message travels with.
	static void messageChannel(u16 command, u8 *channel, bool *reliable);

private:
	std::shared_ptr<con::IConnection> m_con;
	ServerEnvironment *m_env = nullptr;
	std::recursive_mutex m_clients_mutex;
	std::map<session_t, std::unique_ptr<RemoteClient>> m_clients;
	// The same records hashed: every message received and every client's
	// turn in a step looks its record up, and the ordered map (kept for
	// the order the clients are walked in) cost a cache miss per level of
	// its tree at a few hundred clients.
	std::unordered_map<session_t, RemoteClient *> m_client_of_peer;
	// The record of the peer, or null; with the lock held.
	RemoteClient *lockedFind(session_t peer_id) const;
	std::mutex m_names_mutex;
	std::vector<std::string> m_clients_names;
	f32 m_print_info_timer = 0.0f;
};
