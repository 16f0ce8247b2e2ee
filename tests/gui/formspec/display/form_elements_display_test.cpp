// Labels, buttons, fields and styles in the program's real window, one
// reference form per family compared with a committed image, and the
// player's input as SDL delivers it: typing, Tab, clicks on every button
// variant, and typed text that outlives a resize of the window.
#include "tests/gui/formspec/display/form_display_fixture.h"

#include <string>
#include <vector>

#include "client/game/input_handler.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"

namespace
{
using namespace engine;
using formdisplay::FixedSource;
using formdisplay::FormDisplayFixture;
using formdisplay::NoDest;

const char *const k_labels_form =
		"formspec_version[3]size[10,6]"
		"label[0.5,0.5;Plain label]"
		"label[0.5,1.2;\x1b(c@#ff8080)Red line\n\x1b(c@#80ff80)Green line\nwhite again]"
		"label[0.5,3;4,1.5;An area label that wraps over the lines of its area]"
		"style_type[label;textcolor=#ffd040]"
		"vertlabel[8,0.5;VERT]"
		"label[5,5;Styled by type]";

const char *const k_buttons_form = "formspec_version[3]size[10,6]"
								   "button[0.5,0.5;4,0.8;b;button]"
								   "button_exit[0.5,1.5;4,0.8;be;button_exit]"
								   "button_url[0.5,2.5;4,0.8;bu;button_url;https://example.org]"
								   "button_url_exit[0.5,3.5;4,0.8;bue;button_url_exit;x]"
								   "button[5.5,0.5;4,0.8;pb;pressed]"
								   "button_exit[5.5,1.5;4,0.8;pbe;pressed]"
								   "button_url[5.5,2.5;4,0.8;pbu;pressed;x]"
								   "button_url_exit[5.5,3.5;4,0.8;pbue;pressed;x]";

const char *const k_fields_form = "formspec_version[3]size[10,6]"
								  "field[0.5,0.8;4,0.8;named;With a label;default text]"
								  "field[5.5,0.8;4,0.8;bare;;no label]"
								  "pwdfield[0.5,2.3;4,0.8;pw;Password]"
								  "field[5.5,2.3;4,0.8;;Nameless: a static text;ignored]"
								  "textarea[0.5,3.6;4,2;area;Text area;first line\nsecond line]"
								  "textarea[5.5,3.6;4,2;;Read-only text without a border;]";

const char *const k_styled_form = "formspec_version[3]size[10,6]"
								  "style_type[button;bgcolor=#3060c0;textcolor=#ffff00]"
								  "style[danger;bgcolor=#c03030]"
								  "style_type[label;textcolor=#80ffff]"
								  "style[f;textcolor=#ff4040;border=false]"
								  "label[0.5,0.6;Styled form]"
								  "button[0.5,1.2;4,0.8;ok;Blue]"
								  "button[5.5,1.2;4,0.8;danger;Red]"
								  "field[0.5,3;4,0.8;f;Borderless;red text]"
								  "style_type[field;halign=center]"
								  "field[5.5,3;4,0.8;g;;centred]";

// A form window that notes which buttons were clicked.
class ClickedForm : public GUIFormSpecMenu
{
public:
	ClickedForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc, const std::string &form) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new FixedSource(form),
					new NoDest(), "", false)
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED)
			clicked.push_back(getNameByID(event.GUIEvent.Caller->getID()));
		return GUIFormSpecMenu::OnEvent(event);
	}
	std::vector<std::string> clicked;
};

class FormElementsDisplay : public FormDisplayFixture
{
protected:
	FormElementsDisplay() : FormDisplayFixture(800, 600) {}

	ClickedForm *show(const std::string &form)
	{
		auto *shown = new ClickedForm(env, &menus, &tsrc, form);
		menu = shown;
		if (!waitForScreen(800, 600))
			ADD_FAILURE() << "the window never reached 800 x 600";
		frame(false);
		return shown;
	}

	gui::IGUIElement *widget(const std::string &name)
	{
		for (gui::IGUIElement *child : menu->getChildren()) {
			if (child->getID() >= 258 && menu->getNameByID(child->getID()) == name)
				return child;
		}
		return nullptr;
	}

	void push(SDL_Event e)
	{
		SDL_PushEvent(&e);
		device->run();
		frame(false);
	}
	void click(gui::IGUIElement *e)
	{
		const core::rect<s32> r = e->getAbsolutePosition();
		const s32 x = (r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2;
		const s32 y = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2;
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = SDL_GetWindowID(device->getWindow());
		motion.motion.x = x;
		motion.motion.y = y;
		push(motion);
		for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
			SDL_Event button{};
			button.type = type;
			button.button.windowID = SDL_GetWindowID(device->getWindow());
			button.button.button = SDL_BUTTON_LEFT;
			button.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
			button.button.clicks = 1;
			button.button.x = x;
			button.button.y = y;
			push(button);
		}
	}
	void type(const char *text)
	{
		SDL_Event e{};
		e.type = SDL_TEXTINPUT;
		e.text.windowID = SDL_GetWindowID(device->getWindow());
		std::snprintf(e.text.text, sizeof(e.text.text), "%s", text);
		push(e);
	}
	void key(SDL_Keycode sym, SDL_Scancode scancode)
	{
		for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
			SDL_Event e{};
			e.type = type;
			e.key.windowID = SDL_GetWindowID(device->getWindow());
			e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.sym = sym;
			e.key.keysym.scancode = scancode;
			push(e);
		}
	}
	std::wstring text(const std::string &name)
	{
		gui::IGUIElement *e = widget(name);
		return e ? std::wstring(e->getText()) : L"<no widget>";
	}
};

