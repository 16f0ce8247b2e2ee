// The event receiver's game-key bookkeeping and its own keys, driven by
// engine events on a device with a fixed layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/game/input_handler.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIElement.h"
#include "tests/support/log_capture.h"
#include "tests/support/windowless_device.h"

using vxtest::LogCapture;

namespace
{

// Scancodes as SDL numbers them; the layout is fixed here, not the machine's.
class InputLayoutDevice : public vxtest::WindowlessDevice
{
public:
	bool isFullscreen() const override { return fullscreen; }
	bool setFullscreen(bool on) override
	{
		fullscreen = on;
		++toggles;
		return true;
	}
	engine::u32 getScancodeFromKey(const engine::Keycode &key) const override
	{
		return key == engine::Keycode::fromKey(engine::KEY_ESCAPE) ? 41 : 0;
	}

	// Hands the device a cursor control, as the SDL device makes one.
	void attachCursor(engine::gui::ICursorControl *cursor)
	{
		cursor->grab();
		CursorControl = cursor;
	}

	bool fullscreen = false;
	int toggles = 0;
};

// A pointer that stays where it was last put.
class RecordingCursor : public engine::gui::ICursorControl
{
public:
	void setVisible(bool) override {}
	bool isVisible() const override { return true; }
	void setPosition(const engine::core::vector2d<engine::f32> &) override { ++fraction_moves; }
	void setPosition(engine::f32, engine::f32) override { ++fraction_moves; }
	void setPosition(const engine::core::vector2d<engine::s32> &pos) override { setPosition(pos.X, pos.Y); }
	void setPosition(engine::s32 x, engine::s32 y) override { live = {x, y}; }
	const engine::core::vector2d<engine::s32> &getPosition(bool update) override
	{
		if (update)
			read = live;
		return read;
	}
	engine::core::vector2d<engine::f32> getRelativePosition(bool) override { return {0, 0}; }
	void setReferenceRect(engine::core::rect<engine::s32> *) override {}
	void setRelativeMode(bool) override {}
	void setActiveIcon(engine::gui::ECURSOR_ICON) override {}
	engine::gui::ECURSOR_ICON getActiveIcon() const override { return engine::gui::ECI_NORMAL; }

