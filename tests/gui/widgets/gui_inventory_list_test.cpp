// Inventory lists over real inventories and item definitions, drawn by the
// real item drawing on a recording driver: slot geometry and the two
// batched draws, what is left out (past the list, clipped away, hostile
// grids), backgrounds, the selected stack, tooltips and hit tests.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/log_capture.h"
#include "gui/widgets/gui_inventory_list.h"
#include "tests/gui/widgets/item_widget_fixture.h"

using namespace itemwidgettest;

namespace
{

class InventoryListTest : public ItemWidgetFixture
{
protected:
	// A list element at (10, 20) whose slots are 40 x 40 pixels, 50 apart.
	GUIInventoryList *makeList(const std::string &listname, v2s32 geom, s32 start = 0,
			const GUIInventoryList::Options &options = GUIInventoryList::Options(),
			core::rect<s32> rect = core::rect<s32>(10, 20, 400, 400), v2s32 slot_size = v2s32(40, 40),
			v2f spacing = v2f(50, 50), gui::IGUIElement *parent = nullptr)
	{
		auto *list = new GUIInventoryList(env, parent ? parent : env->getRootGUIElement(), -1, rect, &inventories,
				player, listname, geom, start, slot_size, spacing, &menu, options, font);
		list->drop();
		return list;
	}
	const VertexDraw *drawOf(scene::E_PRIMITIVE_TYPE type) const
	{
		for (const VertexDraw &d : driver->vertex_draws)
			if (d.type == type)
				return &d;
		return nullptr;
	}
	// The corners of quad q of a batched draw.
	std::vector<v2s32> quadCorners(const VertexDraw &d, size_t q) const
	{
		const size_t per = d.type == scene::EPT_LINES ? 8 : 6;
		std::vector<v2s32> out;
		for (size_t k : {0, 1, 2, 5}) {
			size_t idx = d.type == scene::EPT_LINES ? d.indices[q * per + (k == 5 ? 6 : k == 2 ? 3 : k)]
													: d.indices[q * per + k];
			out.push_back(v2s32((s32)d.vertices[idx].Pos.X, (s32)d.vertices[idx].Pos.Y));
		}
		return out;
	}
	size_t quadCount(const VertexDraw *d) const
	{
		if (!d)
			return 0;
		return d->indices.size() / (d->type == scene::EPT_LINES ? 8 : 6);
	}
};

TEST_F(InventoryListTest, BorderAndBackgroundQuadsOfOneSlotInTwoDraws)
{
	// The last slot of a 2 x 2 grid lies at (10, 20)-(50, 60), well inside
	// the element's clipping; the screen's edge hides the first and third
	// and cuts the second.
	addList("main", 4)->addItem(3, stack("t:apple", 3));
	GUIInventoryList::Options options;
	options.slotborder = true;
	options.slotbordercolor = video::SColor(0xFF112233);
	makeList("main", v2s32(2, 2), 0, options, core::rect<s32>(-40, -30, 400, 400));

	env->drawAll();

	ASSERT_EQ(driver->vertex_draws.size(), 2u);
	const VertexDraw &bg = driver->vertex_draws[0];
	const VertexDraw &border = driver->vertex_draws[1];
	EXPECT_EQ(bg.type, scene::EPT_TRIANGLES);
	EXPECT_EQ(border.type, scene::EPT_LINES);
	EXPECT_EQ(bg.material_type, video::EMT_TRANSPARENT_VERTEX_ALPHA);
	EXPECT_EQ(bg.texture, nullptr);
	ASSERT_EQ(quadCount(&bg), 2u);
	ASSERT_EQ(quadCount(&border), 2u);
	EXPECT_EQ(quadCorners(bg, 0), (std::vector<v2s32>{{10, -1}, {50, -1}, {50, 10}, {10, 10}}));
	EXPECT_EQ(quadCorners(bg, 1), (std::vector<v2s32>{{10, 19}, {50, 19}, {50, 60}, {10, 60}}));
	EXPECT_EQ(quadCorners(border, 1), (std::vector<v2s32>{{9, 18}, {50, 18}, {50, 60}, {9, 60}}));
	EXPECT_EQ(border.vertices[border.indices[8]].Color, video::SColor(0xFF112233));
	EXPECT_EQ(bg.vertices[bg.indices[0]].Color, video::SColor(0xFF808080));
	// The item on top, into the whole slot.
	ASSERT_EQ(drawnItemImages(), std::vector<std::string>{"apple.png"});
	EXPECT_EQ(driver->image_draws[0].dest, core::rect<s32>(10, 20, 50, 60));
	ASSERT_EQ(font->texts.size(), 1u);
	EXPECT_EQ(font->texts[0].text, L"3");
}

TEST_F(InventoryListTest, WholeGridIsTwoDrawsAndStopsAtTheListsEnd)
{
	// 8 x 4 grid over a list of 30: the last two slots do not exist.
	InventoryList *list = addList("main", 30);
	for (u32 i = 0; i < 30; i += 3)
		list->addItem(i, stack("t:apple", 1));
	GUIInventoryList::Options options;
	options.slotborder = true;
	makeList("main", v2s32(8, 4), 0, options, core::rect<s32>(0, 0, 640, 480), v2s32(40, 40), v2f(45, 45));

	env->drawAll();

	ASSERT_EQ(driver->vertex_draws.size(), 2u);
	EXPECT_EQ(quadCount(drawOf(scene::EPT_TRIANGLES)), 30u);
	EXPECT_EQ(quadCount(drawOf(scene::EPT_LINES)), 30u);
	EXPECT_EQ(drawnItemImages().size(), 10u);
}

TEST_F(InventoryListTest, StartIndexOffsetsAndBeyondTheListDrawsNothing)
{
	InventoryList *list = addList("main", 4);
	list->addItem(3, stack("t:pick", 1));
	makeList("main", v2s32(2, 2), 3);
	env->drawAll();
	EXPECT_EQ(quadCount(drawOf(scene::EPT_TRIANGLES)), 1u);
	EXPECT_EQ(drawnItemImages(), std::vector<std::string>{"pick.png"});

	env->clear();
	driver->clearAll();
	makeList("main", v2s32(2, 2), 4);
	env->drawAll();
	EXPECT_TRUE(driver->vertex_draws.empty());
	EXPECT_TRUE(drawnItemImages().empty());
}

TEST_F(InventoryListTest, PartlyClippedSlotKeepsItsItemRectangleAndHiddenSlotsVanish)
{
	InventoryList *list = addList("main", 3);
	for (u32 i = 0; i < 3; ++i)
		list->addItem(i, stack("t:apple", 1));
	// The parent clips at x = 80: slot 1 (60..100) is cut, slot 2 (110..150)
	// is gone, even while hovered.
	auto *frame = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
			core::rect<s32>(0, 0, 80, 200));
	frame->drop();
	GUIInventoryList *el = makeList("main", v2s32(3, 1), 0, GUIInventoryList::Options(),
			core::rect<s32>(10, 20, 400, 400), v2s32(40, 40), v2f(50, 50), frame);
	el->setHoveredIndex(2);

