#include "server/world/inventory_action.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "world/common/gamedef.h"
#include "world/common/serveractiveobject.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"
#include "world/map/rollback_interface.h"

namespace
{

// An allow hook's answer for "no limit, and this end is infinite".
constexpr int ALLOW_INFINITE = -1;
// What an end that no script guards allows.
constexpr int ALLOW_UNGUARDED = 65535;

// A script's other negative answers mean nothing sensible; taken as
// counts they would move or drop whole stacks, so they deny instead.
int allowedCount(int answer)
{
	return answer < ALLOW_INFINITE ? 0 : answer;
}

// The scripts run in the acting object's environment.
ServerScripting *scriptOf(ServerActiveObject *player)
{
	ServerEnvironment *env = player ? player->getEnv() : nullptr;
	ServerScripting *script = env ? env->getScriptIface() : nullptr;
	if (!script)
		throw BaseException("Inventory action: the acting object has no scripts to ask");
	return script;
}

std::string describe(ServerActiveObject *player)
{
	return player ? player->getDescription() : std::string();
}

// The resize lock of one list, held until release or the end of scope.
class ListLock
{
public:
	ListLock() = default;
	explicit ListLock(InventoryList *list) : m_list(list)
	{
		if (m_list)
			m_list->addResizeLock();
	}
	~ListLock() { release(); }
	ListLock(const ListLock &) = delete;
	ListLock &operator=(const ListLock &) = delete;
	ListLock(ListLock &&other) noexcept : m_list(other.m_list) { other.m_list = nullptr; }
	ListLock &operator=(ListLock &&other) noexcept
	{
		if (this != &other) {
			release();
			m_list = other.m_list;
			other.m_list = nullptr;
		}
		return *this;
	}

	void release()
	{
		if (m_list)
			m_list->removeResizeLock();
		m_list = nullptr;
	}

	InventoryList *get() const { return m_list; }
	InventoryList *operator->() const { return m_list; }
	explicit operator bool() const { return m_list != nullptr; }

private:
	InventoryList *m_list = nullptr;
};

InventoryList *findList(InventoryManager *mgr, const InventoryLocation &loc,
		const std::string &name)
{
	Inventory *inv = mgr->getInventory(loc);
	return inv ? inv->getList(name) : nullptr;
}

// Empty when the inventory or the list does not exist.
ListLock lockList(InventoryManager *mgr, const InventoryLocation &loc, const std::string &name)
{
	return ListLock(findList(mgr, loc, name));
}

// Asks the scripts about the reverse direction; the ends are swapped back
// also when a script throws.
class SwappedDirections
{
public:
	explicit SwappedDirections(MoveAction &action) : m_action(action)
	{
		m_action.swapDirections();
	}
	~SwappedDirections() { m_action.swapDirections(); }
	SwappedDirections(const SwappedDirections &) = delete;
	SwappedDirections &operator=(const SwappedDirections &) = delete;

private:
	MoveAction &m_action;
};

std::string readWord(std::istream &is)
{
	std::string word;
	std::getline(is, word, ' ');
	return word;
}

// Untrusted numbers keep their low 16 bits; a word without one reads 0.
u16 readTextU16(std::istream &is)
{
	return (u16)leading_s32(readWord(is));
}

s16 readTextS16(std::istream &is)
{
	return (s16)readTextU16(is);
}

InventoryLocation readLocation(std::istream &is)
{
	InventoryLocation loc;
	loc.deSerialize(readWord(is));
	return loc;
}

bool isPlayer(const InventoryLocation &loc)
{
	return loc.type == InventoryLocation::PLAYER;
}

void reportRollback(IGameDef *gamedef, const InventoryLocation &loc, const std::string &list,
		s16 index, bool add, const ItemStack &stack)
{
	IRollbackManager *rollback = gamedef ? gamedef->getRollbackManager() : nullptr;
	if (!rollback)
		return;
	RollbackAction action;
	action.setModifyInventoryStack(loc.dump(), list, index, add, stack);
	rollback->reportAction(action);
}

// A hook of the family that guards the kind of inventory at loc (the
// player's, a node's or a detached one); where none does, allow hooks
// answer fallback and on-hooks do nothing.
template <typename R, typename Arg, typename... Fallback>
R hookByKind(const InventoryLocation &loc, const MoveAction &ma, Arg arg,
		ServerActiveObject *player,
		R (ScriptApiPlayer::*on_player)(const MoveAction &, Arg, ServerActiveObject *),
		R (ScriptApiNodemeta::*on_node)(const MoveAction &, Arg, ServerActiveObject *),
		R (ScriptApiDetached::*on_detached)(const MoveAction &, Arg, ServerActiveObject *),
		Fallback... fallback)
{
	switch (loc.type) {
	case InventoryLocation::PLAYER:
		return (scriptOf(player)->*on_player)(ma, arg, player);
	case InventoryLocation::NODEMETA:
		return (scriptOf(player)->*on_node)(ma, arg, player);
	case InventoryLocation::DETACHED:
		return (scriptOf(player)->*on_detached)(ma, arg, player);
	default:
		return R(fallback...);
	}
}

int allowTakeByKind(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player, int fallback)
{
	return hookByKind<int, const ItemStack &>(ma.from_inv, ma, stack, player,
			&ScriptApiPlayer::player_inventory_AllowTake,
			&ScriptApiNodemeta::nodemeta_inventory_AllowTake,
			&ScriptApiDetached::detached_inventory_AllowTake, fallback);
}

void onTakeByKind(const MoveAction &ma, const ItemStack &stack, ServerActiveObject *player)
{
	hookByKind<void, const ItemStack &>(ma.from_inv, ma, stack, player,
			&ScriptApiPlayer::player_inventory_OnTake,
			&ScriptApiNodemeta::nodemeta_inventory_OnTake,
			&ScriptApiDetached::detached_inventory_OnTake);
}

} // namespace

