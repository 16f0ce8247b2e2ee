// The frame's input over a scripted input handler: the key-action table,
// the hotbar, the view, the control record, the volume keys, the debug
// views the privileges allow and the chat's log colours.
#include "play/game_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/chat/chat_backend.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "tests/support/global_settings.h"

namespace game_input_test
{

// Answers the game's key tests from the test's script: a key put down is
// reported by wasKeyDown once (then consumed) and by wasKeyPressed until the
// frame's pressed events are cleared; held keys have an axis value.
class ScriptedInput : public InputHandler
{
public:
	void press(u32 key)
	{
		down.insert(key);
		pressed.insert(key);
	}
	float getAxisValue(uint32_t key) const override
	{
		auto it = axes.find(key);
		return it == axes.end() ? 0.0f : it->second;
	}
	bool wasKeyDown(uint32_t key) override { return down.erase(key) > 0; }
	bool wasKeyPressed(uint32_t key) override { return pressed.count(key) > 0; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return down.erase(KeyType::PAUSE) > 0; }
	void clearWasKeyPressed() override { pressed.clear(); }
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32, s32) override {}
	core::vector2d<s32> getMouseMovement() override
	{
		auto m = movement;
		movement = {0, 0};
		return m;
	}
	s32 getMouseWheel() override
	{
		s32 w = wheel;
		wheel = 0;
		return w;
	}

	std::set<u32> down, pressed;
	std::map<u32, float> axes;
	core::vector2d<s32> movement{0, 0};
	s32 wheel = 0;
};

class GameInput : public ::testing::Test
{
protected:
	vxtest::GlobalSettings settings;
	ScriptedInput input;
};

TEST_F(GameInput, EveryRowOfTheKeyTableAlone)
{
	struct Row
	{
		u32 key;
		KeyAction action;
	};
	// Row n of the table is rows[n - 1]; the pause key goes through
	// cancelPressed.
	const Row rows[36] = {
		{KeyType::DROP, KeyAction::Drop},
		{KeyType::AUTOFORWARD, KeyAction::ToggleAutoforward},
		{KeyType::BACKWARD, KeyAction::ToggleAutoforward},
		{KeyType::INVENTORY, KeyAction::ShowInventory},
		{KeyType::PAUSE, KeyAction::ShowPauseMenu},
		{KeyType::CHAT, KeyAction::OpenChat},
		{KeyType::CMD, KeyAction::OpenCommand},
		{KeyType::CMD_LOCAL, KeyAction::OpenLocalCommand},
		{KeyType::CONSOLE, KeyAction::OpenConsole},
		{KeyType::FREEMOVE, KeyAction::ToggleFreeMove},
		{KeyType::JUMP, KeyAction::ToggleFreeMoveAlt},
		{KeyType::PITCHMOVE, KeyAction::TogglePitchMove},
		{KeyType::FASTMOVE, KeyAction::ToggleFast},
		{KeyType::NOCLIP, KeyAction::ToggleNoClip},
		{KeyType::MUTE, KeyAction::ToggleMute},
		{KeyType::INCREASE_VOLUME, KeyAction::IncreaseVolume},
		{KeyType::DECREASE_VOLUME, KeyAction::DecreaseVolume},
		{KeyType::CINEMATIC, KeyAction::ToggleCinematic},
		{KeyType::SCREENSHOT, KeyAction::Screenshot},
		{KeyType::TOGGLE_BLOCK_BOUNDS, KeyAction::ToggleBlockBounds},
		{KeyType::TOGGLE_HUD, KeyAction::ToggleHud},
		{KeyType::MINIMAP, KeyAction::ToggleMinimap},
		{KeyType::TOGGLE_CHAT, KeyAction::ToggleChat},
		{KeyType::TOGGLE_FOG, KeyAction::ToggleFog},
		{KeyType::TOGGLE_UPDATE_CAMERA, KeyAction::ToggleUpdateCamera},
		{KeyType::CAMERA_MODE, KeyAction::ToggleCameraMode},
		{KeyType::TOGGLE_DEBUG, KeyAction::ToggleDebug},
		{KeyType::TOGGLE_PROFILER, KeyAction::ToggleProfiler},
		{KeyType::INCREASE_VIEWING_RANGE_MIN, KeyAction::IncreaseViewRange},
		{KeyType::DECREASE_VIEWING_RANGE_MIN, KeyAction::DecreaseViewRange},
		{KeyType::RANGESELECT, KeyAction::ToggleFullViewRange},
		{KeyType::ZOOM, KeyAction::CheckZoom},
		{KeyType::QUICKTUNE_NEXT, KeyAction::QuicktuneNext},
		{KeyType::QUICKTUNE_PREV, KeyAction::QuicktunePrev},
		{KeyType::QUICKTUNE_INC, KeyAction::QuicktuneInc},
		{KeyType::QUICKTUNE_DEC, KeyAction::QuicktuneDec},
	};
	KeyActionContext context;
	context.continuous_forward = true;
	context.client_mods_loaded = true;
	for (int i = 0; i < 36; i++) {
		SCOPED_TRACE("row " + std::to_string(i + 1));
		input.press(rows[i].key);
		const KeyActionChoice choice = choose_key_action(input, context);
		EXPECT_EQ(choice.row, i + 1);
		EXPECT_EQ(choice.action, rows[i].action);
		input.clearWasKeyPressed();
		input.down.clear();
		EXPECT_EQ(choose_key_action(input, context).row, 0) << "nothing left for the next frame";
	}
}

