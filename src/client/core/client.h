// The client side of one game session: the connection to the server, the
// client's world, the mesh workers and the client mod storage. The game
// builds one per join, calls step once per frame, Stop at the end, keeps
// drawing until isShutdown, then deletes it.
//
// Everything here runs on the main thread. The transport's threads are
// reached only through the connection, the mesh workers only through the
// mesh update manager's queues and stop requests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/chat/chatmessage.h"
#include "base/system/held_bytes.h"
#include "base/system/types.h"
#include "client/core/camera_fov.h"
#include "client/core/client_commands.h"
#include "client/core/client_event.h"
#include "client/core/client_environment.h"
#include "client/core/mesh_update_manager.h"
#include "client/textures/node_visuals_fill.h"
#include "content/mods.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkprotocol.h"
#include "net/protocol/toserver.h"
#include "net/transport/address.h"
#include "net/transport/transport.h"
#include "client/core/sscsm_channel.h"
#include "script/lua/mod_vfs.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory_manager.h"
#include "client/core/server_data_limits.h"

class Camera;
class NodeMetadataList;
class ClientDrawingHooks;
class ClientGameRequests;
class ClientLuaObjects;
class ClientMediaDownloader;
class ContentStallWatch;
class ClientMediaSinks;
class SingleMediaDownloader;
class SSCSMController;
class SSCSMEventSink;
class ClientScripting;
class Database;
class IItemDefManager;
class IItemMeshClient;
class InventoryAction;
class ISoundManager;
class IWritableItemDefManager;
class Inventory;
class LuaError;
class MapDatabase;
class Minimap;
class ModStorageDatabase;
class NetworkPacket;
class NodeDefManager;
class UDPSocket;
struct PlayerControl;

enum ClientSessionState : s32
{
	LC_Created = 0, // handshake not finished
	LC_Init = 1,    // login accepted, content arriving
	LC_Ready = 2,   // all content received
};

namespace engine::video
{
class IVideoDriver;
}

// Whether the user asked to log in, to register, or either.
enum ELoginRegister : u8
{
	ELoginRegister_Any = 0,
	ELoginRegister_Login,
	ELoginRegister_Register,
};

// Bit 0 of the server's client-mod restriction flags: no client-side mods
// at all.
constexpr u64 CSM_RF_LOAD_CLIENT_MODS = 1;

// What the game hands the client besides its definitions. Every member has
// a working default: no sound (a DummySoundManager of the client's own), an
// active window, nothing drawn, the monotonic clock, the built-in message
// handlers.
struct ClientParts
{
	ISoundManager *sound = nullptr;
	// Whether the game window has the focus: sound is quieter while it
	// has not.
	std::function<bool()> window_active;
	ClientDrawingHooks *drawing = nullptr;
	// The game's shader source (not owned); without one the mesh workers
	// make no drawable meshes.
	IShaderSource *shader_source = nullptr;
	// Whole milliseconds of a monotonic clock, for the receive budget.
	std::function<u64()> clock_ms;
	// Whole seconds of wall-clock time, for the chat rate limiter.
	std::function<u64()> wall_seconds;
	// The handlers by message number (TOCLIENT_NUM_COMMANDS entries).
	const ToClientCommandEntry *command_table = nullptr;
	// Makes the connection over the client's socket; the transport's
	// reliable UDP when empty.
	std::function<std::unique_ptr<con::IConnection>(UDPSocket &&, con::PeerHandler *)>
			make_connection;
	// Mesh worker threads; 0 takes mesh_generation_threads.
	unsigned mesh_workers = 0;
	// Makes the mesh update manager; the real one with mesh_workers
	// threads when empty.
	std::function<std::unique_ptr<MeshUpdateManager>(unsigned)> make_mesh_update_manager;
	// The game's event bus (not owned); null: the events go unheard.
	ZmEventManager *events = nullptr;
	// Makes the Lua objects of the local player, camera and minimap for
	// client-side mods; when null they are not made (logged).
	ClientLuaObjects *lua_objects = nullptr;
	// Where client mods' and the pause menu's requests of the game go (not
	// owned); null outside a game: then there is nothing to ask.
	ClientGameRequests *game_requests = nullptr;
	// Take received images and fonts (not owned); null: such files are
	// refused with an error line.
	ClientMediaSinks *media = nullptr;
	// The game's texture registry (not owned): block meshes and objects
	// take their textures from it; null: meshes and objects get none.
	ITextureSource *textures = nullptr;
	// Turns stored models into meshes (not owned); null: getMesh finds the
	// model but gives no mesh.
	engine::scene::ISceneManager *scene_manager = nullptr;
	// The game loop's drawing controls (not owned); null: the client keeps
	// its own.
	MapDrawControl *draw_control = nullptr;
	// Carries events to the server-sent client mods (not owned); null: the
	// client starts their thread itself.
	SSCSMEventSink *sscsm = nullptr;
	// What the server makes the client hold over the session (not owned,
	// outliving the client): the media it keeps and the transfers in
	// flight, charged beside the images and textures of the game's texture
	// source; null: the client counts its media in an account of its own.
	HeldBytesAccount *held = nullptr;
};