/*
	Text form
*/

std::unique_ptr<InventoryAction> InventoryAction::deSerialize(std::istream &is)
{
	const std::string type = readWord(is);
	if (type == "Move")
		return std::make_unique<IMoveAction>(is, false);
	if (type == "MoveSomewhere")
		return std::make_unique<IMoveAction>(is, true);
	if (type == "Drop")
		return std::make_unique<IDropAction>(is);
	if (type == "Craft")
		return std::make_unique<ICraftAction>(is);
	return nullptr;
}

void MoveAction::swapDirections()
{
	std::swap(from_inv, to_inv);
	std::swap(from_list, to_list);
	std::swap(from_i, to_i);
}

IMoveAction::IMoveAction(std::istream &is, bool somewhere) : move_somewhere(somewhere)
{
	count = readTextU16(is);
	from_inv = readLocation(is);
	from_list = readWord(is);
	from_i = readTextS16(is);
	to_inv = readLocation(is);
	to_list = readWord(is);
	if (!somewhere)
		to_i = readTextS16(is);
}

void IMoveAction::serialize(std::ostream &os) const
{
	os << (move_somewhere ? "MoveSomewhere " : "Move ") << count << " " << from_inv.dump()
	   << " " << from_list << " " << from_i << " " << to_inv.dump() << " " << to_list;
	if (!move_somewhere)
		os << " " << to_i;
}

IDropAction::IDropAction(std::istream &is)
{
	count = readTextU16(is);
	from_inv = readLocation(is);
	from_list = readWord(is);
	from_i = readTextS16(is);
}

void IDropAction::serialize(std::ostream &os) const
{
	os << "Drop " << count << " " << from_inv.dump() << " " << from_list << " " << from_i;
}

ICraftAction::ICraftAction(std::istream &is)
{
	count = readTextU16(is);
	craft_inv = readLocation(is);
}

void ICraftAction::serialize(std::ostream &os) const
{
	os << "Craft " << count << " " << craft_inv.dump() << " ";
}

/*
	Move: script hooks
*/

int IMoveAction::allowPut(const ItemStack &dst_item, ServerActiveObject *player) const
{
	return hookByKind<int, const ItemStack &>(to_inv, *this, dst_item, player,
			&ScriptApiPlayer::player_inventory_AllowPut,
			&ScriptApiNodemeta::nodemeta_inventory_AllowPut,
			&ScriptApiDetached::detached_inventory_AllowPut, ALLOW_UNGUARDED);
}

int IMoveAction::allowTake(const ItemStack &src_item, ServerActiveObject *player) const
{
	return allowTakeByKind(*this, src_item, player, ALLOW_UNGUARDED);
}

int IMoveAction::allowMove(int try_take_count, ServerActiveObject *player) const
{
	return hookByKind<int, int>(from_inv, *this, try_take_count, player,
			&ScriptApiPlayer::player_inventory_AllowMove,
			&ScriptApiNodemeta::nodemeta_inventory_AllowMove,
			&ScriptApiDetached::detached_inventory_AllowMove, ALLOW_UNGUARDED);
}

