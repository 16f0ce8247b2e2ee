// Inventory lists of a form over a real client: the list elements, the
// held stack kept in step with the inventories, and the pointer gestures
// as the actions the client sends and the lists it predicts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "base/settings/settings.h"
#include "gui/widgets/gui_inventory_list.h"
#include "net/protocol/toserver.h"
#include "client/textures/extrusion_mesh.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

class InventoryMenu : public TestFormMenu
{
public:
	InventoryMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form, ISimpleTextureSource *tsrc,
			Client *client) :
			TestFormMenu(env, mgr, form)
	{
		m_tsrc = tsrc;
		m_client = client;
		m_invmgr = client;
	}
	const std::vector<GUIInventoryList *> &lists() const { return m_inventorylists; }
	const std::vector<ListRingSpec> &rings() const { return m_inventory_rings; }
	const ItemStack &swap() const { return m_selected_swap; }
	bool spreading() const { return m_left_dragging; }
	// "main:0 x3", or "" while nothing is held.
	std::string held() const
	{
		if (!m_selected_item)
			return "";
		return m_selected_item->listname + ":" + std::to_string(m_selected_item->i) + " x" +
				std::to_string(m_selected_amount);
	}
	const std::vector<std::string> &slotTooltips() const { return m_tooltips_to_show; }
	std::wstring shownTooltip() const
	{
		return m_tooltip_element && m_tooltip_element->isVisible() ? std::wstring(m_tooltip_element->getText())
									   : L"";
	}
	using GUIFormSpecMenu::updateSelectedItem;
	using GUIFormSpecMenu::verifySelectedItem;
};

// Where a gesture happens: a slot as "list:index", or "out" (outside the
// window).
struct Ev
{
	EMOUSE_INPUT_EVENT kind;
	const char *where;
	bool shift = false;
	f32 wheel = 0.0f;
};

class FormInventoryTest : public FormFixture
{
protected:
	void SetUp() override
	{
		FormFixture::SetUp();
		sockets_init();
		saved_user = porting::path_user;
		porting::path_user = user.path();
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		for (const char *name : {"test:stone", "test:dirt"}) {
			ItemDefinition def;
			def.type = ITEM_CRAFT;
			def.name = name;
			def.description = name == std::string("test:stone") ? "Stone" : "Dirt";
			game.idef()->registerItem(def);
		}
		ItemDefinition pick;
		pick.type = ITEM_TOOL;
		pick.name = "test:pick";
		pick.description = "Pick";
		pick.stack_max = 1;
		game.idef()->registerItem(pick);

		ClientParts parts;
		parts.command_table = table.entries;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto w = std::make_unique<vxtest::ScriptedWire>();
			wire = w.get();
			return std::unique_ptr<con::IConnection>(std::move(w));
		};
		parts.clock_ms = [] { return u64(1000); };
		parts.textures = &textures;
		client = std::make_unique<Client>("singleplayer", "", game.idef(), game.ndef(), std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		// The whole screen is the GUI's, so every slot can be pointed at.
		env->getRootGUIElement()->setRelativePosition(core::rect<s32>(0, 0, 1280, 720));
		Inventory &inv = inventory();
		inv.addList("main", 8);
		inv.addList("other", 8);
		inv.addList("craft", 9);
		inv.addList("craftresult", 1);
		inv.addList("craftpreview", 1);
	}
	void TearDown() override
	{
		for (InventoryMenu *m : m_own) {
			m->remove();
			m->drop();
		}
		m_own.clear();
		client->Stop();
		client.reset();
		porting::path_user = saved_user;
		porting::path_share = saved_share;
		FormFixture::TearDown();
	}

	Inventory &inventory() { return client->getEnv().getLocalPlayer()->inventory; }

	InventoryMenu *built(const std::string &form)
	{
		auto *m = new InventoryMenu(env, &menus, form, tsrc, client.get());
		m_own.push_back(m);
		m->build({1280, 720});
		return m;
	}

