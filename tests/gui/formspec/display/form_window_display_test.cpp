// A form window in the program's real window under Xvfb, drawn by the
// OpenGL 3 driver on llvmpipe: a reference form laid out at 1280 x 720 and,
// after the window is resized through SDL, at 800 x 600, each read back
// with the driver's screenshot and compared with a committed image by
// compare_png.py (2 per channel, at most 0.5 % of the pixels).
//
// Labels, boxes, buttons and fields are drawn by small stand-ins made of
// the program's widgets until their own parsers exist; what the images
// hold is where the window's layout puts them. To write the references
// again, run update_references.sh in this folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/text/colorstring.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/static_text.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace
{
using namespace engine;

const char *const k_reference_form = "formspec_version[3]size[10,6]"
									 "box[0,0;10,6;#203040]"
									 "label[0.5,0.7;Form windows]"
									 "label[0.5,1.3;second line]"
									 "field[0.5,2.2;6,0.8;name;Name;some text]"
									 "box[7,2;2,2;#C04020]"
									 "button[0.5,4.5;4,1;ok;Proceed]";

class FixedSource : public IFormSource
{
public:
	const std::string &getForm() const override { return form; }
	std::string form = k_reference_form;
};

class NoDest : public TextDest
{
public:
	void gotText(const std::unordered_map<std::string, std::string> &) override {}
};

class PlainTextures : public ISimpleTextureSource
{
public:
	video::ITexture *getTexture(const std::string &, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
};

class ShownForm : public GUIFormSpecMenu
{
public:
	ShownForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new FixedSource(),
					new NoDest(), "", false)
	{
	}
	void regenerateGui(v2u32 screensize) override
	{
		layouts.push_back(screensize);
		GUIFormSpecMenu::regenerateGui(screensize);
	}
	std::vector<v2u32> layouts;

protected:
	void parseElementNotAvailable(parserData *data, const std::string &element) override
	{
		const std::string &type = data->element_type;
		std::vector<std::string> parts;
		if (!precheckElement(type, element, 2, 5, parts))
			return;
		const std::vector<std::string> pos = split(parts[0], ',', '\\');
		if (pos.size() != 2)
			return;
		const v2s32 at = getRealCoordinateBasePos(pos);
		v2s32 size(m_imgsize.X * 6, m_imgsize.Y / 2);
		if (parts.size() > 2) {
			const std::vector<std::string> geom = split(parts[1], ',', '\\');
			if (geom.size() == 2)
				size = getRealCoordinateGeometry(geom);
		}
		const core::rect<s32> r(at, at + size);
		const s32 id = 258 + static_cast<s32>(m_fields.size());
		gui::IGUIElement *parent = data->current_parent;
		if (type == "label" && parts.size() == 2) {
			m_fields.emplace_back("", L"", L"", id, 4);
			gui::IGUIStaticText *t = widgets::StaticText::add(Environment,
					utf8_to_wide(unescape_string(parts[1])), r, false, false, parent, id);
			t->setOverrideColor(video::SColor(255, 255, 255, 255));
		} else if (type == "box" && parts.size() == 3) {
			m_fields.emplace_back("", L"", L"", id, -2);
			video::SColor colour;
			parseColorString(parts[2], colour, true);
			gui::IGUIStaticText *t = widgets::StaticText::add(Environment, L"", r, false, false, parent, id, true);
			t->setBackgroundColor(colour);
		} else if (type == "button" && parts.size() == 4) {
			m_fields.emplace_back(parts[2], utf8_to_wide(parts[3]), L"", id);
			GUIButton *b = GUIButton::addButton(Environment, r, m_tsrc, parent, id,
					utf8_to_wide(parts[3]).c_str());
			(void)b;
		} else if (type == "field" && parts.size() == 5) {
			m_fields.emplace_back(parts[2], utf8_to_wide(parts[3]), utf8_to_wide(parts[4]), id, 0, gui::ECI_IBEAM);
			Environment->addEditBox(m_fields.back().default_text.c_str(), r, true, parent, id);
		}
	}
};

class FormWindowDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		setenv("SDL_VIDEODRIVER", "x11", 1);
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("font_path_bold", dir + "DejaVuSans-Bold.ttf");
		g_settings->set("font_path_italic", dir + "DejaVuSans-Oblique.ttf");
		g_settings->set("font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf");
		g_settings->set("font_size", "16");
		g_settings->set("gui_scaling", "1.0");
		g_settings->set("display_density_factor", "1");
		rendering = new RenderingEngine(nullptr, vxtest::x11WindowMaker(1280, 720));
		device = dynamic_cast<CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		ASSERT_NE(device, nullptr);
		device->setResizable(true);
		env = device->getGUIEnvironment();
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
	}
	void TearDown() override
	{
		if (menu) {
			menu->remove();
			menu->drop();
		}
		if (env)
			env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		delete rendering;
	}

	// One frame of the whole GUI, read back when shot is set (without the
	// focus, whose blinking text cursor would make the shot depend on the
	// time).
	video::IImage *frame(bool shot)
	{
		if (shot && env->getFocus())
			env->removeFocus(env->getFocus());
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		env->drawAll();
		video::IImage *image = shot ? driver->createScreenShot() : nullptr;
		driver->endScene();
		return image;
	}

	// Empty when the shot matches the committed reference.
	std::string compare(video::IImage *shot, const std::string &name)
	{
		const std::string actual = ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid()) + ".png";
		if (!device->getVideoDriver()->writeImageToFile(shot, actual.c_str()))
			return "could not write " + actual;
		const std::string folder = std::string(VX_SOURCE_DIR) + "/tests/gui/formspec/display/";
		const std::string reference = folder + "references/" + name + ".png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			vxtest::run_process("cp", {actual, reference});
		const vxtest::ProcessResult r =
				vxtest::run_process("python3", {folder + "compare_png.py", actual, reference, "2", "0.005"});
		if (r.exited && r.exit_status == 0) {
			std::remove(actual.c_str());
			return "";
		}
		return "differs from " + reference + " (" + r.out + r.err + "): shot kept at " + actual;
	}

	vxtest::GlobalSettings settings;
	RenderingEngine *rendering = nullptr;
	CEngineDeviceSDL *device = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	MainMenuManager menus;
	PlainTextures tsrc;
	ShownForm *menu = nullptr;
};

