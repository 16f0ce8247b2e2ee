// The game server of one world: it owns the transport connection, the
// client records, the definitions, the world and its Lua state, and runs
// the "Server" thread that steps the world and dispatches every message a
// client sends through the command table by the sender's login state.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>
#include <string>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/system/metricsbackend.h"
#include "content/subgames.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/address.h"
#include "net/transport/transport.h"
#include "script/api/async_server_link.h"
#include "server/clients/clientiface.h"
#include "server/clients/login_throttle.h"
#include "server/core/block_bytes_workers.h"
#include "server/core/serialized_block_cache.h"
#include "server/core/server_parts.h"
#include "server/world/emerge_server.h"
#include "world/common/gamedef.h"
#include "world/common/server_playing_sound.h"
#include "world/map/map.h"
#include "world/objects/particles.h"
#include "world/objects/player_object_server.h"

class BanManager;
class ChatInterface;
struct ChatEvent;
class BaseException;
class MapBlock;
class PlayerSAO;
class RemotePlayer;
class EmergeManager;
class IWritableCraftDefManager;
class IWritableItemDefManager;
class ModStorageDatabase;
class NetworkPacket;
class NodeDefManager;
class Server;
class ServerEnvironment;
class Settings;
class UDPSocket;
struct PackedValue;
struct GameParams;
class PlayerSAO;
class RemotePlayer;
class ServerInventoryManager;
class ModChannel;
class ModChannelMgr;
struct ChatMessage;
struct CloudParams;
struct HudElement;
struct Lighting;
struct MinimapMode;
enum ModChannelSignal : u8;
struct MoonParams;
struct RollbackAction;
class RollbackManager;
struct PlayerHPChangeReason;
struct SkyboxParams;
struct ToolCapabilities;
class ServerActiveObject;
struct StarParams;
struct SunParams;

enum AccessDeniedCode : u8
{
	SERVER_ACCESSDENIED_WRONG_PASSWORD,
	SERVER_ACCESSDENIED_UNEXPECTED_DATA,
	SERVER_ACCESSDENIED_SINGLEPLAYER,
	SERVER_ACCESSDENIED_WRONG_VERSION,
	SERVER_ACCESSDENIED_WRONG_CHARS_IN_NAME,
	SERVER_ACCESSDENIED_WRONG_NAME,
	SERVER_ACCESSDENIED_TOO_MANY_USERS,
	SERVER_ACCESSDENIED_EMPTY_PASSWORD,
	SERVER_ACCESSDENIED_ALREADY_CONNECTED,
	SERVER_ACCESSDENIED_SERVER_FAIL,
	SERVER_ACCESSDENIED_CUSTOM_STRING,
	SERVER_ACCESSDENIED_SHUTDOWN,
	SERVER_ACCESSDENIED_CRASH,
};

enum ToServerCommandState : u32
{
	TOSERVER_STATE_NOT_CONNECTED,
	TOSERVER_STATE_STARTUP,
	TOSERVER_STATE_INGAME,
	TOSERVER_STATE_ALL_UNUSED,
};

struct ToServerCommandEntry
{
	const char *name;
	ToServerCommandState state;
	void (Server::*handler)(NetworkPacket *pkt);
};

constexpr u16 TOSERVER_NUM_MSG_TYPES = TOSERVER_NUM_COMMANDS;
extern const ToServerCommandEntry toServerCommandTable[TOSERVER_NUM_MSG_TYPES];

// Appends " @", the command's name when the table has one and, verbose, the
// command number, read offset and size.
void enrich_exception(BaseException &e, const NetworkPacket &pkt, bool verbose);

// "1d 1h 1min 1s": days only from a whole day on, zero parts left out
// except a lone "0s"; every number signed when negative.
std::string duration_to_string(int seconds);

struct MediaInfo
{
	std::string path;
	std::string sha1_digest; // raw 20 bytes
	// Pushed to some clients only: not in the join announcement.
	bool no_announce = false;
	// A file the server wrote itself, removed at shutdown.
	bool delete_at_shutdown = false;
	// "" for everyone.
	std::string allowed_player;
};

class ServerModManager;
class ServerThread;
class Translations;