	// Slot stacks as item strings, "" for an empty slot.
	void setList(const std::string &name, const std::vector<std::string> &items)
	{
		InventoryList *list = inventory().getList(name);
		ASSERT_NE(list, nullptr);
		for (size_t i = 0; i < list->getSize(); ++i) {
			ItemStack stack;
			if (i < items.size() && !items[i].empty())
				stack.deSerialize(items[i], game.idef());
			list->changeItem(i, stack);
		}
	}
	std::vector<std::string> listOf(const std::string &name)
	{
		std::vector<std::string> out;
		InventoryList *list = inventory().getList(name);
		for (size_t i = 0; list && i < list->getSize(); ++i)
			out.push_back(list->getItem(i).getItemString(false));
		while (!out.empty() && out.back().empty())
			out.pop_back();
		return out;
	}
	// The action lines sent since the last call.
	std::vector<std::string> takeSent()
	{
		std::vector<std::string> out;
		for (const vxtest::WireMessage &m : wire->sentOf(TOSERVER_INVENTORY_ACTION))
			out.push_back(m.payload);
		wire->sent.clear();
		return out;
	}

	// The centre of a slot, searched over its list's rectangle.
	v2s32 slotPoint(InventoryMenu *m, const std::string &where)
	{
		if (where == "out")
			return {2, 2};
		const size_t colon = where.find(':');
		const std::string name = where.substr(0, colon);
		const s32 index = std::stoi(where.substr(colon + 1));
		for (GUIInventoryList *list : m->lists()) {
			if (list->getListname() != name)
				continue;
			const core::rect<s32> r = list->getAbsolutePosition();
			for (s32 y = r.UpperLeftCorner.Y; y < r.LowerRightCorner.Y; y += 2)
				for (s32 x = r.UpperLeftCorner.X; x < r.LowerRightCorner.X; x += 2)
					if (list->getItemIndexAtPos({x, y}) == index)
						return {x + list->getSlotSize().X / 2 - 1, y + list->getSlotSize().Y / 2 - 1};
		}
		ADD_FAILURE() << "no slot " << where;
		return {0, 0};
	}

	void send(InventoryMenu *m, const Ev &ev)
	{
		const v2s32 at = slotPoint(m, ev.where);
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = ev.kind;
		e.MouseInput.X = at.X;
		e.MouseInput.Y = at.Y;
		e.MouseInput.Shift = ev.shift;
		e.MouseInput.Wheel = ev.wheel;
		u32 buttons = 0;
		switch (ev.kind) {
		case EMIE_LMOUSE_PRESSED_DOWN:
		case EMIE_LMOUSE_DOUBLE_CLICK:
		case EMIE_MOUSE_MOVED:
			buttons = 1;
			break;
		case EMIE_RMOUSE_PRESSED_DOWN:
			buttons = 2;
			break;
		case EMIE_MMOUSE_PRESSED_DOWN:
			buttons = 4;
			break;
		default:
			break;
		}
		e.MouseInput.ButtonStates = buttons;
		// As the device delivers it: the window first, then the element
		// under the pointer, which hands it to the window.
		if (!m->preprocessEvent(e))
			m->OnEvent(e);
	}

	vxtest::TempDir user;
	vxtest::TestGameDef game{vxtest::TestGameDef::CLIENT};
	vxtest::RecordingTable table;
	vxtest::ScriptedWire *wire = nullptr;
	vxtest::TextureSourceStub textures;
	std::unique_ptr<Client> client;
	std::string saved_user, saved_share;

private:
	std::vector<InventoryMenu *> m_own;
};

const std::string k_lists = "formspec_version[3]size[12,8]list[current_player;main;0.5,0.5;8,1;]"
							"list[current_player;other;0.5,2;8,1;]list[current_player;craftpreview;10,4;1,1;]";

constexpr auto LP = EMIE_LMOUSE_PRESSED_DOWN;
constexpr auto LR = EMIE_LMOUSE_LEFT_UP;
constexpr auto RP = EMIE_RMOUSE_PRESSED_DOWN;
constexpr auto RR = EMIE_RMOUSE_LEFT_UP;
constexpr auto MP = EMIE_MMOUSE_PRESSED_DOWN;
constexpr auto MV = EMIE_MOUSE_MOVED;
constexpr auto WH = EMIE_MOUSE_WHEEL;
constexpr auto DC = EMIE_LMOUSE_DOUBLE_CLICK;

