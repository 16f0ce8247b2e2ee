// Check boxes, drop-downs, tab headers and scroll containers in the
// program's real window: one reference form per family compared with a
// committed image, and the player's clicks, keys, drags and wheel as SDL
// delivers them.
#include "tests/gui/formspec/display/form_display_fixture.h"

#include <string>
#include <vector>

#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUITabControl.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"

namespace
{
using namespace engine;
using formdisplay::FixedSource;
using formdisplay::FormDisplayFixture;
using formdisplay::NoDest;

const char *const k_checkboxes_form = "formspec_version[3]size[10,6]"
									  "checkbox[0.5,0.8;off;Not checked]"
									  "checkbox[0.5,1.8;on;Checked;true]"
									  "style[grey;editable=false]"
									  "checkbox[5.5,0.8;grey;Disabled;true]";

const char *const k_dropdown_form = "formspec_version[3]size[10,6]"
									"dropdown[0.5,0.5;4,0.8;d;Apple,Pear,Plum,Cherry;2]"
									"dropdown[5.5,0.5;4,0.8;e;One,Two;]";

const char *const k_tabs_form = "formspec_version[3]size[10,6]"
								"tabheader[0,0;t;First,Second,Third;2]"
								"tabheader[0.5,3;9,0.8;u;Clear,Tabs;1;true;false]"
								"label[0.5,4;Tabs above without a background]";

const char *const k_scroll_form = "formspec_version[3]size[10,6]"
								  "scroll_container[0.5,0.5;8,5;sb;vertical;0.1]"
								  "label[0.5,0.5;Row one]label[0.5,2;Row two]label[0.5,3.5;Row three]"
								  "label[0.5,5;Row four]label[0.5,6.5;Row five]label[0.5,8;Row six]"
								  "scroll_container_end[]"
								  "scrollbaroptions[max=50]"
								  "scrollbar[9,0.5;0.5,5;vertical;sb;0]";

class ChoicesForm : public GUIFormSpecMenu
{
public:
	ChoicesForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc, const std::string &form) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new FixedSource(form),
					new NoDest(), "", false)
	{
	}
	gui::IGUIElement *widget(const std::string &name) const
	{
		for (const FieldSpec &spec : m_fields) {
			if (spec.name == name)
				return getElementFromId(spec.id, true);
		}
		return nullptr;
	}
	GUIScrollBar *bar() const { return m_scrollbars.at(0).second; }
	GUIScrollContainer *scroller() const { return m_scroll_containers.at(0).second; }
};

class FormChoicesDisplay : public FormDisplayFixture
{
protected:
	FormChoicesDisplay() : FormDisplayFixture(800, 600) {}

	// The program's input handler lets its top menu look at every event
	// before the GUI environment does; so does this window's.
	class MenuFirst : public IEventReceiver
	{
	public:
		bool OnEvent(const SEvent &event) override { return menu && menu->preprocessEvent(event); }
		GUIFormSpecMenu *menu = nullptr;
	};
	void TearDown() override
	{
		if (device && device->getEventReceiver() == &m_menu_first)
			device->setEventReceiver(m_previous_receiver);
		FormDisplayFixture::TearDown();
	}

	ChoicesForm *show(const std::string &form)
	{
		auto *shown = new ChoicesForm(env, &menus, &tsrc, form);
		menu = shown;
		m_menu_first.menu = shown;
		if (device->getEventReceiver() != &m_menu_first) {
			m_previous_receiver = device->getEventReceiver();
			device->setEventReceiver(&m_menu_first);
		}
		if (!waitForScreen(800, 600))
			ADD_FAILURE() << "the window never reached 800 x 600";
		frame(false);
		return shown;
	}

	Uint32 window() { return SDL_GetWindowID(device->getWindow()); }
	void push(SDL_Event e)
	{
		SDL_PushEvent(&e);
		device->run();
		frame(false);
	}
	void move(v2s32 p)
	{
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = window();
		motion.motion.x = p.X;
		motion.motion.y = p.Y;
		motion.motion.state = m_left_down ? SDL_BUTTON_LMASK : 0;
		push(motion);
	}
	void button(Uint32 type, v2s32 p)
	{
		m_left_down = type == SDL_MOUSEBUTTONDOWN;
		SDL_Event e{};
		e.type = type;
		e.button.windowID = window();
		e.button.button = SDL_BUTTON_LEFT;
		e.button.state = m_left_down ? SDL_PRESSED : SDL_RELEASED;
		e.button.clicks = 1;
		e.button.x = p.X;
		e.button.y = p.Y;
		push(e);
	}
	void clickAt(v2s32 p)
	{
		move(p);
		button(SDL_MOUSEBUTTONDOWN, p);
		button(SDL_MOUSEBUTTONUP, p);
	}
	static v2s32 mid(const core::rect<s32> &r)
	{
		return v2s32((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
	}
	static v2s32 centre(gui::IGUIElement *e) { return mid(e->getAbsolutePosition()); }
	void key(SDL_Keycode sym, SDL_Scancode scancode)
	{
		for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
			SDL_Event e{};
			e.type = type;
			e.key.windowID = window();
			e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.sym = sym;
			e.key.keysym.scancode = scancode;
			push(e);
		}
	}
	void wheel(v2s32 p, s32 amount)
	{
		move(p);
		SDL_Event e{};
		e.type = SDL_MOUSEWHEEL;
		e.wheel.windowID = window();
		e.wheel.y = amount;
		e.wheel.preciseY = static_cast<float>(amount);
		push(e);
	}
	// The shot with the focus kept: an open drop-down closes without it.
	std::string shotKeepingFocus(const std::string &name)
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		env->drawAll();
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		if (!shot)
			return "no screenshot";
		const std::string result = compare(shot, name);
		shot->drop();
		return result;
	}

private:
	bool m_left_down = false;
	MenuFirst m_menu_first;
	IEventReceiver *m_previous_receiver = nullptr;
};

