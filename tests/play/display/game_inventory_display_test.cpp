// Inventory lists in a form, played with the mouse: a real window, the
// program's frame steps and form windows, the real input handler, against
// the program's dedicated server with our game. A world mod shows a form
// with the player's "main" and "craft" lists, the crafting result, a node's
// inventory and a detached one with a list ring (main, detached, craft), and after every inventory
// action logs each list as one line. Each gesture goes in as SDL mouse
// events; once the server's answer has arrived, the client's lists must
// equal the server's lines and the gesture's expected slots. Two
// screenshots (the lists with their colours and images; a spread's
// preview) are compared with committed references.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "client/core/local_player.h"
#include "gui/formspec/formspec_menu.h"
#include "play/game_forms.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"

namespace game_inventory_display_test
{
using namespace vxtest;

// The chest stands below the player, who floats (no gravity) so that the
// node stays within reach however slowly the machine runs.
constexpr const char *k_inventory_mod = R"(
local chest_pos = {x = 0, y = 0, z = 1}
local form = table.concat({
	"formspec_version[6]",
	"size[10.75,9.75]",
	"bgcolor[#182028FF;both;#000000FF]",
	"listcolors[#30405080;#8090A0C0;#E0C020FF]",
	"listimages[sf_base_gravel.png;sf_base_sand.png]",
	"list[current_player;main;0.5,0.5;8,4;]",
	"list[current_player;craft;0.5,5.75;3,3;]",
	"list[current_player;craftpreview;4.75,7;1,1;]",
	"list[nodemeta:0,0,1;chest;6.25,5.75;2,2;]",
	"list[detached:iinv_box;box;9,5.75;1,2;]",
	"listring[current_player;main]",
	"listring[detached:iinv_box;box]",
	"listring[current_player;craft]",
})

local seq = 0
local pending = false
local function list_line(inv, where, listname)
	local items = {}
	for i, stack in ipairs(inv:get_list(listname) or {}) do items[i] = stack:to_string() end
	core.log("action", "IINV " .. seq .. " " .. where .. " " .. listname .. " " ..
		table.concat(items, ","))
end
-- After the action is done: every list, one line each, then the end mark.
local function dump()
	pending = false
	seq = seq + 1
	local player = core.get_player_by_name("lister")
	if not player then return end
	local inv = player:get_inventory()
	list_line(inv, "player", "main")
	list_line(inv, "player", "craft")
	list_line(core.get_meta(chest_pos):get_inventory(), "node", "chest")
	list_line(core.get_inventory({type = "detached", name = "iinv_box"}), "detached", "box")
	core.log("action", "IINV " .. seq .. " end")
end
local function changed()
	if pending then return end
	pending = true
	core.after(0, dump)
end

core.create_detached_inventory("iinv_box", {
	on_move = changed, on_put = changed, on_take = changed,
}):set_size("box", 2)
core.register_node("iinv:chest", {
	tiles = {"sf_base_cobble.png"},
	on_metadata_inventory_move = changed,
	on_metadata_inventory_put = changed,
	on_metadata_inventory_take = changed,
})
core.register_on_player_inventory_action(changed)
core.register_on_craft(function() changed() end)

core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	-- The screenshots hold the form alone: no chat lines (they name
	-- temporary files) over it.
	player:hud_set_flags({chat = false})
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		core.set_node(chest_pos, {name = "iinv:chest"})
		core.get_meta(chest_pos):get_inventory():set_size("chest", 4)
		player:set_pos({x = 0, y = 0.5, z = 0})
		local inv = player:get_inventory()
		inv:set_list("main", {"sf_base:cobble 12", "sf_base:apple 5"})
		inv:set_list("craft", {"sf_base:cobble", "sf_base:cobble", "sf_base:cobble",
			"", "sf_base:stick", "", "", "sf_base:stick", ""})
		core.show_formspec("lister", "iinv:form", form)
		dump()
	end)
end)

-- The form replaced by an empty one (closing it). The inventory stays as
-- it is, so the server sends none: the client must go back to the last
-- one it had by itself.
core.register_chatcommand("iinv_close", {func = function(name)
	core.show_formspec(name, "iinv:form", "")
	changed()
	return true
end})
)";

// One list of the form as "<where> <list>": "player main", "node chest",
// "detached box"; slot n of it.
struct SlotRef
{
	std::string list;
	s32 index;
	bool operator<(const SlotRef &o) const
	{
		return list != o.list ? list < o.list : index < o.index;
	}
};

using ListTexts = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> split_items(const std::string &text)
{
	std::vector<std::string> out;
	std::string item;
	std::istringstream in(text);
	while (std::getline(in, item, ','))
		out.push_back(item);
	if (!text.empty() && text.back() == ',')
		out.emplace_back();
	return out;
}

