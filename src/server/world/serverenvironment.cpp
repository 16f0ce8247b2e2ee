#include "server/world/serverenvironment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "base/text/string.h"
#include "content/gameparams.h"
#include "server/lua/server_scripting.h"
#include "server/world/database_migration.h"
#include "server/world/servermap.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "storage/migrations.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/player_sao.h"
#include "world/objects/raycast.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Every map block edge is this many nodes long; worlds of another size
// cannot be read.
const char *const SUPPORTED_BLOCKSIZE = "16";
// How far past the shootline an object's selection box may reach, in
// world units.
constexpr f32 SELECTION_REACH = 50.0f;
// The version of the LBM introduction times this build writes.
const char *const LBM_TIMES_VERSION = "1";

// A whole decimal u32 and nothing else (blanks around it allowed).
std::optional<u32> parse_u32(const std::string &text)
{
	const std::string t = trim(text);
	if (t.empty() || t.size() > 10)
		return std::nullopt;
	u64 value = 0;
	for (char c : t) {
		if (c < '0' || c > '9')
			return std::nullopt;
		value = value * 10 + static_cast<u64>(c - '0');
	}
	if (value > 0xFFFFFFFFull)
		return std::nullopt;
	return static_cast<u32>(value);
}

// A quaternion turning by the Euler angles (degrees) about X, then Y, then Z.
core::quaternion quaternion_from_degrees(v3f degrees)
{
	const v3f half = degrees * (3.14159265358979323846f / 360.0f);
	const f32 sx = std::sin(half.X), cx = std::cos(half.X);
	const f32 sy = std::sin(half.Y), cy = std::cos(half.Y);
	const f32 sz = std::sin(half.Z), cz = std::cos(half.Z);
	return core::quaternion(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
			cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
}

} // namespace

void OnMapblocksChangedReceiver::onMapEditEvent(const MapEditEvent &event)
{
	for (const v3s16 &p : event.changed_blocks)
		modified_blocks.insert(p);
}

ServerEnvironment::ServerEnvironment(std::unique_ptr<ServerMap> map, IGameDef *gamedef,
		ServerScripting *script, MetricsBackend *mb, const std::string &world_path) :
	Environment(gamedef),
	m_map(std::move(map)), m_script(script), m_world_path(world_path),
	m_rng(std::random_device{}())
{
	m_entity_maker = [](ServerEnvironment &env, v3f pos, const std::string &data) {
		return std::make_unique<LuaEntitySAO>(&env, pos, data);
	};
	if (m_map) {
		// Blocks loaded before the map came here are looked at once; the
		// map tells of the rest.
		std::vector<v3s16> loaded;
		m_map->listAllLoadedBlocks(loaded);
		for (const v3s16 &p : loaded) {
			MapBlock *block = m_map->getBlockNoCreateNoEx(p);
			if (block && block->m_node_timers.size() != 0)
				m_timer_blocks.insert(p);
		}
		m_map->setTimerBlockSet(&m_timer_blocks);
		m_map->watchBlockArrivals();
	}
}

ServerEnvironment::ServerEnvironment(ServerScripting *script) :
	Environment(nullptr), m_script(script)
{
}

ServerEnvironment::~ServerEnvironment()
{
	// Objects go first: a player's object belongs to a record below, and
	// object destructors free their spawners here. The server released
	// them already while its scripts existed; a script given to an
	// environment outlives it otherwise.
	releaseAllObjects();
	for (RemotePlayer *player : m_players)
		delete player;
	m_players.clear();
	m_player_of_peer.clear();
	if (m_map)
		m_map->setTimerBlockSet(nullptr);
	m_map.reset();
}

void ServerEnvironment::releaseObject(ServerActiveObject *obj)
{
	if (m_script)
		m_script->removeObjectReference(obj);
	obj->removingFromEnvironment();
}

ILuaEntityScripts *ServerEnvironment::getEntityScripts()
{
	return m_script;
}

void ServerEnvironment::removeObjectNow(ServerActiveObject *obj)
{
	releaseObject(obj);
	m_ao_manager.removeObject(obj->getId());
}

std::string ServerEnvironment::worldFile(const char *name) const
{
	return m_world_path + DIR_DELIM + name;
}

Map &ServerEnvironment::getMap()
{
	return getServerMap();
}

