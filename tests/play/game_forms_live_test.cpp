// The game's form windows in a whole session: the program as a dedicated
// server of our game with a world mod that shows and closes named forms,
// gives a node a form in its metadata and clears it, and sets the player's
// inventory form; a real client joins it over UDP on 127.0.0.1 with the
// real form windows, and each frame the test acts as the player would
// (typing the mod's chat commands, opening the inventory and the pause
// menu, submitting fields) and checks what the windows and the server's
// log show.
#include "play/game_forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/objects/generic_cao.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/null_driver.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"
#include "world/block/nodemetadata.h"
#include "world/map/map.h"

using namespace vxtest;
using namespace engine;

namespace
{

class FormsLiveDevice : public vxtest::WindowlessDevice
{
public:
	explicit FormsLiveDevice(const SEngineCreationParameters &params) : WindowlessDevice(params)
	{
		useNullDriver(true, core::dimension2d<u32>(800, 600));
	}
};

class NoInput : public InputHandler
{
public:
	float getAxisValue(uint32_t) const override { return 0.0f; }
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return false; }
	void reloadKeybindings() override {}
	void clear() override {}
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32, s32) override {}
	core::vector2d<s32> getMouseMovement() override { return {0, 0}; }
	s32 getMouseWheel() override { return 0; }
};

// The frame steps of parts not built here are the program's skipped ones;
// only the input step runs the test's hook.
class HookSteps : public GameFrameSteps
{
public:
	HookSteps(std::function<void(Game &, int)> &hook, std::atomic<int> &kill) : m_hook(hook), m_kill(kill)
	{
	}
	void handleFrameInput(Game &game, f32) override
	{
		++m_frame;
		m_hook(game, m_frame);
		if (std::chrono::steady_clock::now() - m_began > k_patience)
			m_kill = 1;
	}
	// Generous: a loaded machine slows the server's steps a lot.
	static constexpr std::chrono::seconds k_patience{90};

private:
	const std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
	std::function<void(Game &, int)> &m_hook;
	std::atomic<int> &m_kill;
	int m_frame = 0;
};

// Chat commands that act on the sender: show or close a named form, put a
// box with a form at the sender's feet, and show a form under the empty
// name (the inventory, for the moment). Every submission is logged with
// its form name and sorted fields; the box's own fields clear its form.
const char *const k_forms_mod = R"(
local function fields_text(fields)
	local keys = {}
	for k, v in pairs(fields) do keys[#keys + 1] = k .. "=" .. v end
	table.sort(keys)
	return table.concat(keys, ",")
end

core.register_node("formtest:box", {
	description = "Form box",
	on_receive_fields = function(pos, formname, fields, sender)
		core.log("action", "formtest node fields [" .. formname .. "] " .. fields_text(fields))
		core.get_meta(pos):set_string("formspec", "")
	end,
})

core.register_on_joinplayer(function(player)
	-- Nothing to stand on in an empty world: without gravity the player
	-- stays at the box, however slowly a loaded machine runs the test.
	player:set_physics_override({gravity = 0})
	player:set_inventory_formspec("size[6,3]label[0,0;live inventory]field[0.5,1;3,1;note;Note;]")
end)

core.register_on_player_receive_fields(function(player, formname, fields)
	core.log("action", "formtest fields [" .. formname .. "] " .. fields_text(fields))
end)

core.register_chatcommand("showform", {func = function(name)
	core.show_formspec(name, "formtest:ask", "size[4,3]field[0.5,1;3,1;answer;Answer;]")
	return true
end})
core.register_chatcommand("closeform", {func = function(name)
	-- What closing a form by name sends: its name with an empty text.
	core.show_formspec(name, "formtest:ask", "")
	return true
end})
core.register_chatcommand("invform", {func = function(name)
	core.show_formspec(name, "", "size[3,3]label[0,0;override]")
	return true
end})
core.register_chatcommand("boxform", {func = function(name)
	local pos = vector.round(core.get_player_by_name(name):get_pos())
	core.set_node(pos, {name = "formtest:box"})
	local meta = core.get_meta(pos)
	meta:set_string("title", "Box")
	meta:set_string("formspec", "size[3,2]label[0,0;${title}]button_exit[0,1;2,1;ok;OK]")
	core.log("action", "formtest box at " .. pos.x .. "," .. pos.y .. "," .. pos.z)
	return true
end})
)";

