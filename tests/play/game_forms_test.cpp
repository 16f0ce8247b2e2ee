// The game's form windows on a real client (a scripted connection that keeps
// what it sends, the recording client mod loaded) and a real GUI environment
// over the null driver: the pause menu's text against texts a script built
// by hand from the menu's line table, its buttons, the empty-form rule, the
// menu requests, where each kind of form sends its fields, node forms and
// the player's inventory.
#include "play/game_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_active_object.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/mesh_update_manager.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/client_map.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/null_driver.h"
#include "gui/formspec/form_destinations.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "gui/widgets/gui_open_url.h"
#include "gui/widgets/gui_password_change.h"
#include "gui/widgets/gui_volume_change.h"
#include "net/protocol/toserver.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/windowless_device.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

using namespace vxtest;
using namespace engine;

namespace
{

using Fields = std::unordered_map<std::string, std::string>;

class FormsDevice : public vxtest::WindowlessDevice
{
public:
	explicit FormsDevice(const SEngineCreationParameters &params) : WindowlessDevice(params)
	{
		useNullDriver(true, core::dimension2d<u32>(800, 600));
	}
};

// The player's own object: the inventory opens only once there is one.
class OwnObject : public ClientActiveObject
{
public:
	OwnObject() : ClientActiveObject(0, nullptr, nullptr) {}
	u8 getType() const override { return 238; }
};

// A modal menu of a given name, standing for any window on the stack.
class NamedMenu : public GUIModalMenu
{
public:
	NamedMenu(gui::IGUIEnvironment *env, const std::string &name) :
			GUIModalMenu(env, env->getRootGUIElement(), -1, &g_menumgr)
	{
		setName(name.c_str());
		drop(); // the GUI keeps it
	}
	void regenerateGui(core::vector2d<u32>) override {}
	void drawMenu() override {}
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
};

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

class GameFormsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		rendering = std::make_unique<RenderingEngine>(nullptr, [this](const SEngineCreationParameters &p) {
			device = new FormsDevice(p);
			return device;
		});
		env = device->getGUIEnvironment();
		guiroot = env->getRootGUIElement();
		g_gamecallback = &callback;
	}
	void TearDown() override
	{
		forms.reset();
		forms_made = false;
		while (!g_menumgr.m_stack.empty())
			static_cast<GUIModalMenu *>(g_menumgr.m_stack.back())->quitMenu();
		if (client)
			client->getEnv().getLocalPlayer()->setCAO(nullptr);
		client.reset();
		g_gamecallback = nullptr;
		guiroot = nullptr;
		env = nullptr;
		rendering.reset();
		porting::path_share = saved_share;
	}

	// A connected client with the recording client mod, the block at the
	// origin loaded (air) and the player's own object in place; the game
	// forms made for it.
	void startClient()
	{
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods);
		fs::CopyDir(std::string(VX_TEST_DATA_DIR) + "/clientmods/recorder", mods + "/recorder");
		write_file(mods + "/mods.conf", "load_mod_recorder = true\n");
		ClientParts parts;
		parts.make_mesh_update_manager = [](unsigned) { return std::make_unique<MeshUpdateManager>(1); };
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30123), "localhost");
		client->setServerVersions(29, 46);
		ClientMap &map = client->getEnv().getClientMap();
		MapBlock *b = map.emergeSector(v2s16(0, 0))->createBlankBlock(0);
		fill(*b, MapNode(CONTENT_AIR, 0, 0));
		client->getEnv().getLocalPlayer()->setCAO(&own_object);
		client->loadMods();
		forms.init(client.get(), rendering.get(), nullptr);
		forms_made = true;
	}

	size_t sentOf(u16 command) { return f.wire ? f.wire->sentOf(command).size() : 0; }

	std::string saved_share;
	ClientFixture f;
	OwnObject own_object;
	std::unique_ptr<Client> client;
	std::unique_ptr<RenderingEngine> rendering;
	FormsDevice *device = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	MainGameCallback callback;
	GameForms forms;
	bool forms_made = false;
};