	engine::core::vector2d<engine::s32> live{0, 0};
	engine::core::vector2d<engine::s32> read{0, 0};
	int fraction_moves = 0;
};

class RecordingMenu : public engine::gui::IGUIElement, public MenuInputFilter
{
public:
	RecordingMenu() : IGUIElement(engine::gui::EGUIET_ELEMENT, nullptr, nullptr, -1, {}) {}
	bool preprocessEvent(const engine::SEvent &event) override
	{
		seen.push_back(event.EventType);
		if (close_on_event)
			g_menumgr.deletingMenu(this);
		return used_up;
	}
	std::vector<engine::EEVENT_TYPE> seen;
	bool used_up = false;
	bool close_on_event = false;
};

class RecordingTouchControls : public TouchInputTarget
{
public:
	void translateEvent(const engine::SEvent &) override { ++translated; }
	bool isVisible() const override { return visible; }
	void hide() override
	{
		visible = false;
		++hidden;
	}
	void show() override
	{
		visible = true;
		++shown;
	}
	bool visible = true;
	int translated = 0;
	int hidden = 0;
	int shown = 0;
};

class InputReceiverTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_defaults = Settings::createLayer(SL_BUILTIN);
		m_user = Settings::createLayer(SL_GLOBAL);
		for (uint32_t k = 0; k < KeyType::INTERNAL_ENUM_COUNT; ++k)
			m_defaults->set(keyTypeSettingName(k), "");
		m_defaults->set("keymap_forward", "SYSTEM_SCANCODE_26|SYSTEM_SCANCODE_82|GAMEPAD_AXIS_MINUS_1");
		m_defaults->set("keymap_backward", "GAMEPAD_AXIS_PLUS_1");
		m_defaults->set("keymap_jump", "SYSTEM_SCANCODE_44");
		m_defaults->set("keymap_slot1", "SYSTEM_SCANCODE_44");
		m_defaults->set("keymap_dig", "MOUSE_BUTTON_1|GAMEPAD_BUTTON_0");
		m_defaults->set("keymap_camera_yaw_left", "SYSTEM_SCANCODE_80");
		m_defaults->set("keymap_fullscreen", "SYSTEM_SCANCODE_68");
		m_defaults->set("keymap_close_world", "SYSTEM_SCANCODE_20");
		m_defaults->set("keyboard_camera_speed", "170");
		m_defaults->set("joystick_frustum_sensitivity", "170");
		m_defaults->set("repeat_joystick_button_time", "0.17");
		m_defaults->set("joystick_inner_deadzone", "0");
		m_defaults->set("joystick_outer_deadzone", "0");
		m_defaults->set("dpi_change_notifier", "0");
		m_defaults->set("fullscreen", "false");
		m_device = new InputLayoutDevice();
		setKeyDevice(m_device);
		clearKeyCache();
		g_gamecallback = &m_callback;
		m_receiver.setDevice(m_device);
		m_receiver.reloadKeybindings();
	}
	void TearDown() override
	{
		g_menumgr.m_stack.clear();
		g_menumgr.m_inhibited_key = engine::EKEY_CODE(0);
		g_gamecallback = nullptr;
		g_touchcontrols = nullptr;
		clearKeyCache();
		setKeyDevice(nullptr);
		m_device->drop();
		delete m_user;
		delete m_defaults;
	}

	static engine::SEvent key_event(engine::u32 scancode, bool pressed,
			engine::EKEY_CODE code = engine::EKEY_CODE(0))
	{
		engine::SEvent e(engine::EET_KEY_INPUT_EVENT);
		e.KeyInput.SystemKeyCode = scancode;
		e.KeyInput.Key = code;
		e.KeyInput.PressedDown = pressed;
		return e;
	}
	static engine::SEvent gamepad_button(int button, bool pressed)
	{
		engine::SEvent e(engine::EET_GAMEPAD_BUTTON_EVENT);
		e.GamepadButtonEvent.Button = button;
		e.GamepadButtonEvent.Pressed = pressed;
		return e;
	}
	static engine::SEvent axis_event(int axis, engine::s16 value)
	{
		engine::SEvent e(engine::EET_GAMEPAD_AXIS_EVENT);
		e.GamepadAxisEvent.Axis = axis;
		e.GamepadAxisEvent.Value = value;
		return e;
	}

	Settings *m_defaults = nullptr;
	Settings *m_user = nullptr;
	InputLayoutDevice *m_device = nullptr;
	MainMenuManager &m_menus = g_menumgr;
	MainGameCallback m_callback;
	double m_clock = 100.0;
	MyEventReceiver m_receiver{[this] { return m_clock; }};
};

TEST_F(InputReceiverTest, ForwardPressRepeatAndRelease)
{
	RealInputHandler input(&m_receiver);
	EXPECT_TRUE(m_receiver.OnEvent(key_event(26, true)));
	EXPECT_EQ(input.getAxisValue(KeyType::FORWARD), 1.0f);
	EXPECT_TRUE(input.wasKeyPressed(KeyType::FORWARD));
	EXPECT_TRUE(input.wasKeyDown(KeyType::FORWARD));
	EXPECT_FALSE(input.wasKeyDown(KeyType::FORWARD));
	input.clearWasKeyPressed();
	// A keyboard repeat counts as down again, not as a new press.
	m_receiver.OnEvent(key_event(26, true));
	EXPECT_TRUE(input.wasKeyDown(KeyType::FORWARD));
	EXPECT_FALSE(input.wasKeyPressed(KeyType::FORWARD));
	m_receiver.OnEvent(key_event(26, false));
	EXPECT_EQ(input.getAxisValue(KeyType::FORWARD), 0.0f);
	EXPECT_TRUE(input.wasKeyReleased(KeyType::FORWARD));
}

TEST_F(InputReceiverTest, TwoKeysOnOneGameKey)
{
	m_receiver.OnEvent(key_event(26, true));
	m_receiver.OnEvent(key_event(82, true));
	m_receiver.OnEvent(key_event(26, false));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::FORWARD], 1.0f);
	EXPECT_FALSE(m_receiver.m_key_was_released.test(KeyType::FORWARD));
	m_receiver.OnEvent(key_event(82, false));
	EXPECT_TRUE(m_receiver.m_key_was_released.test(KeyType::FORWARD));
}

TEST_F(InputReceiverTest, LaterGameKeyWinsAKeyBoundTwice)
{
	m_receiver.OnEvent(key_event(44, true));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::JUMP], 0.0f);
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::SLOT_1], 1.0f);
}