TEST_F(FormInventoryTest, Gestures)
{
	const std::string P = "current_player";
	struct Case
	{
		const char *name;
		std::string extra;
		std::vector<std::string> main, craftpreview;
		std::vector<Ev> events;
		std::vector<std::string> sent;
		std::vector<std::string> main_after, other_after;
		std::string held;
	};
	const std::string ring = "listring[current_player;main]listring[current_player;other]";
	const Case cases[] = {
		{"right on 5", "", {"test:stone 5"}, {}, {{RP, "main:0"}}, {}, {"test:stone 5"}, {}, "main:0 x3"},
		{"right on 1", "", {"test:stone"}, {}, {{RP, "main:0"}}, {}, {"test:stone"}, {}, "main:0 x1"},
		{"middle on 64", "", {"test:stone 64"}, {}, {{MP, "main:0"}}, {}, {"test:stone 64"}, {}, "main:0 x10"},
		{"wheel down picks one that stays", "", {"test:stone 5"}, {},
				{{WH, "main:0", false, -1.0f}, {MV, "main:1"}, {LR, "main:1"}}, {}, {"test:stone 5"}, {},
				"main:0 x1"},
		{"shift+left along a ring of two", ring, {"test:stone 5"}, {}, {{LP, "main:0", true}},
				{"MoveSomewhere 5 " + P + " main 0 " + P + " other"}, {}, {"test:stone 5"}, ""},
		{"shift+left without a ring", "", {"test:stone 5"}, {}, {{LP, "main:0", true}}, {}, {"test:stone 5"}, {},
				""},
		{"12 spread over three empty slots", "", {"test:stone 12"}, {},
				{{LP, "main:0"}, {LR, "main:0"}, {LP, "main:1"}, {MV, "main:2"}, {MV, "main:3"}, {LR, "main:3"}},
				{"Move 4 " + P + " main 0 " + P + " main 1", "Move 4 " + P + " main 0 " + P + " main 2",
						"Move 4 " + P + " main 0 " + P + " main 3"},
				{"", "test:stone 4", "test:stone 4", "test:stone 4"}, {}, ""},
		{"spread started on the held slot", "", {"test:stone 12"}, {},
				{{LP, "main:0"}, {LR, "main:0"}, {LP, "main:0"}, {MV, "main:1"}, {MV, "main:2"}, {LR, "main:2"}},
				{"Move 4 " + P + " main 0 " + P + " main 1", "Move 4 " + P + " main 0 " + P + " main 2"},
				{"test:stone 4", "test:stone 4", "test:stone 4"}, {}, ""},
		{"press and release on one empty slot", "", {"test:stone 5"}, {},
				{{LP, "main:0"}, {LR, "main:0"}, {LP, "main:1"}, {LR, "main:1"}},
				{"Move 5 " + P + " main 0 " + P + " main 1"}, {"", "test:stone 5"}, {}, ""},
		{"drag and release on an empty slot", "", {"test:stone 5"}, {},
				{{LP, "main:0"}, {MV, "main:1"}, {LR, "main:1"}}, {"Move 5 " + P + " main 0 " + P + " main 1"},
				{"", "test:stone 5"}, {}, ""},
		{"left outside drops all", "", {"test:stone 7"}, {}, {{LP, "main:0"}, {LR, "main:0"}, {LP, "out"}},
				{"Drop 7 " + P + " main 0"}, {}, {}, ""},
		{"right outside drops one", "", {"test:stone 7"}, {}, {{LP, "main:0"}, {LR, "main:0"}, {RP, "out"}},
				{"Drop 1 " + P + " main 0"}, {"test:stone 6"}, {}, "main:0 x6"},
		{"shift+left crafts a stack's worth", "", {}, {"test:stone"}, {{LP, "craftpreview:0", true}},
				{"Craft 99 " + P + " "}, {}, {}, ""},
		{"middle crafts ten", "", {}, {"test:stone"}, {{MP, "craftpreview:0"}}, {"Craft 10 " + P + " "}, {}, {},
				""},
		{"double click gathers", "", {"test:stone 5", "", "test:stone 10", "test:dirt", "test:stone 3"}, {},
				{{LP, "main:0"}, {LR, "main:0"}, {LP, "main:0"}, {DC, "main:0"}, {LR, "main:0"}},
				{"Move 10 " + P + " main 2 " + P + " main 0", "Move 3 " + P + " main 4 " + P + " main 0"},
				{"test:stone 18", "", "", "test:dirt"}, {}, "main:0 x18"},
		{"a press while another button is held, and a foreign release", "", {"test:stone 5"}, {},
				{{LP, "main:0"}, {RP, "main:1"}, {RR, "main:1"}}, {}, {"test:stone 5"}, {}, "main:0 x5"},
		{"the held button's release still places", "", {"test:stone 5"}, {},
				{{LP, "main:0"}, {RP, "main:1"}, {RR, "main:1"}, {LR, "main:1"}},
				{"Move 5 " + P + " main 0 " + P + " main 1"}, {"", "test:stone 5"}, {}, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		setList("main", c.main);
		setList("other", {});
		setList("craftpreview", c.craftpreview);
		InventoryMenu *m = built(k_lists + c.extra);
		takeSent();
		for (const Ev &ev : c.events)
			send(m, ev);
		EXPECT_EQ(takeSent(), c.sent);
		EXPECT_EQ(listOf("main"), c.main_after);
		EXPECT_EQ(listOf("other"), c.other_after);
		EXPECT_EQ(m->held(), c.held);
		EXPECT_FALSE(m->spreading());
		EXPECT_FALSE(client->m_inhibit_inventory_revert);
		m->quitMenu();
	}
}

TEST_F(FormInventoryTest, SpreadPreviewSharesTheHeldStack)
{
	setList("main", {"test:stone 12"});
	InventoryMenu *m = built(k_lists);
	send(m, {LP, "main:0"});
	send(m, {LR, "main:0"});
	send(m, {LP, "main:1"});
	EXPECT_TRUE(m->spreading());
	// The server's copy is not put back while the preview shows.
	EXPECT_TRUE(client->m_inhibit_inventory_revert);
	send(m, {MV, "main:2"});
	EXPECT_EQ(listOf("main"), (std::vector<std::string>{"", "test:stone 6", "test:stone 6"}));
	EXPECT_EQ(m->held(), "main:0 x0");
	send(m, {MV, "main:3"});
	EXPECT_EQ(listOf("main"), (std::vector<std::string>{"", "test:stone 4", "test:stone 4", "test:stone 4"}));
	// Back over a slot already reached: nothing more.
	send(m, {MV, "main:1"});
	EXPECT_EQ(listOf("main"), (std::vector<std::string>{"", "test:stone 4", "test:stone 4", "test:stone 4"}));
	EXPECT_TRUE(takeSent().empty());
}

TEST_F(FormInventoryTest, SwapWaitsForTheExpectedStack)
{
	setList("main", {"test:stone 5", "test:dirt 3"});
	InventoryMenu *m = built(k_lists);
	send(m, {LP, "main:0"});
	send(m, {LR, "main:0"});
	send(m, {LP, "main:1"});
	EXPECT_EQ(takeSent(), (std::vector<std::string>{"Move 5 current_player main 0 current_player main 1"}));
	// The client predicted the exchange; the held slot now shows the dirt
	// the swap asked for, which ends the wait at the next check.
	EXPECT_EQ(m->swap().getItemString(false), "test:dirt 3");
	m->updateSelectedItem();
	EXPECT_TRUE(m->swap().empty());
	EXPECT_EQ(m->held(), "main:0 x3");
	// While a swap waits (the server's lists came back unchanged), a
	// second one is not asked for.
	setList("main", {"test:stone 5", "test:dirt 3"});
	m = built(k_lists);
	send(m, {LP, "main:0"});
	send(m, {LR, "main:0"});
	send(m, {LP, "main:1"});
	ASSERT_EQ(takeSent().size(), 1u);
	setList("main", {"test:stone 5", "test:dirt 3"});
	send(m, {LR, "main:1"});
	send(m, {LP, "main:1"});
	EXPECT_TRUE(takeSent().empty());
	EXPECT_EQ(m->swap().getItemString(false), "test:dirt 3");
}

TEST_F(FormInventoryTest, ListElements)
{
	struct Case
	{
		std::string form;
		size_t lists;
		std::vector<std::string> errors;
		// The location reader's own line.
		std::string info;
	};
	const Case cases[] = {
		// An empty start index is 0.
		{"list[current_player;main;0,0;2,1;]", 1, {}},
		{"list[current_player;main;0,0;0,1;]", 0, {"Invalid list element: 'current_player;main;0,0;0,1;'"}},
		{"list[current_player;main;0,0;2,1;-1]", 0, {"Invalid list element: 'current_player;main;0,0;2,1;-1'"}},
		{"list[current_player;main;0;2,1]", 0, {"Invalid pos for element list specified: \"0\""}},
		{"list[current_player;main;0,0;2]", 0, {"Invalid geometry for element list specified: \"2\""}},
		// An unknown location skips the element, not the form.
		{"list[elsewhere;main;0,0;2,1]list[current_player;main;0,2;2,1]", 1, {},
				"Unknown InventoryLocation type=\"elsewhere\""},
		{"list[current_player;main;0,0;2,1]listring[]", 1, {"Invalid list ring element(1, 1): ''"}},
		{"listring[bogus:x;main]", 0, {}, "Unknown InventoryLocation type=\"bogus\""},
		{"listcolors[#111;#222;#333;#444]", 0, {"Invalid listcolors element(4): '#111;#222;#333;#444'"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		LogCapture info(LL_INFO);
		InventoryMenu *m = built("formspec_version[3]size[12,8]" + c.form + "label[0,6;after]");
		EXPECT_EQ(m->lists().size(), c.lists);
		for (const std::string &line : c.errors) {
			EXPECT_EQ(errors.count(line), 1u) << line;
		}
		if (c.errors.empty()) {
			EXPECT_EQ(errors.lines(), std::vector<std::string>{});
		}
		if (!c.info.empty()) {
			EXPECT_EQ(info.count(c.info), 1u);
		}
		// The rest of the form is built.
		EXPECT_EQ(m->childKinds().back(), "after");
	}
}

TEST_F(FormInventoryTest, RingsColoursImagesAndSlotSize)
{
	InventoryMenu *m = built("formspec_version[3]size[12,8]list[current_player;main;0,0;2,1]"
							 "list[current_player;other;0,2;2,1]list[current_player;craft;0,4;3,3]listring[]"
							 "listring[current_player;craftresult]");
	ASSERT_EQ(m->rings().size(), 3u);
	EXPECT_EQ(m->rings()[0].listname, "other");
	EXPECT_EQ(m->rings()[1].listname, "craft");
	EXPECT_EQ(m->rings()[2].listname, "craftresult");
	InventoryLocation player;
	player.setCurrentPlayer();
	EXPECT_EQ(m->getNextInventoryRing(player, "craftresult"), 0);
	EXPECT_EQ(m->getNextInventoryRing(player, "other"), 1);
	EXPECT_EQ(m->getNextInventoryRing(player, "main"), -1);

	m = built("formspec_version[3]size[12,8]list[current_player;main;0,0;2,1]list[current_player;other;0,2;2,1]"
			  "listcolors[#102030;#405060;#708090]listimages[slot.png;hover.png]"
			  "list[current_player;craft;0,4;2,1]");
	ASSERT_EQ(m->lists().size(), 3u);
	for (GUIInventoryList *list : m->lists()) {
		SCOPED_TRACE(list->getListname());
		EXPECT_EQ(list->getOptions().slotbg_n, video::SColor(255, 0x10, 0x20, 0x30));
		EXPECT_EQ(list->getOptions().slotbg_h, video::SColor(255, 0x40, 0x50, 0x60));
		EXPECT_TRUE(list->getOptions().slotborder);
		EXPECT_EQ(list->getOptions().slotbordercolor, video::SColor(255, 0x70, 0x80, 0x90));
		// Images apply to the lists after them only.
		EXPECT_EQ(list->getOptions().slotbg_n_texture != nullptr, list->getListname() == "craft");
	}

	m = built("formspec_version[3]size[12,8]style_type[list;size=2,0]list[current_player;main;0,0;2,1]");
	ASSERT_EQ(m->lists().size(), 1u);
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(m->lists()[0]->getSlotSize(), v2s32(2 * img, img));
}

TEST_F(FormInventoryTest, HeldSlotFollowsTheInventory)
{
	setList("main", {"test:stone 5"});
	InventoryMenu *m = built(k_lists);
	send(m, {LP, "main:0"});
	send(m, {LR, "main:0"});
	ASSERT_EQ(m->held(), "main:0 x5");
	// Fewer than held: the held count follows.
	setList("main", {"test:stone 2"});
	m->drawMenu();
	EXPECT_EQ(m->held(), "main:0 x2");
	// Emptied by the server: released at the next frame.
	setList("main", {});
	m->drawMenu();
	EXPECT_EQ(m->held(), "");

	// Gone altogether: the list, the inventory's index, in the middle of a
	// drag too (no stale slot is read).
	for (const char *what : {"list", "index", "drag"}) {
		SCOPED_TRACE(what);
		inventory().addList("main", 8);
		setList("main", {"test:stone 5", "", "", "", "", "", "", "test:stone 3"});
		m = built(k_lists);
		send(m, {LP, "main:7"});
		if (std::string(what) != "drag")
			send(m, {LR, "main:7"});
		ASSERT_EQ(m->held(), "main:7 x3");
		if (std::string(what) == "list")
			inventory().deleteList("main");
		else
			inventory().addList("main", 4);
		send(m, {std::string(what) == "drag" ? MV : LP, "other:0"});
		EXPECT_EQ(m->held(), "");
		EXPECT_TRUE(takeSent().empty());
		m->drawMenu();
	}
	inventory().addList("main", 8);
}

TEST_F(FormInventoryTest, SlotsThatDoNotResolve)
{
	// Lists over an inventory or a list that does not exist, and slots past
	// the list's end: no slot is there to take or put anything.
	const char *forms[] = {
		"list[detached:nowhere;main;0,0;2,1]",
		"list[current_player;missing;0,0;2,1]",
		"list[current_player;craftresult;0,0;2,1]",
	};
	setList("main", {"test:stone 5"});
	for (const char *form : forms) {
		SCOPED_TRACE(form);
		InventoryMenu *m = built(std::string("formspec_version[3]size[12,8]list[current_player;main;0,3;2,1]") + form);
		ASSERT_EQ(m->lists().size(), 2u);
		const core::rect<s32> r = m->lists()[1]->getAbsolutePosition();
		const v2s32 second(r.LowerRightCorner.X - 2, r.LowerRightCorner.Y - 2);
		EXPECT_EQ(m->getItemAtPos(second).i, -1);
		// Holding a stack, a press there neither moves nor drops it.
		send(m, {LP, "main:0"});
		send(m, {LR, "main:0"});
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = LP;
		e.MouseInput.X = second.X;
		e.MouseInput.Y = second.Y;
		e.MouseInput.ButtonStates = 1;
		if (!m->preprocessEvent(e))
			m->OnEvent(e);
		EXPECT_TRUE(takeSent().empty());
		EXPECT_EQ(m->held(), "main:0 x5");
	}
}

TEST_F(FormInventoryTest, CraftResultIsPickedUpAfterACraft)
{
	setList("craftresult", {"test:stone 4"});
	InventoryMenu *m = built(k_lists);
	m->updateSelectedItem();
	EXPECT_EQ(m->held(), "craftresult:0 x4");

	// With Shift the result goes along the ring once it has arrived.
	setList("craftresult", {});
	setList("main", {});
	setList("craftpreview", {"test:stone"});
	m = built(k_lists + "listring[current_player;craft]listring[current_player;main]");
	send(m, {LP, "craftpreview:0", true});
	EXPECT_EQ(takeSent(), std::vector<std::string>{"Craft 99 current_player "});
	setList("craftresult", {"test:stone 4"});
	m->drawMenu();
	EXPECT_EQ(takeSent(),
			std::vector<std::string>{"MoveSomewhere 4 current_player craftresult 0 current_player main"});
	EXPECT_EQ(m->held(), "");
	EXPECT_EQ(listOf("main"), std::vector<std::string>{"test:stone 4"});
	// Once only.
	setList("craftresult", {"test:stone 4"});
	m->drawMenu();
	EXPECT_TRUE(takeSent().empty());
	EXPECT_EQ(m->held(), "craftresult:0 x4");
}

TEST_F(FormInventoryTest, ClosingInTheMiddleOfASpreadRestoresTheServersCopy)
{
	setList("main", {"test:stone 12"});
	InventoryMenu *m = built(k_lists);
	send(m, {LP, "main:0"});
	send(m, {LR, "main:0"});
	send(m, {LP, "main:1"});
	send(m, {MV, "main:2"});
	ASSERT_TRUE(client->m_inhibit_inventory_revert);
	// The server replaced the form by an empty one.
	m->quitMenu();
	EXPECT_FALSE(client->m_inhibit_inventory_revert);
	EXPECT_FALSE(m->spreading());

	auto *lone = new InventoryMenu(env, &menus, k_lists, tsrc, client.get());
	lone->build({1280, 720});
	send(lone, {LP, "main:1"});
	send(lone, {LR, "main:1"});
	send(lone, {LP, "main:3"});
	ASSERT_TRUE(client->m_inhibit_inventory_revert);
	lone->remove();
	lone->drop();
	EXPECT_FALSE(client->m_inhibit_inventory_revert);
}

TEST_F(FormInventoryTest, SlotTooltipsAndTheHeldItemDraw)
{
	setList("main", {"test:stone 5"});
	InventoryMenu *m = built(k_lists);
	const v2s32 over = slotPoint(m, "main:0");
	SEvent e{};
	e.EventType = EET_MOUSE_INPUT_EVENT;
	e.MouseInput.EventKind = MV;
	e.MouseInput.X = over.X;
	e.MouseInput.Y = over.Y;
	// The window hands a move without buttons to the element under the
	// pointer, which marks its hovered slot.
	m->preprocessEvent(e);
	m->drawMenu();
	EXPECT_EQ(m->slotTooltips(), std::vector<std::string>{"Stone"});
	EXPECT_EQ(m->shownTooltip(), L"Stone");
	// With the item name asked for, it follows on a line of its own.
	g_settings->setBool("tooltip_append_itemname", true);
	m = built(k_lists);
	m->preprocessEvent(e);
	m->drawMenu();
	EXPECT_EQ(m->slotTooltips(), std::vector<std::string>{"Stone\n[test:stone]"});
	g_settings->setBool("tooltip_append_itemname", false);
}

TEST_F(FormInventoryTest, HugeListsStayBounded)
{
	const auto start = std::chrono::steady_clock::now();
	for (const char *form : {"list[current_player;main;0,0;100000,100000;]", "list[current_player;main;0,0;8,1;1099511627776]",
				 "list[current_player;main;0,0;8,1;9]"}) {
		SCOPED_TRACE(form);
		InventoryMenu *m = built(std::string("formspec_version[3]size[12,8]") + form);
		m->drawMenu();
		EXPECT_EQ(m->getItemAtPos({-100000, -100000}).i, -1);
	}
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Fingers on the lists, delivered as the program delivers them: the
// event receiver gives every touch to the top menu's preprocessing (the GUI
// environment has no use for touches), which turns one finger into a
// simulated left button and hands a two-finger release to the focused
// element, the list, and so to the window at the first finger's place.
// Each row: (inventory before, touches, actions sent, predicted lists,
// held stack after).
TEST_F(FormInventoryTest, TouchGestures)
{
	const std::string P = "current_player";
	struct Touch
	{
		ETOUCH_INPUT_EVENT kind;
		const char *where;
		s32 fingers = 1;
	};
	constexpr auto D = ETIE_PRESSED_DOWN;
	constexpr auto M = ETIE_MOVED;
	constexpr auto U = ETIE_LEFT_UP;
	struct Case
	{
		const char *name;
		std::vector<std::string> main;
		std::vector<Touch> touches;
		std::vector<std::string> sent;
		std::vector<std::string> main_after;
		std::string held;
	};
	const Case cases[] = {
		{"a tap picks the stack up", {"test:stone 5"}, {{D, "main:0"}, {U, "main:0"}}, {}, {"test:stone 5"},
				"main:0 x5"},
		{"a tap on an empty slot places it", {"test:stone 5"},
				{{D, "main:0"}, {U, "main:0"}, {D, "main:3"}, {U, "main:3"}},
				{"Move 5 " + P + " main 0 " + P + " main 3"}, {"", "", "", "test:stone 5"}, ""},
		{"dragged to an empty slot", {"test:stone 5"}, {{D, "main:0"}, {M, "main:2"}, {U, "main:2"}},
				{"Move 5 " + P + " main 0 " + P + " main 2"}, {"", "", "test:stone 5"}, ""},
		{"a tap outside drops what is held", {"test:stone 7"},
				{{D, "main:0"}, {U, "main:0"}, {D, "out"}, {U, "out"}}, {"Drop 7 " + P + " main 0"}, {}, ""},
		// The hand then holds what came back from the other slot.
		{"a tap on another stack swaps", {"test:stone 5", "test:dirt 2"},
				{{D, "main:0"}, {U, "main:0"}, {D, "main:1"}, {U, "main:1"}},
				{"Move 5 " + P + " main 0 " + P + " main 1"}, {"test:dirt 2", "test:stone 5"}, "main:0 x2"},
		{"12 spread over three slots by dragging", {"test:stone 12"},
				{{D, "main:0"}, {U, "main:0"}, {D, "main:1"}, {M, "main:2"}, {M, "main:3"}, {U, "main:3"}},
				{"Move 4 " + P + " main 0 " + P + " main 1", "Move 4 " + P + " main 0 " + P + " main 2",
						"Move 4 " + P + " main 0 " + P + " main 3"},
				{"", "test:stone 4", "test:stone 4", "test:stone 4"}, ""},
		{"a second finger's tap holds one less", {"test:stone 5"},
				{{D, "main:0"}, {D, "main:4", 2}, {U, "main:4", 2}, {U, "main:0"}}, {}, {"test:stone 5"},
				"main:0 x4"},
		{"then lifting over an empty slot places the rest", {"test:stone 5"},
				{{D, "main:0"}, {D, "main:4", 2}, {U, "main:4", 2}, {M, "main:2"}, {U, "main:2"}},
				{"Move 4 " + P + " main 0 " + P + " main 2"}, {"test:stone", "", "test:stone 4"}, ""},
		{"three fingers do nothing", {"test:stone 5"},
				{{D, "main:0"}, {U, "main:0"}, {D, "main:2", 3}, {U, "main:2", 3}}, {}, {"test:stone 5"},
				"main:0 x5"},
		{"a quick second tap gathers the list's stacks", {"test:stone 5", "", "test:stone 10", "test:dirt"},
				{{D, "main:0"}, {U, "main:0"}, {D, "main:0"}, {U, "main:0"}},
				{"Move 10 " + P + " main 2 " + P + " main 0"}, {"test:stone 15", "", "", "test:dirt"},
				"main:0 x15"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		setList("main", c.main);
		setList("other", {});
		InventoryMenu *m = built(k_lists);
		takeSent();
		for (const Touch &t : c.touches) {
			const v2s32 at = slotPoint(m, t.where);
			SEvent e(EET_TOUCH_INPUT_EVENT);
			e.TouchInput.EventKind = t.kind;
			e.TouchInput.ID = t.fingers;
			e.TouchInput.X = at.X;
			e.TouchInput.Y = at.Y;
			e.TouchInput.touchedCount = t.fingers;
			m->preprocessEvent(e);
		}
		EXPECT_EQ(takeSent(), c.sent);
		EXPECT_EQ(listOf("main"), c.main_after);
		EXPECT_EQ(m->held(), c.held);
		EXPECT_FALSE(m->spreading());
		EXPECT_FALSE(client->m_inhibit_inventory_revert);
		m->quitMenu();
	}
}

} // namespace
