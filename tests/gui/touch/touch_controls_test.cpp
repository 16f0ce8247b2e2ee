// Touch controls over a real device (SDL's dummy video, the null driver)
// and its GUI environment: event scripts in, recorded game keys out.
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/game/input_handler.h"
#include "client/mesh/mesh_sources.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/device/EngineDevice.h"
#include "engine/event.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IVideoDriver.h"
#include "gui/touch/touch_controls.h"
#include "tests/support/global_settings.h"
#include "tests/support/scoped_env.h"

namespace
{
struct KeyEvent
{
	u32 key;
	s16 amount;
	bool operator==(const KeyEvent &) const = default;
};

class RecordingReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &e) override
	{
		if (e.EventType == EET_USER_EVENT && e.UserEvent.Code == k_game_key_user_event)
			keys.push_back({u32(e.UserEvent.UserData1), s16(e.UserEvent.UserData2)});
		return true;
	}
	std::vector<KeyEvent> take()
	{
		auto out = std::move(keys);
		keys.clear();
		return out;
	}
	std::vector<KeyEvent> keys;
};

// The shipped images by name, as the game's texture source finds them;
// with bare_names off only under their full path (the layout's fallback).
class PackTextures : public ISimpleTextureSource
{
public:
	explicit PackTextures(video::IVideoDriver *d) : driver(d) {}
	video::ITexture *getTexture(const std::string &name, u32 *id) override
	{
		if (id)
			*id = 0;
		if (name.find('/') != std::string::npos)
			return driver->getTexture(name.c_str());
		if (!bare_names)
			return nullptr;
		return driver->getTexture((std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name).c_str());
	}
	video::IVideoDriver *driver;
	bool bare_names = true;
};

constexpr s16 DOWN = 32767;

class TouchControlsTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "dummy"};
	void SetUp() override
	{
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("display_density_factor", "2");
		SEngineCreationParameters p;
		p.DriverType = video::EDT_NULL;
		p.WindowSize = core::dimension2d<u32>(1600, 1000);
		p.EventReceiver = &receiver;
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr);
		textures = std::make_unique<PackTextures>(device->getVideoDriver());
	}
	void TearDown() override
	{
		controls.reset();
		device->drop();
	}
	void make() { controls = std::make_unique<TouchControls>(device, textures.get(), [this] { return now; }); }
	void touch(ETOUCH_INPUT_EVENT kind, u64 id, s32 x, s32 y)
	{
		SEvent e(EET_TOUCH_INPUT_EVENT);
		e.TouchInput.EventKind = kind;
		e.TouchInput.ID = id;
		e.TouchInput.X = x;
		e.TouchInput.Y = y;
		controls->translateEvent(e);
	}
	void down(u64 id, s32 x, s32 y) { touch(ETIE_PRESSED_DOWN, id, x, y); }
	void move(u64 id, s32 x, s32 y) { touch(ETIE_MOVED, id, x, y); }
	void up(u64 id) { touch(ETIE_LEFT_UP, id, 0, 0); }
	core::vector2d<s32> centreOf(touch_gui_button_id id)
	{
		return controls->layout().layout.at(id).getPos({1600, 1000}, controls->buttonSize());
	}

	vxtest::GlobalSettings settings;
	RecordingReceiver receiver;
	EngineDevice *device = nullptr;
	std::unique_ptr<PackTextures> textures;
	std::unique_ptr<TouchControls> controls;
	u64 now = 1000;
};

std::vector<std::string> shown_buttons(const TouchControls &c)
{
	std::vector<std::string> names;
	for (const button_info &b : c.buttons())
		if (b.gui_button->isVisible())
			names.push_back(button_names[b.id]);
	std::sort(names.begin(), names.end());
	return names;
}

TEST_F(TouchControlsTest, DefaultScreenAndOverflowMenu)
{
	make();
	EXPECT_EQ(controls->buttonSize(), 130);
	EXPECT_EQ(shown_buttons(*controls), (std::vector<std::string>{"aux1", "jump", "sneak", "zoom"}));
	ASSERT_NE(controls->overflowButton(), nullptr);
	EXPECT_TRUE(controls->overflowButton()->isVisible());
	EXPECT_TRUE(controls->joystickOff()->isVisible());
	EXPECT_FALSE(controls->joystickBg()->isVisible());
	EXPECT_NE(controls->overflowButton()->getImage(), nullptr);
	// The layout's own lookup falls back to the shipped folder.
	textures->bare_names = false;
	EXPECT_NE(ButtonLayout::getTexture(jump_id, textures.get()), nullptr);
	EXPECT_EQ(textures->getTexture("jump_btn.png", nullptr), nullptr);
	textures->bare_names = true;

	ASSERT_EQ(controls->overflowButtons().size(), 12u);
	ASSERT_EQ(controls->overflowTitles().size(), 12u);
	const touch_gui_button_id first_row[] = {chat_id, inventory_id, drop_id, exit_id};
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(controls->overflowButtons()[i].id, first_row[i]);
		EXPECT_EQ(controls->overflowButtons()[i].gui_button->getRelativePosition().UpperLeftCorner.Y,
				controls->overflowButtons()[0].gui_button->getRelativePosition().UpperLeftCorner.Y);
	}
	EXPECT_FALSE(controls->overflowButtons()[0].gui_button->isVisible());

	// Opening it with a touch shows the menu and hides the buttons.
	const core::vector2d<s32> o = centreOf(overflow_id);
	down(1, o.X, o.Y);
	up(1);
	EXPECT_TRUE(controls->isOverflowOpen());
	EXPECT_TRUE(controls->overflowButtons()[0].gui_button->isVisible());
	EXPECT_TRUE(controls->overflowTitles()[0]->isVisible());
	EXPECT_EQ(shown_buttons(*controls), std::vector<std::string>{});
	// A touch outside its buttons closes it and taps nothing.
	down(2, 1000, 400);
	EXPECT_FALSE(controls->isOverflowOpen());
	up(2);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
}