ServerMap &ServerEnvironment::getServerMap()
{
	if (!m_map)
		FATAL_ERROR("ServerEnvironment: this environment has no map");
	return *m_map;
}

/*
	World configuration and metadata
*/

void ServerEnvironment::init()
{
	const std::string conf_path = worldFile("world.zm");
	Settings conf;
	if (fs::PathExists(conf_path) && !conf.readConfigFile(conf_path.c_str()))
		throw BaseException("Cannot read " + conf_path);

	std::string blocksize;
	if (conf.getNoEx("blocksize", blocksize) && trim(blocksize) != SUPPORTED_BLOCKSIZE) {
		throw BaseException("The map's blocksize is not supported. (blocksize = " + blocksize +
				" in " + conf_path + ")");
	}

	bool conf_changed = false;
	auto backend_of = [&](const char *key, const std::vector<std::string> &known) {
		std::string name;
		if (!conf.getNoEx(key, name)) {
			name = "files";
			conf.set(key, name);
			conf_changed = true;
		}
		if (std::find(known.begin(), known.end(), name) == known.end()) {
			throw BaseException("Database backend " + name + " not supported. (" + key +
					" in " + conf_path + ")");
		}
		if (name == "files") {
			warningstream << "/!\\ You are using old " << (key[0] == 'p' ? "player" : "auth")
					<< " files backend. This backend is deprecated and may be removed in a "
					"future release /!\\" << std::endl
					<< "Switching to SQLite3 is advised, please read docs/world-storage.md"
					<< std::endl;
		}
		return name;
	};
	const std::string player_backend = backend_of("player_backend", getPlayerDatabaseBackends());
	const std::string auth_backend = backend_of("auth_backend", getAuthDatabaseBackends());
	if (conf_changed && !conf.updateConfigFile(conf_path.c_str()))
		errorstream << "ServerEnvironment::init(): Failed to update " << conf_path << std::endl;

	m_player_database = createPlayerDatabase(player_backend, m_world_path);
	m_auth_database = createAuthDatabase(auth_backend, m_world_path);

	if (m_script && m_map && m_script->has_on_mapblocks_changed())
		m_map->addEventReceiver(&m_on_mapblocks_changed_receiver);
}

void ServerEnvironment::loadMeta()
{
	const std::string path = worldFile("env_meta.txt");
	// Until the load completes, the file holds what this environment could
	// not read: saving must not replace it.
	m_meta_loaded = false;
	if (!fs::PathExists(path)) {
		infostream << "ServerEnvironment::loadMeta(): " << path
				<< " not found, assuming new world" << std::endl;
		m_game_time = 0;
		m_lbm_introduction_times.clear();
		m_lbm_mgr.loadIntroductionTimes("", getGameDef(), 0);
		m_meta_loaded = true;
		return;
	}

	std::ifstream is(path, std::ios_base::binary);
	Settings args("EnvArgsEnd");
	if (!is.good() || !args.parseConfigLines(is, path))
		throw SerializationError("Couldn't load env meta: " + path);

	// Every number is checked before any is taken, so that a bad file
	// changes nothing.
	auto number = [&](const char *key, u32 fallback) -> u32 {
		std::string text;
		if (!args.getNoEx(key, text))
			return fallback;
		std::optional<u32> value = parse_u32(text);
		if (!value) {
			throw SerializationError("Couldn't load env meta: " + path + ": " + key + " = \"" +
					text + "\" is not a number");
		}
		return *value;
	};
	const u32 game_time = number("game_time", 0);
	const u32 time_of_day = number("time_of_day", getTimeOfDay());
	const u32 last_clear = number("last_clear_objects_time", 0);
	number("day_count", 0);

	std::string lbm_times;
	std::string version;
	if (args.getNoEx("lbm_introduction_times_version", version) &&
			trim(version) != LBM_TIMES_VERSION) {
		warningstream << "ServerEnvironment::loadMeta(): unknown "
				"lbm_introduction_times_version \"" << version << "\" in " << path
				<< ", ignoring the introduction times" << std::endl;
	} else {
		args.getNoEx("lbm_introduction_times", lbm_times);
	}
	// Last of the checks: a malformed string throws before anything is
	// taken.
	m_lbm_mgr.loadIntroductionTimes(lbm_times, getGameDef(), game_time);

	m_game_time = game_time;
	setTimeOfDay(time_of_day % TIME_OF_DAY_UNITS);
	m_last_clear_objects_time = last_clear;
	m_lbm_introduction_times = lbm_times;
	m_meta_loaded = true;
}