// Every case of cases.tsv: the facts and settings there give exactly the
// text make_expected.py wrote from the menu's line table.
TEST_F(GameFormsTest, PauseMenuTextFollowsTheLineTable)
{
	const std::string dir = std::string(VX_TEST_DATA_DIR) + "/pause_menu/";
	std::istringstream manifest(read_file(dir + "cases.tsv"));
	std::string line;
	int cases = 0;
	while (std::getline(manifest, line)) {
		std::vector<std::string> cols;
		std::istringstream row(line);
		std::string col;
		while (std::getline(row, col, '\t'))
			cols.push_back(col);
		cols.resize(8);
		SCOPED_TRACE(cols[0]);
		PauseMenuFacts facts;
		facts.simple_singleplayer = cols[1] == "true";
		facts.hosting = cols[2] == "true";
		facts.touch_controls = cols[3] == "true";
		g_settings->set("enable_damage", cols[4]);
		g_settings->set("enable_pvp", cols[5]);
		g_settings->set("server_announce", cols[6]);
		g_settings->set("server_name", cols[7]);
		EXPECT_EQ(pause_menu_formspec(facts), read_file(dir + cols[0] + ".txt"));
		++cases;
	}
	EXPECT_GE(cases, 10);
}

TEST(GameFormsText, ServerNameEscapingDoublesBackslashesFirst)
{
	EXPECT_EQ(escape_server_name("a;b"), "a\\;b");
	EXPECT_EQ(escape_server_name("\\]"), "\\\\\\]");
	EXPECT_EQ(escape_server_name("[x],$"), "\\[x\\]\\,\\$");
	EXPECT_EQ(escape_server_name("plain name"), "plain name");
}

// The first button present wins; Exit to OS also closes the device.
TEST_F(GameFormsTest, PauseButtonsRaiseTheirRequest)
{
	struct Row
	{
		Fields fields;
		bool MainGameCallback::*flag;
		bool closes_device;
	};
	const Row rows[] = {
		{{{"btn_settings", ""}}, &MainGameCallback::settings_requested, false},
		{{{"btn_sound", ""}}, &MainGameCallback::changevolume_requested, false},
		{{{"btn_exit_menu", ""}}, &MainGameCallback::disconnect_requested, false},
		{{{"btn_exit_os", ""}}, &MainGameCallback::shutdown_requested, true},
		{{{"btn_change_password", ""}}, &MainGameCallback::changepassword_requested, false},
		{{{"btn_change_password", ""}, {"btn_sound", ""}}, &MainGameCallback::changevolume_requested, false},
		{{{"btn_exit_os", ""}, {"btn_settings", ""}}, &MainGameCallback::settings_requested, false},
		{{{"btn_exit_menu", ""}, {"btn_exit_os", ""}}, &MainGameCallback::disconnect_requested, false},
		{{{"btn_continue", ""}, {"quit", "true"}}, nullptr, false},
	};
	for (const Row &row : rows) {
		callback = MainGameCallback();
		device->running = true;
		HardcodedPauseFormspecHandler handler;
		EXPECT_EQ(handler.m_formname, "ZM_PAUSE_MENU");
		handler.gotText(row.fields);
		int raised = callback.settings_requested + callback.changevolume_requested +
				callback.disconnect_requested + callback.shutdown_requested +
				callback.changepassword_requested;
		EXPECT_EQ(raised, row.flag ? 1 : 0);
		if (row.flag)
			EXPECT_TRUE(callback.*row.flag);
		EXPECT_EQ(device->running, !row.closes_device);
	}
}

// An empty form closes the top menu when the name is empty or is the top
// menu's own, and never opens anything; a form with text opens.
TEST_F(GameFormsTest, EmptyFormClosesTheMatchingTopMenu)
{
	struct Row
	{
		const char *formspec;
		const char *name;
		bool handled;
		size_t menus_after;
	};
	const Row rows[] = {
		{"", "", true, 1},
		{"", "top", true, 1},
		{"", "bottom", true, 2},
		{"", "other", true, 2},
		{"size[2,2]", "top", false, 2},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(std::string(row.formspec) + "/" + row.name);
		new NamedMenu(env, "bottom");
		new NamedMenu(env, "top");
		ASSERT_EQ(g_menumgr.menuCount(), 2u);
		EXPECT_EQ(forms.handleEmptyFormspec(row.formspec, row.name), row.handled);
		EXPECT_EQ(g_menumgr.menuCount(), row.menus_after);
		while (!g_menumgr.m_stack.empty())
			static_cast<GUIModalMenu *>(g_menumgr.m_stack.back())->quitMenu();
	}

	// No menu open: nothing to close, nothing opened.
	forms.showFormSpec("", "");
	EXPECT_EQ(forms.currentMenu(), nullptr);
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	forms.showFormSpec("size[2,2]", "shop");
	ASSERT_NE(forms.currentMenu(), nullptr);
	EXPECT_EQ(g_menumgr.menuCount(), 1u);
	forms.showFormSpec("", "elsewhere");
	EXPECT_EQ(g_menumgr.menuCount(), 1u);
	forms.showFormSpec("", "shop");
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	// The next update lets go of the closed window.
	forms.update();
	EXPECT_EQ(forms.currentMenu(), nullptr);
}