TEST_F(GameInput, OneActionPerFrameInRowOrder)
{
	// Keys tested with wasKeyDown stay pending until their row is reached.
	const u32 keys[] = {KeyType::QUICKTUNE_DEC, KeyType::NOCLIP, KeyType::CHAT, KeyType::DROP,
		KeyType::ZOOM, KeyType::MUTE};
	for (u32 key : keys)
		input.down.insert(key);
	std::vector<int> rows;
	for (int frame = 0; frame < 8; frame++)
		rows.push_back(choose_key_action(input, {}).row);
	EXPECT_EQ(rows, (std::vector<int>{1, 6, 14, 15, 32, 36, 0, 0}));
}

TEST_F(GameInput, DropAndInventoryInOneFrame)
{
	input.press(KeyType::DROP);
	input.press(KeyType::INVENTORY);
	input.axes[KeyType::SNEAK] = 1.0f;
	KeyActionChoice first = choose_key_action(input, {});
	EXPECT_EQ(first.action, KeyAction::Drop);
	EXPECT_TRUE(first.sneak) << "sneak held: one item";
	input.clearWasKeyPressed();
	input.axes.clear();
	EXPECT_EQ(choose_key_action(input, {}).action, KeyAction::ShowInventory);

	input.press(KeyType::DROP);
	EXPECT_FALSE(choose_key_action(input, {}).sneak) << "without sneak: the whole stack";
}

TEST_F(GameInput, RowsThatActOnlyUnderAContext)
{
	struct Case
	{
		const char *what;
		u32 key;
		KeyActionContext context;
		int row;
		KeyAction action;
	};
	const Case cases[] = {
		{"backward with continuous_forward", KeyType::BACKWARD, {true, false, false}, 3,
			KeyAction::ToggleAutoforward},
		{"backward without it", KeyType::BACKWARD, {false, false, false}, 3, KeyAction::None},
		{"pause while the console inhibits opening", KeyType::PAUSE, {false, true, false}, 5,
			KeyAction::None},
		{"console while inhibited", KeyType::CONSOLE, {false, true, false}, 9,
			KeyAction::None},
		{"console", KeyType::CONSOLE, {false, false, false}, 9, KeyAction::OpenConsole},
		{"local command without client mods", KeyType::CMD_LOCAL, {false, false, false}, 8,
			KeyAction::LocalCommandDisabled},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		input.down.clear();
		input.press(c.key);
		// A row that does nothing still ends the frame's search.
		input.down.insert(KeyType::QUICKTUNE_DEC);
		const KeyActionChoice choice = choose_key_action(input, c.context);
		EXPECT_EQ(choice.row, c.row);
		EXPECT_EQ(choice.action, c.action);
		input.clearWasKeyPressed();
	}
}

TEST_F(GameInput, VolumeKeysClampAndTell)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct Case
	{
		f32 before;
		bool louder;
		f32 after;
	};
	const Case cases[] = {
		{0.5f, true, 0.6f}, {0.5f, false, 0.4f}, {0.95f, true, 1.0f}, {1.0f, true, 1.0f},
		{0.0f, false, 0.0f}, {0.05f, false, 0.0f}, {7.0f, false, 0.9f}, {-3.0f, true, 0.1f},
		{nan, true, 0.1f}, {0.0f, true, 0.1f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.before) + (c.louder ? " up" : " down"));
		EXPECT_FLOAT_EQ(stepped_volume(c.before, c.louder), c.after);
	}
	EXPECT_EQ(volume_status_text(0.6f), L"Volume changed to 60%");
	EXPECT_EQ(volume_status_text(1.0f), L"Volume changed to 100%");
	EXPECT_EQ(volume_status_text(0.0f), L"Volume changed to 0%");
}

