// The base of the server's player record (RemotePlayer) and the client's
// local player: the name and the inventory with the standard lists, the
// wield index and hotbar size, the movement values, the control state
// with its key mask, the physics overrides, the HUD element list and the
// HUD flags; and the rule every accepted player name must pass.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "world/items/inventory.h"

class IItemDefManager;
struct HudElement;

// 1 to 20 bytes, each a letter, a digit, '-' or '_'.
bool is_valid_player_name(std::string_view name);

// Bits of Player::hud_flags, lowest first.
enum HudBuiltinFlags : u32
{
	HUD_FLAG_HOTBAR_VISIBLE = 1 << 0,
	HUD_FLAG_HEALTHBAR_VISIBLE = 1 << 1,
	HUD_FLAG_CROSSHAIR_VISIBLE = 1 << 2,
	HUD_FLAG_WIELDITEM_VISIBLE = 1 << 3,
	HUD_FLAG_BREATHBAR_VISIBLE = 1 << 4,
	HUD_FLAG_MINIMAP_VISIBLE = 1 << 5,
	HUD_FLAG_MINIMAP_RADAR_VISIBLE = 1 << 6,
	HUD_FLAG_BASIC_DEBUG = 1 << 7,
	HUD_FLAG_CHAT_VISIBLE = 1 << 8,
};
constexpr u32 HUD_FLAGS_ALL = 0x1ff;

// Bits of the key mask in the client's player-position message.
constexpr u32 PLAYER_KEY_UP = 1 << 0;
constexpr u32 PLAYER_KEY_DOWN = 1 << 1;
constexpr u32 PLAYER_KEY_LEFT = 1 << 2;
constexpr u32 PLAYER_KEY_RIGHT = 1 << 3;
constexpr u32 PLAYER_KEY_JUMP = 1 << 4;
constexpr u32 PLAYER_KEY_AUX1 = 1 << 5;
constexpr u32 PLAYER_KEY_SNEAK = 1 << 6;
constexpr u32 PLAYER_KEY_DIG = 1 << 7;
constexpr u32 PLAYER_KEY_PLACE = 1 << 8;
constexpr u32 PLAYER_KEY_ZOOM = 1 << 9;

// The inputs one player holds. Directions are strengths (0 released);
// the movement input is a length and an angle measured from forward
// toward the right, in radians.
struct PlayerControl
{
	f32 up = 0.0f;
	f32 down = 0.0f;
	f32 left = 0.0f;
	f32 right = 0.0f;
	bool jump = false;
	bool aux1 = false;
	bool sneak = false;
	bool zoom = false;
	bool dig = false;
	bool place = false;
	// Degrees, as the client read them.
	f32 camera_pitch = 0.0f;
	f32 camera_yaw = 0.0f;
	// 0 to 1.
	f32 movement_speed = 0.0f;
	// 0 forward, pi/2 right, -pi/2 left, +-pi backward.
	f32 movement_direction = 0.0f;

	// The key mask: action bits from the flags, direction bits from the
	// movement input (a diagonal sets two neighbouring bits).
	u32 getKeysPressed() const;
	// Directions become 0 or 1; the movement input and camera stay.
	void unpackKeysPressed(u32 keys);
	// The movement input from the four directions; unchanged when they
	// cancel out.
	void setMovementFromKeys();
	// (sideways, forward), right and forward positive.
	v2f getMovement() const;
};

// Multipliers and switches a game applies to one player's movement.
struct PlayerPhysicsOverride
{
	f32 speed = 1.0f;
	f32 jump = 1.0f;
	f32 gravity = 1.0f;

	bool sneak = true;
	bool sneak_glitch = false;
	bool new_move = true;

	f32 speed_climb = 1.0f;
	f32 speed_crouch = 1.0f;
	f32 liquid_fluidity = 1.0f;
	f32 liquid_fluidity_smooth = 1.0f;
	f32 liquid_sink = 1.0f;
	f32 acceleration_default = 1.0f;
	f32 acceleration_air = 1.0f;
	f32 speed_fast = 1.0f;
	f32 acceleration_fast = 1.0f;
	f32 speed_walk = 1.0f;