TEST_F(FormChoicesDisplay, CheckboxesCheckedAndNot)
{
	ChoicesForm *shown = show(k_checkboxes_form);
	EXPECT_EQ(shotMatches("checkboxes"), "");
	auto *off = dynamic_cast<gui::IGUICheckBox *>(shown->widget("off"));
	auto *grey = dynamic_cast<gui::IGUICheckBox *>(shown->widget("grey"));
	ASSERT_NE(off, nullptr);
	ASSERT_NE(grey, nullptr);
	clickAt(centre(off));
	EXPECT_TRUE(off->isChecked());
	clickAt(centre(off));
	EXPECT_FALSE(off->isChecked());
	// Disabled by its style: clicks change nothing.
	clickAt(centre(grey));
	EXPECT_TRUE(grey->isChecked());
}

TEST_F(FormChoicesDisplay, DropdownOpenAndChosenByKeysAndPointer)
{
	ChoicesForm *shown = show(k_dropdown_form);
	auto *d = dynamic_cast<gui::IGUIComboBox *>(shown->widget("d"));
	auto *e = dynamic_cast<gui::IGUIComboBox *>(shown->widget("e"));
	ASSERT_NE(d, nullptr);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(d->getSelected(), 1);
	EXPECT_EQ(e->getSelected(), -1);
	clickAt(centre(d));
	EXPECT_EQ(shotKeepingFocus("dropdown_open"), "");
	// Down twice and Enter in the open list: from Pear to Cherry.
	key(SDLK_DOWN, SDL_SCANCODE_DOWN);
	key(SDLK_DOWN, SDL_SCANCODE_DOWN);
	key(SDLK_RETURN, SDL_SCANCODE_RETURN);
	EXPECT_EQ(d->getSelected(), 3);

	// The pointer: open the second (nothing chosen), click its first row.
	clickAt(centre(e));
	const core::rect<s32> r = e->getAbsolutePosition();
	clickAt(v2s32(mid(r).X, r.LowerRightCorner.Y + 5));
	EXPECT_EQ(e->getSelected(), 0);
}

TEST_F(FormChoicesDisplay, TabHeadersWithAndWithoutBackground)
{
	ChoicesForm *shown = show(k_tabs_form);
	EXPECT_EQ(shotMatches("tabheaders"), "");
	auto *t = dynamic_cast<gui::IGUITabControl *>(shown->widget("t"));
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->getActiveTab(), 1);
	// A click on the third tab's caption.
	const core::rect<s32> r = t->getAbsolutePosition();
	for (s32 x = r.UpperLeftCorner.X + 2; x < r.LowerRightCorner.X; x += 4) {
		if (t->getTabAt(x, mid(r).Y) == 2) {
			clickAt(v2s32(x, mid(r).Y));
			break;
		}
	}
	EXPECT_EQ(t->getActiveTab(), 2);
}

TEST_F(FormChoicesDisplay, ScrollContainerAtThreePositions)
{
	ChoicesForm *shown = show(k_scroll_form);
	EXPECT_EQ(shotMatches("scroll_top"), "");
	for (const auto &[value, name] : {std::pair<s32, const char *>{20, "scroll_middle"}, {50, "scroll_bottom"}}) {
		shown->bar()->setPos(value);
		shown->scroller()->updateScrolling();
		frame(false);
		EXPECT_EQ(shotMatches(name), "") << value;
	}

	// The wheel over the content moves the bar (towards its target: the
	// bar glides there over the next frames).
	shown->bar()->setPos(0);
	shown->scroller()->updateScrolling();
	frame(false);
	if (env->getFocus())
		env->removeFocus(env->getFocus());
	wheel(centre(shown->scroller()->getParent()), -1);
	const s32 after_wheel = shown->bar()->getTargetPos();
	EXPECT_GT(after_wheel, 0);

	// Dragging the thumb down moves the bar further.
	GUIScrollBar *bar = shown->bar();
	const core::rect<s32> r = bar->getAbsolutePosition();
	const v2s32 thumb(mid(r).X, r.UpperLeftCorner.Y + bar->getDrawPos());
	move(thumb);
	button(SDL_MOUSEBUTTONDOWN, thumb);
	for (s32 dy = 10; dy <= 120; dy += 10)
		move(thumb + v2s32(0, dy));
	button(SDL_MOUSEBUTTONUP, thumb + v2s32(0, 120));
	EXPECT_GT(bar->getTargetPos(), after_wheel);
}

} // namespace
