// A small item world for tests of stacks, inventories and actions:
//   testmod:soil   node, stack_max 99
//   testmod:stick  craft item, stack_max 10, description "Stick\nof wood"
//   testmod:pick   tool, digs "cracky", with a wear bar
//   testmod:dirt   alias of testmod:soil
#pragma once

#include <memory>

#include "world/items/itemdef.h"

namespace vxtest
{

inline ToolCapabilities test_pick_caps()
{
	ToolCapabilities caps;
	caps.full_punch_interval = 1.0f;
	caps.max_drop_level = 2;
	caps.groupcaps["cracky"].times = {{3, 2.0f}};
	caps.groupcaps["cracky"].maxlevel = 3;
	caps.groupcaps["cracky"].uses = 10;
	caps.damage_groups["fleshy"] = 4;
	return caps;
}

inline std::unique_ptr<IWritableItemDefManager> test_items()
{
	auto idef = createItemDefManager();

	ItemDefinition soil;
	soil.name = "testmod:soil";
	soil.type = ITEM_NODE;
	soil.stack_max = 99;
	idef->registerItem(soil);

	ItemDefinition stick;
	stick.name = "testmod:stick";
	stick.type = ITEM_CRAFT;
	stick.stack_max = 10;
	stick.description = "Stick\nof wood";
	idef->registerItem(stick);

	ItemDefinition pick;
	pick.name = "testmod:pick";
	pick.type = ITEM_TOOL;
	pick.stack_max = 1;
	pick.tool_capabilities = std::make_unique<ToolCapabilities>(test_pick_caps());
	pick.wear_bar_params = WearBarParams({{0.0f, video::SColor(0xFFFF0000)}},
			WearBarParams::BLEND_MODE_CONSTANT);
	idef->registerItem(pick);

	idef->registerAlias("testmod:dirt", "testmod:soil");
	return idef;
}

} // namespace vxtest
