// A player's form input end to end: the program's dedicated server of our
// game with a world mod that shows forms and logs every field map it
// receives (sorted, one line), a real client in a real window, and the
// player's typing, ticking and clicking pushed as SDL events through the
// device's event loop. What the server logs is what the form sent through
// the submission messages.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_table.h"
#include "play/game.h"
#include "play/game_forms.h"
#include "play/game_interact.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/program_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_game.h"
#include "world/block/nodemetadata.h"

namespace game_form_fields_display_test
{
using namespace engine;

// "/fieldsform" shows a form of a field, a check box, a button, a table
// and a hypertext link. Every submission is logged with its form name and
// its sorted fields.
constexpr const char *k_fields_mod = R"(
local function fields_text(fields)
	local keys = {}
	for k, v in pairs(fields) do keys[#keys + 1] = k .. "=" .. v end
	table.sort(keys)
	return table.concat(keys, ",")
end

core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
end)

core.register_on_player_receive_fields(function(player, formname, fields)
	core.log("action", "FIELDS [" .. formname .. "] " .. fields_text(fields))
end)

core.register_chatcommand("fieldsform", {func = function(name)
	core.show_formspec(name, "formfields:ask", "formspec_version[3]size[10,8]" ..
		"field[0.5,0.8;5,0.8;answer;Answer;]" ..
		"checkbox[6,1.2;tick;Tick;false]" ..
		"button[6,2.2;3,0.8;ok;OK]" ..
		"tablecolumns[text;text]table[0.5,3.5;9,2.5;t;a,b,c,d,e,f]" ..
		"hypertext[0.5,6.5;9,1;h;<action name=go>follow me</action>]")
	return true
end})

)";

// The program's steps; the script runs at the start of each frame once the
// player stands in the world, and the window keeps the input focus.
class ScriptedSteps : public ProgramFrameSteps
{
public:
	explicit ScriptedSteps(std::function<void(Game &)> script) : m_script(std::move(script)) {}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		if (auto *sdl = dynamic_cast<CEngineDeviceSDL *>(game.m_device)) {
			SDL_Window *window = sdl->getWindow();
			if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
				SDL_RaiseWindow(window);
				SDL_SetWindowInputFocus(window);
			}
		}
		if (game.m_client && game.m_client->getEnv().getLocalPlayer())
			m_script(game);
		ProgramFrameSteps::handleFrameInput(game, dtime);
	}

private:
	std::function<void(Game &)> m_script;
};

Uint32 g_window = 0;

void push_click(v2s32 p)
{
	SDL_Event motion{};
	motion.type = SDL_MOUSEMOTION;
	motion.motion.windowID = g_window;
	motion.motion.x = p.X;
	motion.motion.y = p.Y;
	SDL_PushEvent(&motion);
	for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
		SDL_Event e{};
		e.type = type;
		e.button.windowID = g_window;
		e.button.button = SDL_BUTTON_LEFT;
		e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
		e.button.clicks = 1;
		e.button.x = p.X;
		e.button.y = p.Y;
		SDL_PushEvent(&e);
	}
}

void push_text(const char *text)
{
	SDL_Event e{};
	e.type = SDL_TEXTINPUT;
	e.text.windowID = g_window;
	std::snprintf(e.text.text, sizeof(e.text.text), "%s", text);
	SDL_PushEvent(&e);
}

void push_quit()
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
}