TEST_F(FormElementsDisplay, Labels)
{
	show(k_labels_form);
	EXPECT_EQ(shotMatches("labels"), "");
}

TEST_F(FormElementsDisplay, ButtonsInTheirDefaultAndPressedStates)
{
	show(k_buttons_form);
	for (const char *name : {"pb", "pbe", "pbu", "pbue"}) {
		auto *button = dynamic_cast<gui::IGUIButton *>(widget(name));
		ASSERT_NE(button, nullptr) << name;
		button->setPressed(true);
	}
	EXPECT_EQ(shotMatches("buttons"), "");
}

TEST_F(FormElementsDisplay, Fields)
{
	show(k_fields_form);
	ASSERT_NE(widget("pw"), nullptr);
	widget("pw")->setText(L"secret");
	EXPECT_EQ(shotMatches("fields"), "");
}

TEST_F(FormElementsDisplay, StyledForm)
{
	show(k_styled_form);
	EXPECT_EQ(shotMatches("styled"), "");
}

TEST_F(FormElementsDisplay, TypingTabAndClicksThroughTheWindow)
{
	ClickedForm *shown = show("formspec_version[3]size[10,6]set_focus[a]"
							  "field[0.5,0.8;4,0.8;a;A;]field[5.5,0.8;4,0.8;b;B;]"
							  "button[0.5,2;4,0.8;b1;one]button_exit[5.5,2;4,0.8;b2;two]"
							  "button_url[0.5,3.5;4,0.8;b3;three;x]button_url_exit[5.5,3.5;4,0.8;b4;four;x]");
	ASSERT_EQ(env->getFocus(), widget("a"));
	type("hello");
	key(SDLK_TAB, SDL_SCANCODE_TAB);
	EXPECT_EQ(env->getFocus(), widget("b"));
	type("w\xc3\xb6rld");
	EXPECT_EQ(text("a"), L"hello");
	EXPECT_EQ(text("b"), L"w\u00f6rld");

	// A drag of the window's edge rebuilds the form; what was typed stays.
	SDL_SetWindowSize(device->getWindow(), 640, 480);
	ASSERT_TRUE(waitForScreen(640, 480));
	frame(false);
	frame(false);
	EXPECT_EQ(text("a"), L"hello");
	EXPECT_EQ(text("b"), L"w\u00f6rld");

	// A plain button reports its click and the form stays; an exit button
	// reports it and closes the form. (The URL buttons would open a
	// browser: their fields are checked without a window.)
	click(widget("b1"));
	EXPECT_EQ(menus.menuCount(), 1u);
	click(widget("b2"));
	EXPECT_EQ(shown->clicked, (std::vector<std::string>{"b1", "b2"}));
	EXPECT_EQ(menus.menuCount(), 0u);
}

// In the program every event passes the game's receiver, which lets the top
// menu look at it first; a fixed-size form (the pause menu, the death
// screen) once swallowed them all there, so its buttons took no click.
TEST_F(FormElementsDisplay, ButtonsTakeClicksThroughTheProgramsReceiverAtAnySize)
{
	MyEventReceiver receiver([] { return 0.0; });
	receiver.setDevice(device);
	device->setEventReceiver(&receiver);
	// The device must not keep a receiver that is gone, even after a
	// failed assertion.
	struct Unset
	{
		engine::EngineDevice *device;
		~Unset() { device->setEventReceiver(nullptr); }
	} unset{device};
	for (const char *size : {"size[10,6]", "size[10,6,true]"}) {
		SCOPED_TRACE(size);
		auto *shown = new ClickedForm(env, &g_menumgr, &tsrc,
				std::string("formspec_version[3]") + size +
						"button[0.5,1;4,0.8;stay;Stay]button_exit[0.5,2.5;4,0.8;leave;Leave]");
		menu = shown;
		ASSERT_TRUE(waitForScreen(800, 600));
		frame(false);
		ASSERT_EQ(g_menumgr.topMenu(), shown);
		EXPECT_EQ(shown->isFixedSize(), std::string(size).find("true") != std::string::npos);

		click(widget("stay"));
		EXPECT_EQ(g_menumgr.menuCount(), 1u);
		click(widget("leave"));
		EXPECT_EQ(shown->clicked, (std::vector<std::string>{"stay", "leave"}));
		EXPECT_EQ(g_menumgr.menuCount(), 0u);
		if (g_menumgr.menuCount() != 0)
			shown->quitMenu();
		menu->drop();
		menu = nullptr;
	}
}

} // namespace