void IMoveAction::onPut(const ItemStack &dst_item, ServerActiveObject *player) const
{
	hookByKind<void, const ItemStack &>(to_inv, *this, dst_item, player,
			&ScriptApiPlayer::player_inventory_OnPut,
			&ScriptApiNodemeta::nodemeta_inventory_OnPut,
			&ScriptApiDetached::detached_inventory_OnPut);
}

void IMoveAction::onTake(const ItemStack &src_item, ServerActiveObject *player) const
{
	onTakeByKind(*this, src_item, player);
}

void IMoveAction::onMove(int count, ServerActiveObject *player) const
{
	hookByKind<void, int>(from_inv, *this, count, player,
			&ScriptApiPlayer::player_inventory_OnMove,
			&ScriptApiNodemeta::nodemeta_inventory_OnMove,
			&ScriptApiDetached::detached_inventory_OnMove);
}

/*
	Move: applying
*/

namespace
{

// Log pieces, formatted only when the line goes somewhere.
struct LocText
{
	const InventoryLocation &loc;
};

std::ostream &operator<<(std::ostream &os, const LocText &t)
{
	t.loc.serialize(os);
	return os;
}

// " from inv=\"...\" list=\"...\" i=N to inv=\"...\" list=\"...\""
struct Endpoints
{
	const MoveAction &a;
};

std::ostream &operator<<(std::ostream &os, const Endpoints &e)
{
	return os << " from inv=\"" << LocText{e.a.from_inv} << "\" list=\"" << e.a.from_list
		  << "\" i=" << e.a.from_i << " to inv=\"" << LocText{e.a.to_inv} << "\" list=\""
		  << e.a.to_list << "\"";
}

struct MissingEnds
{
	const MoveAction &a;
};

std::ostream &operator<<(std::ostream &os, const MissingEnds &e)
{
	return os << "from_inv=\"" << LocText{e.a.from_inv} << "\", from_list=\"" << e.a.from_list
		  << "\", to_inv=\"" << LocText{e.a.to_inv} << "\", to_list=\"" << e.a.to_list << "\"";
}

} // namespace