TEST_F(InputReceiverTest, GamepadButtonRepeatsOnTheClock)
{
	EXPECT_TRUE(m_receiver.OnEvent(gamepad_button(0, true)));
	EXPECT_TRUE(m_receiver.WasKeyDown(KeyType::DIG));
	m_clock += 0.1;
	EXPECT_FALSE(m_receiver.WasKeyDown(KeyType::DIG));
	m_clock += 0.08;
	EXPECT_TRUE(m_receiver.WasKeyDown(KeyType::DIG));
	EXPECT_FALSE(m_receiver.WasKeyDown(KeyType::DIG));
	m_clock += 0.2;
	EXPECT_TRUE(m_receiver.WasKeyDown(KeyType::DIG));

	// No interval means no repeats, rather than one every frame.
	for (const char *interval : {"0", "-1", "nan"}) {
		SCOPED_TRACE(interval);
		m_user->set("repeat_joystick_button_time", interval);
		m_receiver.reloadKeybindings();
		m_clock += 10.0;
		EXPECT_FALSE(m_receiver.WasKeyDown(KeyType::DIG));
	}
	// Buttons past the last valid one are no keys.
	EXPECT_FALSE(m_receiver.OnEvent(gamepad_button(26, true)));
}

TEST_F(InputReceiverTest, AxisDirectionChangeReleasesTheOtherDirection)
{
	m_receiver.OnEvent(axis_event(1, -32768));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::FORWARD], 1.0f);
	m_receiver.OnEvent(axis_event(1, 32767));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::FORWARD], 0.0f);
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::BACKWARD], 1.0f);
	EXPECT_TRUE(m_receiver.m_key_was_released.test(KeyType::FORWARD));
	EXPECT_FALSE(m_receiver.OnEvent(axis_event(6, 32767)));
}

TEST_F(InputReceiverTest, KeyboardCameraSpeedIsClamped)
{
	const std::pair<const char *, float> speeds[] = {{"0", 0.001f}, {"5000", 720.0f}, {"2", 2.0f}};
	for (const auto &[speed, expected] : speeds) {
		SCOPED_TRACE(speed);
		RealInputHandler input(&m_receiver);
		// The handler's callback reloads the bindings.
		m_user->set("keyboard_camera_speed", speed);
		m_receiver.OnEvent(key_event(80, true));
		EXPECT_FLOAT_EQ(input.getAxisValue(KeyType::CAMERA_YAW_LEFT), expected);
		m_receiver.OnEvent(key_event(80, false));
	}
}

TEST_F(InputReceiverTest, DestroyedHandlerGetsNoSettingCallbacks)
{
	{
		RealInputHandler input(&m_receiver);
	}
	// Under the address sanitizer a callback into the handler would fail.
	m_user->set("keyboard_camera_speed", "3");
	m_user->set("keymap_jump", "SYSTEM_SCANCODE_5");
	SUCCEED();
}

TEST_F(InputReceiverTest, FullscreenKeyTogglesOncePerPressWithOrWithoutMenu)
{
	RecordingMenu menu;
	for (bool with_menu : {false, true}) {
		SCOPED_TRACE(with_menu);
		if (with_menu)
			m_menus.createdMenu(&menu);
		int toggles = m_device->toggles;
		EXPECT_TRUE(m_receiver.OnEvent(key_event(68, true)));
		EXPECT_TRUE(m_receiver.OnEvent(key_event(68, true)));
		EXPECT_EQ(m_device->toggles, toggles + 1);
		EXPECT_EQ(m_user->getBool("fullscreen"), m_device->fullscreen);
		EXPECT_TRUE(m_receiver.OnEvent(key_event(68, false)));
	}
	EXPECT_TRUE(menu.seen.empty());
}

TEST_F(InputReceiverTest, EscapeWithCloseWorldKeyDisconnectsOnce)
{
	const std::vector<engine::u32> orders[] = {{41, 20}, {20, 41}};
	for (const auto &order : orders) {
		m_callback.disconnect_requested = false;
		EXPECT_TRUE(m_receiver.OnEvent(key_event(order[0], true)));
		EXPECT_FALSE(m_callback.disconnect_requested);
		EXPECT_TRUE(m_receiver.OnEvent(key_event(order[1], true)));
		EXPECT_TRUE(m_callback.disconnect_requested);
		m_callback.disconnect_requested = false;
		m_receiver.OnEvent(key_event(order[1], false));
		m_receiver.OnEvent(key_event(order[0], false));
		EXPECT_FALSE(m_callback.disconnect_requested);
	}
}