bool ServerEnvironment::saveMeta()
{
	const std::string path = worldFile("env_meta.txt");
	// A server whose start failed before or while reading the file must
	// not replace the world's time with its defaults when it stops.
	if (!m_meta_loaded && fs::PathExists(path)) {
		errorstream << "ServerEnvironment::saveMeta(): not replacing " << path
				<< ": it was not read" << std::endl;
		return false;
	}
	Settings args("EnvArgsEnd");
	args.setU64("game_time", m_game_time);
	args.setU64("time_of_day", getTimeOfDay());
	args.setU64("day_count", getDayCount());
	args.setU64("last_clear_objects_time", m_last_clear_objects_time);
	args.set("lbm_introduction_times_version", LBM_TIMES_VERSION);
	args.set("lbm_introduction_times", m_lbm_mgr.isReady()
			? m_lbm_mgr.createIntroductionTimesString() : m_lbm_introduction_times);
	std::ostringstream ss(std::ios_base::binary);
	args.writeLines(ss);
	if (!fs::safeWriteToFile(path, ss.str())) {
		errorstream << "ServerEnvironment::saveMeta(): Failed to write " << path << std::endl;
		return false;
	}
	return true;
}

/*
	Players
*/

RemotePlayer *ServerEnvironment::getPlayer(session_t peer_id)
{
	// Many players may be without a peer (0): those are searched for.
	if (peer_id != 0) {
		auto it = m_player_of_peer.find(peer_id);
		if (it != m_player_of_peer.end() && it->second->getPeerId() == peer_id)
			return it->second;
	}
	for (RemotePlayer *player : m_players) {
		if (player->getPeerId() == peer_id) {
			if (peer_id != 0)
				m_player_of_peer[peer_id] = player;
			return player;
		}
	}
	return nullptr;
}

void ServerEnvironment::forgetPlayerOfPeer(RemotePlayer *player)
{
	std::erase_if(m_player_of_peer, [&](const auto &entry) { return entry.second == player; });
}

RemotePlayer *ServerEnvironment::getPlayer(const std::string &name, bool also_without_peer)
{
	for (RemotePlayer *player : m_players) {
		if (player->getName() == name)
			return (also_without_peer || player->getPeerId() != 0) ? player : nullptr;
	}
	return nullptr;
}

void ServerEnvironment::addPlayer(RemotePlayer *player)
{
	// Login refuses a second connection of a name long before this.
	FATAL_ERROR_IF(player->getPeerId() != 0 && getPlayer(player->getName()),
			"ServerEnvironment::addPlayer: a player of that name is connected");
	m_players.push_back(player);
}

void ServerEnvironment::removePlayer(RemotePlayer *player)
{
	auto it = std::find(m_players.begin(), m_players.end(), player);
	if (it == m_players.end())
		return;
	m_players.erase(it);
	forgetPlayerOfPeer(player);
	delete player;
}

PlayerSAO *ServerEnvironment::loadPlayer(RemotePlayer *player, session_t peer_id, bool *is_new)
{
	if (!m_player_database)
		FATAL_ERROR("ServerEnvironment::loadPlayer without a player database");
	auto sao = std::make_unique<PlayerSAO>(this, player, peer_id, m_simple_singleplayer);
	player->setPlayerSAO(sao.get());
	bool found;
	try {
		found = m_player_database->loadPlayer(player, sao.get());
	} catch (const std::exception &e) {
		player->setPlayerSAO(nullptr);
		errorstream << "ServerEnvironment::loadPlayer(): player \"" << player->getName()
				<< "\" cannot be loaded, refusing the join: " << e.what() << std::endl;
		return nullptr;
	}
	if (is_new)
		*is_new = !found;
	if (found) {
		// What was just read is what is stored.
		player->setDirty(false);
		sao->getMeta().setModified(false);
	} else {
		player->setDirty(true);
	}
	player->setPeerId(peer_id);

	PlayerSAO *result = sao.get();
	addPlayer(player);
	std::unique_ptr<ServerActiveObject> object = std::move(sao);
	if (addActiveObject(std::move(object)) == 0) {
		m_players.erase(std::find(m_players.begin(), m_players.end(), player));
		forgetPlayerOfPeer(player);
		player->setPlayerSAO(nullptr);
		player->setPeerId(0);
		return nullptr;
	}
	return result;
}

