// A form window in the program's real window: a reference form laid out at
// 1280 x 720 and, after the window is resized through SDL, at 800 x 600,
// each compared with a committed image.
#include "tests/gui/formspec/display/form_display_fixture.h"

#include <string>
#include <vector>

#include "base/text/colorstring.h"
#include "gui/widgets/static_text.h"

namespace
{
using namespace engine;
using formdisplay::FixedSource;
using formdisplay::FormDisplayFixture;
using formdisplay::NoDest;

const char *const k_reference_form = "formspec_version[3]size[10,6]"
									 "box[0,0;10,6;#203040FF]"
									 "label[0.5,0.7;Form windows]"
									 "label[0.5,1.3;second line]"
									 "field[0.5,2.2;6,0.8;name;Name;some text]"
									 "box[7,2;2,2;#C04020FF]"
									 "button[0.5,4.5;4,1;ok;Proceed]";

class ShownForm : public GUIFormSpecMenu
{
public:
	ShownForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr,
					new FixedSource(k_reference_form), new NoDest(), "", false)
	{
	}
	void regenerateGui(v2u32 screensize) override
	{
		layouts.push_back(screensize);
		GUIFormSpecMenu::regenerateGui(screensize);
	}
	std::vector<v2u32> layouts;
};

class FormWindowDisplay : public FormDisplayFixture
{
};

TEST_F(FormWindowDisplay, ReferenceFormAtTwoSizesAndOneRebuildPerResize)
{
	auto *shown = new ShownForm(env, &menus, &tsrc);
	menu = shown;
	ASSERT_TRUE(waitForScreen(1280, 720));
	// The first frame lays out for the screen, then for the source's text.
	frame(false);
	ASSERT_NE(menu->getElementFromId(258), nullptr);
	EXPECT_EQ(shotMatches("form_1280x720"), "");
	const size_t layouts_before = shown->layouts.size();

	// As a user's drag would: SDL tells the device, the device the driver.
	SDL_SetWindowSize(device->getWindow(), 800, 600);
	ASSERT_TRUE(waitForScreen(800, 600));
	frame(false);
	frame(false);
	ASSERT_EQ(shown->layouts.size(), layouts_before + 1);
	EXPECT_EQ(shown->layouts.back(), v2u32(800, 600));
	EXPECT_EQ(shotMatches("form_800x600"), "");
}

} // namespace
