// Where tooltips show in the program's real window: the pointer moved by
// SDL motion events through the device's event loop onto elements in the
// middle of the window and at its right and bottom edges and corner, and
// onto an area with a tooltip of its own; each shot is compared with a
// committed image, and no tooltip may reach outside the window.
#include "tests/gui/formspec/display/form_display_fixture.h"

#include <string>

#include "client/game/input_handler.h"
#include "engine/gui/IGUIStaticText.h"

namespace
{
using namespace engine;
using formdisplay::FixedSource;
using formdisplay::FormDisplayFixture;
using formdisplay::NoDest;

// The form covers the whole 800 x 600 window (50 pixels a unit), so its
// buttons reach the window's edges.
const char *const k_tooltips_form =
		"formspec_version[3]size[16,12]padding[0,0]"
		"button[7,5.5;2,1;middle;Middle]tooltip[middle;In the middle]"
		"button[14,5.5;2,1;right;Right]tooltip[right;At the right edge]"
		"button[7,11;2,1;bottom;Bottom]tooltip[bottom;At the bottom edge]"
		"button[14,11;2,1;corner;Corner]tooltip[corner;In the corner\nover two lines]"
		"box[0.5,0.5;4,3;#204060]tooltip[0.5,0.5;4,3;An area's own tooltip;#ffd040;#402000]"
		"button[0,11;2,1;long;Long]tooltip[long;%s]";

bool holds(const core::rect<s32> &r, v2s32 p)
{
	return p.X >= r.UpperLeftCorner.X && p.X < r.LowerRightCorner.X && p.Y >= r.UpperLeftCorner.Y &&
			p.Y < r.LowerRightCorner.Y;
}

class TipForm : public GUIFormSpecMenu
{
public:
	TipForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc, const std::string &form) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new FixedSource(form),
					new NoDest(), "", false)
	{
	}
	gui::IGUIStaticText *tip() const
	{
		return m_tooltip_element && m_tooltip_element->isVisible() ? m_tooltip_element : nullptr;
	}
};

class FormTooltipsDisplay : public FormDisplayFixture
{
protected:
	FormTooltipsDisplay() : FormDisplayFixture(800, 600) {}

	// Every event passes the program's receiver, which lets the top menu
	// see the pointer first, as in the game.
	void SetUp() override
	{
		FormDisplayFixture::SetUp();
		if (!device)
			return;
		receiver.setDevice(device);
		device->setEventReceiver(&receiver);
	}
	void TearDown() override
	{
		if (device)
			device->setEventReceiver(nullptr);
		if (menu && g_menumgr.menuCount() != 0)
			static_cast<GUIModalMenu *>(menu)->quitMenu();
		FormDisplayFixture::TearDown();
	}
	MyEventReceiver receiver{[] { return 0.0; }};

	TipForm *show()
	{
		// Shown at once: the delays have their own tables on the engine
		// clock; here only the place matters.
		g_settings->set("tooltip_show_delay", "0");
		// A tip far wider and taller than the window.
		std::string line(120, 'w');
		std::string text;
		for (int i = 0; i < 40; ++i)
			text += line + "\n";
		char form[16384];
		std::snprintf(form, sizeof(form), k_tooltips_form, text.c_str());
		auto *shown = new TipForm(env, &g_menumgr, &tsrc, form);
		menu = shown;
		if (!waitForScreen(800, 600))
			ADD_FAILURE() << "the window never reached 800 x 600";
		frame(false);
		return shown;
	}

	// The pointer moved there as SDL reports a mouse, then two frames.
	void hover(v2s32 p)
	{
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = SDL_GetWindowID(device->getWindow());
		motion.motion.x = p.X;
		motion.motion.y = p.Y;
		SDL_PushEvent(&motion);
		device->run();
		frame(false);
		frame(false);
	}

	v2s32 inside(const std::string &name, v2s32 from_corner)
	{
		for (gui::IGUIElement *child : menu->getChildren()) {
			if (child->getID() >= 258 && menu->getNameByID(child->getID()) == name)
				return child->getAbsolutePosition().UpperLeftCorner + from_corner;
		}
		ADD_FAILURE() << "no element " << name;
		return {-1, -1};
	}
};

TEST_F(FormTooltipsDisplay, PlacedInsideTheWindowNearItsEdges)
{
	TipForm *form = show();
	const core::rect<s32> window(0, 0, 800, 600);
	struct Case
	{
		const char *shot; // empty: bounds only
		v2s32 pointer;
		const wchar_t *starts;
	};
	const Case cases[] = {
		{"tooltip_middle", inside("middle", {50, 25}), L"In the middle"},
		{"tooltip_right", inside("right", {90, 25}), L"At the right edge"},
		{"tooltip_bottom", inside("bottom", {50, 45}), L"At the bottom edge"},
		{"tooltip_corner", inside("corner", {90, 45}), L"In the corner"},
		{"tooltip_area", {100, 100}, L"An area's own tooltip"},
		{"", inside("long", {50, 45}), L"wwww"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.starts);
		hover(c.pointer);
		gui::IGUIStaticText *tip = form->tip();
		ASSERT_NE(tip, nullptr) << "no tooltip at " << c.pointer.X << "," << c.pointer.Y;
		EXPECT_EQ(std::wstring(tip->getText()).rfind(c.starts, 0), 0u) << "shows " << tip->getText();
		const core::rect<s32> at = tip->getAbsolutePosition();
		// The tip starts inside the window, and one that fits stays whole
		// inside it without covering the pointer.
		EXPECT_TRUE(holds(window, at.UpperLeftCorner)) << at.UpperLeftCorner.X << "," << at.UpperLeftCorner.Y;
		if (at.getWidth() <= 800 && at.getHeight() <= 600) {
			EXPECT_LE(at.LowerRightCorner.X, 800);
			EXPECT_LE(at.LowerRightCorner.Y, 600);
			EXPECT_FALSE(holds(at, c.pointer));
		}
		if (*c.shot)
			EXPECT_EQ(shotMatches(c.shot), "");
	}
}

} // namespace
