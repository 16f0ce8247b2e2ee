#include "player.h"

namespace
{

constexpr u32 MAIN_LIST_SIZE = 32;
constexpr u32 CRAFT_GRID_WIDTH = 3;

} // namespace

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