TEST_F(InputReceiverTest, MenusSwallowKeysAndInhibitedKeyIsHeldBack)
{
	RecordingMenu menu;
	m_menus.createdMenu(&menu);
	m_menus.inhibitKeyPress(engine::KEY_KEY_W);
	// The inhibited key's repeat is used up without reaching the menu.
	EXPECT_TRUE(m_receiver.OnEvent(key_event(26, true, engine::KEY_KEY_W)));
	EXPECT_TRUE(menu.seen.empty());
	// Any release ends the holding back.
	m_receiver.OnEvent(key_event(82, false, engine::KEY_KEY_R));
	EXPECT_EQ(m_menus.m_inhibited_key, 0);
	EXPECT_FALSE(m_receiver.OnEvent(key_event(26, true, engine::KEY_KEY_W)));
	EXPECT_EQ(menu.seen.size(), 2u);
	m_menus.deletingMenu(&menu);
	// What went to the menu never reaches the game, not even afterwards.
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::FORWARD], 0.0f);
	EXPECT_FALSE(m_receiver.m_key_was_down.test(KeyType::FORWARD));

	// A menu that closes itself on the event lets it through to the game.
	menu.close_on_event = true;
	m_menus.createdMenu(&menu);
	m_receiver.OnEvent(key_event(26, true));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::FORWARD], 1.0f);
}

TEST_F(InputReceiverTest, TouchControlsHiddenAtFirstEventUnderAMenu)
{
	RecordingTouchControls touch;
	g_touchcontrols = &touch;
	RecordingMenu menu;
	m_menus.createdMenu(&menu);
	engine::SEvent moved(engine::EET_MOUSE_INPUT_EVENT);
	moved.MouseInput.EventKind = engine::EMIE_MOUSE_MOVED;
	m_receiver.OnEvent(moved);
	m_receiver.OnEvent(moved);
	EXPECT_EQ(touch.hidden, 1);
	m_menus.deletingMenu(&menu);
	engine::SEvent touched(engine::EET_TOUCH_INPUT_EVENT);
	EXPECT_TRUE(m_receiver.OnEvent(touched));
	EXPECT_EQ(touch.translated, 1);
	EXPECT_EQ(m_receiver.getLastPointerType(), PointerType::TOUCH);
}

TEST_F(InputReceiverTest, GameKeyUserEvents)
{
	engine::SEvent user(engine::EET_USER_EVENT);
	user.UserEvent.Code = k_game_key_user_event;
	user.UserEvent.UserData1 = KeyType::JUMP;
	user.UserEvent.UserData2 = 32767;
	EXPECT_TRUE(m_receiver.OnEvent(user));
	EXPECT_EQ(m_receiver.m_axis_values[KeyType::JUMP], 1.0f);
	for (engine::u64 past_the_end : {engine::u64(81), engine::u64(1) << 40, ~engine::u64(0)}) {
		user.UserEvent.UserData1 = past_the_end;
		EXPECT_TRUE(m_receiver.OnEvent(user));
	}
}

TEST_F(InputReceiverTest, DpiChangeCounterWraps)
{
	engine::SEvent dpi(engine::EET_APPLICATION_EVENT);
	dpi.ApplicationEvent.Type = engine::EAET_DPI_CHANGED;
	m_user->set("dpi_change_notifier", "65535");
	EXPECT_TRUE(m_receiver.OnEvent(dpi));
	EXPECT_EQ(m_user->get("dpi_change_notifier"), "0");
	EXPECT_TRUE(m_receiver.OnEvent(dpi));
	EXPECT_EQ(m_user->get("dpi_change_notifier"), "1");
}

TEST_F(InputReceiverTest, EngineLogEventsGoToTheLog)
{
	LogCapture log(LL_WARNING);
	engine::SEvent logged(engine::EET_LOG_TEXT_EVENT);
	logged.LogEvent.Text = "driver complains";
	logged.LogEvent.Level = engine::ELL_WARNING;
	EXPECT_TRUE(m_receiver.OnEvent(logged));
	EXPECT_EQ(log.count("Engine: driver complains"), 1u);
}

TEST_F(InputReceiverTest, MouseWheelKeepsItsRemainder)
{
	RealInputHandler input(&m_receiver);
	engine::SEvent wheel(engine::EET_MOUSE_INPUT_EVENT);
	wheel.MouseInput.EventKind = engine::EMIE_MOUSE_WHEEL;
	wheel.MouseInput.Wheel = 0.5f;
	EXPECT_FALSE(m_receiver.OnEvent(wheel));
	wheel.MouseInput.Wheel = 0.75f;
	m_receiver.OnEvent(wheel);
	EXPECT_EQ(input.getMouseWheel(), 1);
	EXPECT_FLOAT_EQ(m_receiver.m_mouse_wheel, 0.25f);
}