TEST_F(TouchControlsTest, SettingChangesRebuildAtOnce)
{
	make();
	g_settings->set("touch_interaction_style", "buttons_crosshair");
	EXPECT_EQ(shown_buttons(*controls),
			(std::vector<std::string>{"aux1", "dig", "jump", "place", "sneak", "zoom"}));
	EXPECT_EQ(controls->getInteractionStyle(), BUTTONS_CROSSHAIR);

	g_settings->setBool("fixed_virtual_joystick", true);
	const s32 b = 130;
	EXPECT_EQ(controls->joystickOff()->getRelativePosition(), core::rect<s32>(b, 1000 - 4 * b, 4 * b, 1000 - b));

	// A relayout while a button is held lets its key go.
	const core::vector2d<s32> j = centreOf(jump_id);
	down(1, j.X, j.Y);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::JUMP, DOWN}}));
	g_settings->set("touchscreen_threshold", "30");
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::JUMP, 0}}));
	up(1);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
}

TEST_F(TouchControlsTest, HidingReleasesHeldKeysAndHotbarIsTakenOnce)
{
	make();
	const core::vector2d<s32> j = centreOf(jump_id);
	down(1, j.X, j.Y);
	down(2, 1000, 300);
	up(2);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	controls->applyContextControls(SHORT_DIG_LONG_PLACE);
	receiver.take();
	// The mode changed: the short tap now digs; dig is held for 50 ms.
	down(3, 1000, 300);
	up(3);
	controls->applyContextControls(SHORT_DIG_LONG_PLACE);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::DIG, DOWN}}));
	controls->hide();
	const auto released = receiver.take();
	EXPECT_NE(std::find(released.begin(), released.end(), KeyEvent{KeyType::JUMP, 0}), released.end());
	EXPECT_NE(std::find(released.begin(), released.end(), KeyEvent{KeyType::DIG, 0}), released.end());
	down(4, 10, 10);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
	controls->show();

	controls->registerHotbarRect(3, {700, 900, 760, 960});
	down(5, 760, 960);
	up(5);
	EXPECT_EQ(controls->getHotbarSelection(), std::optional<u16>(3));
	EXPECT_EQ(controls->getHotbarSelection(), std::nullopt);
}

TEST_F(TouchControlsTest, TapsShortLongAndDragged)
{
	make();
	// Shorter than a frame: the next step aims at it, the short tap places
	// for 50 ms.
	down(1, 1000, 300);
	up(1);
	controls->step(0.016f);
	EXPECT_NE(controls->m_shootline, core::line3d<f32>());
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::PLACE, DOWN}}));
	now += 49;
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
	now += 1;
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::PLACE, 0}}));

	// Held past the delay: dig until lift, no short tap after.
	down(2, 1000, 300);
	now += 401;
	controls->step(0.4f);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	now += 1000;
	controls->step(0.4f);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::DIG, DOWN}}));
	up(2);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::DIG, 0}}));

	// Dragged beyond 20 px and back: no tap; a second finger neither turns
	// the camera nor taps.
	down(3, 1000, 300);
	move(3, 1021, 300);
	const double yaw = controls->m_camera_yaw_change;
	EXPECT_NE(yaw, 0.0);
	down(4, 1200, 300);
	move(4, 1300, 300);
	EXPECT_EQ(controls->m_camera_yaw_change, yaw);
	up(4);
	move(3, 1000, 300);
	up(3);
	controls->applyContextControls(LONG_DIG_SHORT_PLACE);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
}

TEST_F(TouchControlsTest, JoystickDrivesTheMovementKeys)
{
	g_settings->setBool("virtual_joystick_triggers_aux1", true);
	make();
	// Left third, outside the fixed joystick's circle.
	down(1, 300, 300);
	EXPECT_TRUE(controls->joystickBg()->isVisible());
	move(1, 300, 285);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
	move(1, 300, 200);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::FORWARD, 25205}, {KeyType::BACKWARD, 0},
										  {KeyType::LEFT, 0}, {KeyType::RIGHT, 0}}));
	move(1, 300, 100);
	EXPECT_EQ(receiver.take()[0], (KeyEvent{KeyType::FORWARD, DOWN}));
	EXPECT_EQ(controls->joystickCenter()->getRelativePosition().UpperLeftCorner,
			core::vector2d<s32>(300 - 65, 300 - 130 - 65));
	controls->step(0.016f);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::AUX1, 0}, {KeyType::AUX1, DOWN}}));
	move(1, 300, 285);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::FORWARD, 0}, {KeyType::BACKWARD, 0},
										  {KeyType::LEFT, 0}, {KeyType::RIGHT, 0}}));
	up(1);
	EXPECT_EQ(receiver.take().size(), 5u);
	EXPECT_TRUE(controls->joystickOff()->isVisible());
}

