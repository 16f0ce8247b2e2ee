// An entity a mod defines in Lua, as the server simulates it: its name, the
// Lua state it keeps while stored, its motion, HP, GUID and texture
// modifier. Every step it moves (kinematics, or collision against the map
// when physical), turns towards where it travels when asked, runs its Lua
// step and queues position updates when it moved enough. It is stored in
// its block as static data and rebuilt from it.
//
// The game's entity code and the world are reached through ILuaEntityHost,
// which the host hands out; without one the entity is unregistered and
// static (it never collides).
#pragma once

#include <string>

#include "base/crypto/guid.h"
#include "world/objects/unit_sao.h"

class ILuaEntityHost;
class ILuaEntityScripts;

class LuaEntitySAO : public UnitSAO
{
public:
	// Rebuilds a stored entity from its static data. Data that ends inside
	// a field throws SerializationError.
	LuaEntitySAO(IServerObjectHost *host, v3f pos, const std::string &data);
	// A new entity of a registered name with a Lua state.
	LuaEntitySAO(IServerObjectHost *host, v3f pos, const std::string &name,
			const std::string &state);
	~LuaEntitySAO() override;

	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	u8 getSendType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	// "LuaEntitySAO \"name\" at (x,y,z)" with the node position.
	std::string getDescription() override;
	std::string getEntityName() const override { return m_init_name; }
	const std::string &getName() const { return m_init_name; }

	bool getCollisionBox(aabb3f *toset) const override;
	bool getSelectionBox(aabb3f *toset) const override;
	bool collideWithObjects() const override { return m_prop.collide_with_objects; }

	void addedToEnvironment(u32 dtime_s) override;
	void step(float dtime, bool send_recommended) override;
	std::string getClientInitializationData(u16 protocol_version) override;
	void getStaticData(std::string *result) const override;
	bool isStaticAllowed() const override { return m_prop.static_save; }
	bool shouldUnload() const override { return true; }

	// Teleports; nothing while attached.
	void setPos(const v3f &pos) override;
	void moveTo(v3f pos, bool continuous) override;
	// World units the object must move before its block stores it again.
	f32 getMinimumSavedMovement() const override { return 1.0f; }

	// Returns the tool wear.
	u32 punch(v3f dir, const ToolCapabilities *toolcap, ServerActiveObject *puncher,
			float time_from_last_punch, u16 initial_wear = 0) override;
	void rightClick(ServerActiveObject *clicker) override;
	// Limited to 0..65535; HP 0 runs on_death and removes the entity.
	void setHP(s32 hp, const PlayerHPChangeReason &reason) override;
	u16 getHP() const override { return m_hp; }
	// "@" and the base64 form of the 16 GUID bytes.
	std::string getGUID() override;
	const MyGUID &getRawGUID() const { return m_guid; }
	bool isRegistered() const { return m_registered; }

	void setVelocity(v3f velocity) { m_velocity = velocity; }
	v3f getVelocity() const { return m_velocity; }
	void setAcceleration(v3f acceleration) { m_acceleration = acceleration; }
	v3f getAcceleration() const { return m_acceleration; }

	void setTextureMod(const std::string &mod);
	std::string getTextureMod() const { return m_current_texture_modifier; }
	// Queues SetSprite; the frame count is cut to 16 bits.
	void setSprite(v2s16 p, int num_frames, f32 framelength, bool select_horiz_by_yawpitch);
	std::string generateSetTextureModCommand() const;
	static std::string generateSetSpriteCommand(v2s16 p, u16 num_frames, f32 framelength,
			bool select_horiz_by_yawpitch);
	// Queues UpdatePosition (after what else is outdated); nothing while
	// attached.
	void sendPosition(bool do_interpolate, bool is_movement_end);

protected:
	void onMarkedForRemoval() override;
	void onMarkedForDeactivation() override;

private:
	ILuaEntityHost *entityHost() const;
	// Null while the entity is unregistered or the scripts are gone.
	ILuaEntityScripts *scripts() const;
	MyGUID newGUID() const;
	void readStaticData(const std::string &data);
	void stepFacing(float dtime);

	std::string m_init_name;
	std::string m_init_state;
	bool m_registered = false;
	MyGUID m_guid;

	v3f m_velocity;
	v3f m_acceleration;

	v3f m_last_sent_position;
	v3f m_last_sent_velocity;
	v3f m_last_sent_rotation;
	f32 m_last_sent_position_timer = 0.0f;
	f32 m_last_sent_move_precision = 0.0f;

	std::string m_current_texture_modifier;
	bool m_texture_modifier_sent = false;
};