// Each request opens its menu once and is cleared; a disconnect ends the
// game; settings without the pause menu's scripts is an error, not a crash.
TEST_F(GameFormsTest, HandleCallbacksOpensEachRequestedMenuOnce)
{
	struct Row
	{
		const char *what;
		std::function<void()> raise;
		std::function<bool(gui::IGUIElement *)> is_menu;
	};
	const Row rows[] = {
		{"password", [&] { callback.changePassword(); },
				[](gui::IGUIElement *e) { return dynamic_cast<GUIPasswordChange *>(e) != nullptr; }},
		{"volume", [&] { callback.changeVolume(); },
				[](gui::IGUIElement *e) { return dynamic_cast<GUIVolumeChange *>(e) != nullptr; }},
		{"touch layout", [&] { callback.touchscreenLayout(); },
				[](gui::IGUIElement *e) { return dynamic_cast<GUITouchscreenLayout *>(e) != nullptr; }},
		{"url", [&] { callback.showOpenURLDialog("https://example.org/x"); },
				[](gui::IGUIElement *e) { return dynamic_cast<GUIOpenURLMenu *>(e) != nullptr; }},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		row.raise();
		EXPECT_TRUE(forms.handleCallbacks());
		ASSERT_EQ(g_menumgr.menuCount(), 1u);
		EXPECT_TRUE(row.is_menu(g_menumgr.topMenu()));
		EXPECT_FALSE(callback.changepassword_requested || callback.changevolume_requested ||
				callback.touchscreenlayout_requested);
		EXPECT_TRUE(callback.show_open_url_dialog.empty());
		// Cleared: a second frame opens nothing more.
		EXPECT_TRUE(forms.handleCallbacks());
		EXPECT_EQ(g_menumgr.menuCount(), 1u);
		static_cast<GUIModalMenu *>(g_menumgr.topMenu())->quitMenu();
	}

	LogCapture errors(LL_ERROR);
	callback.openSettings();
	EXPECT_TRUE(forms.handleCallbacks());
	EXPECT_FALSE(callback.settings_requested);
	EXPECT_TRUE(errors.contains("settings page is not available"));

	callback.disconnect();
	EXPECT_FALSE(forms.handleCallbacks());
	EXPECT_FALSE(callback.disconnect_requested);
	EXPECT_TRUE(forms.handleCallbacks());
}