TEST_F(GameInput, HotbarSelection)
{
	struct Case
	{
		const char *what;
		u16 wield, size;
		s32 wheel;
		bool inverted;
		std::vector<u32> keys;
		std::optional<u16> touch;
		u16 slot;
	};
	const Case cases[] = {
		{"wheel down from the last slot", 7, 8, -1, false, {}, {}, 0},
		{"wheel up from the first slot", 0, 8, 1, false, {}, {}, 7},
		{"inverted wheel", 3, 8, 1, true, {}, {}, 4},
		{"next key", 3, 8, 0, false, {KeyType::HOTBAR_NEXT}, {}, 4},
		{"next and previous: previous", 3, 8, 0, false,
			{KeyType::HOTBAR_NEXT, KeyType::HOTBAR_PREVIOUS}, {}, 2},
		{"slot 3 key", 0, 8, 0, false, {KeyType::SLOT_1 + 2}, {}, 2},
		{"slot 9 key past an 8-slot hotbar", 5, 8, 0, false, {KeyType::SLOT_1 + 8}, {}, 5},
		{"lowest slot key first", 5, 8, 0, false, {KeyType::SLOT_1 + 6, KeyType::SLOT_1 + 1}, {}, 1},
		{"touch selection", 0, 8, -1, false, {}, u16(6), 6},
		{"touch past the hotbar", 0, 8, 0, false, {}, u16(40), 7},
		{"hotbar of 0 keeps the wield index", 5, 0, -1, false, {KeyType::SLOT_1}, u16(1), 5},
		{"32 slots: slot 32 key", 0, 32, 0, false, {KeyType::SLOT_32}, {}, 31},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		input.down.clear();
		for (u32 k : c.keys)
			input.press(k);
		input.wheel = c.wheel;
		EXPECT_EQ(select_hotbar_slot(input, c.wield, c.size, true, c.inverted, c.touch), c.slot);
	}
	// A disabled wheel does nothing.
	input.down.clear();
	input.wheel = -1;
	EXPECT_EQ(select_hotbar_slot(input, 2, 8, false, false, {}), 2);
}

TEST_F(GameInput, LookFromMouseKeysAndTouch)
{
	// fov_y 72°: the turn scale is 1.
	LookSettings look;
	look.fov_y = 72.0f * 3.14159265f / 180.0f;
	look.mouse_sensitivity = 0.5f;
	struct Case
	{
		bool invert, front;
		f32 pitch_after;
	};
	// dy = +10 turns the pitch down by 5 unless inverted once.
	const Case cases[] = {
		{false, false, 5.0f}, {true, false, -5.0f}, {false, true, -5.0f}, {true, true, -5.0f}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("invert ") + (c.invert ? "on" : "off") + ", front " +
				(c.front ? "on" : "off"));
		look.invert_mouse = c.invert;
		look.third_person_front = c.front;
		CameraOrientation target;
		input.movement = {4, 10};
		EXPECT_TRUE(apply_look_input(target, input, look, 0.1f, {}));
		EXPECT_NEAR(target.camera_pitch, c.pitch_after, 1e-4);
		EXPECT_NEAR(target.camera_yaw, -2.0f, 1e-4);
	}
	look.invert_mouse = look.third_person_front = false;

	CameraOrientation target;
	target.camera_pitch = 85.0f;
	input.movement = {0, 1000};
	apply_look_input(target, input, look, 0.1f, {});
	EXPECT_EQ(target.camera_pitch, 90.0f) << "looking down stops at 90";
	input.movement = {0, -10000};
	apply_look_input(target, input, look, 0.1f, {});
	EXPECT_EQ(target.camera_pitch, -90.0f);

	// Keys turn by axis × dtime; no mouse movement, no recentring.
	target = {};
	input.axes[KeyType::CAMERA_YAW_LEFT] = 100.0f;
	input.axes[KeyType::CAMERA_PITCH_DOWN] = 50.0f;
	EXPECT_FALSE(apply_look_input(target, input, look, 0.1f, {}));
	EXPECT_NEAR(target.camera_yaw, 10.0f, 1e-4);
	EXPECT_NEAR(target.camera_pitch, 5.0f, 1e-4);
	input.axes.clear();

	// Touch replaces the mouse; what is not a number never gets in.
	target = {};
	input.movement = {100, 100};
	apply_look_input(target, input, look, 0.1f, v2f(3.0f, -2.0f));
	EXPECT_NEAR(target.camera_yaw, 3.0f, 1e-4);
	EXPECT_NEAR(target.camera_pitch, -2.0f, 1e-4);
	apply_look_input(target, input, look, 0.1f,
			v2f(std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()));
	EXPECT_TRUE(std::isfinite(target.camera_yaw) && std::isfinite(target.camera_pitch));
	look.fov_y = std::numeric_limits<f32>::quiet_NaN();
	apply_look_input(target, input, look, 0.1f, {});
	EXPECT_TRUE(std::isfinite(target.camera_yaw) && std::isfinite(target.camera_pitch));
}

