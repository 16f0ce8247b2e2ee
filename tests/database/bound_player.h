// A player record bound to its object, as the server keeps them, for the
// player store tests.
#pragma once

#include <sstream>
#include <string>

#include "inventory.h"
#include "player_sao.h"
#include "remoteplayer.h"

namespace dbtest
{

struct BoundPlayer
{
	explicit BoundPlayer(const std::string &name) :
		record(name, nullptr), sao(nullptr, &record, 1, false)
	{
		record.setPlayerSAO(&sao);
	}

	// The inventory in its text form, for comparing whole inventories.
	std::string inventoryText() const
	{
		std::ostringstream os;
		record.inventory.serialize(os);
		return os.str();
	}

	RemotePlayer record;
	PlayerSAO sao;
};

} // namespace dbtest