// The pointer is the device's, read fresh each time; only a device without
// a cursor control leaves the handler to remember it.
TEST_F(InputReceiverTest, MousePositionThroughTheCursorControl)
{
	RealInputHandler input(&m_receiver);
	input.setMousePos(30, 40);
	EXPECT_EQ(input.getMousePos(), (engine::core::vector2d<engine::s32>(30, 40)));

	auto *cursor = new RecordingCursor();
	m_device->attachCursor(cursor);
	cursor->live = {5, 6};
	EXPECT_EQ(input.getMousePos(), (engine::core::vector2d<engine::s32>(5, 6)));
	input.setMousePos(-7, 1234);
	EXPECT_EQ(cursor->live, (engine::core::vector2d<engine::s32>(-7, 1234)));
	EXPECT_EQ(cursor->fraction_moves, 0);
	cursor->live = {8, 9};
	EXPECT_EQ(input.getMousePos(), (engine::core::vector2d<engine::s32>(8, 9)));
	cursor->drop();

	// No device at all: the handler's own position.
	m_receiver.setDevice(nullptr);
	input.setMousePos(1, 2);
	EXPECT_EQ(input.getMousePos(), (engine::core::vector2d<engine::s32>(1, 2)));
}

TEST_F(InputReceiverTest, RandomHandlerFirstStepPressesItsKeys)
{
	RandomInputHandler::resetTimers();
	RandomInputHandler random;
	random.step(0.1f);
	for (uint32_t k : {KeyType::FORWARD, KeyType::LEFT, KeyType::JUMP, KeyType::AUX1,
			KeyType::DIG, KeyType::PLACE})
		EXPECT_EQ(random.getAxisValue(k), 1.0f) << k;
	EXPECT_EQ(random.getAxisValue(KeyType::BACKWARD), 0.0f);
	RandomInputHandler::resetTimers();
}

} // namespace

TEST_F(InputReceiverTest, InhibitedReturnIsUsedUpUntilTheFirstKeyRelease)
{
	RecordingMenu menu;
	m_menus.createdMenu(&menu);
	// Return's press and release are swallowed before the menu; the
	// inhibition then ends.
	m_menus.inhibitKeyPress(engine::KEY_RETURN);
	EXPECT_TRUE(m_receiver.OnEvent(key_event(40, true, engine::KEY_RETURN)));
	EXPECT_TRUE(m_receiver.OnEvent(key_event(40, false, engine::KEY_RETURN)));
	EXPECT_EQ(menu.seen.size(), 0u);
	EXPECT_EQ(m_menus.m_inhibited_key, 0);
	m_receiver.OnEvent(key_event(40, true, engine::KEY_RETURN));
	EXPECT_EQ(menu.seen.size(), 1u);

	// Another key's release ends it too, and is passed on.
	m_menus.inhibitKeyPress(engine::KEY_RETURN);
	m_receiver.OnEvent(key_event(40, true, engine::KEY_RETURN));
	EXPECT_EQ(menu.seen.size(), 1u);
	m_receiver.OnEvent(key_event(26, false, engine::KEY_KEY_W));
	EXPECT_EQ(menu.seen.size(), 2u);
	EXPECT_EQ(m_menus.m_inhibited_key, 0);
	m_receiver.OnEvent(key_event(40, true, engine::KEY_RETURN));
	EXPECT_EQ(menu.seen.size(), 3u);
	m_menus.deletingMenu(&menu);
}

// With no menu open the held-back key is the game's: the chat that held
// it back has closed, and the key (here forward's) walks.
TEST_F(InputReceiverTest, HeldBackKeyGoesToTheGameWithoutAMenu)
{
	RealInputHandler input(&m_receiver);
	m_menus.inhibitKeyPress(engine::KEY_KEY_W);
	EXPECT_TRUE(m_receiver.OnEvent(key_event(26, true, engine::KEY_KEY_W)));
	EXPECT_EQ(input.getAxisValue(KeyType::FORWARD), 1.0f);
	EXPECT_TRUE(m_receiver.OnEvent(key_event(26, false, engine::KEY_KEY_W)));
	EXPECT_EQ(input.getAxisValue(KeyType::FORWARD), 0.0f);
	EXPECT_EQ(m_menus.m_inhibited_key, 0);
}