void IMoveAction::apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef)
{
	ListLock list_from = lockList(mgr, from_inv, from_list);
	ListLock list_to = lockList(mgr, to_inv, to_list);

	if (!list_from) {
		infostream << "IMoveAction::apply(): FAIL: source inventory or list not found: "
				<< MissingEnds{*this} << std::endl;
		return;
	}
	if (!list_to) {
		infostream << "IMoveAction::apply(): FAIL: destination inventory or list not found: "
				<< MissingEnds{*this} << std::endl;
		return;
	}

	if (move_somewhere) {
		list_from.release();
		list_to.release();
		applyMoveSomewhere(mgr, player, gamedef);
		return;
	}

	if (from_i < 0 || (u32)from_i >= list_from->getSize()) {
		infostream << "IMoveAction::apply(): FAIL: source index out of bounds: "
				<< "size of from_list=\"" << list_from->getSize() << "\""
				<< ", from_index=\"" << from_i << "\"" << std::endl;
		return;
	}
	if (to_i < 0 || (u32)to_i >= list_to->getSize()) {
		infostream << "IMoveAction::apply(): FAIL: destination index out of bounds: "
				<< "size of to_list=\"" << list_to->getSize() << "\""
				<< ", to_index=\"" << to_i << "\"" << std::endl;
		return;
	}

	if (list_from.get() == list_to.get() && from_i == to_i)
		return;

	// Moves within one player's inventory are not worth recording.
	const bool ignore_rollback = isPlayer(from_inv) && from_inv == to_inv;

	ItemStack src_item = list_from->getItem(from_i);
	if (count > 0 && count < src_item.count)
		src_item.count = count;
	if (src_item.empty())
		return;

	ItemStack restitem;
	list_to->itemFits(to_i, src_item, &restitem);
	move_count = src_item.count - restitem.count;
	if (caused_by_move_somewhere && restitem.count == src_item.count)
		return;

	// Nothing fits: the two whole stacks trade places, if every hook
	// allows both directions in full.
	const bool swap_expected = restitem.count == src_item.count && !caused_by_move_somewhere;
	if (swap_expected) {
		src_item = list_from->getItem(from_i);
		move_count = src_item.count;
	}
	src_item.count = move_count;

	int src_can_take_count = 0;
	int dst_can_put_count = 0;
	bool swap_possible = swap_expected;
	auto allows = [](int allowed, int wanted) {
		return allowed == ALLOW_INFINITE || allowed >= wanted;
	};
	if (from_inv == to_inv) {
		src_can_take_count = allowedCount(allowMove(src_item.count, player));
		if (!swap_expected)
			dst_can_put_count = src_can_take_count;
		else
			swap_possible = allows(src_can_take_count, src_item.count);
		if (swap_possible) {
			const int dst_count = list_to->getItem(to_i).count;
			{
				SwappedDirections swapped(*this);
				dst_can_put_count = allowedCount(allowMove(dst_count, player));
			}
			swap_possible = allows(dst_can_put_count, dst_count);
		}
	} else {
		dst_can_put_count = allowedCount(allowPut(src_item, player));
		src_can_take_count = allowedCount(allowTake(src_item, player));
		if (swap_expected) {
			swap_possible = allows(src_can_take_count, src_item.count) &&
					allows(dst_can_put_count, src_item.count);
			if (swap_possible) {
				const ItemStack dst_item = list_to->getItem(to_i);
				int put_back, take_back;
				{
					SwappedDirections swapped(*this);
					put_back = allowedCount(allowPut(dst_item, player));
					take_back = allowedCount(allowTake(dst_item, player));
				}
				swap_possible = allows(put_back, dst_item.count) &&
						allows(take_back, dst_item.count);
			}
		}
	}
	if (swap_expected && !swap_possible)
		src_can_take_count = dst_can_put_count = 0;

	const u32 old_move_count = move_count;
	if (src_can_take_count != ALLOW_INFINITE)
		move_count = std::min<s64>(move_count, src_can_take_count);
	if (dst_can_put_count != ALLOW_INFINITE)
		move_count = std::min<s64>(move_count, dst_can_put_count);
	// The hooks may have taken items from the slot.
	move_count = std::min<u32>(move_count, list_from->getItem(from_i).count);

	if (move_count == 0) {
		// The client predicted the move; the next inventory update corrects it.
		if (isPlayer(from_inv))
			list_from->setModified(true);
		if (isPlayer(to_inv))
			list_to->setModified(true);
		infostream << "IMoveAction::apply(): move was completely disallowed:"
				<< " move_count=" << old_move_count << Endpoints{*this} << " i=" << to_i
				<< std::endl;
		return;
	}

	const ItemStack from_stack_was = list_from->getItem(from_i);
	const ItemStack to_stack_was = list_to->getItem(to_i);
	bool did_swap = false;
	src_item = list_from->moveItem(from_i, list_to.get(), to_i, move_count, swap_expected,
			&did_swap);
	move_count = src_item.count;

	// Infinite source: the source keeps its stack; what a swap brought
	// from the destination goes to a free slot there instead of vanishing.
	if (src_can_take_count == ALLOW_INFINITE) {
		if (!caused_by_move_somewhere && from_stack_was.name != to_stack_was.name) {
			for (u32 i = 0; i < list_to->getSize(); i++) {
				if (list_to->getItem(i).empty()) {
					list_to->changeItem(i, to_stack_was);
					break;
				}
			}
		}
		if (move_count > 0 || did_swap)
			list_from->changeItem(from_i, from_stack_was);
	}
	// Infinite destination: whatever arrives disappears.
	if (dst_can_put_count == ALLOW_INFINITE) {
		list_to->changeItem(to_i, to_stack_was);
		if (did_swap) {
			list_from->changeItem(from_i, from_stack_was);
			list_from->takeItem(from_i, move_count);
		}
	}

	infostream << "IMoveAction::apply(): moved"
			<< " msom=" << move_somewhere << " caused=" << caused_by_move_somewhere
			<< " move_count=" << move_count << Endpoints{*this} << " i=" << to_i << std::endl;

	if (caused_by_move_somewhere && move_count == 0)
		return;

	if (!ignore_rollback) {
		if (src_can_take_count != ALLOW_INFINITE)
			reportRollback(gamedef, from_inv, from_list, from_i, false, src_item);
		if (dst_can_put_count != ALLOW_INFINITE)
			reportRollback(gamedef, to_inv, to_list, to_i, true, src_item);
	}

	list_from.release();
	list_to.release();

	// The items have moved: the inventories are saved and sent even when a
	// script's on-hook throws.
	auto markModified = [&]() {
		if (!(from_inv == to_inv))
			mgr->setInventoryModified(to_inv);
		mgr->setInventoryModified(from_inv);
	};
	try {
		if (from_inv == to_inv) {
			onMove(move_count, player);
			if (did_swap) {
				ListLock relock = lockList(mgr, from_inv, from_list);
				if (relock && (u32)from_i < relock->getSize()) {
					const int swapped_count = relock->getItem(from_i).count;
					relock.release();
					SwappedDirections swapped(*this);
					onMove(swapped_count, player);
				}
			}
		} else {
			ItemStack swapped_item;
			if (did_swap) {
				ListLock relock = lockList(mgr, from_inv, from_list);
				if (relock && (u32)from_i < relock->getSize())
					swapped_item = relock->getItem(from_i);
			}
			auto destinationExists = [&]() {
				return findList(mgr, to_inv, to_list) != nullptr;
			};
			onTake(src_item, player);
			if (!swapped_item.empty() && destinationExists()) {
				SwappedDirections swapped(*this);
				onTake(swapped_item, player);
			}
			if (destinationExists())
				onPut(src_item, player);
			if (!swapped_item.empty() && destinationExists()) {
				SwappedDirections swapped(*this);
				onPut(swapped_item, player);
			}
		}
	} catch (...) {
		markModified();
		throw;
	}
	markModified();
}