class GameFormsLive : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sockets_init();
		m_saved_share = porting::path_share;
		m_saved_user = porting::path_user;
		m_saved_cache = porting::path_cache;
		porting::path_share = VX_SOURCE_DIR;
		porting::path_user = user.path();
		porting::path_cache = user.path() + "/cache";
		g_settings->set("mesh_generation_threads", "1");
		// The frames wait on the server, not on a frame rate.
		g_settings->set("fps_max", "200");
		// What the launcher registers: the player's own object.
		GenericCAO::registerObjectType();
		rendering = std::make_unique<RenderingEngine>(nullptr, [this](const SEngineCreationParameters &p) {
			device = new FormsLiveDevice(p);
			return device;
		});
		guiroot = device->getGUIEnvironment()->addStaticText(
				L"", core::rect<s32>(0, 0, 10000, 10000), false, true, nullptr, -1, false);
		g_gamecallback = &callback;
	}
	void TearDown() override
	{
		g_gamecallback = nullptr;
		if (guiroot) {
			guiroot->remove();
			guiroot = nullptr;
		}
		rendering.reset();
		porting::path_share = m_saved_share;
		porting::path_user = m_saved_user;
		porting::path_cache = m_saved_cache;
	}

	GameParts parts()
	{
		GameParts p;
		p.make_form_windows = [this] {
			auto f = std::make_unique<GameForms>();
			forms = f.get();
			return std::unique_ptr<GameFormWindows>(std::move(f));
		};
		p.make_frame_steps = [this] { return std::make_unique<HookSteps>(on_frame, killed); };
		return p;
	}

	GlobalSettings settings;
	TempDir user;
	NoInput input;
	MainGameCallback callback;
	std::unique_ptr<RenderingEngine> rendering;
	FormsLiveDevice *device = nullptr;
	std::atomic<int> killed{0};
	GameStartData start;
	GameErrorData error;
	ChatBackend chat;
	GameForms *forms = nullptr;
	std::function<void(Game &, int)> on_frame;

private:
	std::string m_saved_share, m_saved_user, m_saved_cache;
};

} // namespace

