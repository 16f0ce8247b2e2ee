#include "world/objects/player.h"

#include <algorithm>
#include <cmath>

#include "world/objects/hud.h"

namespace
{

constexpr u32 MAIN_LIST_SIZE = 32;
constexpr u32 CRAFT_GRID_WIDTH = 3;
constexpr size_t PLAYER_NAME_MAX = 20;

constexpr char PLAYER_NAME_CHARS[] =
		"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

// A direction key counts as held when the movement input points within
// this angle of it, so a diagonal holds two keys.
constexpr f32 KEY_ANGLE_TOLERANCE = 1.1780972f; // 3 pi / 8
// Movement inputs this short are noise from an analogue stick.
constexpr f32 MOVEMENT_SPEED_DEADZONE = 0.001f;

bool direction_held(f32 direction, f32 target)
{
	const f32 d = std::fabs(direction - target);
	const f32 around = (f32)(2.0 * M_PI - (double)d);
	// A NaN direction gives a NaN distance, which holds nothing.
	const f32 distance = around < d ? around : d;
	return distance <= KEY_ANGLE_TOLERANCE;
}

} // namespace

bool is_valid_player_name(std::string_view name)
{
	if (name.empty() || name.size() > PLAYER_NAME_MAX)
		return false;
	const std::string_view allowed(PLAYER_NAME_CHARS, sizeof(PLAYER_NAME_CHARS) - 1);
	return std::all_of(name.begin(), name.end(),
			[&](char c) { return allowed.find(c) != std::string_view::npos; });
}

/*
	PlayerControl
*/

u32 PlayerControl::getKeysPressed() const
{
	u32 keys = (jump ? PLAYER_KEY_JUMP : 0) | (aux1 ? PLAYER_KEY_AUX1 : 0) |
			(sneak ? PLAYER_KEY_SNEAK : 0) | (dig ? PLAYER_KEY_DIG : 0) |
			(place ? PLAYER_KEY_PLACE : 0) | (zoom ? PLAYER_KEY_ZOOM : 0);

	if (movement_speed > MOVEMENT_SPEED_DEADZONE) {
		const struct
		{
			f32 target;
			u32 key;
		} directions[] = {
			{0.0f, PLAYER_KEY_UP},
			{(f32)M_PI, PLAYER_KEY_DOWN},
			{(f32)-M_PI_2, PLAYER_KEY_LEFT},
			{(f32)M_PI_2, PLAYER_KEY_RIGHT},
		};
		for (const auto &d : directions) {
			if (direction_held(movement_direction, d.target))
				keys |= d.key;
		}
	}
	return keys;
}

void PlayerControl::unpackKeysPressed(u32 keys)
{
	up = (keys & PLAYER_KEY_UP) ? 1.0f : 0.0f;
	down = (keys & PLAYER_KEY_DOWN) ? 1.0f : 0.0f;
	left = (keys & PLAYER_KEY_LEFT) ? 1.0f : 0.0f;
	right = (keys & PLAYER_KEY_RIGHT) ? 1.0f : 0.0f;
	jump = keys & PLAYER_KEY_JUMP;
	aux1 = keys & PLAYER_KEY_AUX1;
	sneak = keys & PLAYER_KEY_SNEAK;
	dig = keys & PLAYER_KEY_DIG;
	place = keys & PLAYER_KEY_PLACE;
	zoom = keys & PLAYER_KEY_ZOOM;
}

void PlayerControl::setMovementFromKeys()
{
	const f32 x = up - down;
	const f32 a = right - left;
	if (x == 0.0f && a == 0.0f)
		return;
	movement_direction = std::atan2(a, x);
	movement_speed = std::min(std::sqrt(x * x + a * a), 1.0f);
}

v2f PlayerControl::getMovement() const
{
	return v2f(movement_speed * std::sin(movement_direction),
			movement_speed * std::cos(movement_direction));
}

/*
	PlayerPhysicsOverride
*/

bool PlayerPhysicsOverride::operator==(const PlayerPhysicsOverride &o) const
{
	return speed == o.speed && jump == o.jump && gravity == o.gravity &&
			sneak == o.sneak && sneak_glitch == o.sneak_glitch &&
			new_move == o.new_move && speed_climb == o.speed_climb &&
			speed_crouch == o.speed_crouch && liquid_fluidity == o.liquid_fluidity &&
			liquid_fluidity_smooth == o.liquid_fluidity_smooth &&
			liquid_sink == o.liquid_sink &&
			acceleration_default == o.acceleration_default &&
			acceleration_air == o.acceleration_air && speed_fast == o.speed_fast &&
			acceleration_fast == o.acceleration_fast && speed_walk == o.speed_walk;
}

/*
	PlayerHud
*/

PlayerHud::PlayerHud() = default;

PlayerHud::~PlayerHud()
{
	clear();
}

u32 PlayerHud::add(std::unique_ptr<HudElement> element)
{
	for (size_t i = 0; i < m_elements.size(); i++) {
		if (!m_elements[i]) {
			m_elements[i] = std::move(element);
			return (u32)i;
		}
	}
	m_elements.push_back(std::move(element));
	return (u32)(m_elements.size() - 1);
}

HudElement *PlayerHud::get(u32 id) const
{
	return id < m_elements.size() ? m_elements[id].get() : nullptr;
}

bool PlayerHud::remove(u32 id)
{
	const bool in_range = id < m_elements.size();
	if (in_range)
		m_elements[id].reset();
	while (!m_elements.empty() && !m_elements.back())
		m_elements.pop_back();
	return in_range;
}

void PlayerHud::clear()
{
	while (!m_elements.empty())
		m_elements.pop_back();
}

/*
	Player
*/

Player::Player(const std::string &name, IItemDefManager *idef) :
	inventory(idef), m_name(name)
{
	inventory.clear();
	inventory.addList("main", MAIN_LIST_SIZE);
	InventoryList *craft = inventory.addList("craft", CRAFT_GRID_WIDTH * CRAFT_GRID_WIDTH);
	craft->setWidth(CRAFT_GRID_WIDTH);
	inventory.addList("craftpreview", 1);
	inventory.addList("craftresult", 1);
	inventory.setModified(false);
}

Player::~Player() = default;

void Player::setWieldIndex(u16 index)
{
	const InventoryList *main = inventory.getList("main");
	m_wield_index = main ? (u16)std::min<u32>(index, main->getSize()) : 0;
}

u16 Player::getMaxHotbarItemcount() const
{
	const InventoryList *main = inventory.getList("main");
	if (!main)
		return 0;
	return (u16)std::min<u32>((u32)hud_hotbar_itemcount, main->getSize());
}

u16 Player::getWieldIndex() const
{
	return std::min(m_wield_index, getMaxHotbarItemcount());
}

ItemStack *Player::getWieldedItem(ItemStack *selected, ItemStack *hand) const
{
	const InventoryList *main = inventory.getList("main");
	const InventoryList *hand_list = inventory.getList("hand");

	if (main && m_wield_index < main->getSize())
		*selected = main->getItem(m_wield_index);

	// A "hand" list a mod left without slots has no stack to copy.
	if (hand && hand_list && hand_list->getSize() > 0)
		*hand = hand_list->getItem(0);

	if (!hand)
		return selected;
	return selected->name.empty() ? hand : selected;
}