void ServerEnvironment::savePlayer(RemotePlayer *player)
{
	if (!m_player_database)
		return;
	try {
		// The store clears the record's flags once the record is written.
		m_player_database->savePlayer(player);
	} catch (const std::exception &e) {
		errorstream << "ServerEnvironment::savePlayer(): failed to save player \""
				<< player->getName() << "\": " << e.what() << std::endl;
	}
}

void ServerEnvironment::saveLoadedPlayers(bool force)
{
	std::vector<RemotePlayer *> due;
	for (RemotePlayer *player : m_players) {
		PlayerSAO *sao = player->getPlayerSAO();
		// The stores read the player through its object.
		if (!sao)
			continue;
		if (force || player->isDirty() || sao->getMeta().isModified())
			due.push_back(player);
	}
	if (due.empty() || !m_player_database)
		return;
	try {
		m_player_database->savePlayers(due);
		return;
	} catch (const std::exception &e) {
		errorstream << "ServerEnvironment::saveLoadedPlayers(): failed to save "
				<< due.size() << " players together, saving them one by one: " << e.what()
				<< std::endl;
	}
	// One record the store refuses must not keep the others unsaved.
	for (RemotePlayer *player : due)
		savePlayer(player);
}

/*
	Active objects
*/

u16 ServerEnvironment::addActiveObject(std::unique_ptr<ServerActiveObject> &&object)
{
	if (m_shutting_down) {
		warningstream << "ServerEnvironment: refusing to add active object during shutdown: "
				<< object->getDescription() << std::endl;
		return 0;
	}
	return addActiveObjectRaw(std::move(object), true, 0);
}

u16 ServerEnvironment::addActiveObjectRaw(std::unique_ptr<ServerActiveObject> object,
		bool set_changed, u32 dtime_s)
{
	ServerActiveObject *obj = object.get();
	if (!m_ao_manager.registerObject(std::move(object)))
		return 0;
	const u16 id = obj->getId();
	// The reference first: an entity's activation hands it to the game.
	if (m_script)
		m_script->addObjectReference(obj);
	obj->addedToEnvironment(dtime_s);
	++m_added_objects;
	// Stored from the start, so that a block saved now holds it.
	if (m_map && obj->isStaticAllowed() && !obj->m_static_exists &&
			!storeObjectAs(obj, id,
					set_changed ? MOD_REASON_ADD_ACTIVE_OBJECT_RAW : MOD_REASON_UNKNOWN)) {
		warningstream << "ServerEnvironment::addActiveObjectRaw(): could not emerge block for "
				"storing id=" << id << " statically" << std::endl;
	}
	return id;
}

u64 ServerEnvironment::nowMs() const
{
	if (m_clock_ms)
		return m_clock_ms();
	return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count();
}

ServerActiveObject *ServerEnvironment::getActiveObject(u16 id)
{
	return m_ao_manager.findObject(id);
}

bool ServerEnvironment::getActiveObjectMessage(ActiveObjectMessage *dest)
{
	if (m_active_object_messages.empty())
		return false;
	*dest = std::move(m_active_object_messages.front());
	m_active_object_messages.pop();
	return true;
}

namespace
{

void check_observes_itself(PlayerSAO *playersao)
{
	RemotePlayer *player = playersao->getPlayer();
	const std::string name = player ? player->getName() : playersao->getDescription();
	if (!playersao->isEffectivelyObservedBy(name))
		throw ModError("Player does not observe itself");
}

// Radii arrive in nodes; world units are ten times as many and need more
// than 16 bits.
f32 to_world_units(s16 radius_nodes)
{
	return static_cast<f32>(radius_nodes) * 10.0f;
}

} // namespace

void ServerEnvironment::getAddedActiveObjects(PlayerSAO *playersao, s16 radius,
		s16 player_radius, const KnownObjectIds &current_objects,
		std::vector<u16> &added_objects)
{
	check_observes_itself(playersao);
	RemotePlayer *player = playersao->getPlayer();
	const std::string name = player ? player->getName() : playersao->getDescription();
	m_ao_manager.getAddedActiveObjectsAroundPos(playersao->getBasePosition(), name,
			to_world_units(radius), to_world_units(player_radius), current_objects,
			added_objects);
}

