// The game's touch glue over real parts: a device (SDL's dummy video, the
// null driver) with the program's event receiver and input handler, and
// real touch controls as the game's. Touches go through the device's event
// path; what comes out is what the game reads: key states, the player's
// control record, the hotbar choice, the tap's dig and place.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/game/hud.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/device/EngineDevice.h"
#include "engine/event.h"
#include "engine/video/IVideoDriver.h"
#include "gui/touch/touch_controls.h"
#include "play/game_input.h"
#include "play/game_touch.h"
#include "tests/support/global_settings.h"
#include "tests/support/scoped_env.h"

namespace
{

class NoTextures : public ISimpleTextureSource
{
public:
	video::ITexture *getTexture(const std::string &, u32 *id) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
};

class GameTouch : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "dummy"};
	void SetUp() override
	{
		porting::path_share = VX_SOURCE_DIR;
		// 1600 × 1000 at density 2: buttons of 130 px, joystick radius 130.
		g_settings->set("display_density_factor", "2");
		SEngineCreationParameters p;
		p.DriverType = video::EDT_NULL;
		p.WindowSize = core::dimension2d<u32>(1600, 1000);
		p.EventReceiver = &receiver;
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr);
		receiver.setDevice(device);
		setKeyDevice(device);
		receiver.reloadKeybindings();
	}
	void TearDown() override
	{
		g_touchcontrols = nullptr;
		controls.reset();
		clearKeyCache();
		setKeyDevice(nullptr);
		device->drop();
	}
	void make()
	{
		controls = std::make_unique<TouchControls>(device, &textures, [this] { return now; });
		g_touchcontrols = controls.get();
	}
	// Through the device, as the SDL device posts a finger.
	void touch(ETOUCH_INPUT_EVENT kind, u64 id, s32 x, s32 y)
	{
		SEvent e(EET_TOUCH_INPUT_EVENT);
		e.TouchInput.EventKind = kind;
		e.TouchInput.ID = id;
		e.TouchInput.X = x;
		e.TouchInput.Y = y;
		e.TouchInput.touchedCount = 1;
		device->postEventFromUser(e);
	}
	void down(u64 id, s32 x, s32 y) { touch(ETIE_PRESSED_DOWN, id, x, y); }
	void move(u64 id, s32 x, s32 y) { touch(ETIE_MOVED, id, x, y); }
	void up(u64 id, s32 x = 0, s32 y = 0) { touch(ETIE_LEFT_UP, id, x, y); }
	PlayerControl control(bool touch_simulate_aux1 = false)
	{
		ControlInputs in;
		in.touch_simulate_aux1 = g_touchcontrols && touch_simulate_aux1;
		return make_player_control(input, in, PlayerControl(), CameraOrientation());
	}

	vxtest::GlobalSettings settings;
	MyEventReceiver receiver;
	RealInputHandler input{&receiver};
	EngineDevice *device = nullptr;
	NoTextures textures;
	std::unique_ptr<TouchControls> controls;
	u64 now = 1000;
};

constexpr f32 k_hundred_px = 25205.0f / 32767.0f;

// The floating joystick in the left third: the finger's offset from where
// it went down becomes the movement keys' strengths and so the player's
// movement speed and direction.
TEST_F(GameTouch, VirtualJoystickDrivesThePlayersControlRecord)
{
	g_settings->setBool("virtual_joystick_triggers_aux1", true);
	make();
	struct Case
	{
		const char *name;
		s32 dx, dy;
		f32 up, down, left, right;
		f32 speed, direction;
		bool aux1;
	};
	const Case cases[] = {
		{"15 px is inside the threshold", 0, -15, 0, 0, 0, 0, 0, 0, false},
		{"100 px forward", 0, -100, k_hundred_px, 0, 0, 0, k_hundred_px, 0, false},
		{"100 px right", 100, 0, 0, 0, 0, k_hundred_px, k_hundred_px, f32(M_PI / 2), false},
		{"100 px back", 0, 100, 0, k_hundred_px, 0, 0, k_hundred_px, f32(M_PI), false},
		{"100 px left", -100, 0, 0, 0, k_hundred_px, 0, k_hundred_px, f32(-M_PI / 2), false},
		{"190 px: full speed, within three radii", 0, -190, 1, 0, 0, 0, 1, 0, false},
		{"200 px: beyond three radii runs", 0, -200, 1, 0, 0, 0, 1, 0, true},
		{"back on the pixel it went down on", 0, 0, 0, 0, 0, 0, 0, 0, false},
	};
	down(1, 300, 500);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		move(1, 300 + c.dx, 500 + c.dy);
		controls->step(0.016f);
		const PlayerControl pc = control();
		EXPECT_NEAR(pc.up, c.up, 1e-4f);
		EXPECT_NEAR(pc.down, c.down, 1e-4f);
		EXPECT_NEAR(pc.left, c.left, 1e-4f);
		EXPECT_NEAR(pc.right, c.right, 1e-4f);
		EXPECT_NEAR(pc.movement_speed, c.speed, 1e-4f);
		EXPECT_NEAR(std::fabs(pc.movement_direction), std::fabs(c.direction), 1e-4f);
		EXPECT_EQ(pc.aux1, c.aux1);
	}
	// A diagonal: both keys part-way, the direction half-way between.
	move(1, 300 + 71, 500 - 71);
	controls->step(0.016f);
	PlayerControl pc = control();
	EXPECT_GT(pc.up, 0.5f);
	EXPECT_NEAR(pc.up, pc.right, 1e-3f);
	EXPECT_NEAR(pc.movement_direction, f32(M_PI / 4), 1e-3f);
	EXPECT_LE(pc.movement_speed, 1.0f);

	up(1, 371, 429);
	controls->step(0.016f);
	pc = control();
	EXPECT_EQ(pc.up + pc.down + pc.left + pc.right + pc.movement_speed, 0.0f);
	EXPECT_FALSE(pc.aux1);
	// Fast moves always on ("fast_move" with the privilege): aux1 turns it
	// off, so the joystick's own aux1 is inverted too.
	EXPECT_TRUE(control(true).aux1);
}