TEST_F(GameFormsLive, FormsOfServerNodeInventoryAndPauseMenuRoundTrip)
{
	LiveServer server;
	server.addWorldMod("formtest", k_forms_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ndefault_privs = interact, shout\n"));

	int step = 0;
	v3s16 box_pos;
	std::string failure;
	const auto top_name = [] {
		auto *m = dynamic_cast<gui::IGUIElement *>(g_menumgr.topMenu());
		return m ? std::string(m->getName()) : std::string("<none>");
	};
	on_frame = [&](Game &game, int frame) {
		Client *client = game.m_client;
		LocalPlayer *player = client->getEnv().getLocalPlayer();
		GUIFormSpecMenu *menu = forms->currentMenu();
		switch (step) {
		case 0: // joined, the player's own object in place
			if (client->getState() == LC_Ready && player && player->getCAO() &&
					player->inventory_formspec.find("live inventory") != std::string::npos) {
				client->typeChatMessage(L"/showform");
				step = 1;
			}
			break;
		case 1: // a server form by name, its fields back under that name
			if (menu && std::string(menu->getName()) == "formtest:ask") {
				EXPECT_EQ(menu->getFormSource()->getForm(), "size[4,3]field[0.5,1;3,1;answer;Answer;]");
				menu->getTextDest()->gotText({{"answer", "42"}});
				step = 2;
			}
			break;
		case 2:
			if (server.logHolds("formtest fields [formtest:ask] answer=42")) {
				client->typeChatMessage(L"/closeform");
				step = 3;
			}
			break;
		case 3: // closed by name with an empty form; released at an update
			if (g_menumgr.menuCount() == 0 && !menu) {
				client->typeChatMessage(L"/boxform");
				step = 4;
			}
			break;
		case 4: { // the node's form from its metadata, as pointing at it opens it
			std::smatch m;
			const std::string log = server.logText();
			static const std::regex at("formtest box at (-?\\d+),(-?\\d+),(-?\\d+)");
			if (!std::regex_search(log, m, at))
				break;
			box_pos = v3s16(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
			NodeMetadata *meta = client->getEnv().getMap().getNodeMetadata(box_pos);
			std::string place;
			const std::string text = meta ? meta->getString("formspec", &place) : "";
			if (text.empty())
				break;
			forms->showNodeFormspec(text, box_pos);
			menu = forms->currentMenu();
			EXPECT_EQ(menu->getFormSource()->getForm(), "size[3,2]label[0,0;${title}]button_exit[0,1;2,1;ok;OK]");
			EXPECT_EQ(menu->getFormSource()->resolveText("${title}"), "Box");
			menu->getTextDest()->gotText({{"ok", "OK"}});
			step = 5;
			break;
		}
		case 5: // the box cleared its form: the window closes by itself
			if (server.logHolds("formtest node fields [] ok=OK") && g_menumgr.menuCount() == 0) {
				client->typeChatMessage(L"/invform");
				step = 6;
			}
			break;
		case 6: // a form under the empty name is the inventory's override
			if (menu && menu->getFormSource()->getForm() == "size[3,3]label[0,0;override]") {
				// The inventory key: the override goes, the player's own form shows.
				forms->showPlayerInventory(nullptr);
				EXPECT_EQ(forms->currentMenu()->getFormSource()->getForm(),
						"size[6,3]label[0,0;live inventory]field[0.5,1;3,1;note;Note;]");
				forms->currentMenu()->getTextDest()->gotText({{"note", "hi"}});
				step = 7;
			}
			break;
		case 7: // the pause menu: Continue does nothing, Settings opens the page
			if (server.logHolds("formtest fields [] note=hi")) {
				forms->showPauseMenu();
				menu = forms->currentMenu();
				EXPECT_NE(menu->getFormSource()->getForm().find("- Mode: Remote server\n;]"), std::string::npos);
				EXPECT_TRUE(menu->pausesGame());
				menu->getTextDest()->gotText({{"btn_continue", "Continue"}, {"quit", "true"}});
				EXPECT_FALSE(callback.disconnect_requested || callback.settings_requested);
				menu->getTextDest()->gotText({{"btn_settings", "Settings"}});
				step = 8;
			}
			break;
		case 8:
			if (top_name() == "__builtin:settings") {
				auto *page = dynamic_cast<GUIFormSpecMenu *>(g_menumgr.topMenu());
				EXPECT_TRUE(page->pausesGame());
				EXPECT_NE(page->getFormSource()->getForm().find("viewing_range"), std::string::npos);
				page->quitMenu();
				// The death screen of older servers, then Exit to Menu.
				forms->showDeathFormspecLegacy();
				forms->currentMenu()->getTextDest()->gotText({{"quit", "true"}});
				forms->showPauseMenu();
				forms->currentMenu()->getTextDest()->gotText({{"btn_exit_menu", "Exit"}, {"quit", "true"}});
				step = 9;
			}
			break;
		default:
			break;
		}
		(void)frame; // what the state was, should the patience run out
		failure = "stuck at step " + std::to_string(step) + ", top menu " + top_name() +
					", state " + std::to_string(client->getState()) + ", own object " +
					(player && player->getCAO() ? "yes" : "no") + ", inventory form \"" +
					(player ? player->inventory_formspec : "") + "\"";
	};
	start.address = "127.0.0.1";
	start.udp_port = server.port;
	start.name = "tester";
	start.start_mode = 2;
	const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
	start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
	the_game(&killed, &input, rendering.get(), start, error, chat, parts());

	EXPECT_EQ(step, 9) << failure << "\nserver log:\n" << server.logText();
	EXPECT_EQ(error.error_message, "");
	EXPECT_EQ(killed.load(), 0) << "Exit to Menu ends the game, not the frame limit";
	EXPECT_FALSE(callback.disconnect_requested);
	EXPECT_TRUE(wait_until([&] { return server.logHolds("tester leaves game"); }, std::chrono::seconds(10)))
			<< server.logText();
}