void IMoveAction::applyMoveSomewhere(InventoryManager *mgr, ServerActiveObject *player,
		IGameDef *gamedef)
{
	const s16 saved_to_i = to_i;
	const u16 saved_count = count;
	move_somewhere = false;
	caused_by_move_somewhere = true;
	// The fields are the caller's again however the rounds end.
	struct Restore
	{
		IMoveAction &a;
		s16 to_i;
		u16 count;
		~Restore()
		{
			a.to_i = to_i;
			a.count = count;
			a.move_somewhere = true;
			a.caused_by_move_somewhere = false;
		}
	} restore{*this, saved_to_i, saved_count};

	infostream << "IMoveAction::apply(): moving item somewhere"
			<< " msom=" << move_somewhere << " count=" << count << Endpoints{*this}
			<< std::endl;

	ListLock list_to = lockList(mgr, to_inv, to_list);
	if (!list_to)
		return;
	s16 n = (s16)list_to->getSize();
	if (count == 0 || n <= 0)
		return;

	move_count = 0;
	// Existing stacks of the item first, then empty slots.
	for (bool want_empty : {false, true}) {
		for (s16 i = 0; i < n && count != 0; i++) {
			if (list_to->getItem(i).empty() != want_empty)
				continue;
			list_to.release();
			to_i = i;
			// A round that stops early moved nothing; without this it would
			// count the previous round's items again.
			move_count = 0;
			apply(mgr, player, gamedef);
			count = (u16)(count - move_count);
			list_to = lockList(mgr, to_inv, to_list);
			if (!list_to) {
				n = 0;
				break;
			}
			// A script may have shrunk the list between the rounds.
			n = std::min<s32>(n, (s32)list_to->getSize());
		}
	}
}

void IMoveAction::clientApply(InventoryManager *mgr, IGameDef *gamedef)
{
	Inventory *inv_from = mgr->getInventory(from_inv);
	Inventory *inv_to = mgr->getInventory(to_inv);
	if (!inv_from || !inv_to)
		return;
	InventoryLocation current_player;
	current_player.setCurrentPlayer();
	Inventory *inv_player = mgr->getInventory(current_player);
	if (inv_from != inv_player || inv_to != inv_player)
		return;
	InventoryList *list_from = inv_from->getList(from_list);
	InventoryList *list_to = inv_to->getList(to_list);
	if (!list_from || !list_to)
		return;

	// Negative slots become indices past the end, which change nothing.
	if (move_somewhere)
		list_from->moveItemSomewhere((u16)from_i, list_to, count);
	else
		list_from->moveItem((u16)from_i, list_to, (u16)to_i, count);
	mgr->setInventoryModified(from_inv);
}

/*
	Drop
*/

