// The server's world: the map, the players with their database, the active
// objects with their registry and outgoing messages, node changes that run
// the game's node callbacks, particle spawner ids and the world's
// environment metadata (env_meta.txt).
//
// Nothing here locks: the server calls it on its own thread with the
// environment mutex held.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/crypto/guid.h"
#include "base/math/random.h"
#include "base/system/types.h"
#include "server/world/active_block_list.h"
#include "server/world/activeobjectmgr.h"
#include "server/world/block_modifiers.h"
#include "server/world/known_object_ids.h"
#include "server/world/lbm_manager.h"
#include "world/common/pointedthing.h"
#include "world/map/map.h"
#include "world/objects/collision.h"
#include "world/objects/environment.h"
#include "world/objects/luaentity_host.h"
#include "world/objects/remoteplayer.h"

class AuthDatabase;
class IGameDef;
class MapBlock;
class MetricsBackend;
class PlayerDatabase;
class PlayerSAO;
class RemotePlayer;
class ServerMap;
class ServerScripting;
class Settings;
struct StaticObject;
struct GameParams;

// Collects the blocks that map edits touch, for the game's
// on_mapblocks_changed callbacks.
class OnMapblocksChangedReceiver : public MapEventReceiver
{
public:
	void onMapEditEvent(const MapEditEvent &event) override;

	std::set<v3s16> modified_blocks;
};

// What clearObjects reaches: every block of the map database, or the
// blocks in memory now and the others as they are activated.
enum ClearObjectsMode
{
	CLEAR_OBJECTS_MODE_FULL = 0,
	CLEAR_OBJECTS_MODE_QUICK = 1,
};

