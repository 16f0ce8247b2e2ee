#include "world/objects/player_hp_change_reason.h"

std::string PlayerHPChangeReason::typeToString(u8 type)
{
	switch (type) {
	case SET_HP:
	case SET_HP_MAX:
		return "set_hp";
	case PLAYER_PUNCH:
		return "punch";
	case FALL:
		return "fall";
	case NODE_DAMAGE:
		return "node_damage";
	case DROWNING:
		return "drown";
	case RESPAWN:
		return "respawn";
	default:
		return "?";
	}
}

bool PlayerHPChangeReason::setTypeFromString(const std::string &name)
{
	for (u8 t = SET_HP; t <= RESPAWN; ++t) {
		if (t != SET_HP_MAX && typeToString(t) == name) {
			type = static_cast<Type>(t);
			return true;
		}
	}
	return false;
}