v2s32 middle(const core::rect<s32> &r)
{
	return v2s32((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
}

// The widget of a field of the shown form, by name, at any depth.
gui::IGUIElement *find_widget(GUIFormSpecMenu *menu, gui::IGUIElement *in, const std::string &name)
{
	for (gui::IGUIElement *child : in->getChildren()) {
		if (child->getID() >= 258 && menu->getNameByID(child->getID()) == name)
			return child;
		if (gui::IGUIElement *found = find_widget(menu, child, name))
			return found;
	}
	return nullptr;
}

// The middle of that widget; where there is none, a point outside the
// window (the click then misses and the step waits for nothing).
v2s32 at(GUIFormSpecMenu *menu, const std::string &name)
{
	gui::IGUIElement *e = find_widget(menu, menu, name);
	if (!e) {
		std::string ids;
		for (gui::IGUIElement *child : menu->getChildren())
			ids += std::to_string(child->getID()) + ":" + menu->getNameByID(child->getID()) + " ";
		ADD_FAILURE() << "no widget " << name << " among " << ids << " visible " << menu->isVisible()
			      << " form " << menu->getFormSource()->getForm();
	}
	return e ? middle(e->getAbsolutePosition()) : v2s32(-100, -100);
}

// The one logged map of the form that holds the text, or "" when none.
std::string logged_map(const std::string &log, const std::string &head, const std::string &holding)
{
	std::string found;
	size_t at = 0;
	while ((at = log.find(head, at)) != std::string::npos) {
		const size_t end = log.find('\n', at);
		const std::string line = log.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
		if (line.find(holding) != std::string::npos)
			found = line;
		at += head.size();
	}
	return found;
}

TEST(GameFormFieldsDisplay, TypedTickedAndClickedFieldsReachTheServer)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("formfields", k_fields_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\ndefault_privs = interact, shout\n"));

	vxtest::GlobalSettings settings;
	vxtest::ProgramFolders folders;
	sockets_init();
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "800");
	g_settings->set("screen_h", "600");
	g_settings->set("mesh_generation_threads", "1");
	g_settings->set("pause_on_lost_focus", "false");
	// Hypertext lays out its markup with the font engine's faces.
	const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
	g_settings->set("font_path", fonts + "DejaVuSans.ttf");
	g_settings->set("font_path_bold", fonts + "DejaVuSans-Bold.ttf");
	g_settings->set("font_path_italic", fonts + "DejaVuSans-Oblique.ttf");
	g_settings->set("font_path_bold_italic", fonts + "DejaVuSans-BoldOblique.ttf");
	g_settings->set("mono_font_path", fonts + "DejaVuSansMono.ttf");

	MyEventReceiver receiver;
	auto rendering = std::make_unique<RenderingEngine>(&receiver);
	auto *device = dynamic_cast<CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	ASSERT_NE(device, nullptr);
	receiver.setDevice(device);
	setKeyDevice(device);
	clearKeyCache();
	RealInputHandler input(&receiver);
	guienv = device->getGUIEnvironment();
	g_window = SDL_GetWindowID(device->getWindow());
	// What the launcher makes: the fonts, and the element the game's
	// windows hang on.
	g_fontengine = new FontEngine(guienv, [] { return 1.0f; });
	guiroot = guienv->addStaticText(L"", core::rect<s32>(0, 0, 10000, 10000), false, true, nullptr, -1, false);

	GameForms *forms = nullptr;
	int step = 0;
	int wait = 0;
	std::string stuck;
	const auto began = std::chrono::steady_clock::now();
	const auto script = [&](Game &game) {
		Client *client = game.m_client;
		GUIFormSpecMenu *menu = forms ? forms->currentMenu() : nullptr;
		const std::string log = server.logText();
		// Two frames after a form shows: laid out and drawn once.
		const auto settled = [&] { return ++wait > 2; };
		switch (step) {
		case 0:
			if (client->getState() == LC_Ready && game.m_game_focused) {
				client->typeChatMessage(L"/fieldsform");
				step = 1;
			}
			break;
		case 1: // type into the field, tick the box
			if (menu && std::string(menu->getName()) == "formfields:ask" && settled()) {
				push_click(at(menu, "answer"));
				push_text("hello");
				push_click(at(menu, "tick"));
				step = 2;
			}
			break;
		case 2: // the tick is sent at once; then the button
			if (!logged_map(log, "FIELDS [formfields:ask] ", "tick=true").empty()) {
				push_click(at(menu, "ok"));
				step = 3;
			}
			break;
		case 3: { // a row clicked twice in a row: a change, then a double click
			if (logged_map(log, "FIELDS [formfields:ask] ", "ok=OK").empty())
				break;
			GUITable *table = menu->getTable("t");
			const core::rect<s32> abs = table->getAbsolutePosition();
			const GUITable::Cell &cell = table->getRows()[1].cells[0];
			const v2s32 row2(abs.UpperLeftCorner.X + (cell.xmin + cell.xmax) / 2,
					abs.UpperLeftCorner.Y + table->getRowHeight() * 3 / 2);
			push_click(row2);
			push_click(row2);
			step = 4;
			break;
		}
		case 4: // the link
			if (!logged_map(log, "FIELDS [formfields:ask] ", "t=DCL:2:1").empty()) {
				// The link's text starts at the block's corner.
				const v2s32 h = at(menu, "h");
				gui::IGUIElement *block = find_widget(menu, menu, "h");
				push_click(block ? block->getAbsolutePosition().UpperLeftCorner + v2s32(12, 8) : h);
				step = 5;
			}
			break;
		case 5:
			if (!logged_map(log, "FIELDS [formfields:ask] ", "h=action:go").empty()) {
				push_quit();
				step = 6;
			}
			break;
		default:
			break;
		}
		stuck = "stuck at step " + std::to_string(step) + ", state " + std::to_string(client->getState()) +
				", menus " + std::to_string(g_menumgr.menuCount()) + ", form \"" +
				(menu ? menu->getFormSource()->getForm() : std::string("<none>")) + "\"";
		if (std::chrono::steady_clock::now() - began > std::chrono::seconds(90))
			push_quit();
	};

	GameStartData start;
	start.address = "127.0.0.1";
	start.udp_port = server.port;
	start.name = "typist";
	start.start_mode = 2;
	GameErrorData error;
	ChatBackend chat;
	std::atomic<int> killed{0};
	GameParts parts;
	parts.make_frame_steps = [&] { return std::make_unique<ScriptedSteps>(script); };
	parts.make_form_windows = [&] {
		auto f = std::make_unique<GameForms>();
		forms = f.get();
		return std::unique_ptr<GameFormWindows>(std::move(f));
	};
	the_game(&killed, &input, rendering.get(), start, error, chat, parts);
	EXPECT_EQ(error.error_message, "");

	guiroot->remove();
	guiroot = nullptr;
	delete g_fontengine;
	g_fontengine = nullptr;
	guienv = nullptr;
	clearKeyCache();
	setKeyDevice(nullptr);
	rendering.reset();

	const std::string log = server.logText();
	EXPECT_EQ(step, 6) << stuck << "\nserver log:\n" << log;
	// Each map exactly as the form built it: the field's text always, the
	// check box once its state changed, the clicked button, the table's
	// event and the link's action.
	EXPECT_EQ(logged_map(log, "FIELDS [formfields:ask] ", "tick=true"), "answer=hello,tick=true") << log;
	EXPECT_EQ(logged_map(log, "FIELDS [formfields:ask] ", "ok=OK"), "answer=hello,ok=OK") << log;
	EXPECT_EQ(logged_map(log, "FIELDS [formfields:ask] ", "t=CHG:2:1"), "answer=hello,t=CHG:2:1") << log;
	EXPECT_EQ(logged_map(log, "FIELDS [formfields:ask] ", "t=DCL:2:1"), "answer=hello,t=DCL:2:1") << log;
	EXPECT_EQ(logged_map(log, "FIELDS [formfields:ask] ", "h=action:go"), "answer=hello,h=action:go") << log;
}

// A desk whose metadata holds its form, placed by the player on the floor
// in front of them. Every submission to a desk is logged with the desk's
// position and its sorted fields.
constexpr const char *k_desk_mod = R"(
local function fields_text(fields)
	local keys = {}
	for k, v in pairs(fields) do keys[#keys + 1] = k .. "=" .. v end
	table.sort(keys)
	return table.concat(keys, ",")
end

core.register_node("deskform:floor", {tiles = {"sf_base_cobble.png"}})
core.register_node("deskform:desk", {
	description = "Writing desk",
	tiles = {"sf_base_cobble.png"},
	on_construct = function(pos)
		local meta = core.get_meta(pos)
		meta:set_string("formspec", "formspec_version[3]size[8,5]" ..
			"field[0.5,0.8;5,0.8;note;Note;]button[0.5,2.2;3,0.8;save;Save]" ..
			"list[current_player;main;0.5,3.5;4,1;]")
		meta:set_string("infotext", "Desk")
	end,
	on_receive_fields = function(pos, formname, fields, sender)
		core.log("action", "DESK [" .. pos.x .. "," .. pos.y .. "," .. pos.z .. "] " ..
			fields_text(fields))
	end,
})

core.register_on_placenode(function(pos, newnode)
	core.log("action", "desk placed at " .. pos.x .. "," .. pos.y .. "," .. pos.z)
end)

core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	player:set_pos({x = 0, y = 0.5, z = 0})
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -2, 2 do
			for z = -2, 5 do core.set_node({x = x, y = 0, z = z}, {name = "deskform:floor"}) end
		end
		player:set_pos({x = 0, y = 0.5, z = 0})
		player:get_inventory():set_stack("main", 1, "deskform:desk 3")
		-- The eye over the origin looks at the floor's top at (0, 0.5, 2):
		-- a desk placed there stands at (0, 1, 2), its near face under the
		-- same look.
		local eye = 0.5 + player:get_properties().eye_height
		player:set_look_horizontal(0)
		player:set_look_vertical(math.atan((eye - 0.5) / 2))
		core.log("action", "desk ready")
	end)
end)
)";