	env->drawAll();

	const VertexDraw *bg = drawOf(scene::EPT_TRIANGLES);
	ASSERT_EQ(quadCount(bg), 2u);
	EXPECT_EQ(quadCorners(*bg, 1), (std::vector<v2s32>{{60, 19}, {80, 19}, {80, 60}, {60, 60}}));
	ASSERT_EQ(driver->image_draws.size(), 2u);
	EXPECT_EQ(driver->image_draws[1].dest, core::rect<s32>(60, 20, 100, 60));
	EXPECT_EQ(driver->image_draws[1].clip, core::rect<s32>(10, 20, 80, 200));
	EXPECT_TRUE(menu.tooltips.empty());
}

TEST_F(InventoryListTest, ImageAndColourBackgrounds)
{
	addList("main", 2);
	video::ITexture *normal = tsrc->getTexture("slot.png");
	video::ITexture *hover = tsrc->getTexture("slot_hover.png");

	struct Case
	{
		const char *what;
		video::ITexture *n, *h;
		s32 expected_material;
		const video::ITexture *expected_texture;
		video::SColor slot0, slot1;
		size_t hover_images;
	};
	const Case cases[] = {
		{"colours", nullptr, nullptr, video::EMT_TRANSPARENT_VERTEX_ALPHA, nullptr, 0xFF808080, 0xFFC0C0C0, 0},
		{"normal image: white-tinted image quads", normal, nullptr, video::EMT_TRANSPARENT_ALPHA_CHANNEL, normal,
				0xFFFFFFFF, 0xFFFFFFFF, 0},
		{"hover image only", nullptr, hover, video::EMT_TRANSPARENT_VERTEX_ALPHA, nullptr, 0xFF808080, 0, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env->clear();
		driver->clearAll();
		GUIInventoryList::Options options;
		options.slotbg_n_texture = c.n;
		options.slotbg_h_texture = c.h;
		GUIInventoryList *el = makeList("main", v2s32(2, 1), 0, options);
		el->setHoveredIndex(1);
		env->drawAll();

		ASSERT_EQ(driver->vertex_draws.size(), 1u);
		const VertexDraw &bg = driver->vertex_draws[0];
		EXPECT_EQ(bg.material_type, c.expected_material);
		EXPECT_EQ(bg.texture, c.expected_texture);
		EXPECT_EQ(bg.vertices[bg.indices[0]].Color, c.slot0);
		if (c.hover_images) {
			EXPECT_EQ(quadCount(&bg), 1u);
			ASSERT_EQ(driver->image_draws.size(), 1u);
			EXPECT_EQ(driver->image_draws[0].texture, hover);
			EXPECT_EQ(driver->image_draws[0].dest, core::rect<s32>(60, 20, 100, 60));
			EXPECT_EQ(driver->image_draws[0].source, core::rect<s32>(0, 0, 16, 16));
		} else {
			ASSERT_EQ(quadCount(&bg), 2u);
			EXPECT_EQ(bg.vertices[bg.indices[6]].Color, c.slot1);
		}
	}
}

TEST_F(InventoryListTest, SelectedStackShowsWhatIsLeft)
{
	addList("main", 1)->addItem(0, stack("t:apple", 5));
	menu.selected = IInventoryListMenu::SelectedItem{player, "main", 0};
	makeList("main", v2s32(1, 1));

	struct Case
	{
		u16 amount;
		std::vector<std::wstring> counts;
	};
	const Case cases[] = {{5, {}}, {2, {L"3"}}, {0, {L"5"}}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.amount);
		driver->clearAll();
		font->texts.clear();
		menu.selected_amount = c.amount;
		env->drawAll();
		std::vector<std::wstring> counts;
		for (const auto &t : font->texts)
			counts.push_back(t.text);
		EXPECT_EQ(counts, c.counts);
		EXPECT_EQ(drawnItemImages().size(), c.counts.size());
	}
}

