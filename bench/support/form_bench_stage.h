// What the form benchmarks stand their menus on: a source holding the form
// text, a destination that drops what is submitted, and two stages - the
// null driver with the DejaVu fonts through the font engine (what a player
// sees measured), or the tests' font driver alone (no font files read).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include "base/settings/settings.h"
#include "bench/support/null_gui_environment.h"
#include "client/game/menu_manager.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"

namespace formbench
{

class PlainSource : public IFormSource
{
public:
	PlainSource() = default;
	explicit PlainSource(std::string form) : form(std::move(form)) {}
	const std::string &getForm() const override { return form; }
	std::string form;
};

class NoDest : public TextDest
{
public:
	void gotText(const std::unordered_map<std::string, std::string> &) override {}
};

// One menu of type Menu, made as Menu(env, manager, source), over the null
// driver with the DejaVu fonts at 16 px.
template <class Menu>
struct FontStage
{
	FontStage()
	{
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_size", "16");
		g_settings->set("display_density_factor", "1");
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("font_path_bold", dir + "DejaVuSans-Bold.ttf");
		g_settings->set("font_path_italic", dir + "DejaVuSans-Oblique.ttf");
		g_settings->set("font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf");
		g_fontengine = new FontEngine(gui.Env, [] { return 1.0f; });
		source = new PlainSource();
		menu = new Menu(gui.Env, &menus, source);
	}
	~FontStage()
	{
		menu->remove();
		menu->drop();
		gui.Env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
	}
	FontStage(const FontStage &) = delete;
	FontStage &operator=(const FontStage &) = delete;

	// The form as a new text from the server: kept by the source and the
	// menu, and laid out in a 1280 x 1024 window.
	void build(const std::string &form)
	{
		source->form = form;
		menu->setFormSpec(form);
		menu->regenerateGui(v2u32(1280, 1024));
	}

	vxtest::GlobalSettings settings;
	NullGuiEnvironment gui;
	MainMenuManager menus;
	PlainSource *source = nullptr; // the menu owns it
	Menu *menu = nullptr;
};

// A GUI environment over the tests' font driver, for menus the benchmark
// makes itself.
struct TestDriverStage
{
	TestDriverStage() = default;
	~TestDriverStage()
	{
		env->clear();
		env->drop();
		driver->drop();
	}
	TestDriverStage(const TestDriverStage &) = delete;
	TestDriverStage &operator=(const TestDriverStage &) = delete;

	vxtest::GlobalSettings settings;
	fonttest::FontTestDriver *driver = new fonttest::FontTestDriver();
	engine::gui::IGUIEnvironment *env = engine::gui::createGUIEnvironment(nullptr, driver, nullptr);
	MainMenuManager menus;
};

} // namespace formbench
