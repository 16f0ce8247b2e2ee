// Every form the engine itself shows (the main menu's tabs and dialogs, the
// pause menu and its settings page, the death screens, the help forms of
// the chat commands) laid out by the real form code with the program's own
// fonts, at the window sizes and GUI scalings players use: each text's
// drawn extent fits its box, no two text, field or button boxes overlap,
// and everything lies inside its form. Nothing is drawn: the boxes are the
// ones the form code computes and the extents the ones the font measures.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/pause_menu_scripting.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/font_engine.h"
#include "gui/menus/main_menu_scripting.h"
#include "gui/menus/mod_api_menu_common.h"
#include "gui/widgets/static_text.h"
#include "play/game_forms.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace engine;

namespace
{

struct NamedForm
{
	std::string name, text;
};

using Fields = std::unordered_map<std::string, std::string>;

// One main menu over the user folder, as the launcher starts it after a
// game that ended with the error given (none: the first start).
struct MenuRun
{
	explicit MenuRun(const std::string &error_message = "")
	{
		errors.error_message = error_message;
		data.errordata = &errors;
		state.data = &data;
		state.kill = &kill;
		state.first_run = error_message.empty();
		menu = std::make_unique<MainMenuScripting>(&state);
		menu->setMainMenuData(&errors);
		menu->loadScript(vxtest::source_dir() + "/builtin/init.lua");
	}
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> menu;
};

// The main menu as a player walks through it: each tab, each dialog, and
// the notices a player meets first (the welcome, a join's error, a broken
// mod's error).
void add_main_menu_forms(std::vector<NamedForm> &forms)
{
	vxtest::TempDir user;
	std::filesystem::create_directories(user.file("worlds"));
	const std::string saved_share = porting::path_share, saved_user = porting::path_user,
			  saved_conf = g_settings_path;
	porting::path_share = vxtest::source_dir();
	porting::path_user = user.path();
	g_settings_path = user.file("pelldorn.conf");
	{
		MenuRun run;
		const auto take = [&](const std::string &name) {
			forms.push_back({"main menu: " + name, run.state.formspec});
		};
		const auto press = [&](const Fields &fields) { run.menu->handleMainMenuButtons(fields); };
		take("first start");
		press({{"new", "New"}});
		take("new world dialog");
		press({{"world_name", "Quarry"}, {"create", "Create"}});
		press({{"worlds", "CHG:1"}});
		take("world chosen");
		press({{"toggle_host", "x"}});
		take("hosting");
		press({{"delete", "x"}});
		take("delete dialog");
		press({{"cancel", "x"}});
		press({{"world_mods", "x"}});
		take("world mods dialog");
		press({{"cancel", "x"}});
		press({{"tab_online", "x"}});
		take("join tab");
		press({{"join_address", ""}, {"join_go", "Join"}});
		take("join tab with an error");
		// With a password typed on the tab, the dialog tells what an empty
		// password field means.
		press({{"join_address", "127.0.0.1"}, {"join_name", "Bo"}, {"join_password", "s3cret"},
				{"join_register", "x"}});
		take("register dialog");
		press({{"cancel", "x"}});
		press({{"tab_settings", "x"}});
		take("settings tab");
		press({{"set_search", "viewing"}, {"set_search_go", "x"}});
		press({{"set_row_1", "x"}});
		take("settings tab, a number");
		press({{"set_search", "fog"}, {"set_search_go", "x"}});
		press({{"set_row_1", "x"}});
		take("settings tab, a switch");
		press({{"tab_content", "x"}});
		take("content tab");
		press({{"tab_about", "x"}});
		take("about tab");
	}
	{
		// A world mod's error as the server reports it, with a path longer
		// than a line.
		const std::string script = user.file("worlds/Quarry/worldmods/a_mod_in_a_folder_whose_name_is_longer_"
						     "than_a_line_of_the_text/init.lua");
		MenuRun run("ModError: Failed to load and run script from " + script + ":\n..." +
				script.substr(script.size() - 57) +
				":2: attempt to perform arithmetic on a nil value\nstack traceback:\n\t..." +
				script.substr(script.size() - 57) + ":2: in main chunk\nCheck debug.txt for details.");
		forms.push_back({"main menu: error dialog", run.state.formspec});
	}
	porting::path_share = saved_share;
	porting::path_user = saved_user;
	g_settings_path = saved_conf;
}

void add_pause_menu_forms(std::vector<NamedForm> &forms)
{
	const struct
	{
		const char *name;
		bool simple, hosting, touch;
	} cases[] = {
		{"singleplayer", true, false, false},
		{"hosting", false, true, false},
		{"remote server", false, false, false},
		{"singleplayer with touch", true, false, true},
		{"remote server with touch", false, false, true},
	};
	g_settings->set("enable_damage", "true");
	g_settings->set("enable_pvp", "true");
	g_settings->set("server_announce", "true");
	g_settings->set("server_name", "A server with a long name for everyone");
	for (const auto &c : cases) {
		PauseMenuFacts facts;
		facts.simple_singleplayer = c.simple;
		facts.hosting = c.hosting;
		facts.touch_controls = c.touch;
		forms.push_back({std::string("pause menu: ") + c.name, pause_menu_formspec(facts)});
	}
	forms.push_back({"death screen of the client", death_screen_formspec()});

}

// The pause menu's settings page, from the built-in Lua of the pause menu.
void add_pause_settings_page(std::vector<NamedForm> &forms)
{
	// The pause menu's settings page, from the built-in Lua of the pause
	// menu.
	const std::string saved_share = porting::path_share;
	porting::path_share = vxtest::source_dir();
	{
		vxtest::ClientFixture f;
		std::unique_ptr<Client> client = f.makeClient();
		MenuCommonFunctions menu_common;
		PauseMenuScripting script(client.get(), menu_common);
		script.loadBuiltin();
		script.open_settings();
		std::string page;
		while (client->hasClientEvents()) {
			auto e = client->getClientEvent();
			if (e->type == ClientEventType::ShowPauseMenuFormSpec)
				page = e->show_formspec.formspec;
		}
		EXPECT_FALSE(page.empty());
		forms.push_back({"pause menu: settings page", page});
	}
	porting::path_share = saved_share;
}

// The server's built-in forms for a player who holds every privilege (the
// longest lists): the help on commands and privileges, and the death
// screen.
void add_server_forms(std::vector<NamedForm> &forms)
{
	vxtest::StonefieldServer s;
	s.start();
	s.run(R"(
local all = {}
for priv in pairs(core.registered_privileges) do all[priv] = true end
core.auth.create({name = 'admin', password = '', privileges = all, last_login = -1})
shown = {}
core.show_formspec = function(name, formname, form) shown[#shown + 1] = form end
core.show_help_formspec('admin', 'commands')
core.show_help_formspec('admin', 'privileges')
core.show_death_screen({get_player_name = function() return 'admin' end}, nil)
)");
	const char *const names[] = {"help: commands", "help: privileges", "death screen of the server"};
	for (int i = 0; i < 3; ++i)
		forms.push_back({names[i], s.eval("shown[" + std::to_string(i + 1) + "]")});
}

// What a player sees of one element: its box, where its text is drawn
// and whether the text is cut.
struct Shown
{
	std::string what;
	core::rect<s32> box;
	// What the overlap check compares: the drawn text of a label (its box
	// may be taller than the line), the box of anything else.
	core::rect<s32> ink;
	std::string cut;
	// May stand outside the form (the tab header sits above it).
	bool outside_allowed = false;
};

std::string describe(const gui::IGUIElement *e, const char *kind)
{
	std::string text = wide_to_utf8(e->getText());
	for (char &c : text) {
		if (c == '\n')
			c = ' ';
	}
	if (text.size() > 40)
		text = text.substr(0, 40) + "...";
	return std::string(kind) + " \"" + text + "\"";
}

std::string rect_text(const core::rect<s32> &r)
{
	std::ostringstream os;
	os << r.getWidth() << "x" << r.getHeight() << "+" << r.UpperLeftCorner.X << "+" << r.UpperLeftCorner.Y;
	return os.str();
}

bool inside(const core::rect<s32> &inner, const core::rect<s32> &outer)
{
	return inner.UpperLeftCorner.X >= outer.UpperLeftCorner.X && inner.UpperLeftCorner.Y >= outer.UpperLeftCorner.Y &&
			inner.LowerRightCorner.X <= outer.LowerRightCorner.X &&
			inner.LowerRightCorner.Y <= outer.LowerRightCorner.Y;
}

// Empty when a text of that extent fits the box.
std::string cut_text(s32 width, s32 height, const core::rect<s32> &box)
{
	if (width <= box.getWidth() && height <= box.getHeight())
		return "";
	std::ostringstream os;
	os << "its text takes " << width << "x" << height;
	return os.str();
}

// The elements a player reads or presses, below the form's root.
void collect(gui::IGUIElement *parent, std::vector<Shown> &out)
{
	for (gui::IGUIElement *e : parent->getChildren()) {
		if (!e->isVisible())
			continue;
		const core::rect<s32> box = e->getAbsolutePosition();
		switch (e->getType()) {
		case gui::EGUIET_STATIC_TEXT: {
			auto *text = dynamic_cast<widgets::StaticText *>(e);
			if (!text || text->getBrokenText().empty())
				break;
			const core::rect<s32> ink = text->drawnTextRect();
			out.push_back({describe(e, "label"), box, ink,
				inside(ink, box) ? "" : "its text is drawn at " + rect_text(ink)});
			break;
		}
		case gui::EGUIET_BUTTON: {
			gui::IGUIFont *font = static_cast<gui::IGUIButton *>(e)->getActiveFont();
			core::dimension2d<u32> d;
			if (font && *e->getText())
				d = font->getDimension(e->getText());
			out.push_back({describe(e, "button"), box, box, cut_text(d.Width, d.Height, box)});
			break;
		}
		case gui::EGUIET_EDIT_BOX: {
			auto *field = static_cast<gui::IGUIEditBox *>(e);
			// A text for reading only must show all of itself; a field
			// scrolls what is typed into it.
			std::string cut;
			if (field->isMultiLineEnabled() && !field->isWritable())
				cut = cut_text(0, field->getTextDimension().Height, box);
			out.push_back({describe(e, "text box"), box, box, cut});
			break;
		}
		case gui::EGUIET_SCROLL_BAR:
			// Part of the text box or list it scrolls.
			break;
		case gui::EGUIET_TAB_CONTROL:
			out.push_back({"tab header", box, core::rect<s32>(), "", true});
			break;
		case gui::EGUIET_CHECK_BOX:
		case gui::EGUIET_COMBO_BOX:
		case gui::EGUIET_LIST_BOX:
		case gui::EGUIET_TABLE:
			out.push_back({describe(e, "list or choice"), box, box, ""});
			break;
		default:
			// Containers and backgrounds: what they hold counts.
			collect(e, out);
			break;
		}
	}
}

bool overlap(const core::rect<s32> &a, const core::rect<s32> &b)
{
	return a.UpperLeftCorner.X < b.LowerRightCorner.X && b.UpperLeftCorner.X < a.LowerRightCorner.X &&
			a.UpperLeftCorner.Y < b.LowerRightCorner.Y && b.UpperLeftCorner.Y < a.LowerRightCorner.Y;
}

// The faults of one form at one window size, one line each.
std::vector<std::string> layout_faults(gui::IGUIElement *form)
{
	std::vector<std::string> faults;
	std::vector<Shown> shown;
	collect(form, shown);
	const core::rect<s32> outline = form->getAbsolutePosition();

	for (size_t i = 0; i < shown.size(); ++i) {
		const Shown &a = shown[i];
		if (!a.outside_allowed && !inside(a.box, outline))
			faults.push_back(a.what + " " + rect_text(a.box) + " is outside the form " + rect_text(outline));
		if (!a.cut.empty())
			faults.push_back(a.what + " " + rect_text(a.box) + " is cut: " + a.cut);
		for (size_t j = i + 1; j < shown.size(); ++j) {
			if (overlap(a.ink, shown[j].ink))
				faults.push_back(a.what + " " + rect_text(a.ink) + " overlaps " + shown[j].what + " " +
						rect_text(shown[j].ink));
		}
	}
	return faults;
}

} // namespace

TEST(BuiltinFormsLayout, EveryFormFitsAtEveryWindowSize)
{
	// The fixtures of the server and the client bring settings of their
	// own: their forms first.
	std::vector<NamedForm> forms;
	add_server_forms(forms);
	add_pause_settings_page(forms);

	// The program's own fonts, as the build tree's share folder holds them.
	const std::string saved_share = porting::path_share;
	porting::path_share = std::filesystem::path(VX_VOXARA_BINARY).parent_path().parent_path().string();
	vxtest::GlobalSettings settings;
	porting::path_share = saved_share;
	add_main_menu_forms(forms);
	add_pause_menu_forms(forms);
	ASSERT_EQ(forms.size(), 25u);
	for (const NamedForm &form : forms)
		ASSERT_NE(form.text.find("size["), std::string::npos) << form.name << ": " << form.text;

	auto *driver = new widgettest::WidgetTestDriver();
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	g_fontengine = new FontEngine(env, [] { return 1.0f; });
	MainMenuManager menus;
	const struct
	{
		u32 w, h;
	} windows[] = {{800, 600}, {1024, 600}, {1920, 1080}};
	size_t checked = 0;
	for (const char *scaling : {"1", "1.5"}) {
		g_settings->set("gui_scaling", scaling);
		// As the program does each frame: the fonts follow the setting.
		g_fontengine->handleReload();
		for (const auto &window : windows) {
			driver->setScreenSize(window.w, window.h);
			env->getRootGUIElement()->setRelativePosition(core::rect<s32>(0, 0, window.w, window.h));
			for (const NamedForm &form : forms) {
				auto *menu = new formtest::TestFormMenu(env, &menus, form.text);
				menu->build(v2u32(window.w, window.h));

				// Measured in the font the form is drawn with.
				gui::IGUISkin *skin = env->getSkin();
				gui::IGUIFont *program_font = skin->getFont();
				program_font->grab();
				skin->setFont(menu->buildFont());
				const std::vector<std::string> faults = layout_faults(menu);
				skin->setFont(program_font);
				program_font->drop();
				for (const std::string &fault : faults)
					ADD_FAILURE() << form.name << " at " << window.w << "x" << window.h << ", gui_scaling "
						      << scaling << ": " << fault;
				menu->remove();
				menu->drop();
				++checked;
			}
		}
	}
	EXPECT_EQ(checked, forms.size() * 6);
	env->clear();
	delete g_fontengine;
	g_fontengine = nullptr;
	env->drop();
	driver->drop();
}
