// What the form benchmarks stand their menus on: a source holding the form
// text, a destination that drops what is submitted, and two stages - the
// null driver with the DejaVu fonts through the font engine (what a player
// sees measured), or the tests' font driver alone (no font files read).
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/settings/settings.h"
#include "bench/support/null_gui_environment.h"
#include "client/game/menu_manager.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/client/mesh/texture_source_stub.h"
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

// Textures made on the driver the first time a name is asked for, each a
// 16 x 64 block of one colour: the layout and drawing do their real work
// without reading image files. An empty name has no texture, as in the game.
class DriverTextures : public vxtest::TextureSourceStub
{
public:
	explicit DriverTextures(engine::video::IVideoDriver *driver) : m_driver(driver) {}
	using vxtest::TextureSourceStub::getTexture;
	engine::video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (name.empty())
			return nullptr;
		auto it = m_made.find(name);
		if (it != m_made.end())
			return it->second;
		engine::video::IImage *image = m_driver->createImage(
				engine::video::ECF_A8R8G8B8, engine::core::dimension2d<u32>(16, 64));
		image->fill(engine::video::SColor(255, 200, 120, 40));
		engine::video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		return m_made[name] = texture;
	}

private:
	engine::video::IVideoDriver *m_driver;
	std::map<std::string, engine::video::ITexture *> m_made;
};

// A 30 x 30 form of 100 buttons, each with its tooltip, a label and a field.
inline std::string threeHundredElements()
{
	std::string form = "formspec_version[3]size[30,30]";
	for (int i = 0; i < 100; ++i) {
		const std::string x = std::to_string(i % 10 * 3), y = std::to_string(i / 10 * 3);
		form += "button[" + x + "," + y + ";2,1;b" + std::to_string(i) + ";B" + std::to_string(i) + "]";
		form += "tooltip[b" + std::to_string(i) + ";Tip " + std::to_string(i) + "]";
		form += "label[" + x + "," + std::to_string(i / 10 * 3 + 1) + ".5;Label " + std::to_string(i) + "]";
		form += "field[" + x + "," + std::to_string(i / 10 * 3 + 2) + ";2,1;f" + std::to_string(i) + ";;x]";
	}
	return form;
}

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
