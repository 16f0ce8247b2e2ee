// The base of the server's player record and the client's local player:
// the name and the inventory with the standard lists. Movement, controls,
// physics and the HUD join it with the player issue.
#pragma once

#include <string>

#include "inventory.h"

class IItemDefManager;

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

	Inventory inventory;

protected:
	std::string m_name;
};
