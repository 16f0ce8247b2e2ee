// Key identities against a device with a fixed layout table: parse, write
// back, menu names, the setting cache and gamepad axis pressure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/game/key_press.h"
#include "tests/support/log_capture.h"
#include "tests/support/windowless_device.h"

using vxtest::LogCapture;

namespace
{

// A device whose keyboard places a handful of keys at fixed scancodes,
// whatever layout the machine has.
class FixedLayoutDevice : public vxtest::WindowlessDevice
{
public:

	engine::u32 getScancodeFromKey(const engine::Keycode &key) const override
	{
		for (const auto &[scancode, placed] : k_layout) {
			if (placed == key)
				return scancode;
		}
		// Letters sit on the keys of their capitals.
		if (!key.holdsKey() && key.character() >= L'a' && key.character() <= L'z')
			return getScancodeFromKey(engine::Keycode::fromKey(engine::EKEY_CODE(key.character() - 32)));
		return 0;
	}
	engine::Keycode getKeyFromScancode(engine::u32 scancode) const override
	{
		auto found = k_layout.find(scancode);
		return found == k_layout.end() ? engine::Keycode() : found->second;
	}

	static inline const std::map<engine::u32, engine::Keycode> k_layout = {
		{26, engine::Keycode::fromKey(engine::KEY_KEY_W)},
		{16, engine::Keycode::fromKey(engine::KEY_KEY_M)},
		{44, engine::Keycode::fromKey(engine::KEY_SPACE)},
		{41, engine::Keycode::fromKey(engine::KEY_ESCAPE)},
		{200, engine::Keycode::fromKey(engine::KEY_KANA)},
		{201, engine::Keycode::fromKey(engine::KEY_KANJI)},
		{202, engine::Keycode::fromChar(L'\u00e9')},
		{203, engine::Keycode::fromKey(engine::KEY_LWIN)},
	};
};

class KeyPressTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_defaults = Settings::createLayer(SL_BUILTIN);
		m_user = Settings::createLayer(SL_GLOBAL);
		m_device = new FixedLayoutDevice();
		setKeyDevice(m_device);
		clearKeyCache();
	}
	void TearDown() override
	{
		clearKeyCache();
		setKeyDevice(nullptr);
		m_device->drop();
		delete m_user;
		delete m_defaults;
	}

	Settings *m_defaults = nullptr;
	Settings *m_user = nullptr;
	FixedLayoutDevice *m_device = nullptr;
};

struct KeyTextCase
{
	const char *text;
	KeyPress::Kind kind;
	uint32_t value;
	bool valid;
	const char *sym;
	const char *name;
};