void IDropAction::apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef)
{
	Inventory *inv_from = mgr->getInventory(from_inv);
	if (!inv_from) {
		infostream << "IDropAction::apply(): FAIL: source inventory not found: "
				<< "from_inv=\"" << from_inv.dump() << "\"" << std::endl;
		return;
	}
	InventoryList *list_from = inv_from->getList(from_list);
	if (!list_from) {
		infostream << "IDropAction::apply(): FAIL: source list not found: "
				<< "from_inv=\"" << from_inv.dump() << "\"" << std::endl;
		return;
	}
	if (from_i < 0 || (u32)from_i >= list_from->getSize()) {
		warningstream << "IDropAction::apply(): FAIL: index " << from_i
				<< " out of bounds (list \"" << from_list << "\", size "
				<< list_from->getSize() << "), player=\"" << describe(player) << "\""
				<< std::endl;
		return;
	}
	ItemStack src_item = list_from->getItem(from_i);
	if (src_item.empty()) {
		infostream << "IDropAction::apply(): FAIL: source item not found: "
				<< "from_inv=\"" << from_inv.dump() << "\", from_list=\"" << from_list
				<< "\" from_i=" << from_i << std::endl;
		return;
	}

	ListLock lock(list_from);

	const u16 take_count = (count > 0 && count < src_item.count) ? count : src_item.count;
	src_item.count = take_count;
	const int src_can_take_count =
			allowedCount(allowTakeByKind(*this, src_item, player, take_count));

	// The hook may have changed the slot.
	src_item = list_from->getItem(from_i);
	int drop_count = (src_can_take_count == ALLOW_INFINITE || src_can_take_count >= take_count)
			? take_count
			: src_can_take_count;
	// Never more than the slot still holds: the rest would be made from
	// nothing.
	drop_count = std::min<int>(drop_count, src_item.count);

	if (drop_count == 0) {
		infostream << "Not allowed to take any items to drop" << std::endl;
		if (isPlayer(from_inv))
			list_from->setModified(true);
		return;
	}

	ItemStack item_to_drop = src_item;
	item_to_drop.count = drop_count;
	const u16 left = scriptOf(player)->item_OnDrop(item_to_drop, player,
			player->getBasePosition());
	const int actually_dropped_count = drop_count - left;
	if (actually_dropped_count <= 0) {
		infostream << "Actually dropped no items" << std::endl;
		if (isPlayer(from_inv))
			list_from->setModified(true);
		return;
	}

	if (src_can_take_count != ALLOW_INFINITE) {
		const ItemStack taken = list_from->takeItem(from_i, actually_dropped_count);
		if (taken.count != actually_dropped_count)
			errorstream << "Could not take dropped count of items" << std::endl;
	}
	mgr->setInventoryModified(from_inv);
	infostream << "IDropAction::apply(): dropped "
			<< " from inv=\"" << LocText{from_inv} << "\" list=\"" << from_list
			<< "\" i=" << from_i << std::endl;
	lock.release();

	src_item.count = actually_dropped_count;
	onTakeByKind(*this, src_item, player);

	if (!isPlayer(from_inv) && src_can_take_count != ALLOW_INFINITE)
		reportRollback(gamedef, from_inv, from_list, from_i, false, src_item);
}

void IDropAction::clientApply(InventoryManager *mgr, IGameDef *gamedef)
{
	Inventory *inv_from = mgr->getInventory(from_inv);
	if (!inv_from)
		return;
	InventoryLocation current_player;
	current_player.setCurrentPlayer();
	if (inv_from != mgr->getInventory(current_player))
		return;
	InventoryList *list_from = inv_from->getList(from_list);
	if (!list_from)
		return;

	// Negative slots become indices past the end, which change nothing.
	if (count == 0)
		list_from->changeItem((u16)from_i, ItemStack());
	else
		list_from->takeItem((u16)from_i, count);
	mgr->setInventoryModified(from_inv);
}

/*
	Craft
*/

namespace
{

std::string craftSuffix(const InventoryLocation &craft_inv)
{
	return "craft_inv=\"" + craft_inv.dump() + "\"";
}

// Adds new replacement stacks to the ones gathered so far, topping up
// stacks of the same item first.
void mergeReplacements(std::vector<ItemStack> &replacements,
		const std::vector<ItemStack> &new_replacements, IItemDefManager *idef)
{
	for (ItemStack leftover : new_replacements) {
		for (ItemStack &old : replacements) {
			if (old.name == leftover.name)
				leftover = old.addItem(leftover, idef);
		}
		replacements.push_back(leftover);
	}
}

} // namespace