// Server forms answer the server under their name, whatever the name (the
// built-in names included); client-mod forms go to the client mods; the
// pause menu's scripted forms live beside the current menu and pause.
TEST_F(GameFormsTest, EachFormKindSendsToItsDestination)
{
	startClient();
	forms.showFormSpec("size[3,3]field[a;A;]", "ZM_PAUSE_MENU");
	GUIFormSpecMenu *menu = forms.currentMenu();
	ASSERT_NE(menu, nullptr);
	EXPECT_STREQ(menu->getName(), "ZM_PAUSE_MENU");
	EXPECT_EQ(menu->getFormSource()->getForm(), "size[3,3]field[a;A;]");
	menu->getTextDest()->gotText({{"a", "typed"}, {"quit", "true"}});
	const auto sent = f.wire->sentOf(TOSERVER_INVENTORY_FIELDS);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_NE(sent[0].payload.find("ZM_PAUSE_MENU"), std::string::npos);
	EXPECT_NE(sent[0].payload.find("typed"), std::string::npos);
	EXPECT_FALSE(callback.disconnect_requested || callback.shutdown_requested);

	forms.showCSMFormSpec("size[3,3]", "csm:form");
	EXPECT_EQ(forms.currentMenu(), menu) << "an open window is reused";
	EXPECT_STREQ(menu->getName(), "csm:form");
	menu->getTextDest()->gotText({{"pick", "x"}});
	EXPECT_EQ(eval_code(*client->getScript(),
			"recorder.calls[#recorder.calls].label .. ' ' .. recorder.calls[#recorder.calls].args[1] .. ' ' "
			".. recorder.calls[#recorder.calls].args[2].pick"),
			"formspec csm:form x");
	EXPECT_EQ(f.wire->sentOf(TOSERVER_INVENTORY_FIELDS).size(), 1u);

	ASSERT_NE(forms.pauseMenuScripting(), nullptr);
	forms.showPauseMenuFormSpec("size[2,2]", "__builtin:settings");
	EXPECT_EQ(forms.currentMenu(), menu);
	auto *scripted = dynamic_cast<GUIFormSpecMenu *>(g_menumgr.topMenu());
	ASSERT_NE(scripted, nullptr);
	EXPECT_NE(scripted, menu);
	EXPECT_STREQ(scripted->getName(), "__builtin:settings");
	EXPECT_TRUE(scripted->pausesGame());
	EXPECT_EQ(scripted->getReferenceCount(), 1) << "the GUI alone holds it";
	// The same name again with no text closes it.
	forms.showPauseMenuFormSpec("", "__builtin:settings");
	EXPECT_EQ(g_menumgr.topMenu(), menu);
}

// The death screen asks for a respawn only when it was closed.
TEST_F(GameFormsTest, DeathScreenRespawnsOnQuitOnly)
{
	startClient();
	forms.showDeathFormspecLegacy();
	GUIFormSpecMenu *menu = forms.currentMenu();
	ASSERT_NE(menu, nullptr);
	EXPECT_EQ(menu->getFormSource()->getForm(), death_screen_formspec());
	EXPECT_NE(death_screen_formspec().find("btn_respawn;Respawn]"), std::string::npos);
	EXPECT_EQ(menu->getFocusedElementName(), std::optional<std::string>("btn_respawn"));
	EXPECT_FALSE(menu->pausesGame());

	menu->getTextDest()->gotText({{"btn_respawn", "Respawn"}});
	EXPECT_EQ(sentOf(TOSERVER_RESPAWN_LEGACY), 0u);
	menu->getTextDest()->gotText({{"quit", "true"}});
	const auto sent = f.wire->sentOf(TOSERVER_RESPAWN_LEGACY);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_TRUE(sent[0].payload.empty());
	EXPECT_TRUE(sent[0].reliable);
	EXPECT_EQ(sent[0].channel, 0);

	forms.showPauseMenu();
	EXPECT_EQ(menu->getFocusedElementName(), std::optional<std::string>("btn_continue"));
	EXPECT_TRUE(menu->pausesGame());
	EXPECT_NE(menu->getFormSource()->getForm().find("- Mode: Remote server"), std::string::npos);
}