// What the node visual filling hands back to showUpdateProgressTexture.
struct ContentProgress
{
	u64 last_draw_ms = 0;
	std::wstring text_base;
};

// A session error: a handler's exception that ended the step, with the
// message that caused it in its text.
class ClientSessionError : public BaseException
{
public:
	explicit ClientSessionError(const std::string &s) : BaseException(s) {}
};

// Form fields by name; written in the map's iteration order.
using StringMap = std::unordered_map<std::string, std::string>;

// Appends the 47-byte player-position record: position, speed, pitch and
// yaw x 100 as s32 (truncated toward zero, held inside the s32 range), the
// key mask, field of view and wanted range packed to a byte each, the
// camera-inverted flag and the analogue movement pair.
void writePlayerPos(LocalPlayer *player, ClientMap *map, NetworkPacket *pkt,
		bool camera_inverted);

class Client : public con::PeerHandler,
			   public InventoryManager,
			   public IGameDef,
			   public ClientEnvironmentHost,
			   public ClientModHost,
			   public ClientMapHost,
			   public INodeVisualsClient,
			   public ModChannelHost,
			   public SSCSMHost
{
public:
	// Opens the client mod storage below the user folder; throws, with no
	// client made, when it cannot.
	Client(const char *playername, const std::string &password,
			IWritableItemDefManager *itemdef, NodeDefManager *nodedef, ClientParts parts,
			ELoginRegister allow_login_or_register = ELoginRegister_Any);
	~Client() override;
	Client(const Client &) = delete;
	Client &operator=(const Client &) = delete;

	/*
		Session
	*/

	// Opens the connection to the server; address_name is the address as
	// the user typed it (it names the local map copy).
	void connect(const Address &address, const std::string &address_name);
	// The frame's work. A handler's exception leaves as ClientSessionError
	// with the message's name in its text; the client stays usable for
	// Stop and deletion.
	void step(float dtime);
	void Stop();
	bool isShutdown() const;

	// Sends one message on its channel with its reliability; a command
	// the outgoing table does not name ends the process.
	void Send(NetworkPacket *pkt);

	/*
		Messages to the server. A string longer than its length prefix
		allows throws PacketError and nothing is sent.
	*/

	void sendInit();
	void sendInit2(const std::string &lang_code);
	void sendModChannelJoin(const std::string &channel);
	void sendModChannelLeave(const std::string &channel);
	// The message as it is; sendModChannelMessage checks the channel first.
	void sendModChannelMessagePacket(const std::string &channel, const std::string &message);
	// Only when ready; the repeat rule keeps an unchanged position from
	// being sent more than a few times.
	void sendPlayerPos();
	// Batches of 255 positions at most.
	void sendGotBlocks(const std::vector<v3s16> &blocks);
	void sendDeletedBlocks(const std::vector<v3s16> &blocks);
	void sendInventoryAction(InventoryAction *a);
	// The wire message alone; PacketError past the string limit.
	void sendChatMessagePacket(const std::wstring &message);
	// Sends the line when the rate limit allows it, queues it otherwise,
	// or drops it when the queue is full. A line too long for the wire is
	// refused with a local notice.
	void sendChatMessage(const std::wstring &message);
	void clearOutChatQueue() { m_out_chat_queue.clear(); }
	size_t outChatQueueSize() const { return m_out_chat_queue.size(); }
	// A line the user typed: client-side mods may consume it first.
	void typeChatMessage(const std::wstring &message);
	// The oldest received line, formatted for display; false (line left
	// as it was) when none waits.
	bool getChatMessage(std::wstring &line);
	// Past server_limits::k_waiting_chat_characters the oldest waiting
	// line goes.
	void pushToChatQueue(std::unique_ptr<ChatMessage> message);

	// The game asks for a screenshot; the next frame takes it.
	void makeScreenshot() { m_screenshot_requested = true; }
	// The driver whose last frame a screenshot saves (not owned).
	void setVideoDriver(engine::video::IVideoDriver *driver) { m_video_driver = driver; }
	// Once per frame: saves the requested screenshot and confirms it with
	// a local chat line (a failure is reported by the writer).
	void takeScreenshotIfRequested();

	// Node edits from the server and from the game's prediction. Edits
	// outside the loaded map change nothing.
	void removeNode(v3s16 p);
	void addNode(v3s16 p, MapNode n, bool remove_metadata = true);
	void addUpdateMeshTask(v3s16 blockpos, bool ack_to_server = false, bool urgent = false);
	void addUpdateMeshTaskWithEdge(v3s16 blockpos, bool ack_to_server = false,
			bool urgent = false);
	void addUpdateMeshTaskForNode(v3s16 nodepos, bool ack_to_server = false,
			bool urgent = false);
	// The crack drawn on the node being dug; level -1 is none.
	void setCrack(int level, v3s16 pos);
	int getCrackLevel() const { return m_crack_level; }
	v3s16 getCrackPos() const { return m_crack_pos; }

	// Map reads of client-side mods, limited to the server's node range
	// around the player while it restricts node lookups.
	MapNode CSMGetNode(v3s16 p, bool *is_valid_position = nullptr);
	int CSMClampRadius(v3s16 pos, int radius);
	v3s16 CSMClampPos(v3s16 pos);
	// Whether p lies within the server's node range of the player's node
	// (the restriction flag itself is not looked at).
	bool isInCSMNodeRange(v3s16 p);
	bool checkCSMRestrictionFlag(u64 flag) const { return (m_csm_restriction_flags & flag) != 0; }
	ClientGameRequests *getGameRequests() { return m_game_requests; }
	// Whether this game also runs the server the client is connected to;
	// the game sets it for the client of a server it started itself.
	void setInternalServer(bool internal) { m_internal_server = internal; }
	bool isInternalServer() const { return m_internal_server; }

	void sendDamage(u16 damage);
	void sendPlayerItem(u16 item);
	void sendRespawnLegacy();
	// Logged and dropped unless ready; dropped without a local player.
	void interact(InteractAction action, const PointedThing &pointed);
	void sendRemovedSounds(const std::vector<s32> &server_ids);
	void sendNodemetaFields(v3s16 p, const std::string &formname, const StringMap &fields);
	void sendInventoryFields(const std::string &formname, const StringMap &fields);
	void requestMedia(const std::vector<std::string> &file_requests);
	// A pushed file to ask the server for: the names a step gathers go out
	// together at its end, in as few requests as their limits allow.
	void queueMediaRequest(const std::string &name) { m_queued_media_requests.push_back(name); }
	void sendQueuedMediaRequests();
	void sendHaveMedia(const std::vector<u32> &tokens);
	void sendReady();
	void sendFirstSrp(const std::string &salt, const std::string &verifier, bool is_empty);
	void sendSrpBytesA(const std::string &bytes_a, u8 based_on);
	void sendSrpBytesM(const std::string &bytes_m);
	void sendUpdateClientInfo(const ClientDynamicInfo &info);

	// The receive loop and the dispatch of one message.
	void ReceiveAll();
	void ProcessData(NetworkPacket *pkt);

	// The transport's callbacks.
	void peerAdded(con::IPeer *peer) override;
	void deletingPeer(con::IPeer *peer, bool timeout) override;

	/*
		Authentication
	*/

	// From an offered set: SRP, else first-time registration, else the
	// legacy hash, else none.
	static AuthMechanism choseAuthMech(u32 mechs);
	// Sends the first message of the exchange for the mechanism.
	void startAuth(AuthMechanism chosen_auth_mechanism);
	// Re-authenticates with the old password; the server's acceptance
	// makes the new one current.
	void sendChangePassword(const std::string &old_password, const std::string &new_password);
	// The SRP state of the exchange under way, null when none is.
	void *getAuthData() const { return m_auth_data; }
	AuthMechanism getChosenAuthMech() const { return (AuthMechanism)m_chosen_auth_mech; }
	const std::string &getPassword() const { return m_password; }
	const std::string &getNewPassword() const { return m_new_password; }
	void setSudoAuthMethods(u32 methods) { m_sudo_auth_methods = methods; }
	void deleteAuthData();
	// Ends a login this client cannot finish: access denied with the
	// reason, and the connection closed.
	void refuseLogin(const std::string &reason);

	/*
		Client-side mods
	*/

	// Moves the one-file-per-mod storage of older installations into the
	// client mod storage database. The game calls it once, before connect.
	void migrateModStorage();
	// Loads the user's client-side mods once, unless the user or the
	// server forbids it; ModError or LuaError when a mod cannot load.
	void loadMods();
	static std::string getBuiltinLuaPath();
	static std::string getClientModsLuaPath();
	bool modsLoaded() const override { return m_mods_loaded; }
	ModVFS *getModVFS() override { return m_mod_vfs.get(); }
	int clampLookupRadius(v3s16 pos, int radius) override { return CSMClampRadius(pos, radius); }
	v3s16 clampLookupPos(v3s16 pos) override { return CSMClampPos(pos); }
	ClientScripting *getScript() { return m_script.get(); }
	u64 getCSMRestrictionFlags() const { return m_csm_restriction_flags; }
	u32 getCSMNodeRangeLimit() const { return m_csm_restriction_noderange; }
	void setCSMRestrictions(u64 flags, u32 noderange)
	{
		m_csm_restriction_flags = flags;
		m_csm_restriction_noderange = noderange;
	}
	// A client-side mod's callback failed: the game ends the session with
	// the reason.
	void setFatalError(const LuaError &e);
	// Server-sent client mods' requests, on the client thread.
	void setSSCSMFatalError(const std::string &reason) override;
	MapNode getSSCSMNode(v3s16 pos, bool *valid) override;
	void setCamera(Camera *camera) { m_camera = camera; }
	Camera *getCamera() const { return m_camera; }
	void setMinimap(Minimap *minimap) { m_minimap = minimap; }
	Minimap *getMinimap() { return m_minimap; }
	// What shows item stacks in the world (the game's, with its shaders
	// and item visuals cache); null until the game has one.
	void setItemMeshClient(IItemMeshClient *items) { m_item_meshes = items; }
	IItemMeshClient *getItemMeshClient() const { return m_item_meshes; }
	// The maker of the mods' Lua objects; null when the game gave none.
	ClientLuaObjects *getLuaObjects() const { return m_lua_objects; }
	// The game's shader source; null when the game gave none.
	IShaderSource *getShaderSource() { return m_shader_source; }

	/*
		Game definition and inventories
	*/

	const NodeDefManager *getNodeDefManager() override { return m_nodedef; }
	IItemDefManager *getItemDefManager() override;
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	bool isClient() override { return true; }
	content_t allocateUnknownNodeId(const std::string &name) override;
	ModStorageDatabase *getModStorageDatabase() override { return m_mod_storage_database.get(); }
	// The client-side mods in load order.
	const std::vector<ModSpec> &getMods() const override { return m_mods; }
	const ModSpec *getModSpec(const std::string &modname) const override;
	ISoundManager *getSoundManager() override { return m_sound; }

	// Takes one media file by its name's ending: images, sounds, models,
	// translations (at join only: pushed is false) and fonts. False when the
	// file was not taken, with the reason in the log; never fatal. A file
	// past the join's or the session's media limit is refused: the reason
	// waits in takeMediaRefusal.
	bool loadMedia(const std::string &data, const std::string &filename, bool pushed);
	// Why the last loadMedia refused its file for a limit, or ""; cleared.
	std::string takeMediaRefusal() { return std::exchange(m_media_refusal, std::string()); }
	// What the server makes the client hold over the session: the kept
	// files' bytes and the pushed files' transfers in flight, and in a game
	// the images and textures (ClientParts::held).
	HeldBytesAccount &serverHeldAccount() { return m_server_held; }
	// The bytes the join's files have come to (tests set small limits to
	// reach them).
	u64 joinMediaBytes() const { return m_join_media_bytes; }
	void setMediaLimits(u64 join_bytes, u64 session_bytes, u64 waiting_push_bytes)
	{
		m_join_media_limit = join_bytes;
		m_server_held.setLimit(session_bytes);
		m_waiting_pushes.setLimit(waiting_push_bytes);
	}
	// The stored model as a mesh with one reference for the caller, or
	// null. found (may be null) is set when the name is a stored model,
	// even one that does not load.
	engine::scene::IAnimatedMesh *getMesh(const std::string &filename,
			bool *found = nullptr) override;
	// The scene manager's, null without one.
	engine::scene::IMeshManipulator *getMeshManipulator() override;

	// The join-time download: files received so far, files the media cache
	// did not have, bytes from remote servers. False before the download
	// has started and after it has finished.
	bool mediaReceiveProgress(int &received, int &total, u64 &bytes) const;
	// Why the join should stop waiting for the server's content, or "":
	// the join's media grew past their limit, or no definition, file or
	// byte arrived for the watch's time-out (naming a file whose copies
	// kept failing their check). Called once a frame while waiting.
	std::string contentWaitFailure(ContentStallWatch &watch, f32 dtime);
	// Why the join's media must end the session, or "" (sticky).
	const std::string &joinMediaFailure() const { return m_join_media_failure; }
	// The join-time downloader while it runs, null once it is done.
	ClientMediaDownloader *getMediaDownloader() { return m_media_downloader.get(); }
	// Base URLs of the server's remote media servers, in announcement
	// order; every pushed file tries them too.
	const std::vector<std::string> &getRemoteMediaServers() const
	{
		return m_remote_media_servers;
	}

	// Once all definitions and media are in: builds what drawing needs
	// from them, starts the mesh workers, becomes LC_Ready and tells the
	// server, with each stage on the load screen.
	void afterContentReceived();
	// The node visual filling's progress (fraction 0 to 1); progress is the
	// ContentProgress afterContentReceived made. Redraws at most every
	// 50 ms, the bar from 70 to 99 %.
	void showUpdateProgressTexture(void *progress, float fraction) override;
	void drawLoadScreen(const std::wstring &text, float dtime, int percent);

	// With "enable_sscsm" set to "singleplayer", hands the server-sent
	// client mods the built-in test mod; the game calls it once the
	// content is in.
	void loadSSCSM();
	const std::string &getFormspecPrepend();

	// Null for a location the client has no inventory for; the client
	// owns the actions handed to it.
	Inventory *getInventory(const InventoryLocation &loc) override;
	void inventoryAction(InventoryAction *a) override;

	/*
		Player state the game sets and reads every frame
	*/

	u16 getHP();
	float getRTT();
	// An empty address without a connection.
	Address getServerAddress();
	void setPlayerControl(PlayerControl &control);
	// Selects a hotbar slot; the server is told the slot as given.
	void setPlayerItem(u16 item);
	// True once after the wielded item changed.
	bool updateWieldedItem();
	bool consumeSkipNextWieldAnimation()
	{
		const bool skip = m_skip_next_wield_animation;
		m_skip_next_wield_animation = false;
		return skip;
	}
	bool m_skip_next_wield_animation = false;
	// Whether the server's first object list has arrived.
	bool activeObjectsReceived() const { return m_activeobjects_received; }

	/*
		Definitions and the camera's field of view from the server
	*/

	bool nodedefReceived() const { return m_nodedef_received; }
	bool itemdefReceived() const { return m_itemdef_received; }
	CameraFov &getCameraFov() { return m_camera_fov; }
	const std::unordered_set<std::string> &getPrivileges() const { return m_privileges; }
	// A message this client cannot take at this point of the session:
	// logged, access denied with the reason, and the connection closed.
	void endSessionOnProtocolError(const std::string &reason);

	/*
		Mod channels: the client is peer 0 in its own list
	*/

	bool joinModChannel(const std::string &channel) override;
	bool leaveModChannel(const std::string &channel) override;
	// False, sending nothing, unless the channel is joined and writable
	// and the message fits its 16-bit length.
	bool sendModChannelMessage(const std::string &channel, const std::string &message) override;
	ModChannel *getModChannel(const std::string &channel) override;
	ModChannelMgr &getModChannelMgr() { return *m_modchannel_mgr; }

	/*
		State the handlers and the game read and set
	*/

	ClientSessionState getState() const { return m_state; }
	void setState(ClientSessionState state)
	{
		if (state > m_state)
			m_state = state;
	}
	u8 getServerSerVer() const { return m_server_ser_ver; }
	void setServerVersions(u8 ser_ver, u16 proto_ver)
	{
		m_server_ser_ver = ser_ver;
		m_proto_ver = proto_ver;
	}
	u16 getProtoVersion() const { return m_proto_ver; }
	// The server address as the user gave it to connect.
	const std::string &getAddressName() const { return m_address_name; }
	// The client's monotonic clock in whole milliseconds.
	u64 clockMs() const { return m_clock_ms(); }

	ClientEnvironment &getEnv() { return m_env; }
	MeshUpdateManager &getMeshUpdateManager() { return *m_mesh_update_manager; }
	u16 getMeshChunk() const { return m_mesh_grid.cell_size; }
	const MeshGrid &getMeshGrid() const { return m_mesh_grid; }
	// The game loop's, or the client's own when it handed in none.
	MapDrawControl &getDrawControl() { return m_draw_control; }

	// What the map reads each frame.
	const MeshGrid &meshGrid() const override { return m_mesh_grid; }
	f32 animationTime() const override { return m_animation_time; }
	int crackLevel() const override { return m_crack_level; }
	u32 dayNightRatio() override { return m_env.getDayNightRatio(); }
	IShaderSource *shaderSource() override { return m_shader_source; }
	video::ITexture *shadowMap() override;
	u16 getCacheSaveInterval() const { return m_cache_save_interval; }

	// Messages received per command since the last packet-count report.
	const std::map<u16, u32> &getPacketCounts() const { return m_packetcounter; }

	// The slots all held blocks' node metadata may have together (tests
	// set a small share to reach it).
	void setMapMetadataSlotLimit(u64 slots) { m_map_metadata_slot_limit = slots; }
	u64 mapMetadataSlots() const { return m_metadata_slots; }
	bool accessDenied() const { return m_access_denied; }
	const std::string &accessDeniedReason() const { return m_access_denied_reason; }
	bool reconnectRequested() const { return m_access_denied_reconnect; }
	u64 getMapSeed() const { return m_map_seed; }
	u32 getSudoAuthMethods() const { return m_sudo_auth_methods; }
	// The translated text of a refusal code; empty for the server's own
	// text (code 10).
	static std::string accessDeniedText(u8 code);

	// Events for the game; null when none waits. The queue owns what is
	// pushed until the game takes it.
	void pushToEventQueue(std::unique_ptr<ClientEvent> event);
	std::unique_ptr<ClientEvent> getClientEvent();
	bool hasClientEvents() const { return !m_client_event_queue.empty(); }

	bool m_singleplayer_mode = false;
	bool m_local_server = false;
	bool m_inhibit_inventory_revert = false;
	// Camera mode 3 (third person, seen from the front) inverts the look.
	bool m_camera_inverted = false;

	// Set by the handlers; read by the step.
	bool m_activeobjects_received = false;
	f32 m_recommended_send_interval = 0.1f;
	std::unique_ptr<Inventory> m_inventory_from_server;
	f32 m_inventory_from_server_age = 0.0f;
	bool m_update_wielded_item = false;
	// Declared before what is charged to them, so that they outlive it.
	HeldBytesAccount m_own_held{server_limits::k_session_held_bytes};
	// The game's one account of what the server makes it hold, shared with
	// the texture source, else the client's own.
	HeldBytesAccount &m_server_held;
	HeldBytesAccount m_waiting_pushes{server_limits::k_waiting_push_bytes};
	// A file the server pushed during the game, fetched by its own
	// downloader; the tokens are acknowledged once it is done. A push
	// waits its turn (not started) until its transfer has room.
	struct PendingMediaDownload
	{
		PendingMediaDownload(u32 token, const std::string &filename,
				std::shared_ptr<SingleMediaDownloader> downloader) :
			tokens{token}, filename(filename), downloader(std::move(downloader))
		{}
		std::vector<u32> tokens;
		std::string filename;
		std::shared_ptr<SingleMediaDownloader> downloader;
		// Its entry and tokens, against the waiting pushes' share.
		HeldBytes bookkeeping;
		// Its remote transfer at the body's cap, against the session's
		// media, while one may be in flight.
		HeldBytes transfer;
	};
	// By their number, which is their order of arrival. Only pushes that
	// something happened to are looked at in a step: tens of thousands
	// may wait.
	std::map<u64, PendingMediaDownload> m_pending_media_downloads;
	// Adds a push at the end (tests add theirs here too).
	PendingMediaDownload &addPendingMediaDownload(u32 token, const std::string &filename,
			std::shared_ptr<SingleMediaDownloader> downloader);
	u64 m_next_push_number = 0;
	// Pushes start in order: those from this number on have not started.
	u64 m_next_push_to_start = 0;
	// Started pushes with a remote transfer that may be in flight: the only
	// ones stepped while they wait.
	std::vector<u64> m_pushes_fetching;
	// Pushes whose downloader finished, to be confirmed in the step.
	std::vector<u64> m_pushes_finished;
	// The pending pushes of each name, in order of arrival.
	std::unordered_map<std::string, std::vector<u64>> m_pending_push_names;
	std::vector<std::string> m_queued_media_requests;
	// The last receive ended on its time budget with messages still
	// waiting.
	bool m_receive_behind = false;
	// loadMedia past the limits: by the file name's ending.
	bool loadMediaKind(const std::string &data, const std::string &filename, bool pushed);
	std::string waitingPushesRefusal() const;
	// Why the join ends when its files pass the join's limit.
	std::string joinMediaLimitReason() const;
	// Starts, in order, the waiting pushes whose transfers have room, at
	// most a step's share, none while the received messages are behind.
	void startWaitingMediaPushes();
	// Counts one refusal of what the server sent past a limit, with its
	// log line; the session ends (ClientSessionError) when the server
	// keeps at it.
	void refuseServerData(const char *message_name, const std::string &why);
	std::unordered_map<s32, s32> m_sounds_server_to_client;
	std::unordered_map<s32, s32> m_sounds_client_to_server;
	std::unordered_map<s32, u16> m_sounds_to_objects;

	/*
		Message handlers, one per message kind (client_handlers.cpp)
	*/

	void handleCommand_Hello(NetworkPacket *pkt);
	void handleCommand_AuthAccept(NetworkPacket *pkt);
	void handleCommand_AcceptSudoMode(NetworkPacket *pkt);
	void handleCommand_DenySudoMode(NetworkPacket *pkt);
	void handleCommand_AccessDenied(NetworkPacket *pkt);
	void handleCommand_BlockData(NetworkPacket *pkt);
	void handleCommand_AddNode(NetworkPacket *pkt);
	void handleCommand_RemoveNode(NetworkPacket *pkt);
	void handleCommand_Inventory(NetworkPacket *pkt);
	void handleCommand_TimeOfDay(NetworkPacket *pkt);
	void handleCommand_CSMRestrictionFlags(NetworkPacket *pkt);
	void handleCommand_PlayerSpeed(NetworkPacket *pkt);
	void handleCommand_MediaPush(NetworkPacket *pkt);
	void handleCommand_ChatMessage(NetworkPacket *pkt);
	void handleCommand_ActiveObjectRemoveAdd(NetworkPacket *pkt);
	void handleCommand_ActiveObjectMessages(NetworkPacket *pkt);
	void handleCommand_HP(NetworkPacket *pkt);
	void handleCommand_MovePlayer(NetworkPacket *pkt);
	void handleCommand_Fov(NetworkPacket *pkt);
	void handleCommand_DeathScreenLegacy(NetworkPacket *pkt);
	void handleCommand_Media(NetworkPacket *pkt);
	void handleCommand_NodeDef(NetworkPacket *pkt);
	void handleCommand_AnnounceMedia(NetworkPacket *pkt);
	void handleCommand_ItemDef(NetworkPacket *pkt);
	void handleCommand_PlaySound(NetworkPacket *pkt);
	void handleCommand_StopSound(NetworkPacket *pkt);
	void handleCommand_Privileges(NetworkPacket *pkt);
	void handleCommand_InventoryFormSpec(NetworkPacket *pkt);
	void handleCommand_DetachedInventory(NetworkPacket *pkt);
	void handleCommand_ShowFormSpec(NetworkPacket *pkt);
	void handleCommand_Movement(NetworkPacket *pkt);
	void handleCommand_SpawnParticle(NetworkPacket *pkt);
	void handleCommand_AddParticleSpawner(NetworkPacket *pkt);
	void handleCommand_Camera(NetworkPacket *pkt);
	void handleCommand_HudAdd(NetworkPacket *pkt);
	void handleCommand_HudRemove(NetworkPacket *pkt);
	void handleCommand_HudChange(NetworkPacket *pkt);
	void handleCommand_HudSetFlags(NetworkPacket *pkt);
	void handleCommand_HudSetParam(NetworkPacket *pkt);
	void handleCommand_Breath(NetworkPacket *pkt);
	void handleCommand_HudSetSky(NetworkPacket *pkt);
	void handleCommand_OverrideDayNightRatio(NetworkPacket *pkt);
	void handleCommand_LocalPlayerAnimations(NetworkPacket *pkt);
	void handleCommand_EyeOffset(NetworkPacket *pkt);
	void handleCommand_DeleteParticleSpawner(NetworkPacket *pkt);
	void handleCommand_CloudParams(NetworkPacket *pkt);
	void handleCommand_FadeSound(NetworkPacket *pkt);
	void handleCommand_UpdatePlayerList(NetworkPacket *pkt);
	void handleCommand_ModChannelMsg(NetworkPacket *pkt);
	void handleCommand_ModChannelSignal(NetworkPacket *pkt);
	void handleCommand_NodemetaChanged(NetworkPacket *pkt);
	void handleCommand_HudSetSun(NetworkPacket *pkt);
	void handleCommand_HudSetMoon(NetworkPacket *pkt);
	void handleCommand_HudSetStars(NetworkPacket *pkt);
	void handleCommand_MovePlayerRel(NetworkPacket *pkt);
	void handleCommand_SrpBytesSandB(NetworkPacket *pkt);
	void handleCommand_FormspecPrepend(NetworkPacket *pkt);
	void handleCommand_MinimapModes(NetworkPacket *pkt);
	void handleCommand_SetLighting(NetworkPacket *pkt);
	void handleCommand_SpawnParticleBatch(NetworkPacket *pkt);
	void handleCommand_Null(NetworkPacket *pkt) {}

	// ClientEnvironmentHost: what the environment asks of its client.
	void runScriptStep(f32 dtime) override;
	bool hasPrivilege(const std::string &priv) const override
	{
		return m_privileges.count(priv) != 0;
	}
	void setPrivileges(std::unordered_set<std::string> privileges)
	{
		m_privileges = std::move(privileges);
	}
	ZmEventManager *getEventManager() override { return m_event_manager; }
	bool playerLight(const MapNode &n, u32 day_night_ratio, video::SColor *color) override;
	ITextureSource *getTextureSource() override { return m_textures; }
	engine::scene::ISceneManager *getSceneManager() override { return m_scene_manager; }

private:
	// The rate limiter's tokens now: the saved allowance plus 1.25 per
	// whole second since the last line left.
	f32 chatAllowanceNow() const;
	bool canSendChatMessage() const { return chatAllowanceNow() >= 1.0f; }
	// Queues the mesh tasks of every block an edit touched.
	void queueEditedBlocks(const std::map<v3s16, MapBlock *> &modified);

	void unloadMap();
	void updateLighting();
	void installMeshes();
	void stepPendingMedia();
	void revertInventory(float dtime);
	void checkRemovedSounds(float dtime);

	std::string localMapFolder(const Address &address) const;

	// Interval limiter: adds dtime; true, taking one interval off, once
	// the sum reaches the interval.
	static bool intervalReached(f32 &accumulator, f32 dtime, f32 interval)
	{
		accumulator += dtime;
		if (accumulator < interval)
			return false;
		accumulator -= interval;
		return true;
	}

	/*
		Members in the order of construction
	*/

	f32 m_packetcounter_timer = 0.0f;
	f32 m_connection_reinit_timer = 0.1f;
	f32 m_avg_rtt_timer = 0.0f;
	f32 m_playerpos_send_timer = 0.0f;
	s32 m_playerpos_repeat_count = 0;
	f32 m_map_timer_and_unload_interval = 0.0f;

	IWritableItemDefManager *m_itemdef;
	NodeDefManager *m_nodedef;
	// Set when the game handed in no sound manager.
	std::unique_ptr<ISoundManager> m_own_sound;
	ISoundManager *m_sound;
	ClientMediaSinks *m_media_sinks;
	ITextureSource *m_textures;
	IShaderSource *m_shader_source;
	engine::scene::ISceneManager *m_scene_manager;
	// Received models by file name, parsed only when getMesh asks.
	std::unordered_map<std::string, std::string> m_mesh_data;
	// Media the client keeps, by file name, charged to m_server_held.
	std::unordered_map<std::string, HeldBytes> m_kept_media;
	u64 m_join_media_bytes = 0;
	u64 m_join_media_limit = server_limits::k_join_media_bytes;
	std::string m_join_media_failure;
	std::string m_media_refusal;
	// Server-sent client mods: the thread the client started, or the one
	// handed in.
	std::unique_ptr<SSCSMController> m_own_sscsm;
	SSCSMEventSink *m_sscsm;
	ZmEventManager *m_event_manager;
	std::function<bool()> m_window_active;
	ClientDrawingHooks *m_drawing;
	std::function<u64()> m_clock_ms;
	std::function<u64()> m_wall_seconds;
	const ToClientCommandEntry *m_command_table;
	std::function<std::unique_ptr<con::IConnection>(UDPSocket &&, con::PeerHandler *)>
			m_make_connection;

	std::unique_ptr<MeshUpdateManager> m_mesh_update_manager;
	std::unique_ptr<ClientMediaDownloader> m_media_downloader;
	std::vector<std::string> m_remote_media_servers;
	// Before the environment: its map reads them from the start.
	MeshGrid m_mesh_grid{2};
	MapDrawControl m_own_draw_control;
	MapDrawControl &m_draw_control;
	ClientEnvironment m_env;
	std::unique_ptr<con::IConnection> m_con;
	std::string m_address_name;
	ELoginRegister m_allow_login_or_register;

	u8 m_server_ser_ver = 0xFF;
	u16 m_proto_ver = 0;

	s32 m_mapblock_limit_logged = 0;
	std::map<u16, u32> m_packetcounter;
	f32 m_animation_time = 0.0f;

	u32 m_last_chat_message_sent;
	f32 m_chat_message_allowance = 5.0f;
	std::deque<std::wstring> m_out_chat_queue;
	std::deque<std::unique_ptr<ChatMessage>> m_chat_queue;
	u64 m_chat_queue_characters = 0;
	// Whether a name of the player list was left out (said once).
	bool m_player_names_refused = false;
	bool m_screenshot_requested = false;
	engine::video::IVideoDriver *m_video_driver = nullptr;

	s32 m_crack_level = -1;
	v3s16 m_crack_pos{0, 0, 0};

	NodeLightingParams m_last_lighting;

	std::string m_password;
	std::string m_new_password;
	s32 m_chosen_auth_mech = 0;
	// An SRPUser, freed by deleteAuthData.
	void *m_auth_data = nullptr;
	u32 m_sudo_auth_methods = 0;
	u64 m_map_seed = 0;

	bool m_access_denied = false;
	bool m_access_denied_reconnect = false;
	// Messages refused for asking more than the client allows.
	unsigned m_limit_refusals = 0;
	// The inventory slots of the node metadata of each held block, and
	// their sum: blocks are bounded one by one, the map's together.
	std::unordered_map<v3s16, u64> m_block_metadata_slots;
	u64 m_metadata_slots = 0;
	u64 m_map_metadata_slot_limit = server_limits::k_map_metadata_slots;
	// Counts a block's metadata slots as now; refuses (DataLimitError) what
	// would take the map past its share.
	void chargeBlockMetadata(v3s16 p, const NodeMetadataList &list);
	void releaseBlockMetadata(v3s16 p);
	std::string m_access_denied_reason;

	std::deque<std::unique_ptr<ClientEvent>> m_client_event_queue;
	bool m_mods_loaded = false;
	u64 m_csm_restriction_flags = 0;
	u32 m_csm_restriction_noderange = 8;
	std::unique_ptr<ModVFS> m_mod_vfs;
	std::vector<ModSpec> m_mods;
	Camera *m_camera = nullptr;
	Minimap *m_minimap = nullptr;
	IItemMeshClient *m_item_meshes = nullptr;
	// The minimap the client made for enable_minimap; m_minimap points to
	// it unless a test put another in its place.
	std::unique_ptr<Minimap> m_own_minimap;
	ClientLuaObjects *m_lua_objects;
	ClientGameRequests *m_game_requests;
	bool m_internal_server = false;
	std::unique_ptr<ModChannelMgr> m_modchannel_mgr;

	f32 m_removed_sounds_check_timer = 0.0f;
	std::unordered_map<std::string, std::unique_ptr<Inventory>> m_detached_inventories;

	ClientSessionState m_state = LC_Created;

	std::unique_ptr<MapDatabase> m_localdb;
	f32 m_localdb_save_timer = 0.0f;
	u16 m_cache_save_interval = 0;

	std::unique_ptr<ModStorageDatabase> m_mod_storage_database;
	f32 m_mod_storage_save_timer = 10.0f;

	bool m_shutdown = false;
	std::unordered_set<std::string> m_privileges;
	bool m_nodedef_received = false;
	bool m_itemdef_received = false;
	CameraFov m_camera_fov{camera_fov_setting()};

	// Last: deleted first, while everything its callbacks may reach still
	// stands.
	std::unique_ptr<ClientScripting> m_script;
};
