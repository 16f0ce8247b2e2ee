// Inventory actions: the only way players change inventories.
//
// For every gesture in an inventory screen the client builds one action,
// predicts its result on its own inventories at once (clientApply) and
// sends the action to the server as one line of text. The server reads the
// line back (InventoryAction::deSerialize) and applies it for the sending
// player: it asks the game's scripts how many items may go (the allow
// hooks), changes the inventories, records the change for rollback and
// tells the scripts what happened (the on-hooks).
//
// While an allow hook runs, the action holds the resize lock of the lists
// it works on, so a script cannot delete or shrink them under it; the
// locks are released on every way out, also when a script throws.
//
//   "Move <count> <from> <list> <slot> <to> <list> <slot>"
//   "MoveSomewhere <count> <from> <list> <slot> <to> <list>"
//   "Drop <count> <from> <list> <slot>"
//   "Craft <count> <location> "
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/items/inventory_manager.h"

class IGameDef;
class Inventory;
class ServerActiveObject;
struct ItemStack;

enum IAction : u16
{
	IACTION_MOVE = 0,
	IACTION_DROP = 1,
	IACTION_CRAFT = 2,
};

class InventoryAction
{
public:
	InventoryAction() = default;
	virtual ~InventoryAction() = default;
	InventoryAction(const InventoryAction &) = delete;
	InventoryAction &operator=(const InventoryAction &) = delete;

	// Reads one action line: null for an unknown first word; throws
	// SerializationError for a location that cannot be read. Numbers keep
	// their low 16 bits; missing ones read as 0.
	static std::unique_ptr<InventoryAction> deSerialize(std::istream &is);

	virtual IAction getType() const = 0;
	virtual void serialize(std::ostream &os) const = 0;
	// On the server, for the acting object (a player's object); script
	// errors pass to the caller.
	virtual void apply(InventoryManager *mgr, ServerActiveObject *player,
			IGameDef *gamedef) = 0;
	// The client's prediction: changes only the client's own inventory and
	// runs no scripts.
	virtual void clientApply(InventoryManager *mgr, IGameDef *gamedef) = 0;
};

// Where items come from and go to; the scripts' callbacks receive it.
struct MoveAction
{
	InventoryLocation from_inv;
	std::string from_list;
	s16 from_i = -1;
	InventoryLocation to_inv;
	std::string to_list;
	s16 to_i = -1;

	// Exchanges the two ends, to ask the scripts about the reverse
	// direction of a swap.
	void swapDirections();
};

class IMoveAction : public InventoryAction, public MoveAction
{
public:
	IMoveAction() = default;
	// Reads the words after "Move" (somewhere false) or "MoveSomewhere".
	IMoveAction(std::istream &is, bool somewhere);

	IAction getType() const override { return IACTION_MOVE; }
	void serialize(std::ostream &os) const override;
	void apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef) override;
	void clientApply(InventoryManager *mgr, IGameDef *gamedef) override;

	// The scripts' answers for the kind of inventory at the relevant end
	// (source for move and take, destination for put): a count, or -1 for
	// any number with that end treated as infinite. Ends that no script
	// guards allow 65535.
	int allowPut(const ItemStack &dst_item, ServerActiveObject *player) const;
	int allowTake(const ItemStack &src_item, ServerActiveObject *player) const;
	int allowMove(int try_take_count, ServerActiveObject *player) const;
	void onPut(const ItemStack &dst_item, ServerActiveObject *player) const;
	void onTake(const ItemStack &src_item, ServerActiveObject *player) const;
	void onMove(int count, ServerActiveObject *player) const;

	// 0: the whole stack.
	u16 count = 0;
	// Into wherever the items fit in the destination list; to_i unused.
	bool move_somewhere = false;
	// Set while apply runs its own rounds for a move somewhere.
	bool caused_by_move_somewhere = false;
	// The number of items the last application moved (or could move).
	u32 move_count = 0;

private:
	void applyMoveSomewhere(InventoryManager *mgr, ServerActiveObject *player,
			IGameDef *gamedef);
};

class IDropAction : public InventoryAction, public MoveAction
{
public:
	IDropAction() = default;
	// Reads the words after "Drop".
	explicit IDropAction(std::istream &is);

	IAction getType() const override { return IACTION_DROP; }
	void serialize(std::ostream &os) const override;
	void apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef) override;
	void clientApply(InventoryManager *mgr, IGameDef *gamedef) override;

	// 0: the whole stack.
	u16 count = 0;
};

// Crafts from the "craft" list of an inventory into slot 0 of its
// "craftresult" list; replacement items go to its "main" list or are
// dropped at the player.
class ICraftAction : public InventoryAction
{
public:
	ICraftAction() = default;
	// Reads the words after "Craft".
	explicit ICraftAction(std::istream &is);

	IAction getType() const override { return IACTION_CRAFT; }
	void serialize(std::ostream &os) const override;
	void apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef) override;
	// Crafting is never predicted.
	void clientApply(InventoryManager *mgr, IGameDef *gamedef) override {}

	// How many crafts; 0 as many as possible.
	u16 count = 0;
	InventoryLocation craft_inv;
};

// The product of the "craft" list of inv (false without one or without a
// recipe). With decrementInput the grid is consumed too, and replacement
// stacks that leave the grid are appended to output_replacements.
bool getCraftingResult(Inventory *inv, ItemStack &result,
		std::vector<ItemStack> &output_replacements, bool decrementInput,
		IGameDef *gamedef);