// The lists of the server's latest complete dump, and its number.
ListTexts server_lists(const std::string &log, int *seq)
{
	ListTexts done, building;
	*seq = -1;
	std::istringstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		const size_t at = line.find("IINV ");
		if (at == std::string::npos)
			continue;
		std::istringstream words(line.substr(at + 5));
		int n = 0;
		std::string where, list;
		words >> n >> where;
		if (where == "end") {
			done = building;
			building.clear();
			*seq = n;
			continue;
		}
		words >> list;
		std::string items;
		std::getline(words, items);
		if (!items.empty() && items[0] == ' ')
			items.erase(0, 1);
		building[where + " " + list] = split_items(items);
	}
	return done;
}

std::vector<std::string> list_items(const Inventory *inv, const std::string &name)
{
	std::vector<std::string> out;
	const InventoryList *list = inv ? inv->getList(name) : nullptr;
	if (!list)
		return out;
	for (u32 i = 0; i < list->getSize(); ++i)
		out.push_back(list->getItem(i).getItemString());
	return out;
}

// The same lists as the client holds them.
ListTexts client_lists(Game &game)
{
	ListTexts out;
	const Inventory &own = game.m_client->getEnv().getLocalPlayer()->inventory;
	out["player main"] = list_items(&own, "main");
	out["player craft"] = list_items(&own, "craft");
	InventoryLocation node, detached;
	node.setNodeMeta(v3s16(0, 0, 1));
	detached.setDetached("iinv_box");
	out["node chest"] = list_items(game.m_client->getInventory(node), "chest");
	out["detached box"] = list_items(game.m_client->getInventory(detached), "box");
	return out;
}

std::string lists_text(const ListTexts &lists)
{
	std::string out;
	for (const auto &[name, items] : lists) {
		out += name + ":";
		for (const std::string &item : items)
			out += " [" + item + "]";
		out += "\n";
	}
	return out;
}

// The list key of a form slot, as the dump names it.
std::string list_key(const GUIInventoryList::ItemSpec &spec)
{
	switch (spec.inventoryloc.type) {
	case InventoryLocation::CURRENT_PLAYER:
	case InventoryLocation::PLAYER:
		return "player " + spec.listname;
	case InventoryLocation::NODEMETA:
		return "node " + spec.listname;
	case InventoryLocation::DETACHED:
		return "detached " + spec.listname;
	default:
		return "?";
	}
}

// The centre of every slot of the open form, found by asking the form what
// lies under each point of the window.
std::map<SlotRef, v2s32> slot_centres(GUIFormSpecMenu &menu, s32 width, s32 height)
{
	std::map<SlotRef, std::pair<v2s32, v2s32>> box;
	for (s32 y = 0; y < height; y += 2)
		for (s32 x = 0; x < width; x += 2) {
			const GUIInventoryList::ItemSpec spec = menu.getItemAtPos(v2s32(x, y));
			if (!spec.isValid())
				continue;
			const SlotRef ref{list_key(spec), spec.i};
			auto [it, fresh] = box.try_emplace(ref, v2s32(x, y), v2s32(x, y));
			if (!fresh) {
				it->second.first.X = std::min(it->second.first.X, x);
				it->second.first.Y = std::min(it->second.first.Y, y);
				it->second.second.X = std::max(it->second.second.X, x);
				it->second.second.Y = std::max(it->second.second.Y, y);
			}
		}
	std::map<SlotRef, v2s32> out;
	for (const auto &[ref, b] : box)
		out[ref] = v2s32((b.first.X + b.second.X) / 2, (b.first.Y + b.second.Y) / 2);
	return out;
}

GUIFormSpecMenu *open_form(Game &game)
{
	auto *forms = dynamic_cast<GameForms *>(game.m_game_formspec.get());
	GUIFormSpecMenu *menu = forms ? forms->currentMenu() : nullptr;
	return menu && menu->isVisible() ? menu : nullptr;
}

constexpr s32 k_width = 800, k_height = 600;

// The newest file in the folder, or empty.
std::string newest_file(const std::string &dir)
{
	const ProcessResult r = run_process("sh", {"-c", "ls -t '" + dir + "' 2>/dev/null | head -n 1"});
	std::string name = r.out.substr(0, r.out.find('\n'));
	return name.empty() ? "" : dir + "/" + name;
}

// A gesture: SDL events pushed over the frames it takes (frame 0 first;
// it returns true once it is done), then the slots the server and the
// client must hold afterwards.
struct Gesture
{
	const char *what;
	std::function<bool(int frame)> push;
	std::vector<std::pair<SlotRef, std::string>> expect;
};

