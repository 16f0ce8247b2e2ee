// SDL events pushed into the real device under Xvfb reach the event
// receiver through the device's event loop and become game-key state; the
// device's own key tables place, name and write back the letter W.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "base/settings/settings.h"
#include "client/game/input_handler.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

namespace
{

class SdlGameKeysTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		// Key names depend on the layout: pin the one the expectations use.
		const vxtest::ProcessResult layout = vxtest::run_process("/usr/bin/setxkbmap", {"us"});
		ASSERT_TRUE(layout.exited && layout.exit_status == 0) << layout.err;
		m_defaults = Settings::createLayer(SL_BUILTIN);
		m_user = Settings::createLayer(SL_GLOBAL);
		for (uint32_t k = 0; k < KeyType::INTERNAL_ENUM_COUNT; ++k)
			m_defaults->set(keyTypeSettingName(k), "");
		m_defaults->set("keymap_forward", "KEY_KEY_W|GAMEPAD_AXIS_MINUS_1");
		m_defaults->set("keymap_dig", "MOUSE_BUTTON_1");
		m_defaults->set("keymap_jump", "GAMEPAD_BUTTON_0");
		m_defaults->set("keymap_fullscreen", "");
		m_defaults->set("keymap_close_world", "");
		m_defaults->set("joystick_inner_deadzone", "0");
		m_defaults->set("joystick_outer_deadzone", "0");
		m_defaults->set("repeat_joystick_button_time", "0.17");
		m_defaults->set("keyboard_camera_speed", "170");
		m_defaults->set("joystick_frustum_sensitivity", "170");

		engine::SEngineCreationParameters p;
		p.DriverType = engine::video::EDT_OPENGL3;
		p.ShaderPath = engine::engineShaderFolder();
		p.WindowSize.set(160, 120);
		p.EventReceiver = &m_receiver;
		m_device = new engine::CEngineDeviceSDL(p);
		ASSERT_NE(m_device->getWindow(), nullptr);
		setKeyDevice(m_device);
		clearKeyCache();
		m_receiver.setDevice(m_device);
		m_receiver.reloadKeybindings();
		pump([] { return true; });
	}
	void TearDown() override
	{
		clearKeyCache();
		setKeyDevice(nullptr);
		if (m_device)
			m_device->drop();
		delete m_user;
		delete m_defaults;
	}

	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			m_device->run();
			return holds();
		});
	}
	void push(SDL_Event event)
	{
		event.common.timestamp = SDL_GetTicks();
		ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
	}
	void push_key(SDL_Scancode scancode, bool down)
	{
		SDL_Event e{};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = SDL_GetWindowID(m_device->getWindow());
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.keysym.scancode = scancode;
		e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
		push(e);
	}

	Settings *m_defaults = nullptr;
	Settings *m_user = nullptr;
	MyEventReceiver m_receiver;
	engine::CEngineDeviceSDL *m_device = nullptr;
};

TEST_F(SdlGameKeysTest, LetterWThroughTheDeviceTables)
{
	KeyPress w{std::string("KEY_KEY_W")};
	EXPECT_EQ(w, KeyPress(KeyPress::SCANCODE, SDL_SCANCODE_W));
	EXPECT_EQ(w.name(), "W");
	EXPECT_EQ(w.sym(), "SYSTEM_SCANCODE_26");
	EXPECT_EQ(KeyPress(std::string("w")), w);
}

// The handler moves the real pointer; the position it reads back is the
// one X reported with the motion that followed.
TEST_F(SdlGameKeysTest, MousePositionIsTheDevicePointer)
{
	RealInputHandler input(&m_receiver);
	for (const engine::core::vector2d<engine::s32> &to :
			{engine::core::vector2d<engine::s32>(70, 80), engine::core::vector2d<engine::s32>(3, 110)}) {
		input.setMousePos(to.X, to.Y);
		EXPECT_TRUE(pump([&] { return input.getMousePos() == to; }))
				<< input.getMousePos().X << "," << input.getMousePos().Y;
	}
}

TEST_F(SdlGameKeysTest, PushedEventsBecomeGameKeyState)
{
	RealInputHandler input(&m_receiver);
	push_key(SDL_SCANCODE_W, true);
	EXPECT_TRUE(pump([&] { return input.isKeyDown(KeyType::FORWARD); }));
	push_key(SDL_SCANCODE_W, false);
	EXPECT_TRUE(pump([&] { return input.wasKeyReleased(KeyType::FORWARD); }));

	SDL_Event button{};
	button.type = SDL_MOUSEBUTTONDOWN;
	button.button.windowID = SDL_GetWindowID(m_device->getWindow());
	button.button.button = SDL_BUTTON_LEFT;
	button.button.state = SDL_PRESSED;
	button.button.clicks = 1;
	push(button);
	EXPECT_TRUE(pump([&] { return input.isKeyDown(KeyType::DIG); }));

	SDL_Event wheel{};
	wheel.type = SDL_MOUSEWHEEL;
	wheel.wheel.windowID = SDL_GetWindowID(m_device->getWindow());
	wheel.wheel.y = 2;
	wheel.wheel.preciseY = 2.0f;
	push(wheel);
	EXPECT_TRUE(pump([&] { return m_receiver.m_mouse_wheel >= 2.0f; }));
	EXPECT_EQ(input.getMouseWheel(), 2);

	// No gamepad on CI: the controller events are synthetic.
	SDL_Event pad{};
	pad.type = SDL_CONTROLLERBUTTONDOWN;
	pad.cbutton.button = SDL_CONTROLLER_BUTTON_A;
	pad.cbutton.state = SDL_PRESSED;
	push(pad);
	EXPECT_TRUE(pump([&] { return input.isKeyDown(KeyType::JUMP); }));

	SDL_Event axis{};
	axis.type = SDL_CONTROLLERAXISMOTION;
	axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
	axis.caxis.value = -32768;
	push(axis);
	EXPECT_TRUE(pump([&] { return input.getAxisValue(KeyType::FORWARD) == 1.0f; }));

	// SDL's own user events are no game-key events.
	SDL_Event user{};
	user.type = SDL_USEREVENT;
	user.user.data1 = reinterpret_cast<void *>(uintptr_t(KeyType::SNEAK));
	user.user.data2 = reinterpret_cast<void *>(uintptr_t(32767));
	push(user);
	pump([] { return true; });
	EXPECT_FALSE(input.isKeyDown(KeyType::SNEAK));
}

} // namespace
