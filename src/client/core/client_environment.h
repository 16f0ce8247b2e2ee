// The client's world: its copy of the map the server sends, the local
// player with its movement and fall damage, the objects the server
// announced, and the events the environment raises for the client.
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "client/core/client_activeobjectmgr.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "world/map/map.h"
#include "world/objects/collision.h"
#include "world/objects/environment.h"
#include "world/objects/player.h"

class Client;
class ClientScripting;
class IItemDefManager;
class ISoundManager;
class ITextureSource;
namespace engine::scene
{
class IAnimatedMesh;
class ISceneManager;
}

// An event of the environment for the client, which drains the queue
// after every step.
enum class ClientEnvEventType : u32
{
	None = 0,
	PlayerDamage = 1,
};

struct ClientEnvEvent
{
	ClientEnvEventType type = ClientEnvEventType::None;
	u16 damage_amount = 0;
	bool report_to_server = false;
};

// A short-lived object only the client knows (a falling node's dust, a
// smoke puff): stepped in order, deleted once it marks itself removed.
class ClientSimpleObject
{
public:
	virtual ~ClientSimpleObject() = default;
	virtual void step(float dtime) {}
	bool m_to_be_removed = false;
};

// What the environment asks of the client that owns it. The defaults are
// those of a client without privileges, client mods or a renderer.
class ClientEnvironmentHost
{
public:
	virtual ~ClientEnvironmentHost() = default;
	virtual bool hasPrivilege(const std::string &priv) const { return false; }
	// Runs the client mods' per-step callback when client mods are loaded.
	virtual void runScriptStep(f32 dtime) {}
	// The light colour of a player standing in node n, blended for the
	// day-night ratio; false while no renderer can tell.
	virtual bool playerLight(const MapNode &n, u32 day_night_ratio, video::SColor *color)
	{
		return false;
	}
	virtual ITextureSource *getTextureSource() { return nullptr; }
	virtual engine::scene::ISceneManager *getSceneManager() { return nullptr; }
	// Where objects play their footsteps; null: no sound.
	virtual ISoundManager *getSoundManager() { return nullptr; }
	// The game's event bus; null while nobody listens.
	virtual ZmEventManager *getEventManager() { return nullptr; }
};

class ClientEnvironment : public Environment, public ClientCollisionObjects
{
public:
	// client is handed to the objects the server announces; host may be
	// null (no privileges, client mods or renderer).
	ClientEnvironment(std::unique_ptr<ClientMap> map, IGameDef *gamedef, Client *client,
			ClientEnvironmentHost *host);
	~ClientEnvironment() override;

	// Time of day, the local player's movement with collision and fall
	// damage, client mods, lighting, then every object.
	void step(f32 dtime) override;
	Map &getMap() override { return *m_map; }
	ClientMap &getClientMap() { return *m_map; }

	// Ends the process when a player was set before.
	void setLocalPlayer(std::unique_ptr<LocalPlayer> player);
	LocalPlayer *getLocalPlayer() { return m_local_player.get(); }
	// The client-side mods' state while they are loaded, else null.
	void setScript(ClientScripting *script) { m_script = script; }
	ClientScripting *getScript() { return m_script; }
	ClientEnvironmentHost *getHost() const { return m_host; }

	// The environment owns it from now on.
	void addSimpleObject(std::unique_ptr<ClientSimpleObject> simple);
	size_t getSimpleObjectCount() const { return m_simple_objects.size(); }

	/*
		Active objects, driven by the server's messages
	*/

	ClientActiveObject *getActiveObject(u16 id) { return m_object_manager.getActiveObject(id); }
	void getActiveObjects(const v3f &origin, f32 max_d,
			std::vector<DistanceSortedActiveObject> &dest)
	{
		m_object_manager.getActiveObjects(origin, max_d, dest);
	}
	client::ActiveObjectMgr &getObjectManager() { return m_object_manager; }