TEST(GameInventoryDisplay, GesturesReachTheServerAsPredicted)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const bool can_compare = std::system("command -v compare >/dev/null 2>&1") == 0;
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("iinv", k_inventory_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ndefault_privs = interact, shout\n"
			"time_speed = 0\nworld_start_time = 12000\n"));
	TempDir shots;

	std::map<SlotRef, v2s32> slots;
	auto at = [&](const std::string &list, s32 i) {
		auto it = slots.find(SlotRef{list, i});
		if (it == slots.end()) {
			ADD_FAILURE() << "no slot " << list << " " << i << " in the form";
			return v2s32(0, 0);
		}
		return it->second;
	};
	auto click = [&](const std::string &list, s32 i, u8 button = SDL_BUTTON_LEFT) {
		const v2s32 p = at(list, i);
		push_sdl_motion(p.X, p.Y);
		push_sdl_button(button, true, p.X, p.Y);
		push_sdl_button(button, false, p.X, p.Y);
	};
	// A pushed key event does not reach SDL's own modifier state, which
	// the device reads for a click's Shift: set it as the X server would.
	auto shift = [](bool down) {
		SDL_SetModState(down ? KMOD_LSHIFT : KMOD_NONE);
		push_sdl_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, down);
	};
	std::string spread_shot, lists_shot;
	bool shot_requested = false;
	std::string *shot_target = nullptr;
	// Requests the game's screenshot once, then waits for its file.
	auto screenshot = [&](Game &game, std::string &target) {
		if (!shot_requested) {
			shot_requested = true;
			shot_target = &target;
			game.m_client->makeScreenshot();
			return false;
		}
		const std::string file = newest_file(shots.path());
		if (file.empty() || (shot_target != &target) || file == lists_shot)
			return false;
		target = file;
		shot_requested = false;
		return true;
	};
	Game *current = nullptr;

	const std::vector<Gesture> gestures = {
		{"pick up all, place on an empty slot",
			[&](int) {
				click("player main", 0);
				click("player main", 8);
				return true;
			},
			{{{"player main", 0}, ""}, {{"player main", 8}, "sf_base:cobble 12"}}},
		{"swap with the held stack, then put it down",
			[&](int) {
				click("player main", 1);
				click("player main", 8);
				click("player main", 1);
				return true;
			},
			{{{"player main", 1}, "sf_base:cobble 12"}, {{"player main", 8}, "sf_base:apple 5"}}},
		{"Shift+Left along the ring to the detached list",
			[&](int frame) {
				if (frame == 0)
					shift(true);
				else if (frame == 1)
					click("player main", 8);
				else {
					shift(false);
					return true;
				}
				return false;
			},
			{{{"player main", 8}, ""}, {{"detached box", 0}, "sf_base:apple 5"}}},
		{"right picks half, left puts it into the node's list",
			[&](int) {
				click("player main", 1, SDL_BUTTON_RIGHT);
				click("node chest", 0);
				return true;
			},
			{{{"player main", 1}, "sf_base:cobble 6"}, {{"node chest", 0}, "sf_base:cobble 6"}}},
		{"spread 6 over three empty slots, the preview shot before the release",
			[&](int frame) {
				if (frame == 0) {
					click("player main", 1);
					const v2s32 a = at("player main", 16);
					push_sdl_motion(a.X, a.Y);
					push_sdl_button(SDL_BUTTON_LEFT, true, a.X, a.Y);
					return false;
				}
				if (frame == 1) {
					const v2s32 b = at("player main", 17), c = at("player main", 18);
					push_sdl_motion(b.X, b.Y);
					push_sdl_motion(c.X, c.Y);
					return false;
				}
				if (frame < 4)
					return false;
				if (!screenshot(*current, spread_shot))
					return false;
				const v2s32 c = at("player main", 18);
				push_sdl_button(SDL_BUTTON_LEFT, false, c.X, c.Y);
				return true;
			},
			{{{"player main", 1}, ""}, {{"player main", 16}, "sf_base:cobble 2"},
				{{"player main", 17}, "sf_base:cobble 2"},
				{{"player main", 18}, "sf_base:cobble 2"}}},
		{"Shift+Left on the crafting result crafts the pick into main",
			[&](int frame) {
				if (frame == 0)
					shift(true);
				else if (frame == 1)
					click("player craftpreview", 0);
				else {
					shift(false);
					return true;
				}
				return false;
			},
			{{{"player main", 0}, "sf_base:pick_stone"}, {{"player craft", 0}, ""},
				{{"player craft", 4}, ""}, {{"player craft", 7}, ""}}},
	};

	enum Stage
	{
		WaitForForm,
		ShootLists,
		Gesturing,
		Settling,
		SpreadToClose,
		WaitForClosed,
		WaitForRestore,
		Done,
	};
	Stage stage = WaitForForm;
	size_t gesture = 0;
	int gesture_frame = 0;
	int settled_seq = -1;
	f64 stage_start = 0;
	std::vector<std::string> failures;
	std::string last_mismatch;

	// Whether the server's latest dump is newer than the one before the
	// gesture, equals the client's lists and holds the expected slots.
	auto settled = [&](Game &game, const std::vector<std::pair<SlotRef, std::string>> &expect) {
		int seq = -1;
		const ListTexts server_side = server_lists(server.logText(), &seq);
		const ListTexts client_side = client_lists(game);
		if (seq <= settled_seq || server_side != client_side) {
			last_mismatch = "server (dump " + std::to_string(seq) + "):\n" + lists_text(server_side) +
					"client:\n" + lists_text(client_side);
			return false;
		}
		for (const auto &[slot, item] : expect) {
			const auto it = server_side.find(slot.list);
			if (it == server_side.end() || (size_t)slot.index >= it->second.size() ||
					it->second[slot.index] != item) {
				last_mismatch = "expected [" + item + "] in " + slot.list + " " +
						std::to_string(slot.index) + "\n" + lists_text(server_side);
				return false;
			}
		}
		settled_seq = seq;
		return true;
	};

	WindowGameOptions options;
	options.width = k_width;
	options.height = k_height;
	options.settings = [&] {
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("tooltip_show_delay", "3600000");
		g_settings->set("enable_clouds", "false");
		g_settings->set("chat_log_level", "none");
	};
	const GameErrorData error = play_in_window(join_start(server.port, "lister"),
			[&](Game &game, ProgramFrameSteps &, f64 t) {
				current = &game;
				if (t - stage_start > 30) {
					ADD_FAILURE() << "stuck at stage " << stage << ", gesture " << gesture << "\n"
						      << last_mismatch;
					stage = Done;
					push_sdl_quit();
					return;
				}
				auto next = [&](Stage s) {
					stage = s;
					stage_start = t;
				};
				switch (stage) {
				case WaitForForm: {
					GUIFormSpecMenu *menu = open_form(game);
					if (!menu || !settled(game, {{{"player main", 0}, "sf_base:cobble 12"}}))
						break;
					slots = slot_centres(*menu, k_width, k_height);
					// The pointer off the lists: nothing hovered in the shot.
					push_sdl_motion(4, 4);
					next(ShootLists);
					break;
				}
				case ShootLists:
					if (t - stage_start > 0.5 && screenshot(game, lists_shot))
						next(Gesturing);
					break;
				case Gesturing:
					if (gestures[gesture].push(gesture_frame++))
						next(Settling);
					break;
				case Settling:
					if (settled(game, gestures[gesture].expect)) {
						gesture_frame = 0;
						if (++gesture == gestures.size())
							next(SpreadToClose);
						else
							next(Gesturing);
					}
					break;
				case SpreadToClose:
					// Held: the two cobble of slot 16; a spread begun over
					// two empty slots when the server closes the form.
					if (gesture_frame == 0) {
						click("player main", 16);
						const v2s32 a = at("player main", 24), b = at("player main", 25);
						push_sdl_motion(a.X, a.Y);
						push_sdl_button(SDL_BUTTON_LEFT, true, a.X, a.Y);
						push_sdl_motion(b.X, b.Y);
					} else if (gesture_frame == 3) {
						game.m_client->sendChatMessage(L"/iinv_close");
						next(WaitForClosed);
					}
					++gesture_frame;
					break;
				case WaitForClosed:
					if (!open_form(game)) {
						const v2s32 b = at("player main", 25);
						push_sdl_button(SDL_BUTTON_LEFT, false, b.X, b.Y);
						next(WaitForRestore);
					}
					break;
				case WaitForRestore:
					// The client's periodic return to the server's last
					// inventory (every 10 s) replaces the preview: the two
					// cobble back in slot 16, nothing in 24 and 25. Were
					// the spread left open, it would never come.
					if (settled(game, {{{"player main", 16}, "sf_base:cobble 2"},
								{{"player main", 24}, ""}, {{"player main", 25}, ""}})) {
						next(Done);
						push_sdl_quit();
					}
					break;
				case Done:
					break;
				}
			},
			options);

	EXPECT_EQ(stage, Done);
	EXPECT_EQ(gesture, gestures.size()) << "gestures done";
	EXPECT_EQ(error.error_message, "");
	if (!can_compare) {
		std::cout << "ImageMagick's compare is not installed: screenshots not compared" << std::endl;
		return;
	}
	ASSERT_FALSE(lists_shot.empty());
	EXPECT_EQ(compare_with_reference(lists_shot, "tests/play/display/references/inventory_lists.png"), "");
	ASSERT_FALSE(spread_shot.empty());
	EXPECT_EQ(compare_with_reference(spread_shot, "tests/play/display/references/inventory_spread.png"), "");
}

} // namespace game_inventory_display_test