TEST_F(GameInput, CameraSmoothingIsATimeConstant)
{
	const CameraOrientation target{90.0f, 30.0f};
	CameraOrientation view;
	smooth_view(view, target, 0.016f, 0.0f);
	EXPECT_EQ(view.camera_yaw, 90.0f) << "0 follows in the same frame";
	EXPECT_EQ(view.camera_pitch, 30.0f);

	// Two frames of 0.05 s end where one of 0.1 s does.
	CameraOrientation a, b;
	smooth_view(a, target, 0.05f, 0.2f);
	smooth_view(a, target, 0.05f, 0.2f);
	smooth_view(b, target, 0.1f, 0.2f);
	EXPECT_NEAR(a.camera_yaw, b.camera_yaw, 1e-3);
	EXPECT_NEAR(b.camera_yaw, 90.0f * (1.0f - std::exp(-0.5f)), 1e-3);

	// Absurd settings: negative or NaN follow at once, never a NaN view.
	for (f32 s : {-5.0f, std::numeric_limits<f32>::quiet_NaN()}) {
		CameraOrientation v;
		smooth_view(v, target, 0.1f, s);
		EXPECT_EQ(v.camera_yaw, 90.0f);
	}
	CameraOrientation v;
	smooth_view(v, target, 0.1f, std::numeric_limits<f32>::infinity());
	EXPECT_TRUE(std::isfinite(v.camera_yaw));
}

TEST_F(GameInput, ControlRecord)
{
	const CameraOrientation view{45.0f, -10.0f};
	input.axes[KeyType::FORWARD] = 1.0f;
	input.axes[KeyType::RIGHT] = 1.0f;
	input.axes[KeyType::JUMP] = 1.0f;
	PlayerControl c = make_player_control(input, {}, {}, view);
	EXPECT_EQ(c.up, 1.0f);
	EXPECT_TRUE(c.jump);
	EXPECT_FLOAT_EQ(c.movement_speed, 1.0f) << "a diagonal is no faster";
	EXPECT_NEAR(c.movement_direction, 3.14159265f / 4.0f, 1e-5);
	EXPECT_EQ(c.camera_yaw, 45.0f);
	EXPECT_EQ(c.camera_pitch, -10.0f);
	input.axes.clear();

	c = make_player_control(input, {}, {}, view);
	EXPECT_EQ(c.movement_speed, 0.0f);
	EXPECT_EQ(c.movement_direction, 0.0f);

	// continuous_forward walks once the objects are in and while alive.
	ControlInputs in;
	in.continuous_forward = true;
	in.active_objects_received = true;
	EXPECT_EQ(make_player_control(input, in, {}, view).up, 1.0f);
	in.dead = true;
	EXPECT_EQ(make_player_control(input, in, {}, view).up, 0.0f);

	// Toggled sneak flips on a press and holds between frames; flying
	// makes sneak a held key again.
	in = {};
	in.toggle_sneak = true;
	input.press(KeyType::SNEAK);
	PlayerControl prev = make_player_control(input, in, {}, view);
	EXPECT_TRUE(prev.sneak);
	input.clearWasKeyPressed();
	prev = make_player_control(input, in, prev, view);
	EXPECT_TRUE(prev.sneak) << "held over a frame without a press";
	input.press(KeyType::SNEAK);
	EXPECT_FALSE(make_player_control(input, in, prev, view).sneak);
	in.flying = true;
	EXPECT_FALSE(make_player_control(input, in, prev, view).sneak) << "not held";

	// Touch can make aux1 the default.
	in = {};
	in.touch_simulate_aux1 = true;
	EXPECT_TRUE(make_player_control(input, in, {}, view).aux1);

	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	c = make_player_control(input, {}, {}, CameraOrientation{nan, nan});
	EXPECT_TRUE(std::isfinite(c.camera_yaw) && std::isfinite(c.camera_pitch));
}

