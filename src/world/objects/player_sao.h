// The player's object in the server's world: its body (position, look
// direction, HP, breath), what a server step does to it (drowning, breath
// regain, damage from nodes, following the object it rides), punches and
// respawns under the game's rules, teleports, the data a client needs to
// show it, and the bookkeeping the anticheat reads: two time pools, the
// last position a movement check accepted and the timers since the last
// teleport and punch.
//
// A changed stored value marks the player record as modified. The server
// is reached through IPlayerObjectServer, which the host hands out; an
// object without one (the database tools) sends nothing and runs no
// callbacks.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/items/metadata.h"
#include "world/objects/unit_sao.h"

class IPlayerObjectServer;
class RemotePlayer;

// Bits of the anticheat_flags setting: the checks of digging, of reach and
// of movement.
constexpr u32 ANTICHEAT_DIGGING = 1;
constexpr u32 ANTICHEAT_INTERACTION = 2;
constexpr u32 ANTICHEAT_MOVEMENT = 4;
// The setting as this thread first read it; later changes do not reach a
// thread that has read it.
u32 anticheat_flags();

// A budget of lag time: what has been spent of it (amount) against what
// may be (maximum).
struct TimePool
{
	f32 amount = 15.0f;
	f32 maximum = 15.0f;

	void setMaximum(f32 m)
	{
		maximum = m;
		amount = amount < m ? amount : m;
	}
	void drain(f32 dt)
	{
		amount -= dt;
		if (amount < 0.0f)
			amount = 0.0f;
	}
	// Nothing left to spend.
	void exhaust() { amount = maximum; }
	// Spending nothing always succeeds; spending more than is left fails
	// and spends nothing.
	bool take(f32 t)
	{
		if (!(t > 0.0f))
			return true;
		if (amount + t > maximum)
			return false;
		amount += t;
		return true;
	}
};

class PlayerSAO : public UnitSAO
{
public:
	// peer_id 0 (no peer) is a broken invariant. The host is null for a
	// player outside any environment (the database migrations).
	PlayerSAO(IServerObjectHost *host, RemotePlayer *player, u16 peer_id,
			bool is_singleplayer);

	u8 getType() const override { return ACTIVEOBJECT_TYPE_PLAYER; }
	u8 getSendType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	// "player " and the player's name.
	std::string getDescription() override;
	std::string getGUID() override { return m_name; }
	// Players are saved with the player database, never into blocks.
	bool isStaticAllowed() const override { return false; }
	bool shouldUnload() const override { return false; }
	void getStaticData(std::string *result) const override;
	bool getCollisionBox(aabb3f *toset) const override;
	bool getSelectionBox(aabb3f *toset) const override;
	bool collideWithObjects() const override { return true; }

	// Sets the player's privileges and takes the peer id into the record.
	void finalize(RemotePlayer *player, const std::set<std::string> &privs);
	void addedToEnvironment(u32 dtime_s) override;
	void removingFromEnvironment() override;
	void step(float dtime, bool send_recommended) override;
	// At most 255 messages fit the count; the rest are queued as ordinary
	// messages, which reach the client right after the object.
	std::string getClientInitializationData(u16 protocol_version) override;
	// The physics override message; empty without a player record.
	std::string generateUpdatePhysicsOverrideCommand() const;

	RemotePlayer *getPlayer() const { return m_player; }
	// The record's peer; 0 without a record or once disconnected.
	u16 getPeerID() const;
	bool isSingleplayer() const { return m_is_singleplayer; }
	const std::set<std::string> &getPrivs() const { return m_privs; }
	void setPrivs(const std::set<std::string> &privs) { m_privs = privs; }

	// World units, 10 to a node.
	void setBasePosition(v3f position) override;
	// Teleports: nothing while attached. setPos also sends the block of
	// the target; addPos moves clients that know it by the offset.
	void setPos(const v3f &pos) override;
	void addPos(const v3f &added_pos) override;
	void moveTo(v3f pos, bool continuous) override;

	f32 getLookPitch() const { return m_pitch; }
	void setLookPitch(f32 pitch);
	void setLookPitchAndSend(f32 pitch);
	// Only Y, the yaw, is used.
	void setPlayerYaw(f32 yaw);
	void setPlayerYawAndSend(f32 yaw);

	// As the player stores load it: no limit to the maximum and no HP
	// change handling.
	void setHPRaw(u16 hp) { m_hp = hp; }
	void setHP(s32 hp, const PlayerHPChangeReason &reason) override
	{
		setHP(hp, reason, false);
	}
	// from_client: the client reported the change and must hear the HP
	// even when it stays.
	void setHP(s32 hp, const PlayerHPChangeReason &reason, bool from_client);
	void respawn();

	u16 getBreath() const { return m_breath; }
	u16 getMaxBreath() const { return m_prop.breath_max; }
	// Kept at or below the maximum breath.
	void setBreath(u16 breath, bool send = true);

	// Returns the tool wear.
	u32 punch(v3f dir, const ToolCapabilities *toolcap, ServerActiveObject *puncher,
			float time_from_last_punch, u16 initial_wear = 0) override;
	void rightClick(ServerActiveObject *clicker) override;

	Inventory *getInventory() const override;
	std::string getWieldList() const override { return "main"; }
	u16 getWieldIndex() const override;
	// False when no slot is wielded (no list, or an index past the list).
	bool setWieldedItem(const ItemStack &item) override;