void ICraftAction::apply(InventoryManager *mgr, ServerActiveObject *player, IGameDef *gamedef)
{
	Inventory *inv_craft = mgr->getInventory(craft_inv);
	if (!inv_craft) {
		infostream << "ICraftAction::apply(): FAIL: inventory not found: "
				<< craftSuffix(craft_inv) << std::endl;
		return;
	}
	InventoryList *list_craft = inv_craft->getList("craft");
	InventoryList *list_craftresult = inv_craft->getList("craftresult");
	InventoryList *list_main = inv_craft->getList("main");
	if (!list_craft) {
		infostream << "ICraftAction::apply(): FAIL: craft list not found: "
				<< craftSuffix(craft_inv) << std::endl;
		return;
	}
	if (!list_craftresult) {
		infostream << "ICraftAction::apply(): FAIL: craftresult list not found: "
				<< craftSuffix(craft_inv) << std::endl;
		return;
	}
	if (list_craftresult->getSize() < 1) {
		infostream << "ICraftAction::apply(): FAIL: craftresult list too short: "
				<< craftSuffix(craft_inv) << std::endl;
		return;
	}

	ListLock lock_craft(list_craft);
	ListLock lock_craftresult(list_craftresult);
	ListLock lock_main(list_main);

	ServerScripting *script = scriptOf(player);
	IItemDefManager *idef = gamedef->getItemDefManager();
	u16 count_remaining = count;
	std::vector<ItemStack> replacements;

	ItemStack crafted;
	getCraftingResult(inv_craft, crafted, replacements, false, gamedef);
	script->item_CraftPredict(crafted, player, list_craft, craft_inv);
	bool found = !crafted.empty();

	while (found && list_craftresult->itemFits(0, crafted)) {
		const InventoryList saved_craft_list = *list_craft;
		std::vector<ItemStack> new_replacements;
		getCraftingResult(inv_craft, crafted, new_replacements, true, gamedef);
		script->item_OnCraft(crafted, player, &saved_craft_list, craft_inv);
		// A product the on-craft hook made larger than the room is cut.
		list_craftresult->addItem(0, crafted);
		mgr->setInventoryModified(craft_inv);
		mergeReplacements(replacements, new_replacements, idef);

		actionstream << describe(player) << " crafts " << crafted.getItemString() << std::endl;

		if (count_remaining == 1)
			break;
		if (count_remaining > 1)
			count_remaining--;

		getCraftingResult(inv_craft, crafted, replacements, false, gamedef);
		script->item_CraftPredict(crafted, player, list_craft, craft_inv);
		found = !crafted.empty();
	}

	// Replacements go to "main"; what does not fit is dropped at the player.
	for (ItemStack &stack : replacements) {
		ItemStack leftover = list_main ? list_main->addItem(stack) : stack;
		while (!leftover.empty()) {
			const u16 before = leftover.count;
			leftover.count = script->item_OnDrop(leftover, player, player->getBasePosition());
			if (leftover.count >= before) {
				errorstream << "Couldn't drop replacement stack " << leftover.getItemString()
						<< " because drop loop didn't decrease count." << std::endl;
				break;
			}
		}
	}

	infostream << "ICraftAction::apply(): crafted "
			<< " craft_inv=\"" << LocText{craft_inv} << "\"" << std::endl;
}

bool getCraftingResult(Inventory *inv, ItemStack &result,
		std::vector<ItemStack> &output_replacements, bool decrementInput, IGameDef *gamedef)
{
	result.clear();
	InventoryList *clist = inv->getList("craft");
	if (!clist)
		return false;
	// The client keeps no recipes.
	ICraftDefManager *cdef = gamedef->getCraftDefManager();
	if (!cdef)
		return false;

	// A grid without a width is the standard 3 wide.
	constexpr u32 DEFAULT_CRAFT_WIDTH = 3;
	CraftInput input;
	input.method = CRAFT_METHOD_NORMAL;
	input.width = clist->getWidth() ? clist->getWidth() : DEFAULT_CRAFT_WIDTH;
	for (u32 i = 0; i < clist->getSize(); i++)
		input.items.push_back(clist->getItem(i));

	CraftOutput output;
	const bool found =
			cdef->getCraftResult(input, output, output_replacements, decrementInput, gamedef);
	if (found)
		result.deSerialize(output.item, gamedef->getItemDefManager());
	if (found && decrementInput) {
		for (u32 i = 0; i < clist->getSize(); i++)
			clist->changeItem(i, input.items[i]);
	}
	return found;
}