void ServerEnvironment::getRemovedActiveObjects(PlayerSAO *playersao, s16 radius,
		s16 player_radius, const KnownObjectIds &current_objects,
		std::vector<std::pair<bool, u16>> &removed_objects)
{
	check_observes_itself(playersao);
	RemotePlayer *player = playersao->getPlayer();
	const std::string name = player ? player->getName() : playersao->getDescription();
	const v3f pos = playersao->getBasePosition();
	const f32 radius_wu = to_world_units(radius);
	const f32 player_radius_wu = to_world_units(player_radius);

	for (u16 id : current_objects) {
		ServerActiveObject *obj = getActiveObject(id);
		if (!obj || obj->isGone()) {
			removed_objects.emplace_back(true, id);
			continue;
		}
		const f32 distance = obj->getBasePosition().getDistanceFrom(pos);
		bool in_range;
		if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER)
			in_range = player_radius_wu == 0.0f || distance <= player_radius_wu;
		else
			in_range = distance <= radius_wu;
		if (!in_range || !obj->isEffectivelyObservedBy(name))
			removed_objects.emplace_back(false, id);
	}
}

void ServerEnvironment::getSelectedActiveObjects(const core::line3d<f32> &shootline,
		std::vector<PointedThing> &objects, const std::optional<Pointabilities> &pointabilities)
{
	aabb3f search(shootline.start);
	search.addInternalPoint(shootline.end);
	search.MinEdge -= v3f(SELECTION_REACH, SELECTION_REACH, SELECTION_REACH);
	search.MaxEdge += v3f(SELECTION_REACH, SELECTION_REACH, SELECTION_REACH);

	std::vector<ServerActiveObject *> candidates;
	m_ao_manager.getObjectsInArea(search, candidates, nullptr);
	const v3f dir = shootline.getVector();
	for (ServerActiveObject *obj : candidates) {
		if (obj->isGone())
			continue;
		aabb3f selection_box;
		if (!obj->getSelectionBox(&selection_box))
			continue;
		const v3f pos = obj->getBasePosition();
		const v3f start = shootline.start - pos;
		const ObjectProperties *prop = obj->accessObjectProperties();

		v3f point, normal, raw_normal;
		bool hit;
		if (obj->getType() == ACTIVEOBJECT_TYPE_LUAENTITY && prop && prop->rotate_selectionbox) {
			const UnitSAO *unit = static_cast<const UnitSAO *>(obj);
			hit = boxLineCollision(selection_box,
					quaternion_from_degrees(unit->getTotalRotation()), start, dir, &point,
					&normal, &raw_normal);
		} else {
			hit = boxLineCollision(selection_box, start, dir, &point, &normal);
			raw_normal = normal;
		}
		if (!hit)
			continue;

		std::optional<PointabilityType> pointable;
		if (pointabilities) {
			if (obj->getType() == ACTIVEOBJECT_TYPE_LUAENTITY)
				pointable = pointabilities->matchObject(obj->getEntityName(),
						obj->getArmorGroups());
			else if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER)
				pointable = pointabilities->matchPlayer(obj->getArmorGroups());
		}
		const PointabilityType pointability =
				pointable ? *pointable : (prop ? prop->pointable : POINTABLE);
		if (pointability == POINTABLE_NOT)
			continue;
		point += pos;
		objects.emplace_back(obj->getId(), point, normal, raw_normal,
				(point - shootline.start).getLengthSQ(), pointability);
	}
}

void ServerEnvironment::getObjectsInsideRadius(std::vector<ServerActiveObject *> &objects,
		v3f pos, float radius, const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	m_ao_manager.getObjectsInsideRadius(pos, radius, objects, include_obj_cb);
}

void ServerEnvironment::getObjectsInArea(std::vector<ServerActiveObject *> &objects,
		const aabb3f &box, const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	m_ao_manager.getObjectsInArea(box, objects, include_obj_cb);
}

void ServerEnvironment::forEachObjectInArea(const aabb3f &box,
		const std::function<void(ServerActiveObject *)> &visit)
{
	std::vector<ServerActiveObject *> objects;
	m_ao_manager.getObjectsInArea(box, objects, [&](ServerActiveObject *obj) {
		visit(obj);
		return false;
	});
}