TEST_F(TouchControlsTest, ButtonsHoldAndRepeat)
{
	make();
	const core::vector2d<s32> j = centreOf(jump_id);
	down(1, j.X, j.Y);
	down(2, j.X + 1, j.Y);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::JUMP, DOWN}}));
	controls->step(0.8f);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
	controls->step(0.04f);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::JUMP, 0}, {KeyType::JUMP, DOWN}}));
	controls->step(0.34f);
	EXPECT_EQ(receiver.take().size(), 2u);
	up(1);
	EXPECT_EQ(receiver.take(), std::vector<KeyEvent>{});
	up(2);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::JUMP, 0}}));

	g_settings->set("touch_interaction_style", "buttons_crosshair");
	const core::vector2d<s32> d = centreOf(dig_id);
	down(3, d.X, d.Y);
	controls->step(2.0f);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::DIG, DOWN}}));
	up(3);
	EXPECT_EQ(receiver.take(), (std::vector<KeyEvent>{{KeyType::DIG, 0}}));
}

TEST_F(TouchControlsTest, HostileTouchesAndResize)
{
	make();
	const s32 far[] = {std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(), 0};
	for (u64 id = 0; id < 20; ++id) {
		down(id, far[id % 3], far[(id + 1) % 3]);
		move(id, far[(id + 2) % 3], far[id % 3]);
	}
	up(999);
	for (u64 id = 0; id < 20; ++id)
		up(id);
	up(0);
	controls->hide();
	controls->show();
	// No key is left held: the last word on every key is "up".
	std::map<u32, s16> last;
	for (const KeyEvent &k : receiver.take())
		last[k.key] = k.amount;
	for (const auto &[key, amount] : last)
		EXPECT_EQ(amount, 0) << key;

	// A stored layout with places no screen has builds and takes touches.
	g_settings->set("touch_layout",
			R"({"version":1,"layout":{"jump":{"position_x":1e30,"position_y":-1e30,"offset_x":0,"offset_y":0},)"
			R"("zoom":{"position_x":-2147483648,"position_y":4294967296,"offset_x":-1e38,"offset_y":1e38}}})");
	EXPECT_EQ(controls->layout().layout.count(jump_id), 1u);
	down(30, std::numeric_limits<s32>::max(), std::numeric_limits<s32>::min());
	up(30);

	device->getVideoDriver()->OnResize(core::dimension2d<u32>(800, 600));
	controls->step(0.016f);
	EXPECT_EQ(controls->buttonSize(), 130);
	EXPECT_EQ(controls->joystickOff()->getRelativePosition().LowerRightCorner.Y, 600 - 130);
}
} // namespace

namespace
{
// The game's path: the device hands touch events to the game's receiver,
// which passes them to g_touchcontrols, whose keys come back to it.
TEST(TouchControlsWired, DeviceEventsReachTheGameKeys)
{
	vxtest::GlobalSettings settings;
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	porting::path_share = VX_SOURCE_DIR;
	g_settings->set("display_density_factor", "2");
	MyEventReceiver receiver([] { return 0.0; });
	SEngineCreationParameters p;
	p.DriverType = video::EDT_NULL;
	p.WindowSize = core::dimension2d<u32>(1600, 1000);
	p.EventReceiver = &receiver;
	EngineDevice *device = createDeviceEx(p);
	ASSERT_NE(device, nullptr);
	setKeyDevice(device);
	receiver.reloadKeybindings();
	PackTextures textures(device->getVideoDriver());
	auto *controls = new TouchControls(device, &textures);
	g_touchcontrols = controls;

	const core::vector2d<s32> j = controls->layout().layout.at(jump_id).getPos({1600, 1000}, 130);
	SEvent e(EET_TOUCH_INPUT_EVENT);
	e.TouchInput.ID = 7;
	e.TouchInput.X = j.X;
	e.TouchInput.Y = j.Y;
	e.TouchInput.EventKind = ETIE_PRESSED_DOWN;
	device->postEventFromUser(e);
	EXPECT_TRUE(receiver.WasKeyDown(KeyType::JUMP));
	EXPECT_EQ(receiver.m_axis_values[KeyType::JUMP], 1.0f);
	EXPECT_EQ(receiver.getLastPointerType(), PointerType::TOUCH);
	e.TouchInput.EventKind = ETIE_LEFT_UP;
	device->postEventFromUser(e);
	EXPECT_EQ(receiver.m_axis_values[KeyType::JUMP], 0.0f);

	g_touchcontrols = nullptr;
	delete controls;
	setKeyDevice(nullptr);
	device->drop();
}
} // namespace