TEST_F(KeyPressTest, KeyTextsParseWriteBackAndName)
{
	const KeyTextCase cases[] = {
		{"SYSTEM_SCANCODE_26", KeyPress::SCANCODE, 26, true, "SYSTEM_SCANCODE_26", "W"},
		{"SYSTEM_SCANCODE_", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		// Scancodes the layout cannot place are still keys, named by number.
		{"SYSTEM_SCANCODE_99", KeyPress::SCANCODE, 99, true, "SYSTEM_SCANCODE_99", "Scancode: 99"},
		{"MOUSE_BUTTON_3", KeyPress::MOUSE_BUTTON, 3, true, "MOUSE_BUTTON_3", "Right Click"},
		{"MOUSE_BUTTON_9", KeyPress::MOUSE_BUTTON, 9, true, "MOUSE_BUTTON_9", "Mouse Button 9"},
		// Not a whole number: the table, then the first character M.
		{"MOUSE_BUTTON_12x", KeyPress::SCANCODE, 16, true, "SYSTEM_SCANCODE_16", "M"},
		{"KEY_SPACE", KeyPress::SCANCODE, 44, true, "SYSTEM_SCANCODE_44", "Space"},
		{"KEY_KEY_W", KeyPress::SCANCODE, 26, true, "SYSTEM_SCANCODE_26", "W"},
		{"GAMEPAD_BUTTON_0", KeyPress::GAMEPAD_BUTTON, 0, true, "GAMEPAD_BUTTON_0", "Bottom Face Button (Gamepad)"},
		{"GAMEPAD_BUTTON_15", KeyPress::GAMEPAD_BUTTON, 15, true, "GAMEPAD_BUTTON_15", "Gamepad Button 15"},
		{"GAMEPAD_BUTTON_26", KeyPress::GAMEPAD_BUTTON, 26, false, "GAMEPAD_BUTTON_26", "Gamepad Button 26"},
		{"GAMEPAD_AXIS_PLUS_2", KeyPress::GAMEPAD_AXIS_PLUS, 2, true, "GAMEPAD_AXIS_PLUS_2", "Right Joystick Right"},
		{"GAMEPAD_AXIS_MINUS_1", KeyPress::GAMEPAD_AXIS_MINUS, 1, true, "GAMEPAD_AXIS_MINUS_1", "Left Joystick Up"},
		{"GAMEPAD_AXIS_MINUS_4", KeyPress::GAMEPAD_AXIS_MINUS, 4, true, "GAMEPAD_AXIS_MINUS_4", "Gamepad Axis 4 -"},
		{"GAMEPAD_AXIS_PLUS_6", KeyPress::GAMEPAD_AXIS_PLUS, 6, false, "GAMEPAD_AXIS_PLUS_6", "Gamepad Axis 6 +"},
		{"", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		// Numbers that fit no key are refused, never wrapped around or
		// turned into the letter of the prefix.
		{"SYSTEM_SCANCODE_4294967296", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		{"SYSTEM_SCANCODE_-5", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		{"SYSTEM_SCANCODE_99999999999999999999999", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		// Characters the layout has no key for bind nothing.
		{"\x01", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		{"\xff\xfe", KeyPress::SCANCODE, 0, false, "SYSTEM_SCANCODE_0", ""},
		{"\xc3\xa9", KeyPress::SCANCODE, 202, true, "SYSTEM_SCANCODE_202", "\xc3\xa9"},
	};
	for (const KeyTextCase &c : cases) {
		SCOPED_TRACE(c.text);
		KeyPress key{std::string(c.text)};
		EXPECT_EQ(key.kind(), c.kind);
		EXPECT_EQ(key.value(), c.value);
		EXPECT_EQ(bool(key), c.valid);
		EXPECT_EQ(key.sym(), c.sym);
		EXPECT_EQ(key.name(), c.name);
		if (c.valid)
			EXPECT_EQ(KeyPress(key.sym()), key);
	}
}

TEST_F(KeyPressTest, SharedKeyCodesAreNamedByTheirFirstRow)
{
	EXPECT_EQ(KeyPress(KeyPress::SCANCODE, 200).name(), "Kana");
	EXPECT_EQ(KeyPress(KeyPress::SCANCODE, 201).name(), "Kanji");
	EXPECT_EQ(KeyPress(KeyPress::SCANCODE, 41).name(), "IME Escape");
	// Later rows of a shared code still parse by their own names.
	EXPECT_EQ(KeyPress(std::string("KEY_HANGUL")).value(), 200u);
	EXPECT_EQ(KeyPress(std::string("KEY_HANJA")).value(), 201u);
}

TEST_F(KeyPressTest, LowerCaseLetterAppendsOneRowAndFindsItAgain)
{
	KeyPress first{std::string("w")};
	EXPECT_EQ(first, KeyPress(KeyPress::SCANCODE, 26));
	// The row for 'w' now exists: a second parse finds the same key, and a
	// character already in the table keeps naming its own row.
	KeyPress again{std::string("w")};
	EXPECT_EQ(again, first);
	EXPECT_EQ(KeyPress(std::string("W")), first);
	EXPECT_EQ(first.name(), "W");
}

TEST_F(KeyPressTest, GameKeysAndOppositeDirections)
{
	KeyPress jump = KeyPress::gameKey(KeyType::JUMP);
	EXPECT_TRUE(jump);
	EXPECT_EQ(jump.sym(), "");
	EXPECT_EQ(jump.name(), "");
	EXPECT_EQ(jump.getSourceType(), InputSourceType::GAME_KEY);
	EXPECT_FALSE(KeyPress::gameKey(81));
	EXPECT_EQ(KeyPress(std::string("GAMEPAD_AXIS_PLUS_2")).getOppositeAxisDirection(),
			KeyPress(std::string("GAMEPAD_AXIS_MINUS_2")));
	EXPECT_EQ(KeyPress(std::string("GAMEPAD_AXIS_MINUS_0")).getOppositeAxisDirection(),
			KeyPress(KeyPress::GAMEPAD_AXIS_PLUS, 0));
	EXPECT_EQ(KeyPress(std::string("MOUSE_BUTTON_1")).getOppositeAxisDirection(), KeyPress());
	EXPECT_EQ(KeyPress().getSourceType(), InputSourceType::NONE);
	EXPECT_EQ(keyTypeSettingName(KeyType::FORWARD), "keymap_forward");
	EXPECT_EQ(keyTypeSettingName(KeyType::QUICKTUNE_DEC), "keymap_quicktune_dec");
	EXPECT_EQ(keyTypeSettingName(KeyType::SLOT_32), "keymap_slot32");
	EXPECT_EQ(keyTypeSettingName(81), "");
}

TEST_F(KeyPressTest, SpecialKeyIsLookedUpAgainUntilTheDeviceCanPlaceIt)
{
	setKeyDevice(nullptr);
	// The special-key cache lives for the whole process: a key no other
	// test asks for.
	EXPECT_THROW(KeyPress::getSpecialKey("KEY_HANJA"), std::logic_error);
	setKeyDevice(m_device);
	EXPECT_EQ(KeyPress::getSpecialKey("KEY_HANJA"), KeyPress(KeyPress::SCANCODE, 201));
	EXPECT_EQ(KeyPress::getSpecialKey("KEY_HANJA"), KeyPress(KeyPress::SCANCODE, 201));
}

struct KeySettingCase
{
	const char *value;
	std::vector<KeyPress> keys;
	std::vector<std::string> warnings;
};

TEST_F(KeyPressTest, KeySettingSplitsAtSeparators)
{
	const KeyPress w(KeyPress::SCANCODE, 26);
	const KeyPress m1(KeyPress::MOUSE_BUTTON, 1);
	const KeySettingCase cases[] = {
		{"SYSTEM_SCANCODE_26||MOUSE_BUTTON_1", {w, m1}, {"Invalid key '' for 'keymap_test'."}},
		{"SYSTEM_SCANCODE_26|", {w}, {}},
		{"|SYSTEM_SCANCODE_26", {w}, {"Invalid key '' for 'keymap_test'."}},
		{"", {}, {}},
		{"SYSTEM_SCANCODE_26|GAMEPAD_BUTTON_30|MOUSE_BUTTON_1", {w, m1},
				{"Invalid key 'GAMEPAD_BUTTON_30' for 'keymap_test'."}},
	};
	for (const KeySettingCase &c : cases) {
		SCOPED_TRACE(c.value);
		clearKeyCache();
		m_user->set("keymap_test", c.value);
		LogCapture log(LL_WARNING);
		EXPECT_EQ(getKeySetting("keymap_test"), c.keys);
		// Cached: a second lookup warns no more.
		EXPECT_EQ(getKeySetting("keymap_test"), c.keys);
		EXPECT_EQ(log.count("Invalid key"), c.warnings.size());
		for (const std::string &warning : c.warnings)
			EXPECT_EQ(log.count(warning), 1u);
	}
}

TEST_F(KeyPressTest, KeySettingCacheUntilCleared)
{
	EXPECT_THROW(getKeySetting("keymap_missing"), SettingNotFoundException);
	EXPECT_EQ(keySettingCacheSize(), 0u);
	// A name that needs the device, read before there is one, caches nothing.
	m_user->set("keymap_named", "SYSTEM_SCANCODE_26|KEY_SPACE");
	setKeyDevice(nullptr);
	EXPECT_THROW(getKeySetting("keymap_named"), std::logic_error);
	EXPECT_EQ(keySettingCacheSize(), 0u);
	setKeyDevice(m_device);
	EXPECT_EQ(getKeySetting("keymap_named").size(), 2u);

	m_user->set("keymap_jump", "KEY_SPACE");
	EXPECT_TRUE(keySettingHasMatch("keymap_jump", KeyPress(KeyPress::SCANCODE, 44)));
	m_user->set("keymap_jump", "SYSTEM_SCANCODE_26");
	EXPECT_TRUE(keySettingHasMatch("keymap_jump", KeyPress(KeyPress::SCANCODE, 44)));
	clearKeyCache();
	EXPECT_FALSE(keySettingHasMatch("keymap_jump", KeyPress(KeyPress::SCANCODE, 44)));
	EXPECT_TRUE(keySettingHasMatch("keymap_jump", KeyPress(KeyPress::SCANCODE, 26)));
}

TEST_F(KeyPressTest, HostileKeySettingsAreLeftOut)
{
	LogCapture log(LL_WARNING);
	const std::string values[] = {
		std::string(10000, 'x') + "|SYSTEM_SCANCODE_26",
		"SYSTEM_SCANCODE_18446744073709551617|SYSTEM_SCANCODE_-1|SYSTEM_SCANCODE_26",
		std::string(1000, '|') + "SYSTEM_SCANCODE_26",
		"\xc3\x28|\x01\x02|\x7f|SYSTEM_SCANCODE_26",
	};
	for (const std::string &value : values) {
		m_user->set("keymap_hostile", value);
		clearKeyCache();
		// The x run types no key this layout has; only the scancode stays.
		EXPECT_EQ(getKeySetting("keymap_hostile"),
				std::vector<KeyPress>{KeyPress(KeyPress::SCANCODE, 26)});
		EXPECT_LE(keySettingCacheSize(), 1u);
	}
	EXPECT_GE(log.count("Invalid key"), 1000u);
}

struct AxisCase
{
	int16_t raw;
	float inner;
	float outer;
	float expected;
};

TEST_F(KeyPressTest, AxisPressureStaysWithinRange)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const AxisCase cases[] = {
		{-32768, 0.0f, 0.0f, 1.0f},
		{32767, 0.0f, 0.0f, 1.0f},
		{0, 0.0f, 0.0f, 0.0f},
		{16384, 0.1f, 0.1f, 0.5f},
		{-16384, 0.1f, 0.1f, 0.5f},
		{3000, 0.1f, 0.1f, 0.0f},
		// The outer zone leaves no range above the inner one: a step.
		{20000, 0.5f, 0.6f, 1.0f},
		{10000, 0.5f, 0.6f, 0.0f},
		{32767, 1.0f, 0.0f, 0.0f},
		// Out-of-range and NaN dead zones are clamped first.
		{16384, -3.0f, -1.0f, 0.5f},
		{16384, 7.0f, 2.0f, 0.0f},
		{16384, nan, nan, 0.5f},
		{-32768, 0.2f, nan, 1.0f},
	};
	for (const AxisCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.raw << " " << c.inner << " " << c.outer);
		float value = gamepadAxisPressure(c.raw, c.inner, c.outer);
		EXPECT_FALSE(std::isnan(value));
		EXPECT_NEAR(value, c.expected, 1e-3f);
	}
}

TEST_F(KeyPressTest, EventsBecomeKeysWithPressure)
{
	m_user->set("joystick_inner_deadzone", "0.1");
	m_user->set("joystick_outer_deadzone", "0.1");

	engine::SEvent axis(engine::EET_GAMEPAD_AXIS_EVENT);
	axis.GamepadAxisEvent.Axis = 1;
	axis.GamepadAxisEvent.Value = -16384;
	KeyPressEvent from_axis(axis);
	EXPECT_EQ(from_axis.key, KeyPress(KeyPress::GAMEPAD_AXIS_MINUS, 1));
	EXPECT_NEAR(from_axis.value, 0.5f, 1e-3f);

	axis.GamepadAxisEvent.Value = 0;
	EXPECT_EQ(KeyPressEvent(axis).key, KeyPress(KeyPress::GAMEPAD_AXIS_PLUS, 1));
	EXPECT_EQ(KeyPressEvent(axis).value, 0.0f);

	m_user->set("joystick_inner_deadzone", "not a number");
	m_user->set("joystick_outer_deadzone", "nan");
	axis.GamepadAxisEvent.Value = 32767;
	EXPECT_EQ(KeyPressEvent(axis).value, 1.0f);

	engine::SEvent key(engine::EET_KEY_INPUT_EVENT);
	key.KeyInput.Key = engine::KEY_SPACE;
	key.KeyInput.PressedDown = true;
	EXPECT_EQ(KeyPressEvent(key).key, KeyPress(KeyPress::SCANCODE, 44));
	EXPECT_EQ(KeyPressEvent(key).value, 1.0f);
	key.KeyInput.SystemKeyCode = 26;
	key.KeyInput.PressedDown = false;
	EXPECT_EQ(KeyPressEvent(key).key, KeyPress(KeyPress::SCANCODE, 26));
	EXPECT_EQ(KeyPressEvent(key).value, 0.0f);

	engine::SEvent mouse(engine::EET_MOUSE_INPUT_EVENT);
	mouse.MouseInput.EventKind = engine::EMIE_RMOUSE_PRESSED_DOWN;
	mouse.MouseInput.Button = 3;
	EXPECT_EQ(KeyPressEvent(mouse).key, KeyPress(KeyPress::MOUSE_BUTTON, 3));
	EXPECT_EQ(KeyPressEvent(mouse).value, 1.0f);
	mouse.MouseInput.EventKind = engine::EMIE_RMOUSE_LEFT_UP;
	EXPECT_EQ(KeyPressEvent(mouse).value, 0.0f);
	mouse.MouseInput.EventKind = engine::EMIE_MOUSE_MOVED;
	EXPECT_FALSE(KeyPressEvent(mouse).key);

	engine::SEvent button(engine::EET_GAMEPAD_BUTTON_EVENT);
	button.GamepadButtonEvent.Button = 40;
	button.GamepadButtonEvent.Pressed = true;
	// Out-of-range buttons make an invalid key the receiver ignores.
	EXPECT_FALSE(KeyPressEvent(button).key);
}

} // namespace
