// The client's world: its copy of the map the server sends, the local
// player, and the events the environment raises for the client (damage).
// Object management and player physics join it with the environment's own
// code; what is here is what the client session steps and reads.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/map/map.h"
#include "world/objects/environment.h"
#include "world/objects/player.h"

class IItemDefManager;

// The map of the blocks the server sent. The client never saves what it
// unloads: the server holds the world.
class ClientMap : public Map
{
public:
	explicit ClientMap(IGameDef *gamedef);

	MapSector *emergeSector(v2s16 p) override;
	bool maySaveBlocks() override { return false; }

	// Positions of every loaded block that holds a mesh.
	void getBlocksWithMeshes(std::vector<v3s16> &positions);
	// Called before a block's mesh is deleted; the draw lists forget it.
	void invalidateMapBlockMesh(MapBlockMesh *mesh) {}

	// The larger of the camera's two fields of view, in radians.
	f32 getCameraFov() const { return m_camera_fov; }
	void setCameraFov(f32 fov) { m_camera_fov = fov; }
	// How far the player wants to see, in nodes.
	f32 getWantedRange() const { return m_wanted_range; }
	void setWantedRange(f32 range) { m_wanted_range = range; }

private:
	f32 m_camera_fov = 72.0f * 3.14159265f / 180.0f;
	f32 m_wanted_range = 200.0f;
};

// The static node lighting a server may give the player: its own light
// table (16 brightness values) or the standard curve.
struct NodeLightingParams
{
	bool use_table = false;
	u8 table[16] = {};
	f32 value = 1.8f;
};

class LocalPlayer : public Player
{
public:
	LocalPlayer(const std::string &name, IItemDefManager *idef);

	v3f getPosition() const { return m_position; }
	void setPosition(v3f pos) { m_position = pos; }
	// Degrees.
	f32 getPitch() const { return m_pitch; }
	void setPitch(f32 pitch) { m_pitch = pitch; }
	f32 getYaw() const { return m_yaw; }
	void setYaw(f32 yaw) { m_yaw = yaw; }

	u16 hp = 20;
	bool isDead() const { return hp == 0; }

	NodeLightingParams node_lighting;

	// What the last TOSERVER_PLAYERPOS carried, to send only changes.
	v3f last_position;
	v3f last_speed;
	f32 last_pitch = 0.0f;
	f32 last_yaw = 0.0f;
	u32 last_keyPressed = 0;
	u8 last_camera_fov = 0;
	u8 last_wanted_range = 0;
	bool last_camera_inverted = false;
	f32 last_movement_speed = 0.0f;
	f32 last_movement_dir = 0.0f;

private:
	v3f m_position;
	f32 m_pitch = 0.0f;
	f32 m_yaw = 0.0f;
};

// An event of the environment for the client.
struct ClientEnvEvent
{
	enum Type
	{
		NONE,
		PLAYER_DAMAGE,
	};
	Type type = NONE;
	u16 damage_amount = 0;
	bool send_to_server = false;
};

class ClientEnvironment : public Environment
{
public:
	ClientEnvironment(std::unique_ptr<ClientMap> map, IGameDef *gamedef);
	~ClientEnvironment() override;

	void step(f32 dtime) override;
	Map &getMap() override { return *m_map; }
	ClientMap &getClientMap() { return *m_map; }
	void getSelectedActiveObjects(const core::line3d<f32> &shootline,
			std::vector<PointedThing> &objects,
			const std::optional<Pointabilities> &pointabilities) override
	{
	}

	// Ends the process when a player was set before.
	void setLocalPlayer(std::unique_ptr<LocalPlayer> player);
	LocalPlayer *getLocalPlayer() { return m_local_player.get(); }

	void pushClientEnvEvent(const ClientEnvEvent &event) { m_events.push_back(event); }
	// The oldest event; type NONE when there is none.
	ClientEnvEvent getClientEnvEvent();

private:
	std::unique_ptr<ClientMap> m_map;
	std::unique_ptr<LocalPlayer> m_local_player;
	std::deque<ClientEnvEvent> m_events;
};