// A node form shows the node's resolved form text, sends with an empty
// form name, and closes at the next update once the form text is gone.
TEST_F(GameFormsTest, NodeFormFollowsTheNodesMetadata)
{
	startClient();
	Map &map = client->getEnv().getMap();
	const v3s16 p(1, 2, 3);
	auto *meta = new NodeMetadata(f.game.idef());
	meta->setString("formspec", "${inner}");
	meta->setString("inner", "size[4,4]label[0,0;${title}]");
	meta->setString("title", "Chest");
	ASSERT_TRUE(map.setNodeMetadata(p, meta));

	forms.showNodeFormspec("size[4,4]label[0,0;${title}]", p);
	GUIFormSpecMenu *menu = forms.currentMenu();
	ASSERT_NE(menu, nullptr);
	EXPECT_EQ(menu->getFormspecString(), "size[4,4]label[0,0;${title}]");
	EXPECT_EQ(menu->getFormSource()->getForm(), "size[4,4]label[0,0;${title}]");
	EXPECT_EQ(menu->getFormSource()->resolveText("${title}"), "Chest");
	EXPECT_EQ(forms.nodeFormPosition(), std::optional<v3s16>(p));
	// "context" in the form's lists is the node's own inventory.
	EXPECT_EQ(menu->getCurrentInventoryLocation().type, InventoryLocation::NODEMETA);
	EXPECT_EQ(menu->getCurrentInventoryLocation().p, p);

	forms.currentMenu()->getTextDest()->gotText({{"ok", "1"}});
	const auto sent = f.wire->sentOf(TOSERVER_NODEMETA_FIELDS);
	ASSERT_EQ(sent.size(), 1u);
	// Position (6 bytes), then the empty form name's zero length.
	ASSERT_GE(sent[0].payload.size(), 8u);
	EXPECT_EQ(sent[0].payload.substr(6, 2), std::string("\0\0", 2));

	forms.update();
	EXPECT_EQ(g_menumgr.menuCount(), 1u);
	// A self-reference stops at the resolving depth limit: still a text,
	// so the form stays.
	meta->setString("formspec", "${formspec}");
	forms.update();
	EXPECT_EQ(g_menumgr.menuCount(), 1u);
	EXPECT_EQ(menu->getFormSource()->getForm(), "${formspec}");
	// A reference to a missing value is an empty form: it closes.
	meta->setString("formspec", "${missing}");
	forms.update();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	forms.update();
	EXPECT_EQ(forms.currentMenu(), nullptr);

	// Metadata removed while shown; and a node in a block never loaded.
	meta = new NodeMetadata(f.game.idef());
	meta->setString("formspec", "size[1,1]");
	ASSERT_TRUE(map.setNodeMetadata(p, meta));
	forms.showNodeFormspec("size[1,1]", p);
	map.removeNodeMetadata(p);
	forms.update();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	forms.update();
	forms.showNodeFormspec("size[1,1]", v3s16(500, 500, 500));
	EXPECT_EQ(forms.currentMenu()->getFormSource()->getForm(), "");
	forms.update();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
}

// The override shows while set, a null override clears it, an empty
// inventory form opens nothing, and a client mod answering true keeps the
// inventory closed.
TEST_F(GameFormsTest, PlayerInventoryOverrideAndClientModVeto)
{
	startClient();
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	player->inventory_formspec = "size[8,4]label[0,0;own]";

	const std::string override_text = "size[5,5]label[0,0;server]";
	forms.showPlayerInventory(&override_text);
	ASSERT_NE(forms.currentMenu(), nullptr);
	EXPECT_EQ(forms.currentMenu()->getFormspecString(), override_text);
	EXPECT_EQ(forms.currentMenu()->getFormSource()->getForm(), override_text);
	EXPECT_EQ(eval_code(*client->getScript(), "recorder.calls[#recorder.calls].label"), "inventory");

	forms.showPlayerInventory(nullptr);
	EXPECT_EQ(player->inventory_formspec_override, "");
	EXPECT_EQ(forms.currentMenu()->getFormSource()->getForm(), "size[8,4]label[0,0;own]");
	EXPECT_EQ(forms.currentMenu()->getCurrentInventoryLocation().type, InventoryLocation::CURRENT_PLAYER);
	forms.currentMenu()->getTextDest()->gotText({{"craft", "1"}});
	ASSERT_EQ(f.wire->sentOf(TOSERVER_INVENTORY_FIELDS).size(), 1u);
	forms.reset();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);

	run_code(*client->getScript(), "recorder.answers.inventory = true");
	forms.showPlayerInventory(nullptr);
	EXPECT_EQ(forms.currentMenu(), nullptr);
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	run_code(*client->getScript(), "recorder.answers.inventory = nil");

	player->inventory_formspec = "";
	forms.showPlayerInventory(nullptr);
	EXPECT_EQ(forms.currentMenu(), nullptr);

	// No object of its own yet: nothing, not even the mods are asked.
	player->inventory_formspec = "size[1,1]";
	player->setCAO(nullptr);
	const std::string before = eval_code(*client->getScript(), "#recorder.calls");
	forms.showPlayerInventory(nullptr);
	EXPECT_EQ(forms.currentMenu(), nullptr);
	EXPECT_EQ(eval_code(*client->getScript(), "#recorder.calls"), before);
}