TEST_F(InventoryListTest, TooltipsOfTheHoveredStack)
{
	InventoryList *list = addList("main", 3);
	list->addItem(0, stack("t:apple", 2));
	list->addItem(2, stack("t:pick", 1));
	GUIInventoryList *el = makeList("main", v2s32(3, 1));

	el->setHoveredIndex(0);
	env->drawAll();
	EXPECT_EQ(menu.tooltips, std::vector<std::string>{"Red Apple"});

	menu.tooltips.clear();
	menu.append_itemname = true;
	el->setHoveredIndex(2);
	env->drawAll();
	EXPECT_EQ(menu.tooltips, std::vector<std::string>{"Pick\n[t:pick]"});

	// Empty slot: none; while a stack is picked up: none, except on touch
	// over the picked-up stack's own slot.
	menu.tooltips.clear();
	el->setHoveredIndex(1);
	env->drawAll();
	el->setHoveredIndex(0);
	menu.selected = IInventoryListMenu::SelectedItem{player, "main", 0};
	menu.selected_amount = 1;
	env->drawAll();
	EXPECT_TRUE(menu.tooltips.empty());
	menu.touch = true;
	env->drawAll();
	EXPECT_EQ(menu.tooltips, std::vector<std::string>{"Red Apple\n[t:apple]"});
}

TEST_F(InventoryListTest, HitTests)
{
	addList("main", 5);
	// 2 columns x 3 rows at (10, 20), slots 40 wide, 50 apart; list of 5.
	GUIInventoryList *el = makeList("main", v2s32(2, 3));

	struct Case
	{
		v2s32 p;
		s32 index;
	};
	const Case cases[] = {
		{{10, 20}, 0},
		{{50, 60}, 0},   // right and bottom edges belong to the slot
		{{51, 40}, -1},  // gap between columns
		{{30, 65}, -1},  // gap between rows
		{{60, 20}, 1},
		{{100, 60}, 1},
		{{120, 30}, -1}, // right of the last column: row * cols + col is slot 2, not here
		{{60, 125}, -1}, // slot 5 is past the list's end
		{{30, 125}, 4},
		{{30, 175}, -1}, // below the last row
		{{5, 30}, -1},   // left of the element
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.p.X << "," << c.p.Y);
		EXPECT_EQ(el->getItemIndexAtPos(c.p), c.index);
		EXPECT_EQ(el->isPointInside(c.p), c.index != -1);
	}

	el->setVisible(false);
	EXPECT_EQ(el->getItemIndexAtPos(v2s32(10, 20)), -1);
}