class Server : public con::PeerHandler, public IGameDef, public MapEventReceiver,
		public AsyncServerLink, public EmergeServer, public ModChannelHost
{
public:
	// Packets dispatched after the receive budget is spent before the
	// phase ends anyway, so one client sending without pause cannot hold
	// the world still; the rest wait, in order, for the next iteration.
	static constexpr u32 PACKETS_AFTER_BUDGET = 256;

	Server(const std::string &path_world, const SubgameSpec &gamespec,
			bool simple_singleplayer_mode, UDPSocket &&socket, bool dedicated,
			ServerParts parts = {});
	// Stops and joins the server thread first: a thread cannot be ended from
	// outside, so it must be gone before the parts it uses are.
	~Server() override;
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;

	void init();
	void start();
	// The thread alone; start() runs init() first.
	void startThread();
	// Surfaces a fatal error of the server's other threads.
	void step();
	void stopThread();

	// The thread's pacing: one atomic value, read once per iteration.
	// Aligned to its size so that every compiler makes its loads and
	// stores single instructions: clang calls libatomic for an atomic whose
	// type is less aligned than it is large.
	struct alignas(8) StepSettings
	{
		float steplen;
		bool pause;
	};
	void setStepSettings(StepSettings s) { m_step_settings.store(s); }
	StepSettings getStepSettings() const { return m_step_settings.load(); }

	// Server thread parts, public for tests and benchmarks.
	void AsyncRunStep(float dtime, bool initial_step);
	void yieldToEmerge(float dtime);
	void Receive(float min_time);
	// With the environment mutex held.
	void ProcessData(NetworkPacket *pkt);

	void setAsyncFatalError(const std::string &error) override;
	void setAsyncFatalError(const class LuaError &e);
	bool hasAsyncFatalError();

	RemoteClient *getClient(session_t peer_id, ClientState state_min = CS_Active);
	void DenyAccess(session_t peer_id, AccessDeniedCode reason,
			std::string_view custom_reason = "", bool reconnect = false);
	void SendAccessDenied(session_t peer_id, AccessDeniedCode reason,
			std::string_view custom_reason, bool reconnect);
	void SendTimeOfDay(session_t peer_id, u16 time, float time_speed);
	// Takes the messages over: they go to the transport without a copy.
	void SendActiveObjectMessages(session_t peer_id, std::string datas, bool reliable = true);
	void kickAllPlayers(AccessDeniedCode reason, const std::string &str_reason,
			bool reconnect);

	// A media file offered to clients: false, with a log line naming it,
	// for a name a client would refuse, an unreadable or empty file.
	bool addMediaFile(const std::string &filename, const std::string &filepath,
			std::string *filedata_to = nullptr, std::string *digest_to = nullptr);
	const std::map<std::string, MediaInfo> &getMedia() const { return m_media; }
	// Raw SHA-1 digest -> path of every file announced to joining clients;
	// takes the environment lock, so never call it while holding that.
	std::unordered_map<std::string, std::string> getMediaList();
	// The translations into one language, built on first request from the
	// media translation files of that language and of "en" (English files
	// only fill gaps); null for the empty code. While the mods load, before
	// the media are collected, the same files are read from the folders
	// they will be collected from; such a table lasts until the media are
	// collected or a translation file joins them, so a caller uses the
	// table at once and keeps no pointer to it. Once the media are
	// collected, a table is kept for the server's life.
	Translations *getTranslationLanguage(const std::string &lang_code);
	static std::string getBuiltinLuaPath();

	// What the emerge threads need of the server. Each thread runs the
	// mods' mapgen scripts in a Lua state of its own; the generated-area
	// callbacks of the server's state run on the thread as well.
	ServerMap &getEmergeMap() override;
	ServerEnvironment *getEmergeEnvironment() override { return m_env.get(); }
	std::vector<MapgenScript> getMapgenScripts() override { return m_mapgen_scripts; }
	std::string getBuiltinScriptsPath() override { return getBuiltinLuaPath(); }
	void environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed) override;
	// Null when the server's Lua state is a stand-in without mods.
	std::unique_ptr<IEmergeScripting> createEmergeScripting(EmergeThread *thread) override;
	const std::vector<ModSpec> &getMods() const override;
	const ModSpec *getModSpec(const std::string &modname) const override;

	// con::PeerHandler: a new peer gets a client record; a leaving one is
	// taken out of the game, then its record is deleted.
	void peerAdded(con::IPeer *peer) override;
	void deletingPeer(con::IPeer *peer, bool timeout) override;
	void DeleteClient(session_t peer_id, bool timeout);

	/*
		Login and join support
	*/

	// protocol_version_min within the versions this server speaks.
	static u16 getProtocolVersionMin();
	// Refuses a client whose address is banned; true when it did.
	bool denyIfBanned(session_t peer_id);
	// True when the game is full for this player.
	bool checkUserLimit(const std::string &name, const std::string &ip);
	void acceptAuth(session_t peer_id, bool for_sudo);
	// Bans the address and refuses every connected client from it.
	void setIpBanned(const std::string &ip, const std::string &name);
	void unsetIpBanned(const std::string &ip_or_name);
	std::string getBanDescription(const std::string &ip_or_name);
	BanManager *getBanManager() { return m_banmanager.get(); }
	// World units; static_spawnpoint when valid, else a searched place.
	v3f findSpawnPos();
	// The player and its object for a client at the end of its login, with
	// the initial state sent and the other players told; null when the
	// player cannot join (the name is in play, the store cannot be read,
	// the server is shutting down).
	PlayerSAO *StageTwoClientInit(session_t peer_id);
	// Saves and drops the record of a player who left, with its object.
	void retireLeftPlayer(RemotePlayer *player);
	void SendItemDef(session_t peer_id, class IItemDefManager *itemdef, u16 protocol_version);
	void SendNodeDef(session_t peer_id, const NodeDefManager *nodedef, u16 protocol_version);
	// The player's name, or "[id=<peer id>]" when the peer has none.
	std::string getPlayerName(session_t peer_id);

	// One event of the admin chat's command queue: a new nick (warned about
	// when it has no account) or a chat line, answered on the output queue.
	void handleChatInterfaceEvent(ChatEvent *evt);
	const std::string &getAdminNick() const { return m_admin_nick; }

	// The client table's periodic work; refuses logins that stalled.
	void stepClients(float dtime);

	/*
		Map sending
	*/

	void SendBlockNoLock(session_t peer_id, MapBlock *block, u8 ver, u16 net_proto_version);
	// A block in the form TOCLIENT_BLOCKDATA carries, and its sending, so
	// one serialization can serve several clients.
	std::string serializeBlockForNet(MapBlock *block, u8 ver);
	void sendBlockData(session_t peer_id, v3s16 blockpos,
			const SerializedBlockCache::Bytes &data);
	// Sends a loaded block to a client that is at least Active; false when
	// either is missing.
	bool SendBlock(session_t peer_id, const v3s16 &blockpos);
	// To every Active client that has the block or has it on its way and is
	// near enough (or has no player object); the ids of the far ones go
	// into far_players.
	void sendNodeChangePkt(NetworkPacket &pkt, v3s16 block_pos, v3f p, float far_d_nodes,
			std::vector<session_t> *far_players);
	EmergeManager *getEmergeManager() { return m_emerge.get(); }

	// A copy of every map edit goes to the queue the clients are updated
	// from, unless it lies inside the area the server is editing itself.
	void onMapEditEvent(const MapEditEvent &event) override;
	// Read and written with the environment mutex held.
	VoxelArea &getIgnoredMapEditArea() override { return m_ignore_map_edit_events_area; }
	const std::deque<MapEditEvent> &getUnsentMapEdits() const { return m_unsent_map_edit_queue; }

	/*
		Object and map updates to clients: sections of the step, each with
		the environment mutex held
	*/

	// Tells the client which objects left and entered its range.
	void SendActiveObjectRemoveAdd(RemoteClient *client, PlayerSAO *playersao);
	// The range update of every client from DefinitionsSent on that has a
	// player object.
	void sendActiveObjectRangeUpdates();
	// Forwards the messages the objects queued in the step to the clients
	// that know the objects: at most one reliable and one unreliable
	// message each; no unreliable ones while the transport is behind.
	void sendActiveObjectMessagesToClients();
	// Called as a step starts: whether the transport's send thread still
	// has sends of earlier steps waiting, which the step's unreliable
	// object messages would only pile onto.
	void noteTransportBacklog();
	// Drains the map edit queue, then sends the changed node metadata.
	void sendMapEditEvents();
	// Metadata at the positions, to every Active client near them that has
	// their blocks; the others get the blocks again.
	void sendMetadataChanged(const std::set<v3s16> &positions);

	// IGameDef
	const NodeDefManager *getNodeDefManager() override;
	IItemDefManager *getItemDefManager() override;
	ICraftDefManager *getCraftDefManager() override;
	bool isClient() override { return false; }
	content_t allocateUnknownNodeId(const std::string &name) override;

	const SubgameSpec *getGameSpec() const override { return &m_gamespec; }
	std::string getWorldPath() const override { return m_path_world; }
	std::string getModDataPath() const override { return m_path_mod_data; }
	ModIPCStore *getModIPCStore() override { return m_ipc_store.get(); }

	// AsyncServerLink: what the async workers of the Lua state need.
	IGameDef *getGameDef() override { return this; }
	IRollbackManager *getRollbackManager() override;
	std::vector<std::pair<std::string, std::string>> getAsyncModFiles() override
	{
		return m_async_mod_files;
	}
	bool sandboxScripts() override;
	// While the mods load: a mod's file for every async worker, and for
	// every map generator thread's state, as (mod name, path), in order.
	void addAsyncModFile(const std::string &mod, const std::string &path)
	{
		m_async_mod_files.emplace_back(mod, path);
	}
	void addMapgenScript(const std::string &mod, const std::string &path)
	{
		m_mapgen_scripts.emplace_back(mod, path);
	}

	// The definitions as the scripts fill them while the mods load.
	IWritableItemDefManager *getWritableItemDefManager() { return m_itemdef.get(); }
	NodeDefManager *getWritableNodeDefManager() { return m_nodedef.get(); }
	IWritableCraftDefManager *getWritableCraftDefManager() { return m_craftdef.get(); }
	// What the Lua state packed for its async workers once the mods loaded;
	// null before. Read, never consumed, by every worker.
	PackedValue *getLuaGlobalsData() { return m_lua_globals_data.get(); }
	void setLuaGlobalsData(std::unique_ptr<PackedValue> data);
	ModStorageDatabase *getModStorageDatabase() override { return m_mod_storage_database.get(); }
	ServerEnvironment *getEnv() { return m_env.get(); }
	std::mutex &getEnvMutex() override { return m_env_mutex; }
	// Sets the world's clock (a time before the current one starts a new
	// day) and sends it to every client at the next step.
	void setTimeOfDay(u32 time);
	con::IConnection *getConnection() { return m_con.get(); }
	ClientInterface *getClients() { return m_clients.get(); }
	MetricsBackend *getMetricsBackend() { return m_metrics_backend.get(); }
	const Address &getBindAddr() const { return m_bind_addr; }
	// Its counters and size, for the load measurements.
	const SerializedBlockCache &getBlockBytesCache() const { return m_block_bytes; }
	u16 getChatMessageMaxSize() const { return m_max_chatmessage_length; }
	float getLiquidTransformInterval() const { return m_liquid_transform_every; }
	u64 getCsmRestrictionFlags() const { return m_csm_restriction_flags; }
	u32 getCsmRestrictionNoderange() const { return m_csm_restriction_noderange; }
	bool isSingleplayer() const { return m_simple_singleplayer_mode; }

	MetricCounterPtr m_packet_recv_counter;
	MetricCounterPtr m_packet_recv_processed_counter;


	// Messages to clients, built for the receiver's protocol; the client
	// list picks channel and reliability from the message table.
	u16 getProtocolVersion(session_t peer_id);
	void SendMovement(session_t peer_id);
	void SendCSMRestrictionFlags(session_t peer_id);
	void SendHP(session_t peer_id, u16 hp, bool effect);
	void SendBreath(session_t peer_id, u16 breath);
	// Not while the player is attached.
	void SendMovePlayer(PlayerSAO *sao);
	void SendMovePlayerRel(session_t peer_id, v3f offset);
	void SendPlayerSpeed(session_t peer_id, v3f added_vel);
	void SendPlayerFov(session_t peer_id, f32 fov, bool is_multiplier, f32 transition_time);
	void SendEyeOffset(session_t peer_id, v3f first, v3f third, v3f third_front);
	void SendLocalPlayerAnimations(session_t peer_id, const v2f frames[4], f32 speed);
	void SendCamera(session_t peer_id, RemotePlayer *player);
	// Incremental writes only the modified lists; the flags are cleared.
	// "craftpreview" is brought up to date first.
	void SendInventory(RemotePlayer *player, bool incremental, bool skip_wield_animation);
	// "craftpreview" holds what the craft grid would give, as the game's
	// craft prediction has it.
	void updateCraftPreview(RemotePlayer *player);
	void SendPlayerPrivileges(session_t peer_id, const std::set<std::string> &privs);
	void SendShowFormspecMessage(session_t peer_id, std::string_view formspec,
			const std::string &formname);
	// False when the player is not connected.
	bool showFormspec(const std::string &playername, std::string_view formspec,
			const std::string &formname);
	void reportInventoryFormspecModified(const std::string &name);
	void reportFormspecPrependModified(const std::string &name);
	// The form each peer was last shown ("" once it is closed).
	const std::unordered_map<session_t, std::string> &getFormspecState() const
	{
		return m_formspec_state_data;
	}

	void SendHUDAdd(session_t peer_id, u32 id, const HudElement &form);
	void SendHUDRemove(session_t peer_id, u32 id);
	void SendHUDChange(session_t peer_id, u32 id, u8 stat, const void *value);
	void SendHUDSetFlags(session_t peer_id, u32 flags, u32 mask);
	void SendHUDSetParam(session_t peer_id, u16 param, std::string_view value);
	// 0xFFFFFFFF without a player.
	u32 hudAdd(RemotePlayer *player, std::unique_ptr<HudElement> element);
	bool hudRemove(RemotePlayer *player, u32 id);
	// value points to the field of the element's type for stat.
	bool hudChange(RemotePlayer *player, u32 id, u8 stat, const void *value);
	bool hudSetFlags(RemotePlayer *player, u32 flags, u32 mask);
	bool hudSetHotbarItemcount(RemotePlayer *player, s32 hotbar_itemcount);
	void hudSetHotbarImage(RemotePlayer *player, const std::string &name);
	void hudSetHotbarSelectedImage(RemotePlayer *player, const std::string &name);

	void SendSetSky(session_t peer_id, const SkyboxParams &params);
	void SendSetSun(session_t peer_id, const SunParams &params);
	void SendSetMoon(session_t peer_id, const MoonParams &params);
	void SendSetStars(session_t peer_id, const StarParams &params);
	void SendCloudParams(session_t peer_id, const CloudParams &params);
	void SendOverrideDayNightRatio(session_t peer_id, bool do_override, float ratio);
	void SendSetLighting(session_t peer_id, const Lighting &lighting);
	// Nothing when no connected player has the peer id.
	void SendMinimapModes(session_t peer_id, const std::vector<MinimapMode> &modes,
			u16 selected_mode);

	// Queued for the next step; "" is every player in range.
	void spawnParticle(const std::string &playername, const ParticleParameters &p);
	// Sends and clears the queue.
	void sendQueuedParticles();
	void SendSpawnParticles(RemotePlayer *player, const std::vector<ParticleParameters> &particles);
	void deleteParticleSpawner(const std::string &playername, u32 id);
	// To the named player, or to every player near the spawner but the
	// excluded one; attached_id 0 for a spawner of its own.
	void SendAddParticleSpawner(const std::string &playername,
			const std::string &exclude_player, const ParticleSpawnerParameters &params,
			u16 attached_id, u32 id);

	// A handle (-1 when it cannot be played); ephemeral sounds are not kept.
	s32 playSound(ServerPlayingSound &params, bool ephemeral = false);
	void stopSound(s32 handle);
	void fadeSound(s32 handle, float step, float gain);
	// Peers that still play the sound; empty for an unknown handle.
	std::set<session_t> getSoundPeers(s32 handle) const;
	// Forgets the peer in every sound and every pending state it joined.
	void forgetPeer(session_t peer_id);

	// Peer 0: every Active client.
	void SendChatMessage(session_t peer_id, const ChatMessage &message);
	// The reply for the sender ("" for none).
	std::wstring handleChat(const std::string &name, std::wstring wmessage,
			bool check_shout_priv = false, RemotePlayer *player = nullptr);
	bool notifyPlayer(const std::string &name, const std::wstring &msg);
	void notifyPlayers(const std::wstring &msg);
	void printToConsoleOnly(const std::string &text);

	// What the chat handling asks of the Lua state and the clock; tests and
	// the script layer set them. Without on_chat_message nothing is handled,
	// without format_chat the line is "<name> message". Privileges come
	// from the privilege source below.
	struct ChatHooks
	{
		std::function<bool(const std::string &, const std::string &)> on_chat_message;
		std::function<std::string(const std::string &, const std::string &)> format_chat;
		std::function<u64()> clock_s;
		std::function<void(const std::wstring &, const std::wstring &)> console_line;
	};
	void setChatHooks(ChatHooks hooks) { m_chat_hooks = std::move(hooks); }

	bool checkPriv(const std::string &name, const std::string &priv);
	// The privileges the auth handler gives; set by the script layer.
	void setPrivilegeSource(std::function<std::set<std::string>(const std::string &)> source)
	{
		m_privilege_source = std::move(source);
	}
	std::set<std::string> getPlayerEffectivePrivs(const std::string &name);
	void reportPrivsModified(const std::string &name = "");

	void HandlePlayerHPChange(PlayerSAO *sao, const PlayerHPChangeReason &reason);
	void HandlePlayerDeath(PlayerSAO *sao, const PlayerHPChangeReason &reason);
	// The Lua player events and callbacks of HP changes and deaths.
	struct PlayerHooks
	{
		std::function<void(PlayerSAO *, const std::string &)> player_event;
		std::function<void(PlayerSAO *, const PlayerHPChangeReason &)> on_dieplayer;
		// Without them: the change stands, punches and respawns are the
		// engine's, a right click and a cheat do nothing more.
		std::function<s32(PlayerSAO *, s32, const PlayerHPChangeReason &)>
				on_player_hpchange;
		std::function<bool(PlayerSAO *, ServerActiveObject *, f32,
				const ToolCapabilities &, v3f, s32)>
				on_punchplayer;
		std::function<bool(PlayerSAO *)> on_respawnplayer;
		std::function<void(PlayerSAO *, ServerActiveObject *)> on_rightclickplayer;
		std::function<void(PlayerSAO *, const std::string &)> on_cheat;
	};
	const PlayerHooks &getPlayerHooks() const { return m_player_hooks; }

	// Reads one player-position record from the packet's read position and
	// applies it; the interaction message carries one too.
	void process_PlayerPos(RemotePlayer *player, PlayerSAO *sao, NetworkPacket *pkt);
	// Whether a target d world units from the player's eyes is within its
	// reach; a refusal is logged (naming the target `what`) and reported
	// as a cheat.
	bool checkInteractDistance(RemotePlayer *player, f32 d, const std::string &what);
	// The game's cheat callback, when it has one.
	void reportCheat(PlayerSAO *sao, const char *type);
	void setPlayerHooks(PlayerHooks hooks) { m_player_hooks = std::move(hooks); }

	bool joinModChannel(const std::string &channel) override;
	bool leaveModChannel(const std::string &channel) override;
	bool sendModChannelMessage(const std::string &channel, const std::string &message) override;
	void broadcastModChannelMessage(const std::string &channel, const std::string &message,
			session_t from_peer);
	ModChannel *getModChannel(const std::string &channel) override;
	ModChannelMgr *getModChannelMgr() { return m_modchannel_mgr.get(); }
	// The answer to one client's mod channel request.
	void sendModChannelSignal(session_t peer_id, ModChannelSignal signal,
			const std::string &channel);
	// Called for a message from a client; set by the script layer.
	void setModChannelCallback(std::function<void(const std::string &, const std::string &,
			const std::string &)> cb)
	{
		m_on_modchannel_message = std::move(cb);
	}

	// Media
	void sendMediaAnnouncement(session_t peer_id, const std::string &lang_code);
	void sendRequestedMedia(session_t peer_id, const std::vector<std::string> &tosend);
	struct DynamicMediaArgs
	{
		std::string filename;
		std::optional<std::string> filepath;
		std::optional<std::string_view> data;
		u32 token = 0;
		std::string to_player;
		bool ephemeral = false;
		bool client_cache = true;
	};
	bool dynamicAddMedia(const DynamicMediaArgs &args);
	// Called with the token and player name of every client that has the
	// pushed file; set by the script layer.
	void setDynamicMediaCallback(std::function<void(u32, const std::string &)> cb)
	{
		m_dynamic_media_callback = std::move(cb);
	}
	struct PendingDynamicMediaCallback
	{
		std::string filename; // only for ephemeral files
		float expiry_timer = 60.0f;
		std::unordered_set<session_t> waiting_players;
	};
	const std::unordered_map<u32, PendingDynamicMediaCallback> &getPendingDynamicMedia() const
	{
		return m_pending_dyn_media;
	}

	std::string getStatusString();
	// Seconds since the server started.
	double getUptime() const { return m_uptime_counter->get(); }
	// The undo of one record; without one each record undoes itself on the
	// environment's map and the server's inventories.
	using RevertFunction = std::function<bool(const RollbackAction &)>;
	bool rollbackRevertActions(const std::list<RollbackAction> &actions,
			std::list<std::string> *log, const RevertFunction &revert = {});
	struct ClientInfo
	{
		ClientState state;
		Address address;
		std::string addr;
		// Whole seconds since the client's record was made.
		u64 uptime;
		u8 ser_vers;
		u16 prot_vers;
		u8 major, minor, patch;
		std::string vers_string, lang_code;
	};
	bool getClientInfo(session_t peer_id, ClientInfo &ret);
	// delay 0: due now; negative: cancels a running countdown; else a
	// countdown announced to the players. Non-finite or huge delays are
	// clamped to a day.
	void requestShutdown(const std::string &msg, bool reconnect, float delay = 0.0f);
	// A requested shutdown: Idle (no time, not requested), Counting (time
	// left) or Due (requested). The owner's thread polls `requested`.
	struct ShutdownState
	{
		std::atomic<bool> requested{false};
		bool reconnect = false;
		std::string message;
		float remaining_time = 0.0f;

		void reset();
		void trigger(float delay, const std::string &msg, bool reconn);
		// Counts down by dtime, announcing each threshold crossed below an
		// hour through the server (none when null); Due once past zero.
		void tick(float dtime, Server *server);
		std::wstring getShutdownTimerMessage() const;
		bool isTimerRunning() const { return remaining_time > 0.0f; }
	};
	const ShutdownState &getShutdownState() const { return m_shutdown_state; }
	bool isShutdownRequested() const { return m_shutdown_state.requested.load(); }
	// Logs a mod error raised while shutting down and collects its text
	// into the owner's out-text (when one was given).
	void addShutdownError(const class ModError &e);
	void setShutdownErrorOut(std::string *out) { m_shutdown_errmsg = out; }
	// Tells the players when the map cannot be saved and when it can be
	// again, and (log and players, once each way) when edits are refused
	// because the blocks waiting for a save have used up their memory;
	// shuts the server down with an error (the run fails) once the
	// outage has lasted "world_save_failure_shutdown_time" seconds (0:
	// never).
	void watchWorldSaving();
	// The script layer's release of a dynamic media callback that expired.
	void setDynamicMediaFree(std::function<void(u32)> fn) { m_dynamic_media_free = std::move(fn); }
	void stepPendingDynMediaCallbacks(float dtime);
	// The block sending section of the step.
	void SendBlocks(float dtime);
	// action: ServerList::AnnounceAction.
	void sendServerListAnnounce(int action);

	ServerInventoryManager *getInventoryMgr() { return m_inventory_mgr.get(); }
	// Null inv: the inventory was removed.
	void SendDetachedInventory(const std::string &name, class Inventory *inv,
			session_t peer_id, bool incremental);
	// The changed-inventory pass of the environment step: players' and
	// detached inventories whose contents changed, incrementally.
	void sendChangedInventories();

	// Handlers: one per TOSERVER message.
	void handleCommand_Null(NetworkPacket *) {}
	void handleCommand_Init(NetworkPacket *pkt);
	void handleCommand_Init2(NetworkPacket *pkt);
	void handleCommand_ModChannelJoin(NetworkPacket *pkt);
	void handleCommand_ModChannelLeave(NetworkPacket *pkt);
	void handleCommand_ModChannelMsg(NetworkPacket *pkt);
	void handleCommand_PlayerPos(NetworkPacket *pkt);
	void handleCommand_GotBlocks(NetworkPacket *pkt);
	void handleCommand_DeletedBlocks(NetworkPacket *pkt);
	void handleCommand_InventoryAction(NetworkPacket *pkt);
	void handleCommand_ChatMessage(NetworkPacket *pkt);
	void handleCommand_Damage(NetworkPacket *pkt);
	void handleCommand_PlayerItem(NetworkPacket *pkt);
	void handleCommand_Interact(NetworkPacket *pkt);
	void handleCommand_RemovedSounds(NetworkPacket *pkt);
	void handleCommand_NodeMetaFields(NetworkPacket *pkt);
	void handleCommand_InventoryFields(NetworkPacket *pkt);
	void handleCommand_RequestMedia(NetworkPacket *pkt);
	void handleCommand_HaveMedia(NetworkPacket *pkt);
	void handleCommand_ClientReady(NetworkPacket *pkt);
	void handleCommand_FirstSrp(NetworkPacket *pkt);
	void handleCommand_SrpBytesA(NetworkPacket *pkt);
	void handleCommand_SrpBytesM(NetworkPacket *pkt);
	void handleCommand_UpdateClientInfo(NetworkPacket *pkt);

	// The mod storage of a world by backend name: "sqlite3", "files" or
	// "dummy"; another name throws BaseException.
	static std::unique_ptr<ModStorageDatabase> openModStorageDatabase(
			const std::string &backend, const std::string &world_path,
			const Settings &world_mt);
	// The tool of --migrate-mod-storage: copies the world's mod storage to
	// the backend the option names and points world.zm at it. True on
	// success; errors are logged.
	static bool migrateModStorageDatabase(const GameParams &game_params,
			const Settings &cmd_args);