// Hostile form names and submissions: a 64 kB name is kept as the window's
// name; a submission with 65,536 fields is dropped with an error naming
// the form, and the client goes on.
TEST_F(GameFormsTest, HostileNamesAndHugeSubmissions)
{
	startClient();
	const std::string long_name(65536, 'n');
	forms.showFormSpec("size[2,2]label[0,0;\xff\xfe[[[", long_name);
	ASSERT_NE(forms.currentMenu(), nullptr);
	EXPECT_EQ(std::string(forms.currentMenu()->getName()).size(), long_name.size());

	forms.showFormSpec("size[2,2]", "many");
	Fields many;
	for (int i = 0; i < 65536; ++i)
		many["f" + std::to_string(i)] = "";
	LogCapture errors(LL_ERROR);
	forms.currentMenu()->getTextDest()->gotText(many);
	EXPECT_EQ(sentOf(TOSERVER_INVENTORY_FIELDS), 0u);
	EXPECT_TRUE(errors.contains("Form \"many\""));

	forms.currentMenu()->getTextDest()->gotText({{"big", std::string(4 << 20, 'v')}});
	EXPECT_EQ(sentOf(TOSERVER_INVENTORY_FIELDS), 1u);
}


// An open window that the inventory reuses is rebuilt at once: a submission
// right after reports the inventory's fields, not the old form's.
TEST_F(GameFormsTest, ReusedWindowIsRebuiltAtOnce)
{
	startClient();
	client->getEnv().getLocalPlayer()->inventory_formspec = "size[8,4]field[0.5,1;3,1;note;Note;kept]";
	forms.showFormSpec("size[3,3]field[0.5,1;2,1;answer;Answer;old]", "ask");
	GUIFormSpecMenu *menu = forms.currentMenu();
	ASSERT_NE(menu, nullptr);
	menu->draw();
	forms.showPlayerInventory(nullptr);
	ASSERT_EQ(forms.currentMenu(), menu);
	menu->acceptInput(quit_mode_accept);
	const auto sent = f.wire->sentOf(TOSERVER_INVENTORY_FIELDS);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_NE(sent[0].payload.find("note"), std::string::npos);
	EXPECT_EQ(sent[0].payload.find("answer"), std::string::npos);
}

// The pause menu from the keyboard, through the game's event receiver and
// then the GUI as the window's events go: Tab walks the buttons from the
// focused Continue downwards and round, Shift+Tab back, and Enter presses
// the focused button.
TEST_F(GameFormsTest, PauseMenuButtonsAreReachedWithTab)
{
	startClient();
	client->m_singleplayer_mode = true;
	// The receiver's key lookup and the device's receiver, both undone
	// however the test ends.
	struct Wiring
	{
		FormsDevice *device;
		MyEventReceiver receiver;
		explicit Wiring(FormsDevice *d) : device(d)
		{
			setKeyDevice(device);
			device->setEventReceiver(&receiver);
		}
		~Wiring()
		{
			device->setEventReceiver(nullptr);
			setKeyDevice(nullptr);
		}
	} wiring(device);
	forms.showPauseMenu();
	GUIFormSpecMenu *menu = forms.currentMenu();
	ASSERT_NE(menu, nullptr);
	menu->draw();
	const auto press = [&](EKEY_CODE key, bool shift = false) {
		for (bool down : {true, false}) {
			SEvent e{};
			e.EventType = EET_KEY_INPUT_EVENT;
			e.KeyInput.Key = key;
			e.KeyInput.PressedDown = down;
			e.KeyInput.Shift = shift;
			e.KeyInput.Char = key == KEY_TAB ? L'\t' : key == KEY_RETURN ? L'\r' : 0;
			device->postEventFromUser(e);
		}
	};
	const auto focused = [&]() -> std::string {
		gui::IGUIElement *e = env->getFocus();
		return e ? wide_to_utf8(e->getText()) : "(none)";
	};
	EXPECT_EQ(focused(), "Continue");
	const char *const down[] = {"Settings", "Sound Volume", "Exit to Menu", "Exit to OS", "Continue"};
	for (const char *text : down) {
		press(KEY_TAB);
		EXPECT_EQ(focused(), text);
	}
	press(KEY_TAB, true);
	EXPECT_EQ(focused(), "Exit to OS");
	press(KEY_TAB, true);
	EXPECT_EQ(focused(), "Exit to Menu");

	press(KEY_RETURN);
	EXPECT_TRUE(callback.disconnect_requested);
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
}

} // namespace
