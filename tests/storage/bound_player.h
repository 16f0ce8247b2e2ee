// A player record bound to its object, as the server keeps them, for the
// player store tests.
#pragma once

#include <sstream>
#include <string>

#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace dbtest
{

struct BoundPlayer
{
	explicit BoundPlayer(const std::string &name) :
		record(name, nullptr), sao(nullptr, &record, 1, false)
	{
		record.setPlayerSAO(&sao);
	}

	// Distinct values in every stored field, an item in "main" among them.
	void fill()
	{
		sao.setHPRaw(17);
		sao.setBasePosition(v3f(1.5f, -20.0f, 300.25f));
		sao.setLookPitch(12.5f);
		sao.setPlayerYaw(270.75f);
		sao.setBreath(9, false);
		sao.getMeta().setString("a", "1");
		sao.getMeta().setString("b", "x\"y");
		ItemStack stack;
		stack.deSerialize("default:dirt 5");
		record.inventory.getList("main")->changeItem(1, stack);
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