private:
	friend class ServerThread;

	// The folders media are collected from; of two files with one name
	// the one in the earlier folder is served.
	std::vector<std::string> getMediaFolders() const;
	void fillMediaCache();
	// Why a file of this name cannot be media (the start of a log line);
	// null when it can.
	static const char *mediaNameRefusal(const std::string &filename);
	void dropTranslationTables();
	void applyTextureOverrides();
	u64 clockUs() const;

	ServerParts m_parts;
	ChatInterface *m_admin_chat = nullptr;
	std::string m_admin_nick;
	// Declared first: destroyed last, after everything that sends through
	// it, taking its threads with it.
	std::shared_ptr<con::IConnection> m_con;
	// Set by noteTransportBacklog() as each step starts.
	bool m_transport_behind = false;
	Address m_bind_addr;
	std::string m_path_world;
	std::string m_path_mod_data;
	SubgameSpec m_gamespec;
	bool m_simple_singleplayer_mode;
	bool m_dedicated;
	u16 m_max_chatmessage_length = 0;
	float m_liquid_transform_every = 1.0f;
	u64 m_csm_restriction_flags = 0;
	u32 m_csm_restriction_noderange = 8;

	std::mutex m_env_mutex;
	// The blocks the occlusion rays of one pass of block selection crossed,
	// shared by every client's walk: the map stays as it is while the pass
	// holds the environment's lock, and nearby players' rays cross the same
	// blocks. Made at the first pass.
	std::unique_ptr<WalkOcclusionBlocks> m_crossed_blocks;
	// The network bytes of blocks, shared by every client that gets them.
	SerializedBlockCache m_block_bytes;
	// Made at the first block sent or saved (blockWorkers()): most servers
	// of the tests never send.
	std::unique_ptr<BlockBytesWorkers> m_block_workers;
	BlockBytesWorkers &blockWorkers();
	std::mutex m_async_fatal_error_mutex;
	std::string m_async_fatal_error;
	std::atomic<StepSettings> m_step_settings{StepSettings{0.1f, false}};

	std::unique_ptr<MetricsBackend> m_metrics_backend;
	MetricCounterPtr m_uptime_counter;
	MetricGaugePtr m_player_gauge;
	MetricGaugePtr m_timeofday_gauge;
	MetricGaugePtr m_lag_gauge;
	MetricCounterPtr m_aom_buffer_counter[2];
	MetricCounterPtr m_map_edit_event_counter;

	std::unique_ptr<IWritableItemDefManager> m_itemdef;
	std::unique_ptr<NodeDefManager> m_nodedef;
	std::unique_ptr<IWritableCraftDefManager> m_craftdef;

	// Owned by init; the settings layer is entered into the global stack.
	Settings *m_game_settings = nullptr;
	std::unique_ptr<EmergeManager> m_emerge;
	std::unique_ptr<BanManager> m_banmanager;
	// With enable_rollback_recording only.
	std::unique_ptr<RollbackManager> m_rollback;
	VoxelArea m_ignore_map_edit_events_area;
	std::deque<MapEditEvent> m_unsent_map_edit_queue;
	std::unique_ptr<ModStorageDatabase> m_mod_storage_database;
	std::unique_ptr<ServerModManager> m_modmgr;
	std::map<std::string, MediaInfo> m_media;
	// Set once the media folders' files are in m_media.
	bool m_media_collected = false;
	std::unique_ptr<ServerScriptHost> m_script;
	std::unique_ptr<PackedValue> m_lua_globals_data;
	// The mods' files for the async workers, as (mod name, path).
	std::vector<std::pair<std::string, std::string>> m_async_mod_files;
	std::vector<MapgenScript> m_mapgen_scripts;
	// Shared by the server's, the emerge threads' and the workers' states.
	std::unique_ptr<ModIPCStore> m_ipc_store;
	// What player objects ask of the server; outlives the environment.
	std::unique_ptr<IPlayerObjectServer> m_player_object_server;
	std::unique_ptr<ServerEnvironment> m_env;

	std::unique_ptr<ServerThread> m_thread;
	std::unique_ptr<ClientInterface> m_clients;

	std::mutex m_translations_mutex;
	std::map<std::string, std::unique_ptr<Translations>> m_translation_languages;
	// Client services.
	std::unordered_map<session_t, std::string> m_formspec_state_data;
	std::unordered_map<std::string, std::vector<ParticleParameters>> m_particles_queue;
	std::unordered_map<s32, ServerPlayingSound> m_playing_sounds;
	std::unordered_map<s32, std::set<session_t>> m_sound_peers;
	s32 m_next_sound_id = 0;
	ChatHooks m_chat_hooks;
	struct ChatFlood
	{
		float allowance = -1.0f; // negative: not started
		u64 last_check_s = 0;
		u32 refusals = 0;
	};
	std::unordered_map<std::string, ChatFlood> m_chat_flood;
	// Failed logins per address and account: guessing gets slower.
	LoginThrottle m_login_throttle;
	PlayerHooks m_player_hooks;
	std::function<std::set<std::string>(const std::string &)> m_privilege_source;
	std::unique_ptr<ModChannelMgr> m_modchannel_mgr;
	std::function<void(const std::string &, const std::string &, const std::string &)>
			m_on_modchannel_message;
	std::function<void(u32, const std::string &)> m_dynamic_media_callback;
	std::unordered_map<u32, PendingDynamicMediaCallback> m_pending_dyn_media;
	ShutdownState m_shutdown_state;
	std::string *m_shutdown_errmsg = nullptr;
	// The players were told that the world cannot be saved.
	bool m_told_world_unsaved = false;
	// The log and the players were told that edits are refused.
	bool m_told_edits_refused = false;
	// The last mod storage commit failed (and was logged).
	bool m_mod_storage_unsaved = false;
	std::function<void(u32)> m_dynamic_media_free;
	// Interval state of the step, in seconds.
	struct StepTimers
	{
		float time_of_day_send = 0.0f;
		float max_lag_decrease = 0.0f;
		float map_timer_and_unload = 0.0f;
		float liquid_transform = 0.0f;
		float dyn_media = 0.0f;
		float announce = 0.0f;
		float mod_storage_commit = 10.0f;
		float emerge_trigger = 0.0f;
		float map_save = 0.0f;
	} m_step_timers;
	std::unique_ptr<ServerInventoryManager> m_inventory_mgr;
};