	// Field by field; a NaN anywhere makes two records unequal.
	bool operator==(const PlayerPhysicsOverride &other) const;
	bool operator!=(const PlayerPhysicsOverride &other) const { return !(*this == other); }
};

// A player's HUD elements by id. An id is a slot index; removing an
// element leaves its slot empty for the next one added, and empty slots at
// the end are dropped so the last slot always holds an element.
class PlayerHud
{
public:
	PlayerHud();
	~PlayerHud();
	PlayerHud(const PlayerHud &) = delete;
	PlayerHud &operator=(const PlayerHud &) = delete;

	// The id of the slot it took: the first empty one, else a new one.
	u32 add(std::unique_ptr<HudElement> element);
	// Null for an id past the end or an empty slot.
	HudElement *get(u32 id) const;
	// Deletes the element; false when the id is past the end.
	bool remove(u32 id);
	void clear();

	u32 size() const { return (u32)m_elements.size(); }

private:
	std::vector<std::unique_ptr<HudElement>> m_elements;
};

class Player
{
public:
	// The inventory gets "main" (32), "craft" (9, width 3), "craftpreview"
	// (1) and "craftresult" (1), none of them marked modified.
	Player(const std::string &name, IItemDefManager *idef);
	virtual ~Player() = 0;

	Player(const Player &) = delete;
	Player &operator=(const Player &) = delete;

	const std::string &getName() const { return m_name; }
	// The stores give a record the name stored with it.
	void setName(const std::string &name) { m_name = name; }

	// Stored limited to the size of "main" (one past its last slot is
	// kept); 0 without "main".
	void setWieldIndex(u16 index);
	// The stored index limited to the hotbar.
	u16 getWieldIndex() const;
	// The hotbar size limited to the size of "main"; 0 without "main".
	u16 getMaxHotbarItemcount() const;

	// Copies the wielded stack into *selected (untouched when the wield
	// index is not a slot of "main") and, when hand is given, the first
	// stack of "hand" into *hand (untouched without such a stack).
	// Returns hand when it is given and the selected stack is empty.
	ItemStack *getWieldedItem(ItemStack *selected, ItemStack *hand) const;

	Inventory inventory;

	// World units per second, as the client last reported it.
	v3f getSpeed() const { return m_velocity; }
	void setSpeed(v3f speed) { m_velocity = speed; }

	// World units (10 to a node) per second, per second squared.
	f32 movement_acceleration_default = 30.0f;
	f32 movement_acceleration_air = 20.0f;
	f32 movement_acceleration_fast = 100.0f;
	f32 movement_speed_walk = 40.0f;
	f32 movement_speed_crouch = 13.5f;
	f32 movement_speed_fast = 200.0f;
	f32 movement_speed_climb = 20.0f;
	f32 movement_speed_jump = 65.0f;
	f32 movement_liquid_fluidity = 10.0f;
	f32 movement_liquid_fluidity_smooth = 5.0f;
	f32 movement_liquid_sink = 100.0f;
	f32 movement_gravity = 98.1f;

	// Frame ranges of idle, walk, dig and walk-while-digging.
	v2f local_animations[4] = {};
	f32 local_animation_speed = 0.0f;

	std::string inventory_formspec =
			"size[8,7.5]list[current_player;main;0,3.5;8,4;]"
			"list[current_player;craft;3,0;3,3;]listring[]"
			"list[current_player;craftpreview;7,1;1,1;]";
	std::string formspec_prepend;

	PlayerControl control;
	PlayerPhysicsOverride physics_override;

	// Field of view a game set: the value, whether it multiplies the
	// client's own, and the seconds the change takes.
	struct FovOverride
	{
		f32 fov = 0.0f;
		bool is_multiplier = false;
		f32 transition_time = 0.0f;

		bool operator==(const FovOverride &) const = default;
	};
	const FovOverride &getFovOverride() const { return m_fov_override; }
	void setFovOverride(const FovOverride &fov) { m_fov_override = fov; }

	PlayerHud hud;
	u32 hud_flags = HUD_FLAGS_ALL;
	s32 hud_hotbar_itemcount = 8;

protected:
	std::string m_name;
	// World units per second.
	v3f m_velocity{0.0f, 0.0f, 0.0f};
	u16 m_wield_index = 0;

	FovOverride m_fov_override;
};