TEST_F(InventoryListTest, HoverFollowsMouseEventsAndLeaving)
{
	addList("main", 2);
	GUIInventoryList *el = makeList("main", v2s32(2, 1));
	SEvent move{};
	move.EventType = EET_MOUSE_INPUT_EVENT;
	move.MouseInput.EventKind = EMIE_MOUSE_MOVED;
	move.MouseInput.X = 70;
	move.MouseInput.Y = 30;
	el->OnEvent(move);
	EXPECT_EQ(el->getHoveredIndex(), 1);
	SEvent left{};
	left.EventType = EET_GUI_EVENT;
	left.GUIEvent.Caller = el;
	left.GUIEvent.EventType = gui::EGET_ELEMENT_LEFT;
	el->OnEvent(left);
	EXPECT_EQ(el->getHoveredIndex(), -1);
}

TEST_F(InventoryListTest, HostileGeometryDrawsNothingAndHitsNothing)
{
	addList("main", 8)->addItem(0, stack("t:apple", 1));
	struct Case
	{
		const char *what;
		v2s32 geom;
		s32 start;
		v2s32 slot_size;
		v2f spacing;
		bool draws;
	};
	const Case cases[] = {
		{"no columns", {0, 2}, 0, {40, 40}, {50, 50}, false},
		{"negative rows", {2, -3}, 0, {40, 40}, {50, 50}, false},
		{"spacing 0", {2, 2}, 0, {40, 40}, {0, 0}, true},
		{"negative start", {2, 2}, -3, {40, 40}, {50, 50}, true},
		{"lowest start", {2, 2}, INT_MIN, {40, 40}, {50, 50}, false},
		{"highest start", {2, 2}, INT_MAX, {40, 40}, {50, 50}, false},
		{"slot size 0", {2, 2}, 0, {0, 0}, {50, 50}, false},
		{"slot size 100000", {2, 2}, 0, {100000, 100000}, {100000, 100000}, true},
		{"a million columns and rows", {1000000, 1000000}, 0, {4, 4}, {5, 5}, true},
		{"huge spacing", {2, 2}, 0, {40, 40}, {3e38f, 3e38f}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env->clear();
		driver->clearAll();
		GUIInventoryList *el = makeList("main", c.geom, c.start, GUIInventoryList::Options(),
				core::rect<s32>(10, 20, 400, 400), c.slot_size, c.spacing);
		el->setHoveredIndex(0);
		env->drawAll();
		EXPECT_EQ(!driver->vertex_draws.empty(), c.draws);
		for (const v2s32 p : {v2s32(10, 20), v2s32(30, 40), v2s32(399, 399)}) {
			const s32 i = el->getItemIndexAtPos(p);
			EXPECT_TRUE(i >= -1 && i < 8) << i;
			if (c.spacing.X == 0 || c.geom.X < 1 || c.geom.Y < 1)
				EXPECT_EQ(i, -1);
		}
	}
}

TEST_F(InventoryListTest, MissingInventoryOrListWarnsOncePerAbsence)
{
	vxtest::LogCapture capture(LL_WARNING);
	InventoryLocation nowhere;
	nowhere.setDetached("chest");
	auto *el = new GUIInventoryList(env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 100, 100), &inventories,
			nowhere, "main", v2s32(1, 1), 0, v2s32(40, 40), v2f(50, 50), &menu, GUIInventoryList::Options(), font);
	el->drop();
	GUIInventoryList *missing_list = makeList("craft", v2s32(1, 1));
	env->drawAll();
	env->drawAll();
	EXPECT_TRUE(driver->vertex_draws.empty());
	EXPECT_EQ(el->getItemIndexAtPos(v2s32(10, 10)), -1);
	EXPECT_EQ(capture.lines(), (std::vector<std::string>{
			"GUIInventoryList::draw(): The inventory location \"detached:chest\" doesn't exist",
			"GUIInventoryList::draw(): The inventory list \"craft\" @ \"current_player\" doesn't exist"}));

	// The list appears, then goes again: a second warning.
	addList("craft", 1);
	env->drawAll();
	playerInventory().deleteList("craft");
	env->drawAll();
	EXPECT_EQ(capture.lines().size(), 3u);
	(void)missing_list;
}

} // namespace