void ServerEnvironment::invalidateActiveObjectObserverCaches()
{
	m_ao_manager.invalidateActiveObjectObserverCaches();
}

void ServerEnvironment::updateObjectPos(u16 id, v3f pos)
{
	m_ao_manager.updateObjectPos(id, pos);
}

void ServerEnvironment::onEntityDetach(u16 id, ServerActiveObject *parent)
{
	if (m_script)
		m_script->luaentity_on_detach(id, parent);
}

void ServerEnvironment::onEntityDetachChild(u16 id, ServerActiveObject *child)
{
	if (m_script)
		m_script->luaentity_on_detach_child(id, child);
}

void ServerEnvironment::onEntityAttachChild(u16 id, ServerActiveObject *child)
{
	if (m_script)
		m_script->luaentity_on_attach_child(id, child);
}

/*
	Step
*/

void ServerEnvironment::step(f32 dtime)
{
	// The clock: whole seconds of the accumulated time become game time.
	stepTimeOfDay(dtime);
	m_game_time_fraction_counter += dtime;
	const u32 whole_seconds = static_cast<u32>(m_game_time_fraction_counter);
	m_game_time += whole_seconds;
	m_game_time_fraction_counter -= static_cast<f32>(whole_seconds);
	if (g_settings)
		g_settings->getFloatNoEx("dedicated_server_step", m_recommended_send_interval);

	if (m_inventory_sender)
		m_inventory_sender();

	stepActiveBlocks(dtime);
	stepNodeTimers(dtime);
	stepActiveBlockModifiers(dtime);

	// The game's global step, then the blocks changed since the last one.
	if (m_script) {
		m_script->environment_Step(dtime);
		if (!m_on_mapblocks_changed_receiver.modified_blocks.empty()) {
			const std::set<v3s16> changed =
					std::move(m_on_mapblocks_changed_receiver.modified_blocks);
			m_on_mapblocks_changed_receiver.modified_blocks.clear();
			m_script->on_mapblocks_changed(changed);
		}
	}

	// Objects.
	m_send_recommended_timer += dtime;
	const bool send_recommended = m_send_recommended_timer >= m_recommended_send_interval;
	if (send_recommended)
		m_send_recommended_timer -= m_recommended_send_interval;
	m_ao_manager.step(dtime, [&](ServerActiveObject *obj) {
		if (obj->isGone())
			return;
		obj->step(dtime, send_recommended);
		obj->dumpMessages(m_active_object_messages);
	});

	// Object management: the removed ones go, the far ones are stored.
	m_object_management_timer += dtime;
	if (m_object_management_timer >= 0.5f) {
		m_object_management_timer = 0.0f;
		removeRemovedObjects();
		deactivateFarObjects(false);
	}

	stepParticleSpawners(dtime);

	// Last: results that workers finished during this step reach their
	// callbacks now rather than a whole step later.
	if (m_script)
		m_script->stepAsync();
}

void ServerEnvironment::stepParticleSpawners(f32 dtime)
{
	std::vector<u32> expired;
	for (auto &[id, remaining] : m_particle_spawners) {
		// Spawners made with no time run until deleted.
		if (!(remaining > 0.0f))
			continue;
		remaining -= dtime;
		if (!(remaining > 0.0f))
			expired.push_back(id);
	}
	for (u32 id : expired)
		deleteParticleSpawner(id, true);
}

/*
	Nodes
*/

bool ServerEnvironment::setNode(v3s16 p, const MapNode &n)
{
	if (!m_map->mayKeepEditOf(getNodeBlockPos(p)))
		return false;
	const NodeDefManager *ndef = getGameDef()->getNodeDefManager();
	const MapNode n_old = m_map->getNode(p);
	const ContentFeatures &cf_old = ndef->get(n_old);

	if (cf_old.has_on_destruct)
		m_script->node_on_destruct(p, n_old);
	if (!m_map->addNodeWithEvent(p, n, true))
		return false;
	m_map->updateVManip(p);
	if (cf_old.has_after_destruct)
		m_script->node_after_destruct(p, n_old);
	// The new definition: the callbacks above may have changed it.
	const ContentFeatures &cf_new = ndef->get(n);
	if (cf_new.has_on_construct)
		m_script->node_on_construct(p, n);
	return true;
}

