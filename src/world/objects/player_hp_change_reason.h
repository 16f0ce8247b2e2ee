// Why the HP of an object changed: what the HP-change callbacks of the game
// are told and what decides whether a client shows damage.
#pragma once

#include <string>

#include "base/system/types.h"

class ServerActiveObject;

struct PlayerHPChangeReason
{
	enum Type : u8
	{
		SET_HP = 0,
		// A change of the maximum: the client shows no damage effect.
		SET_HP_MAX = 1,
		PLAYER_PUNCH = 2,
		FALL = 3,
		NODE_DAMAGE = 4,
		DROWNING = 5,
		RESPAWN = 6,
	};

	Type type = SET_HP;
	// The change came from a mod (and may carry a reason table).
	bool from_mod = false;
	// Registry reference of the mod's reason table; -1 for none.
	int lua_reference = -1;
	// The puncher of a punch, else null.
	ServerActiveObject *object = nullptr;
	// The damaging node of node damage.
	std::string node;
	v3s16 node_pos;

	PlayerHPChangeReason() = default;
	explicit PlayerHPChangeReason(Type type) : type(type) {}
	PlayerHPChangeReason(Type type, ServerActiveObject *object) : type(type), object(object) {}
	PlayerHPChangeReason(Type type, const std::string &node, v3s16 node_pos) :
		type(type), node(node), node_pos(node_pos)
	{}

	bool setTypeFromString(const std::string &name);
	// The name the game's scripts see: both set types are "set_hp", an
	// unknown type "?".
	std::string getTypeAsString() const { return typeToString(type); }
	static std::string typeToString(u8 type);
};
