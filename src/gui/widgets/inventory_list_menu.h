// What an inventory list needs of the form that holds it: the client that
// draws items, the stack the player has picked up, and the frame's list of
// hovered-item tooltips. The form menu answers; widgets cannot see it.
#pragma once

#include <string>

#include "base/system/types.h"
#include "world/items/inventory_manager.h"

class IItemMeshClient;

class IInventoryListMenu
{
public:
	// Where the picked-up stack came from.
	struct SelectedItem
	{
		InventoryLocation inventoryloc;
		std::string listname;
		s32 i = -1;
	};

	virtual ~IInventoryListMenu() = default;

	// Draws the items and knows their definitions; may be null.
	virtual IItemMeshClient *getItemClient() = 0;
	// Null while nothing is picked up.
	virtual const SelectedItem *getSelectedItem() const = 0;
	// How many of the selected stack's items the player holds.
	virtual u16 getSelectedAmount() const = 0;
	// Tooltips end with the item's name in brackets.
	virtual bool doTooltipAppendItemname() const = 0;
	virtual void addHoveredItemTooltip(const std::string &text) = 0;
	// The last pointer input came from a touch screen.
	virtual bool isTouchPointer() const { return false; }
};