	// Bad init data is logged and the object registered all the same; an
	// unknown type or a refused id is logged and dropped, and so is an
	// object past the limit of objects held at once (logged once until
	// the count falls below it again).
	void addActiveObject(u16 id, u8 type, const std::string &init_data);
	void setActiveObjectLimit(size_t limit) { m_active_object_limit = limit; }
	void removeActiveObject(u16 id);
	void processActiveObjectMessage(u16 id, const std::string &data);

	// Appends what the line hits among the objects, unsorted.
	void getSelectedActiveObjects(const core::line3d<f32> &shootline,
			std::vector<PointedThing> &objects,
			const std::optional<Pointabilities> &pointabilities) override;

	/*
		Events, camera, players, frame time
	*/

	void pushClientEnvEvent(const ClientEnvEvent &event) { m_env_events.push_back(event); }
	bool hasClientEnvEvents() const { return !m_env_events.empty(); }
	// The oldest event; ends the process when there is none.
	ClientEnvEvent getClientEnvEvent();

	v3s16 getCameraOffset() const { return m_camera_offset; }
	void setCameraOffset(v3s16 offset) { m_camera_offset = offset; }

	const std::set<std::string> &getPlayerNames() const { return m_player_names; }
	void addPlayerName(const std::string &name) { m_player_names.insert(name); }
	void removePlayerName(const std::string &name) { m_player_names.erase(name); }

	// Once per frame; the frame time stands still while paused.
	void updateFrameTime(bool is_paused);
	// As updateFrameTime with the clock reading given, in milliseconds.
	void updateFrameTime(bool is_paused, u64 now_ms);
	u64 getFrameTime() const { return m_frame_time_ms; }
	u64 getFrameTimeDelta() const { return m_frame_dtime_ms; }

	// The sub-step length the last step used and how many it made.
	f32 getLastSubStep() const { return m_last_sub_step; }
	u32 getLastSubStepCount() const { return m_last_sub_step_count; }

	// What the objects' moves may take of collision work in this frame
	// (the local player's is never counted).
	CollisionWorkAllowance &getObjectCollisionWork() { return m_object_collision_work; }

	// ClientCollisionObjects, for moving boxes.
	size_t getActiveObjects(const v3f &origin, f32 max_d,
			std::vector<ActiveObject *> &result) override;
	bool getLocalPlayer(aabb3f *collisionbox, v3f *position, ActiveObject **object) override;

	// The most sub-steps one step makes.
	static constexpr u32 MAX_SUB_STEPS = 250;

	// The fall damage of the collisions one step gathered, in order.
	void applyFallDamage(const std::vector<CollisionInfo> &collisions);

private:
	void updatePlayerLight();

	std::unique_ptr<ClientMap> m_map;
	std::unique_ptr<LocalPlayer> m_local_player;
	Client *m_client;
	ClientEnvironmentHost *m_host;
	ClientEnvironmentHost m_no_host;
	client::ActiveObjectMgr m_object_manager;
	size_t m_active_object_limit;
	CollisionWorkAllowance m_object_collision_work;
	// Adds refused since the count was last below the limit.
	u64 m_active_objects_refused = 0;
	// Whether an add of an id the client already has (or of id 0) was
	// logged.
	bool m_duplicate_add_logged = false;
	std::vector<std::unique_ptr<ClientSimpleObject>> m_simple_objects;
	std::deque<ClientEnvEvent> m_env_events;
	f32 m_object_light_timer = 0.0f;
	std::set<std::string> m_player_names;
	v3s16 m_camera_offset;
	u64 m_frame_time_ms = 0;
	u64 m_frame_dtime_ms = 0;
	u64 m_pause_time_ms = 0;
	f32 m_last_sub_step = 0.0f;
	u32 m_last_sub_step_count = 0;
	bool m_moving_local_player = false;
	ClientScripting *m_script = nullptr;
};