	SimpleMetadata &getMeta() { return m_meta; }
	const SimpleMetadata &getMeta() const { return m_meta; }

	// The position changed since it was last queued to the client.
	bool isPositionNotSent() const { return m_position_not_sent; }

	// What the client last reported of its view, for choosing the blocks
	// it sees: field of view, wanted range in blocks (0: the server's
	// maximum), and whether the camera looks back at the player.
	void setFov(f32 fov);
	f32 getFov() const { return m_fov; }
	void setWantedRange(u8 range);
	u8 getWantedRange() const { return m_wanted_range; }
	void setCameraInverted(bool inverted) { m_camera_inverted = inverted; }
	bool getCameraInverted() const { return m_camera_inverted; }
	f32 getZoomFOV() const { return m_prop.zoom_fov; }
	// (0, eye height, 0) in world units.
	v3f getEyeOffset() const { return v3f(0.0f, m_prop.eye_height * 10.0f, 0.0f); }
	// World units: the base position raised by the eye height and the
	// first-person eye offset.
	v3f getEyePosition() const;
	// Unit vector of the look direction from pitch and yaw (degrees).
	v3f getLookDir() const;

	// The player left: the object is removed with its next step and
	// belongs to no peer any more.
	void disconnected();

	// Movement anticheat: whether the last reported position is to be
	// reported as a cheat and the client told where it stands. A move too
	// fast for the budget is always put back, but once per correction: the
	// positions the client sent before the correction reached it are put
	// back without another report, until one passes or
	// MOVE_CORRECTION_WAIT_S went by.
	//
	// After a teleport, positions nearer to where the player was sent from
	// than to where it was sent are ones the client reported before the
	// move reached it, and are put back the same way, until the first
	// report nearer the target: taken for moves they could pass (a fall
	// costs nothing) and would leave the server with the player where it
	// no longer is.
	bool checkMovementCheat();
	static constexpr f32 MOVE_CORRECTION_WAIT_S = 1.0f;
	// Extra speed a mod gave the player (world units per second).
	void setMaxSpeedOverride(const v3f &velocity);

	// Anticheat bookkeeping, read and written by the handlers.
	TimePool &getDigPool() { return m_dig_pool; }
	TimePool &getMovePool() { return m_move_pool; }
	v3f getLastGoodPosition() const { return m_last_good_position; }
	void setLastGoodPosition(v3f pos) { m_last_good_position = pos; }
	f32 getTimeFromLastTeleport() const { return m_time_from_last_teleport; }
	// Returns the seconds since the last punch and restarts the count.
	f32 resetTimeFromLastPunch()
	{
		const f32 t = m_time_from_last_punch;
		m_time_from_last_punch = 0.0f;
		return t;
	}
	void noCheatDigStart(v3s16 p)
	{
		m_nocheat_dig_pos = p;
		m_nocheat_dig_time = 0.0f;
	}
	v3s16 getNoCheatDigPos() const { return m_nocheat_dig_pos; }
	f32 getNoCheatDigTime() const { return m_nocheat_dig_time; }
	void noCheatDigEnd() { m_nocheat_dig_pos = v3s16(32767, 32767, 32767); }
	f32 getMaxSpeedOverrideTime() const { return m_max_speed_override_time; }
	v3f getMaxSpeedOverride() const { return m_max_speed_override; }

	// Switches of what the step does to the player's health.
	bool m_breathing = true;
	bool m_drowning = true;
	bool m_node_damage = true;
	// Cleared when a mod changes the physics override: the next step
	// that sends queues it.
	bool m_physics_override_sent = false;

private:
	void markPlayerDirty();
	IPlayerObjectServer *server() const;
	// Lag = max(5, 2 x the worst lag estimate).
	f32 lagAllowance() const;
	void stepDrowning(f32 dtime);
	void stepBreathRegain(f32 dtime);
	void stepNodeDamage(f32 dtime);
	// The block of the target, the position, and the anticheat restart.
	void teleportTo(v3f pos);

	RemotePlayer *m_player;
	std::string m_name;
	u16 m_peer_id_initial;
	bool m_is_singleplayer;
	bool m_in_environment = false;
	std::set<std::string> m_privs;

	TimePool m_dig_pool;
	TimePool m_move_pool;
	v3f m_last_good_position;
	// Where teleports sent the player from since its client last reported
	// a position nearer the target; the oldest go past a few.
	std::vector<v3f> m_teleported_from;
	static constexpr size_t TELEPORTS_REMEMBERED = 8;
	f32 m_time_from_last_teleport = 0.0f;
	// Seconds left in which refused positions are taken for ones the
	// client sent before its last correction.
	f32 m_move_correction_wait = 0.0f;
	f32 m_time_from_last_punch = 0.0f;
	v3s16 m_nocheat_dig_pos{32767, 32767, 32767};
	f32 m_nocheat_dig_time = 0.0f;
	f32 m_max_speed_override_time = 0.0f;
	v3f m_max_speed_override;

	f32 m_breathing_timer = 0.0f;
	f32 m_drowning_timer = 0.0f;
	f32 m_node_hurt_timer = 0.0f;

	f32 m_pitch = 0.0f;
	u16 m_breath = 10;
	SimpleMetadata m_meta;
	bool m_position_not_sent = false;
	f32 m_fov = 0.0f;
	u8 m_wanted_range = 0;
	bool m_camera_inverted = false;
};