class ServerEnvironment : public Environment,
		public IServerObjectHost,
		public ServerCollisionObjects,
		public ILuaEntityHost
{
public:
	// Takes the map. The game definition is the server; the world folder
	// holds world.zm, env_meta.txt and the player and auth databases.
	ServerEnvironment(std::unique_ptr<ServerMap> map, IGameDef *gamedef,
			ServerScripting *script, MetricsBackend *mb, const std::string &world_path);
	// An environment without map, players or databases: what block making,
	// liquids and inventory actions reach of it (their scripts and game
	// time).
	explicit ServerEnvironment(ServerScripting *script = nullptr);
	// Removes the objects left (see releaseAllObjects), then deletes the
	// players, the map and the databases.
	~ServerEnvironment() override;

	// Reads world.zm: refuses a "blocksize" other than 16, writes "files"
	// for a missing "player_backend" or "auth_backend", and opens the two
	// databases. Throws BaseException naming the file and key on a value
	// it cannot use.
	void init();

	// env_meta.txt: a missing file is a new world; a file that cannot be
	// read throws SerializationError and is never replaced by defaults
	// (saveMeta leaves an existing file alone until a load succeeds).
	// Ends the registration of loading block modifiers: each keeps the
	// introduction time stored for it, new ones are introduced now.
	void loadMeta();
	// False, with an error line, when the file cannot be written.
	bool saveMeta();

	void step(f32 dtime) override;
	Map &getMap() override;
	ServerMap &getServerMap();
	ServerScripting *getScriptIface() { return m_script; }
	const std::string &getWorldPath() const { return m_world_path; }

	// Seconds of game time, stored as "game_time" in the environment
	// metadata; blocks are stamped with it.
	u32 getGameTime() const { return m_game_time; }
	f32 getMaxLagEstimate() const { return m_max_lag_estimate; }
	void reportMaxLagEstimate(f32 f) { m_max_lag_estimate = f; }
	f32 getRecommendedSendInterval() const override { return m_recommended_send_interval; }
	GUIDGenerator &getGUIDGenerator() { return m_guid_generator; }
	// The server runs a single player's local game without a network.
	void setSimpleSingleplayer(bool simple_singleplayer)
	{
		m_simple_singleplayer = simple_singleplayer;
	}
	// Refuses new objects from now on.
	void setShuttingDown() { m_shutting_down = true; }
	// Every object leaves the world through the scripts while they still
	// exist (players' records are saved and deleted with their objects);
	// afterwards the environment calls no script. The server runs this
	// before it frees its Lua state.
	void releaseAllObjects();

	// Builds a scripted entity from its stored form: position in world
	// units and the entity's own data. Throws SerializationError for data
	// it cannot read. The default makes the game's scripted entities;
	// without a maker, stored entities stay stored.
	using EntityMaker = std::function<std::unique_ptr<ServerActiveObject>(
			ServerEnvironment &env, v3f pos, const std::string &data)>;
	void setEntityMaker(EntityMaker maker) { m_entity_maker = std::move(maker); }
	// Step 2 of the environment step: the server sends the inventories
	// that changed.
	void setInventorySender(std::function<void()> sender)
	{
		m_inventory_sender = std::move(sender);
	}
	// Milliseconds of a steady clock, for the progress lines of long work.
	void setClock(std::function<u64()> clock_ms) { m_clock_ms = std::move(clock_ms); }

	/*
		Players
	*/

	RemotePlayer *getPlayer(session_t peer_id);
	// Also a player without peer when also_without_peer is set.
	RemotePlayer *getPlayer(const std::string &name, bool also_without_peer = false);
	// In the order they were added.
	const std::vector<RemotePlayer *> &getPlayers() const { return m_players; }
	// Takes the record. A second connected record of a name is a broken
	// invariant.
	void addPlayer(RemotePlayer *player);
	// Deletes the record.
	void removePlayer(RemotePlayer *player);
	// Builds the object of a joining player, fills both from the database,
	// takes the record and adds the object. Null, with an error line naming
	// the player, when the stored player cannot be read: the join is
	// refused, the record stays with the caller and the stored one is never
	// overwritten. *is_new tells a player the database did not know.
	PlayerSAO *loadPlayer(RemotePlayer *player, session_t peer_id, bool *is_new = nullptr);
	// The object leaves the world at once instead of at a later step, and
	// is deleted.
	void removeObjectNow(ServerActiveObject *obj);
	// Failures are logged and keep the record's modified flag.
	void savePlayer(RemotePlayer *player);
	// Saves the players whose record or metadata changed; all with force.
	void saveLoadedPlayers(bool force = false);
	PlayerDatabase *getPlayerDatabase() { return m_player_database.get(); }
	// Null when the world has none.
	AuthDatabase *getAuthDatabase() { return m_auth_database.get(); }

	/*
		Active objects
	*/

	// Registers the object and activates it. Returns its id, or 0 during
	// shutdown, leaving the object with the caller.
	u16 addActiveObject(std::unique_ptr<ServerActiveObject> &&object);
	ServerActiveObject *getActiveObject(u16 id) override;
	// Moves the oldest queued message into *dest; false when none waits.
	bool getActiveObjectMessage(ActiveObjectMessage *dest);
	size_t getActiveObjectMessageCount() const { return m_active_object_messages.size(); }

	// Radii in nodes; a player radius of 0 is any distance. Both throw
	// ModError "Player does not observe itself" when the player's own
	// object hides from the player.
	void getAddedActiveObjects(PlayerSAO *playersao, s16 radius, s16 player_radius,
			const KnownObjectIds &current_objects, std::vector<u16> &added_objects);
	// Both in ascending id order. Added: ids not known, in range and
	// observed. Removed: (gone, id) for known ids removed, out of range or
	// no longer observed.
	void getRemovedActiveObjects(PlayerSAO *playersao, s16 radius, s16 player_radius,
			const KnownObjectIds &current_objects,
			std::vector<std::pair<bool, u16>> &removed_objects);

	void getSelectedActiveObjects(const core::line3d<f32> &shootline,
			std::vector<PointedThing> &objects,
			const std::optional<Pointabilities> &pointabilities) override;
	void getObjectsInsideRadius(std::vector<ServerActiveObject *> &objects, v3f pos,
			float radius, const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	void getObjectsInArea(std::vector<ServerActiveObject *> &objects, const aabb3f &box,
			const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	void forEachObjectInArea(const aabb3f &box,
			const std::function<void(ServerActiveObject *)> &visit) override;
	void invalidateActiveObjectObserverCaches();
	server::ActiveObjectMgr &getActiveObjectMgr() { return m_ao_manager; }

	/*
		Objects stored in blocks (serverenvironment_objects.cpp)
	*/

	// Destroys the objects marked for removal (their stored copies go too)
	// and stores those marked for deactivation into their blocks.
	void removeRemovedObjects();
	// Stores the objects outside the active blocks (every object but the
	// players with force) and keeps the stored copies of the others up to
	// date. A ModError from an object's deactivation is raised after every
	// object was handled.
	void deactivateFarObjects(bool force);
	// The shutdown: forgets the active blocks, refuses new objects and
	// stores every object; may throw ModError as deactivateFarObjects.
	void deactivateBlocksAndObjects();
	// Removes every object but the players and the stored objects of the
	// blocks the mode reaches.
	void clearObjects(ClearObjectsMode mode);
	// Marks the stored copies of the block's active objects present in
	// static_block, or absent.
	void setStaticForActiveObjectsInBlock(v3s16 blockpos, bool static_exists,
			v3s16 static_block = v3s16(0, 0, 0));
	// Objects added since ABMHandler last read and zeroed the count.
	u32 m_added_objects = 0;

	/*
		Nodes
	*/

	// Run the old node's on_destruct, change the map, then after_destruct
	// and (setNode) the new node's on_construct. When the map refuses,
	// false and nothing after on_destruct. An edit the map could not keep
	// while it cannot be saved (ServerMap::mayKeepEditOf) is false before
	// any callback.
	bool setNode(v3s16 p, const MapNode &n);
	bool removeNode(v3s16 p);
	// Changes the node without callbacks and keeps its metadata.
	bool swapNode(v3s16 p, const MapNode &n);

	/*
		Block modifiers
	*/

	// Both take the definition. A loading block modifier with a name
	// outside [a-z0-9_:] is refused with ModError; registering one after
	// loadMeta ends the process.
	void addActiveBlockModifier(ActiveBlockModifier *abm);
	void addLoadingBlockModifierDef(LoadingBlockModifierDef *lbm);
	// In registration order.
	const std::vector<std::unique_ptr<ActiveBlockModifier>> &getActiveBlockModifiers() const
	{
		return m_abm_defs;
	}
	const LBMManager &getLBMManager() const { return m_lbm_mgr; }

	// Makes a block active: stamps it with the game time, activates its
	// stored objects, runs the loading block modifiers it has not seen and
	// its node timers, with the seconds since it was last active (plus
	// additional_dtime). The block joins the active set until the next
	// update of the set decides.
	void activateBlock(MapBlock *block, u32 additional_dtime = 0);
	// Ascending by (x, y, z).
	const SortedBlockSet &getActiveBlocks() const { return m_active_blocks.getList(); }
	// Blocks that stay active without a player near; mods edit the set.
	std::set<v3s16> &getForceloadedBlocks() { return m_active_blocks.getForceloadedList(); }
	// Every active_block_mgmt_interval: the active set follows the players
	// and the forceloaded blocks; joining blocks are loaded and activated,
	// missing ones queued to emerge and activated when they arrive.
	void stepActiveBlocks(f32 dtime);
	// 3 active, 2 in memory, 1 queued to emerge (or active and waiting for
	// it), 0 none of these.
	int getBlockStatus(v3s16 blockpos);
	// The sunlight reaching the node, from the nearest sunlit node through
	// nodes light passes (less one per node on the way, within 8 nodes of
	// blocks in memory); 0 when none.
	u8 findSunlight(v3s16 pos);
	// Every abm_interval seconds of dtime: one pass of the due active block
	// modifiers over the active blocks, in random order, until
	// abm_time_budget seconds are spent.
	void stepActiveBlockModifiers(f32 dtime);
	// The node timers of the active blocks; an expired one runs the node's
	// on_timer, which may put it back.
	void stepNodeTimers(f32 dtime);

	/*
		Particle spawners
	*/

	// The next id after the last one handed out that is not in use (0
	// skipped); 0 when all are in use. A time of 0 or less never expires.
	u32 addParticleSpawner(float exptime);
	u32 addParticleSpawner(float exptime, u16 attached_id);
	void deleteParticleSpawner(u32 id, bool remove_from_object = true) override;
	// Counts the spawners' times down; those that run out are deleted.
	void stepParticleSpawners(f32 dtime);
	bool isParticleSpawnerInUse(u32 id) const { return m_particle_spawners.count(id) != 0; }
	// The first id after last (wrapping, 0 skipped) that in_use refuses; 0
	// when every id is in use.
	static u32 nextFreeSpawnerId(u32 last, const std::function<bool(u32)> &in_use);

	/*
		What objects ask of their environment
	*/

	ServerEnvironment *getServerEnvironment() override { return this; }
	void updateObjectPos(u16 id, v3f pos) override;
	void onEntityDetach(u16 id, ServerActiveObject *parent) override;
	void onEntityDetachChild(u16 id, ServerActiveObject *child) override;
	void onEntityAttachChild(u16 id, ServerActiveObject *child) override;
	// The server's side of the player objects; set by the server.
	IPlayerObjectServer *getPlayerObjectServer() override { return m_player_object_server; }
	void setPlayerObjectServer(IPlayerObjectServer *server) { m_player_object_server = server; }
	// What scripted entities ask of their world.
	ILuaEntityHost *getLuaEntityHost() override { return this; }
	ILuaEntityScripts *getEntityScripts() override;
	Environment *getCollisionEnvironment() override { return this; }
	MyGUID nextGUID() override { return m_guid_generator.next(); }

	// The player and auth database backends this build offers, as the help
	// lists them.
	static std::vector<std::string> getPlayerDatabaseBackends();
	static std::vector<std::string> getAuthDatabaseBackends();

	// The tools of --migrate-players and --migrate-auth: copy the world's
	// players or accounts to the backend the option names and point
	// world.zm at it. True on success; errors are logged.
	static bool migratePlayersDatabase(const GameParams &game_params, const Settings &cmd_args);
	static bool migrateAuthDatabase(const GameParams &game_params, const Settings &cmd_args);

protected:
	u32 m_game_time = 0;

private:
	// What every departing object goes through before the registry drops
	// it: scripts lose their handle first, then the object hears of it.
	void releaseObject(ServerActiveObject *obj);

	u16 addActiveObjectRaw(std::unique_ptr<ServerActiveObject> object, bool set_changed,
			u32 dtime_s);
	// Rebuilds the block's stored objects; those that cannot be built stay
	// stored.
	void activateObjects(MapBlock *block, u32 dtime_s);
	// Puts the object's copy into the block of its position (its last block
	// when the position is not finite or beyond the map), replacing a copy
	// elsewhere: under store_id, the object's id for a live object's copy
	// or 0 for one stored for good. False, changing nothing, when that
	// block refuses it (full, beyond the map or unreadable).
	bool storeObjectAs(ServerActiveObject *obj, u16 store_id, u32 reason);
	// An object in the active area: its copy follows it into the block it
	// moved to and takes its changed data.
	void refreshStaticCopy(ServerActiveObject *obj, v3s16 blockpos);
	// The block of the object's stored copy, loaded when needed; null when
	// none.
	MapBlock *staticBlockOf(ServerActiveObject *obj);
	// Deletes the record of a player whose object leaves, saving it first.
	void retirePlayerOf(ServerActiveObject *obj);
	// Every active block stays in memory and gets the game time as its
	// stamp; the timer blocks are checked against the map.
	void keepActiveBlocksAlive();
	u64 nowMs() const;
	// Fisher-Yates over the environment's generator: the same order on
	// every standard library.
	template <typename T>
	void shuffle(std::vector<T> &v)
	{
		for (size_t i = v.size(); i > 1; i--)
			std::swap(v[i - 1], v[m_rng.range(0, static_cast<s32>(i - 1))]);
	}
	std::string worldFile(const char *name) const;

	std::unique_ptr<ServerMap> m_map;
	ServerScripting *m_script;
	std::string m_world_path;
	bool m_simple_singleplayer = false;
	bool m_shutting_down = false;

	server::ActiveObjectMgr m_ao_manager;
	std::queue<ActiveObjectMessage> m_active_object_messages;
	std::vector<RemotePlayer *> m_players;
	// The player last found for a peer id: the step asks for each
	// client's player several times, and a search of the list read every
	// player's record, for every peer. A peer id changes through the
	// player's object, so an entry is checked on each use; entries go
	// with their player.
	std::unordered_map<session_t, RemotePlayer *> m_player_of_peer;
	void forgetPlayerOfPeer(RemotePlayer *player);
	std::unique_ptr<PlayerDatabase> m_player_database;
	std::unique_ptr<AuthDatabase> m_auth_database;

	// Seconds stepped but not yet whole seconds of game time.
	f32 m_game_time_fraction_counter = 0.0f;
	f32 m_max_lag_estimate = 0.1f;
	f32 m_recommended_send_interval = 0.1f;
	f32 m_send_recommended_timer = 0.0f;
	u32 m_last_clear_objects_time = 0;
	// As read, written back unchanged when the loading block modifiers
	// never got their times (a metadata file that could not be read).
	std::string m_lbm_introduction_times;
	// Set by a successful loadMeta; until then an existing file is kept.
	bool m_meta_loaded = false;

	// The definitions, and the timers of the active block modifiers
	// (shuffled before every pass).
	std::vector<std::unique_ptr<ActiveBlockModifier>> m_abm_defs;
	std::vector<ABMWithState> m_abms;
	f32 m_abm_timer = 0.0f;
	LBMManager m_lbm_mgr;
	ActiveBlockList m_active_blocks;
	// Active blocks not in memory yet, queued to emerge.
	std::set<v3s16> m_blocks_waiting;
	// The blocks the map stored since the waiting ones were last looked
	// for, and whether the map lost count (then all are looked for).
	std::vector<v3s16> m_blocks_arrived;
	bool m_look_for_all_waiting = true;
	// Every loaded block with node timers, and some that had them: the
	// map adds a block when it gains timers, the timer pass drops one it
	// finds without. Ordered, as the pass runs the blocks by position.
	std::set<v3s16> m_timer_blocks;
	// The first step chooses the active blocks at once.
	f32 m_active_blocks_mgmt_timer = 1e9f;
	f32 m_node_timer_timer = 0.0f;
	// When the node timer pass last kept every active block alive.
	u32 m_keep_alive_game_time = std::numeric_limits<u32>::max();
	f32 m_keep_alive_timer = 0.0f;
	f32 m_object_management_timer = 0.0f;
	// Objects whose block refused their stored copy: warned about once.
	std::set<u16> m_refused_objects;
	EntityMaker m_entity_maker;
	std::function<void()> m_inventory_sender;
	std::function<u64()> m_clock_ms;

	GUIDGenerator m_guid_generator;
	PcgRandom m_rng;

	// Remaining seconds per spawner id (0 or less: no expiry), and the
	// object a spawner belongs to.
	std::map<u32, float> m_particle_spawners;
	std::map<u32, u16> m_particle_spawner_attachments;
	u32 m_last_particle_spawner_id = 0;

	OnMapblocksChangedReceiver m_on_mapblocks_changed_receiver;
	IPlayerObjectServer *m_player_object_server = nullptr;
};