bool ServerEnvironment::removeNode(v3s16 p)
{
	if (!m_map->mayKeepEditOf(getNodeBlockPos(p)))
		return false;
	const NodeDefManager *ndef = getGameDef()->getNodeDefManager();
	const MapNode n_old = m_map->getNode(p);
	const ContentFeatures &cf_old = ndef->get(n_old);

	if (cf_old.has_on_destruct)
		m_script->node_on_destruct(p, n_old);
	if (!m_map->removeNodeWithEvent(p))
		return false;
	m_map->updateVManip(p);
	if (cf_old.has_after_destruct)
		m_script->node_after_destruct(p, n_old);
	return true;
}

bool ServerEnvironment::swapNode(v3s16 p, const MapNode &n)
{
	if (!m_map->mayKeepEditOf(getNodeBlockPos(p)))
		return false;
	if (!m_map->addNodeWithEvent(p, n, false))
		return false;
	m_map->updateVManip(p);
	return true;
}

/*
	Block modifiers
*/

void ServerEnvironment::addActiveBlockModifier(ActiveBlockModifier *abm)
{
	m_abm_defs.emplace_back(abm);
	m_abms.emplace_back(abm);
}

void ServerEnvironment::addLoadingBlockModifierDef(LoadingBlockModifierDef *lbm)
{
	m_lbm_mgr.addLBMDef(lbm);
}

/*
	Particle spawners
*/

u32 ServerEnvironment::nextFreeSpawnerId(u32 last, const std::function<bool(u32)> &in_use)
{
	u32 id = last;
	do {
		++id;
		if (id != 0 && !in_use(id))
			return id;
	} while (id != last);
	return 0;
}

u32 ServerEnvironment::addParticleSpawner(float exptime)
{
	const u32 id = nextFreeSpawnerId(m_last_particle_spawner_id,
			[this](u32 id) { return m_particle_spawners.count(id) != 0; });
	if (id == 0)
		return 0;
	m_particle_spawners[id] = exptime;
	m_last_particle_spawner_id = id;
	return id;
}

u32 ServerEnvironment::addParticleSpawner(float exptime, u16 attached_id)
{
	const u32 id = addParticleSpawner(exptime);
	if (id == 0)
		return 0;
	m_particle_spawner_attachments[id] = attached_id;
	if (ServerActiveObject *obj = getActiveObject(attached_id))
		obj->m_attached_particle_spawners.insert(id);
	return id;
}

void ServerEnvironment::deleteParticleSpawner(u32 id, bool remove_from_object)
{
	m_particle_spawners.erase(id);
	auto it = m_particle_spawner_attachments.find(id);
	if (it == m_particle_spawner_attachments.end())
		return;
	if (remove_from_object) {
		if (ServerActiveObject *obj = getActiveObject(it->second))
			obj->m_attached_particle_spawners.erase(id);
	}
	m_particle_spawner_attachments.erase(it);
}

/*
	Backends and migrations
*/

std::vector<std::string> ServerEnvironment::getPlayerDatabaseBackends()
{
	return {"sqlite3", "dummy", "leveldb", "files"};
}

std::vector<std::string> ServerEnvironment::getAuthDatabaseBackends()
{
	return {"sqlite3", "dummy", "files", "leveldb"};
}

namespace
{

// One store kind through the migration frame: both stores opened by name.
template <typename Store>
bool migrate_store(const std::string &world, const char *key, const std::string &new_backend,
		const char *what,
		std::unique_ptr<Store> (*open)(const std::string &, const std::string &),
		u64 (*copy)(Store &, Store &))
{
	return migrate_world_database({world, key, new_backend, what,
			[&](const std::string &from, const std::string &to) {
				std::unique_ptr<Store> src = open(from, world);
				std::unique_ptr<Store> dst = open(to, world);
				return copy(*src, *dst);
			}});
}

} // namespace

bool ServerEnvironment::migratePlayersDatabase(const GameParams &game_params,
		const Settings &cmd_args)
{
	return migrate_store<PlayerDatabase>(game_params.world_path, "player_backend",
			cmd_args.get("migrate-players"), "players", createPlayerDatabase, copy_players);
}

bool ServerEnvironment::migrateAuthDatabase(const GameParams &game_params,
		const Settings &cmd_args)
{
	return migrate_store<AuthDatabase>(game_params.world_path, "auth_backend",
			cmd_args.get("migrate-auth"), "accounts", createAuthDatabase, copy_accounts);
}