TEST_F(FormWindowDisplay, ReferenceFormAtTwoSizesAndOneRebuildPerResize)
{
	menu = new ShownForm(env, &menus, &tsrc);
	ASSERT_TRUE(vxtest::wait_until([&] {
		device->run();
		const core::dimension2d<u32> s = device->getVideoDriver()->getScreenSize();
		return s.Width == 1280 && s.Height == 720;
	}));
	// The first frame lays out for the screen, then for the source's text.
	frame(false);
	ASSERT_NE(menu->getElementFromId(258), nullptr);
	video::IImage *wide = frame(true);
	ASSERT_NE(wide, nullptr);
	EXPECT_EQ(compare(wide, "form_1280x720"), "");
	wide->drop();
	const size_t layouts_before = menu->layouts.size();

	// As a user's drag would: SDL tells the device, the device the driver.
	SDL_SetWindowSize(device->getWindow(), 800, 600);
	ASSERT_TRUE(vxtest::wait_until([&] {
		device->run();
		const core::dimension2d<u32> s = device->getVideoDriver()->getScreenSize();
		return s.Width == 800 && s.Height == 600;
	}));
	frame(false);
	frame(false);
	ASSERT_EQ(menu->layouts.size(), layouts_before + 1);
	EXPECT_EQ(menu->layouts.back(), v2u32(800, 600));
	video::IImage *small = frame(true);
	ASSERT_NE(small, nullptr);
	EXPECT_EQ(compare(small, "form_800x600"), "");
	small->drop();
}

} // namespace