TEST_F(GameInput, PrivilegesLimitTheDebugViews)
{
	struct Case
	{
		const char *what;
		bool debug, noclip_priv;
		u32 hud_flags;
		bool noclip_setting;
		bool basic_text, block_bounds, wireframe, frozen_camera, noclip_allowed;
		u32 scene_debug;
	};
	const u32 all = 0xFF;
	const Case cases[] = {
		{"debug privilege keeps everything", true, true, 0, true, true, true, true, true, true, all},
		{"lost debug: wireframe, boxes, frozen camera off", false, false, HUD_FLAG_BASIC_DEBUG,
			true, true, true, false, false, false, all & ~0x21u},
		{"lost basic debug too: block bounds and text off", false, false, 0, false, false,
			false, false, false, false, all & ~0x21u},
		{"noclip needs setting and privilege", true, true, 0, false, true, true, true, true,
			false, all},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		DebugViews v;
		v.basic_debug_text = v.minimal_debug_text = true;
		v.block_bounds = v.wireframe = v.camera_update_disabled = v.form_debug_view = true;
		v.scene_debug_data = all;
		apply_privilege_limits(v, c.debug, c.noclip_priv, c.hud_flags, c.noclip_setting);
		EXPECT_EQ(v.basic_debug_text, c.basic_text);
		EXPECT_EQ(v.block_bounds, c.block_bounds);
		EXPECT_EQ(v.wireframe, c.wireframe);
		EXPECT_EQ(v.camera_update_disabled, c.frozen_camera);
		EXPECT_EQ(v.form_debug_view, c.debug);
		EXPECT_EQ(v.noclip_allowed, c.noclip_allowed);
		EXPECT_EQ(v.scene_debug_data, c.scene_debug);
	}
	// Minimal debug shown and basic allowed by the HUD flag: basic turns on.
	DebugViews v;
	v.minimal_debug_text = true;
	apply_privilege_limits(v, false, false, HUD_FLAG_BASIC_DEBUG, false);
	EXPECT_TRUE(v.basic_debug_text);
}

TEST(GameChatText, LogLevelColours)
{
	EXPECT_EQ(chat_log_prefix(LL_ERROR), "\x1b(c@#F00)");
	EXPECT_EQ(chat_log_prefix(LL_WARNING), "\x1b(c@#EE0)");
	EXPECT_EQ(chat_log_prefix(LL_ACTION), "");
	EXPECT_EQ(chat_log_prefix(LL_INFO), "\x1b(c@#BBB)");
	EXPECT_EQ(chat_log_prefix(LL_VERBOSE), "\x1b(c@#888)");
	EXPECT_EQ(chat_log_prefix(LL_TRACE), "\x1b(c@#888)");
	EXPECT_EQ(chat_log_prefix(LL_MAX), "");
}

TEST(GameCloudFog, BackgroundInsideACloudDarkens)
{
	const engine::video::SColor dark = in_cloud_background(engine::video::SColor(229, 240, 240, 255));
	EXPECT_EQ(dark.getAlpha(), 232u);
	EXPECT_EQ(dark.getRed(), 216u);
	EXPECT_EQ(dark.getBlue(), 230u);
	const engine::video::SColor opaque = in_cloud_background(engine::video::SColor(255, 0, 0, 0));
	EXPECT_EQ(opaque.getAlpha(), 255u);
}

} // namespace game_input_test

namespace game_input_test
{

TEST(GameChatText, CapturedLinesColouredAndAFloodBounded)
{
	vxtest::GlobalSettings settings;
	ChatBackend chat;
	std::vector<LogEntry> entries;
	entries.push_back({LL_ERROR, "", "", "broken"});
	entries.push_back({LL_ACTION, "", "", "plain"});
	EXPECT_EQ(add_captured_log_lines(chat, entries), 2u);
	ChatBuffer &console = chat.getConsoleBuffer();
	ASSERT_EQ(console.getLineCount(), 2u);
	EXPECT_EQ(console.getLine(0).text.getString(), L"broken");
	EXPECT_NE(console.getLine(0).text.getColors().front(), console.getLine(1).text.getColors().front())
			<< "the error line is coloured";
	EXPECT_EQ(console.getLine(1).text.getString(), L"plain");

	// 100,000 lines in one frame: only as many as the console keeps are
	// added, the newest last.
	entries.clear();
	for (int i = 0; i < 100000; ++i)
		entries.push_back({LL_ACTION, "", "", "line " + std::to_string(i)});
	const size_t added = add_captured_log_lines(chat, entries);
	EXPECT_LE(added, 1500u);
	EXPECT_GT(added, 0u);
	EXPECT_EQ(console.getLine(console.getLineCount() - 1).text.getString(), L"line 99999");
}

} // namespace game_input_test