std::string client_node_name(Game &game, v3s16 p)
{
	bool valid = false;
	const MapNode n = game.m_client->getEnv().getClientMap().getNode(p, &valid);
	return valid ? game.m_client->getNodeDefManager()->get(n).name : "";
}

// A shown static text whose text starts with the given words, at any depth.
gui::IGUIStaticText *shown_text(gui::IGUIElement *in, const std::wstring &starts)
{
	for (gui::IGUIElement *child : in->getChildren()) {
		if (!child->isVisible())
			continue;
		if (child->getType() == gui::EGUIET_STATIC_TEXT && std::wstring(child->getText()).rfind(starts, 0) == 0)
			return static_cast<gui::IGUIStaticText *>(child);
		if (gui::IGUIStaticText *found = shown_text(child, starts))
			return found;
	}
	return nullptr;
}

std::optional<v3s16> pointed_node(ProgramFrameSteps &steps)
{
	const GameInteraction *interaction = steps.interaction();
	if (!interaction || interaction->state.pointed_old.type != POINTEDTHING_NODE)
		return std::nullopt;
	return interaction->state.pointed_old.node_undersurface;
}

// The player places a desk with a right click and opens its form with a
// second one; the form filled in and sent reaches the desk's own callback
// with the desk's position. Each release comes a frame after its press,
// the second once the form is up, as a player's hand would.
TEST(GameFormFieldsDisplay, NodeFormOpenedByRightClickReachesTheNode)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("deskform", k_desk_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ndefault_privs = interact, shout\n"));

	const v3s16 floor(0, 0, 2), desk(0, 1, 2);
	v2s32 slot(-1, -1);
	std::optional<core::rect<s32>> slot_tip;
	GameForms *forms = nullptr;
	int step = 0;
	int wait = 0;
	std::string stuck;
	vxtest::WindowGameOptions options;
	options.width = 640;
	options.height = 480;
	options.limit_s = 90;
	options.parts.make_form_windows = [&] {
		auto f = std::make_unique<GameForms>();
		forms = f.get();
		return std::unique_ptr<GameFormWindows>(std::move(f));
	};
	const auto script = [&](Game &game, ProgramFrameSteps &steps, f64) {
		g_window = SDL_GetWindowID(dynamic_cast<CEngineDeviceSDL *>(game.m_device)->getWindow());
		GUIFormSpecMenu *menu = forms ? forms->currentMenu() : nullptr;
		const bool form_up = menu && menu->isVisible() && forms->nodeFormPosition() == desk;
		switch (step) {
		case 0: { // the floor pointed at with desks in hand: place one
			const InventoryList *main = game.m_client->getEnv().getLocalPlayer()->inventory.getList("main");
			if (game.m_game_focused && main && main->getItem(0).name == "deskform:desk" &&
					pointed_node(steps) == floor) {
				vxtest::push_sdl_button(SDL_BUTTON_RIGHT, true, 320, 240);
				step = 1;
			}
			break;
		}
		case 1:
			vxtest::push_sdl_button(SDL_BUTTON_RIGHT, false, 320, 240);
			step = 2;
			break;
		case 2: // the server's desk with its form, pointed at: open it
			if (game.m_game_focused && game.m_client->getEnv().getMap().getNodeMetadata(desk) &&
					pointed_node(steps) == desk) {
				vxtest::push_sdl_button(SDL_BUTTON_RIGHT, true, 320, 240);
				step = 3;
			}
			break;
		case 3:
			if (form_up) {
				vxtest::push_sdl_button(SDL_BUTTON_RIGHT, false, 320, 240);
				step = 4;
			}
			break;
		case 4: // laid out and drawn: the pointer on the slot of the desks
			if (form_up && ++wait > 2) {
				for (s32 y = 0; y < 480 && slot.X < 0; y += 2)
					for (s32 x = 0; x < 640 && slot.X < 0; x += 2) {
						const GUIInventoryList::ItemSpec spec = menu->getItemAtPos(v2s32(x, y));
						if (spec.isValid() && spec.listname == "main" && spec.i == 0)
							slot = v2s32(x + 8, y + 8);
					}
				SDL_Event motion{};
				motion.type = SDL_MOUSEMOTION;
				motion.motion.windowID = g_window;
				motion.motion.x = slot.X;
				motion.motion.y = slot.Y;
				SDL_PushEvent(&motion);
				wait = 0;
				step = 40;
			}
			break;
		case 40: // its item's tooltip; then fill the form in and press its button
			if (gui::IGUIStaticText *tip = shown_text(guienv->getRootGUIElement(), L"Writing desk"))
				slot_tip = tip->getAbsolutePosition();
			if (form_up && ++wait > 3) {
				push_click(at(menu, "note"));
				push_text("hello");
				push_click(at(menu, "save"));
				step = 5;
			}
			break;
		case 5:
			if (server.logText().find("DESK [") != std::string::npos) {
				push_quit();
				step = 6;
			}
			break;
		default:
			break;
		}
		const std::optional<v3s16> pointed = pointed_node(steps);
		stuck = "stuck at step " + std::to_string(step) + ", menus " + std::to_string(g_menumgr.menuCount()) +
				", focused " + std::to_string(game.m_game_focused) + ", desk \"" + client_node_name(game, desk) +
				"\" with metadata " + std::to_string(game.m_client->getEnv().getMap().getNodeMetadata(desk) != nullptr) +
				", pointing at " +
				(pointed ? std::to_string(pointed->X) + "," + std::to_string(pointed->Y) + "," +
								std::to_string(pointed->Z)
					 : std::string("no node"));
	};
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "clerk"), script, options);
	EXPECT_EQ(error.error_message, "");
	const std::string log = server.logText();
	EXPECT_EQ(step, 6) << stuck << "\nserver log:\n" << log;
	EXPECT_EQ(logged_map(log, "DESK [0,1,2] ", "save=Save"), "note=hello,save=Save") << log;
	// The hovered slot's item showed its description beside the pointer,
	// inside the window.
	ASSERT_TRUE(slot_tip.has_value()) << "no tooltip over the slot at " << slot.X << "," << slot.Y;
	EXPECT_GT(slot_tip->UpperLeftCorner.X, slot.X);
	EXPECT_GT(slot_tip->UpperLeftCorner.Y, slot.Y);
	EXPECT_LE(slot_tip->LowerRightCorner.X, 640);
	EXPECT_LE(slot_tip->LowerRightCorner.Y, 480);
}

} // namespace game_form_fields_display_test