// Taps on the world become dig and place as the pointed thing's mode says,
// through the same calls the interaction step makes.
TEST_F(GameTouch, TapsBecomeDigAndPlaceForTheMode)
{
	EXPECT_FALSE(apply_touch_context(LONG_DIG_SHORT_PLACE)) << "no touch controls";
	EXPECT_FALSE(touch_shoot_line());

	make();
	struct Case
	{
		const char *name;
		TouchInteractionMode mode;
		u64 hold_ms;
		KeyType::T pressed;
	};
	const Case cases[] = {
		{"short tap places", LONG_DIG_SHORT_PLACE, 100, KeyType::PLACE},
		{"short tap digs", SHORT_DIG_LONG_PLACE, 100, KeyType::DIG},
		{"long tap digs", LONG_DIG_SHORT_PLACE, 500, KeyType::DIG},
		{"long tap places", SHORT_DIG_LONG_PLACE, 500, KeyType::PLACE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const bool long_tap = c.hold_ms > 400;
		down(1, 1000, 400);
		controls->step(0.016f);
		now += c.hold_ms;
		controls->step(0.016f);
		ASSERT_TRUE(apply_touch_context(c.mode));
		if (long_tap) {
			// Held while the finger stays.
			EXPECT_TRUE(input.isKeyDown(c.pressed));
			now += 1000;
			controls->step(0.016f);
			apply_touch_context(c.mode);
			EXPECT_TRUE(input.isKeyDown(c.pressed));
		}
		up(1, 1000, 400);
		controls->step(0.016f);
		apply_touch_context(c.mode);
		if (!long_tap) {
			// The short tap's press lasts a moment past the lift.
			EXPECT_TRUE(input.isKeyDown(c.pressed));
			now += 60;
			apply_touch_context(c.mode);
		}
		EXPECT_FALSE(input.isKeyDown(KeyType::DIG));
		EXPECT_FALSE(input.isKeyDown(KeyType::PLACE));
		EXPECT_TRUE(input.wasKeyPressed(c.pressed));
		input.clearWasKeyPressed();
		input.clearWasKeyReleased();
		now += 1000;
	}
	// The tap's ray replaces the crosshair only in "tap" style.
	EXPECT_TRUE(touch_shoot_line());
	g_settings->set("touch_interaction_style", "buttons_crosshair");
	EXPECT_FALSE(touch_shoot_line());
	down(1, 1000, 400);
	now += 500;
	controls->step(0.016f);
	EXPECT_TRUE(apply_touch_context(LONG_DIG_SHORT_PLACE));
	EXPECT_FALSE(input.isKeyDown(KeyType::DIG)) << "buttons do the digging";
	up(1, 1000, 400);
}

// The HUD reports each hotbar slot it draws; a tap on one is the game's
// next hotbar choice, once. Slots of an earlier frame are forgotten.
TEST_F(GameTouch, HotbarSlotsTheHudDrewAreChosenByATap)
{
	HudSources sources;
	connect_touch_hotbar(sources);
	// Without touch controls the reports go nowhere.
	sources.hotbar_cleared();
	sources.hotbar_slot_drawn(0, core::rect<s32>(0, 0, 10, 10));

	make();
	sources.hotbar_cleared();
	for (s32 i = 0; i < 8; ++i)
		sources.hotbar_slot_drawn(i, core::rect<s32>(500 + 70 * i, 900, 560 + 70 * i, 960));
	down(1, 500 + 70 * 5 + 30, 930);
	up(1, 500 + 70 * 5 + 30, 930);
	EXPECT_EQ(select_hotbar_slot(input, 0, 8, true, false, controls->getHotbarSelection()), 5);
	EXPECT_EQ(controls->getHotbarSelection(), std::nullopt) << "taken once";
	// Slot 7 of a hotbar of 4 is the last slot.
	down(1, 500 + 70 * 7 + 30, 930);
	up(1, 500 + 70 * 7 + 30, 930);
	EXPECT_EQ(select_hotbar_slot(input, 0, 4, true, false, controls->getHotbarSelection()), 3);

	sources.hotbar_cleared();
	down(1, 500 + 70 * 5 + 30, 930);
	up(1, 500 + 70 * 5 + 30, 930);
	EXPECT_EQ(controls->getHotbarSelection(), std::nullopt);
}

} // namespace
