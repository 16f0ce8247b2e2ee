#include "client/game/key_press.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "engine/device/EngineDevice.h"
#include "engine/key_codes.h"

namespace
{

// No key code: the row stands for a character only.
constexpr int32_t k_no_key_code = 256;

struct KeyTableRow
{
	std::string name;
	int32_t key_code;
	wchar_t character;
	std::string display_name;
};

const KeyTableRow k_invalid_key_row{"", 0, 0, ""};

struct NamedKeyCode
{
	const char *name;
	int32_t code;
	const char *display_name;
};

// Keys with a key code and no character, in lookup order: where rows share
// a code (the three 0x15 rows, the two 0x19 rows) the first one names it.
const NamedKeyCode k_named_key_codes[] = {
	{"KEY_CANCEL", 0x03, "Break Key"},
	{"KEY_BACK", 0x08, "Backspace"},
	{"KEY_TAB", 0x09, "Tab Key"},
	{"KEY_CLEAR", 0x0C, "Clear Key"},
	{"KEY_RETURN", 0x0D, "Return Key"},
	{"KEY_SHIFT", 0x10, "Shift Key"},
	{"KEY_CONTROL", 0x11, "Control Key"},
	{"KEY_MENU", 0x12, "Menu Key"},
	{"KEY_PAUSE", 0x13, "Pause Key"},
	{"KEY_CAPITAL", 0x14, "Caps Lock"},
	{"KEY_SPACE", 0x20, "Space"},
	{"KEY_PRIOR", 0x21, "Page Up"},
	{"KEY_NEXT", 0x22, "Page Down"},
	{"KEY_END", 0x23, "End Key"},
	{"KEY_HOME", 0x24, "Home Key"},
	{"KEY_LEFT", 0x25, "Left Arrow"},
	{"KEY_UP", 0x26, "Up Arrow"},
	{"KEY_RIGHT", 0x27, "Right Arrow"},
	{"KEY_DOWN", 0x28, "Down Arrow"},
	{"KEY_SELECT", 0x29, "Select Key"},
	{"KEY_PRINT", 0x2A, "Print"},
	{"KEY_INSERT", 0x2D, "Insert"},
	{"KEY_DELETE", 0x2E, "Delete Key"},
	{"KEY_HELP", 0x2F, "Help Key"},
	{"KEY_LWIN", 0x5B, "Left Windows"},
	{"KEY_RWIN", 0x5C, "Right Windows"},
	{"KEY_NUMPAD0", 0x60, "Numpad 0"},
	{"KEY_NUMPAD1", 0x61, "Numpad 1"},
	{"KEY_NUMPAD2", 0x62, "Numpad 2"},
	{"KEY_NUMPAD3", 0x63, "Numpad 3"},
	{"KEY_NUMPAD4", 0x64, "Numpad 4"},
	{"KEY_NUMPAD5", 0x65, "Numpad 5"},
	{"KEY_NUMPAD6", 0x66, "Numpad 6"},
	{"KEY_NUMPAD7", 0x67, "Numpad 7"},
	{"KEY_NUMPAD8", 0x68, "Numpad 8"},
	{"KEY_NUMPAD9", 0x69, "Numpad 9"},
	{"KEY_MULTIPLY", 0x6A, "Numpad *"},
	{"KEY_ADD", 0x6B, "Numpad +"},
	{"KEY_SEPARATOR", 0x6C, "Numpad ."},
	{"KEY_SUBTRACT", 0x6D, "Numpad -"},
	{"KEY_DECIMAL", 0x6E, "Numpad ."},
	{"KEY_DIVIDE", 0x6F, "Numpad /"},
	{"KEY_F1", 0x70, "F1"},
	{"KEY_F2", 0x71, "F2"},
	{"KEY_F3", 0x72, "F3"},
	{"KEY_F4", 0x73, "F4"},
	{"KEY_F5", 0x74, "F5"},
	{"KEY_F6", 0x75, "F6"},
	{"KEY_F7", 0x76, "F7"},
	{"KEY_F8", 0x77, "F8"},
	{"KEY_F9", 0x78, "F9"},
	{"KEY_F10", 0x79, "F10"},
	{"KEY_F11", 0x7A, "F11"},
	{"KEY_F12", 0x7B, "F12"},
	{"KEY_F13", 0x7C, "F13"},
	{"KEY_F14", 0x7D, "F14"},
	{"KEY_F15", 0x7E, "F15"},
	{"KEY_F16", 0x7F, "F16"},
	{"KEY_F17", 0x80, "F17"},
	{"KEY_F18", 0x81, "F18"},
	{"KEY_F19", 0x82, "F19"},
	{"KEY_F20", 0x83, "F20"},
	{"KEY_F21", 0x84, "F21"},
	{"KEY_F22", 0x85, "F22"},
	{"KEY_F23", 0x86, "F23"},
	{"KEY_F24", 0x87, "F24"},
	{"KEY_NUMLOCK", 0x90, "Num Lock"},
	{"KEY_SCROLL", 0x91, "Scroll Lock"},
	{"KEY_LSHIFT", 0xA0, "Left Shift"},
	{"KEY_RSHIFT", 0xA1, "Right Shift"},
	{"KEY_LCONTROL", 0xA2, "Left Control"},
	{"KEY_RCONTROL", 0xA3, "Right Control"},
	{"KEY_LMENU", 0xA4, "Left Menu"},
	{"KEY_RMENU", 0xA5, "Right Menu"},
	{"KEY_KANA", 0x15, "Kana"},
	{"KEY_HANGUEL", 0x15, "Hangul"},
	{"KEY_HANGUL", 0x15, "Hangul"},
	{"KEY_JUNJA", 0x17, "Junja"},
	{"KEY_FINAL", 0x18, "Final"},
	{"KEY_KANJI", 0x19, "Kanji"},
	{"KEY_HANJA", 0x19, "Hanja"},
	{"KEY_ESCAPE", 0x1B, "IME Escape"},
	{"KEY_CONVERT", 0x1C, "IME Convert"},
	{"KEY_NONCONVERT", 0x1D, "IME Nonconvert"},
	{"KEY_ACCEPT", 0x1E, "IME Accept"},
	{"KEY_MODECHANGE", 0x1F, "IME Mode Change"},
	{"KEY_EXECUT", 0x2B, "Execute Key"},
	{"KEY_SNAPSHOT", 0x2C, "Snapshot Key"},
	{"KEY_APPS", 0x5D, "Apps Key"},
	{"KEY_SLEEP", 0x5F, "Sleep Key"},
	{"KEY_OEM_1", 0xBA, "OEM 1"},
	{"KEY_OEM_2", 0xBF, "OEM 2"},
	{"KEY_OEM_3", 0xC0, "OEM 3"},
	{"KEY_OEM_4", 0xDB, "OEM 4"},
	{"KEY_OEM_5", 0xDC, "OEM 5"},
	{"KEY_OEM_6", 0xDD, "OEM 6"},
	{"KEY_OEM_7", 0xDE, "OEM 7"},
	{"KEY_OEM_8", 0xDF, "OEM 8"},
	{"KEY_OEM_AX", 0xE1, "OEM AX"},
	{"KEY_OEM_102", 0xE2, "OEM 102"},
	{"KEY_ATTN", 0xF6, "Attn"},
	{"KEY_CRSEL", 0xF7, "CrSel"},
	{"KEY_EXSEL", 0xF8, "ExSel"},
	{"KEY_EREOF", 0xF9, "Erase EOF"},
	{"KEY_PLAY", 0xFA, "Play"},
	{"KEY_ZOOM", 0xFB, "Zoom Key"},
	{"KEY_PA1", 0xFD, "PA1"},
	{"KEY_OEM_CLEAR", 0xFE, "OEM Clear"},
};

static_assert(std::size(k_named_key_codes) == 108);

std::vector<KeyTableRow> build_key_table()
{
	std::vector<KeyTableRow> rows;
	rows.reserve(256);
	for (char c = '0'; c <= '9'; ++c)
		rows.push_back({std::string("KEY_KEY_") + c, c, wchar_t(c), std::string(1, c)});
	for (char c = 'A'; c <= 'Z'; ++c)
		rows.push_back({std::string("KEY_KEY_") + c, c, wchar_t(c), std::string(1, c)});
	rows.push_back({"KEY_PLUS", 0xBB, L'+', "+"});
	rows.push_back({"KEY_COMMA", 0xBC, L',', ","});
	rows.push_back({"KEY_MINUS", 0xBD, L'-', "-"});
	rows.push_back({"KEY_PERIOD", 0xBE, L'.', "."});
	for (const NamedKeyCode &named : k_named_key_codes)
		rows.push_back({named.name, named.code, 0, named.display_name});
	for (const char *punctuation : {"!\"#$%&'()*/:;<=>?@[\\]^_"}) {
		for (const char *p = punctuation; *p; ++p)
			rows.push_back({std::string(1, *p), k_no_key_code, wchar_t(*p), std::string(1, *p)});
	}
	return rows;
}

// Grows by one row for every new character that a parse or a name meets.
std::vector<KeyTableRow> &key_table()
{
	static std::vector<KeyTableRow> table = build_key_table();
	return table;
}

std::unordered_map<std::string, KeyPress> g_special_key_cache;
std::unordered_map<std::string, std::vector<KeyPress>> g_key_setting_cache;
engine::EngineDevice *g_key_device = nullptr;

// A copy: the table may grow (and move) on the next lookup.
KeyTableRow lookup_keychar(wchar_t ch)
{
	if (ch == 0)
		return k_invalid_key_row;
	std::vector<KeyTableRow> &table = key_table();
	for (const KeyTableRow &row : table) {
		if (row.character == ch)
			return row;
	}
	std::string utf8 = wide_to_utf8(std::wstring(1, ch));
	table.push_back({utf8, k_no_key_code, ch, utf8});
	return table.back();
}

KeyTableRow lookup_keycode(int32_t code)
{
	if (!engine::isValidKeyCode(code))
		return k_invalid_key_row;
	for (const KeyTableRow &row : key_table()) {
		if (row.key_code == code)
			return row;
	}
	return k_invalid_key_row;
}

KeyTableRow lookup_row_by_text(const std::string &text)
{
	if (text.empty())
		return k_invalid_key_row;
	for (const KeyTableRow &row : key_table()) {
		if (row.name == text)
			return row;
	}
	std::wstring wide = utf8_to_wide(text);
	if (wide.empty())
		return k_invalid_key_row;
	return lookup_keychar(wide[0]);
}

uint32_t scancode_of(int32_t key_code, wchar_t character)
{
	engine::Keycode keycode(engine::EKEY_CODE(key_code), character);
	if (!keycode.holdsKey() && keycode.character() == 0)
		return 0;
	return getKeyDevice()->getScancodeFromKey(keycode);
}

enum class PrefixNumber
{
	Whole,     // the number fills the rest of the text
	NotWhole,  // something other than a number follows: try the table
	OutOfRange // a number no key can have
};

// The rest of the text read as C's strtoul does (leading blanks and a sign
// accepted, no digits read as 0), except that a number that does not fit
// 32 bits, or a negative one, is refused rather than wrapped around.
PrefixNumber read_prefix_number(const std::string &text, size_t start, uint32_t &out)
{
	size_t pos = start;
	while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
		++pos;
	bool negative = false;
	if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
		negative = text[pos] == '-';
		++pos;
	}
	size_t digits_start = pos;
	uint64_t value = 0;
	bool overflow = false;
	while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
		value = value * 10 + uint64_t(text[pos] - '0');
		if (value > 0xFFFFFFFFull) {
			overflow = true;
			value = 0xFFFFFFFFull;
		}
		++pos;
	}
	if (pos == digits_start) {
		// strtoul reads nothing here and leaves its end at the start.
		out = 0;
		return start == text.size() ? PrefixNumber::Whole : PrefixNumber::NotWhole;
	}
	if (pos != text.size())
		return PrefixNumber::NotWhole;
	if (overflow || (negative && value != 0))
		return PrefixNumber::OutOfRange;
	out = uint32_t(value);
	return PrefixNumber::Whole;
}

struct KeyTextPrefix
{
	const char *text;
	KeyPress::Kind kind;
};

const KeyTextPrefix k_key_text_prefixes[] = {
	{"SYSTEM_SCANCODE_", KeyPress::SCANCODE},
	{"MOUSE_BUTTON_", KeyPress::MOUSE_BUTTON},
	{"GAMEPAD_BUTTON_", KeyPress::GAMEPAD_BUTTON},
	{"GAMEPAD_AXIS_PLUS_", KeyPress::GAMEPAD_AXIS_PLUS},
	{"GAMEPAD_AXIS_MINUS_", KeyPress::GAMEPAD_AXIS_MINUS},
};

const char *const k_game_key_setting_names[] = {
	"keymap_forward", "keymap_backward", "keymap_left", "keymap_right",
	"keymap_jump", "keymap_aux1", "keymap_sneak", "keymap_autoforward",
	"keymap_dig", "keymap_place", "keymap_pause", "keymap_camera_yaw_left",
	"keymap_camera_yaw_right", "keymap_camera_pitch_up",
	"keymap_camera_pitch_down", "keymap_drop", "keymap_inventory",
	"keymap_chat", "keymap_cmd", "keymap_cmd_local", "keymap_console",
	"keymap_minimap", "keymap_freemove", "keymap_pitchmove",
	"keymap_fastmove", "keymap_noclip", "keymap_hotbar_previous",
	"keymap_hotbar_next", "keymap_mute", "keymap_increase_volume",
	"keymap_decrease_volume", "keymap_cinematic", "keymap_screenshot",
	"keymap_toggle_block_bounds", "keymap_toggle_hud", "keymap_toggle_chat",
	"keymap_toggle_fog", "keymap_toggle_update_camera",
	"keymap_toggle_debug", "keymap_toggle_profiler", "keymap_camera_mode",
	"keymap_increase_viewing_range_min", "keymap_decrease_viewing_range_min",
	"keymap_rangeselect", "keymap_zoom", "keymap_quicktune_next",
	"keymap_quicktune_prev", "keymap_quicktune_inc", "keymap_quicktune_dec",
};
static_assert(std::size(k_game_key_setting_names) == KeyType::SLOT_1);

// A dead zone setting as a number; anything unreadable counts as no dead
// zone at all.
float read_deadzone_setting(const char *name)
{
	std::string text;
	if (!g_settings || !g_settings->getNoEx(name, text))
		return 0.0f;
	char *end = nullptr;
	float value = std::strtof(text.c_str(), &end);
	if (end == text.c_str() || !std::isfinite(value))
		return 0.0f;
	return value;
}

} // namespace

std::string keyTypeSettingName(uint32_t key_type)
{
	if (key_type < KeyType::SLOT_1)
		return k_game_key_setting_names[key_type];
	if (key_type <= KeyType::SLOT_32)
		return "keymap_slot" + std::to_string(key_type - KeyType::SLOT_1 + 1);
	return "";
}

KeyPress::KeyPress(const std::string &text)
{
	for (const KeyTextPrefix &prefix : k_key_text_prefixes) {
		size_t length = std::char_traits<char>::length(prefix.text);
		if (text.size() < length || text.compare(0, length, prefix.text) != 0)
			continue;
		uint32_t number = 0;
		switch (read_prefix_number(text, length, number)) {
		case PrefixNumber::Whole:
			m_kind = prefix.kind;
			m_value = number;
			return;
		case PrefixNumber::OutOfRange:
			// Binding the letter of the prefix instead would surprise.
			return;
		case PrefixNumber::NotWhole:
			break;
		}
		break;
	}
	KeyTableRow row = lookup_row_by_text(text);
	m_kind = SCANCODE;
	m_value = scancode_of(row.key_code, row.character);
}

KeyPress::KeyPress(const engine::SEvent::SKeyInput &input)
{
	m_kind = SCANCODE;
	m_value = input.SystemKeyCode != 0 ? input.SystemKeyCode
	                                   : scancode_of(input.Key, input.Char);
}

KeyPress::KeyPress(const engine::SEvent::SMouseInput &input)
{
	if (input.EventKind >= engine::EMIE_LMOUSE_PRESSED_DOWN &&
			input.EventKind <= engine::EMIE_XMOUSE_LEFT_UP) {
		m_kind = MOUSE_BUTTON;
		m_value = input.Button;
	}
}

std::string KeyPress::sym() const
{
	switch (m_kind) {
	case SCANCODE:
		return "SYSTEM_SCANCODE_" + std::to_string(m_value);
	case MOUSE_BUTTON:
		return "MOUSE_BUTTON_" + std::to_string(m_value);
	case GAMEPAD_BUTTON:
		return "GAMEPAD_BUTTON_" + std::to_string(m_value & 0xFF);
	case GAMEPAD_AXIS_PLUS:
		return "GAMEPAD_AXIS_PLUS_" + std::to_string(m_value & 0xFF);
	case GAMEPAD_AXIS_MINUS:
		return "GAMEPAD_AXIS_MINUS_" + std::to_string(m_value & 0xFF);
	case GAME_KEY:
		break;
	}
	return "";
}

std::string KeyPress::name() const
{
	switch (m_kind) {
	case SCANCODE: {
		if (m_value == 0)
			return "";
		engine::Keycode keycode = getKeyDevice()->getKeyFromScancode(m_value);
		KeyTableRow row = keycode.holdsKey() ? lookup_keycode(keycode.key())
		                                     : lookup_keychar(keycode.character());
		if (!row.display_name.empty())
			return strgettext(row.display_name);
		return fmtgettext("Scancode: %d", int(m_value));
	}
	case MOUSE_BUTTON:
		switch (m_value) {
		case 1: return strgettext("Left Click");
		case 2: return strgettext("Middle Click");
		case 3: return strgettext("Right Click");
		case 4: return strgettext("Mouse X1");
		case 5: return strgettext("Mouse X2");
		default: return fmtgettext("Mouse Button %d", int(m_value));
		}
	case GAME_KEY:
		return "";
	case GAMEPAD_BUTTON: {
		// The engine reports no button labels on this platform, so every
		// button goes by its position.
		static const char *const button_names[] = {
			"Bottom Face Button (Gamepad)", "Right Face Button (Gamepad)",
			"Left Face Button (Gamepad)", "Top Face Button (Gamepad)",
			"Back (Gamepad)", "Guide (Gamepad)", "Start (Gamepad)",
			"Left Joystick Button", "Right Joystick Button", "Left Shoulder",
			"Right Shoulder", "D-Pad Up", "D-Pad Down", "D-Pad Left",
			"D-Pad Right", nullptr, "Primary Right Paddle",
			"Primary Left Paddle", "Secondary Right Paddle",
			"Secondary Left Paddle", "Touchpad Button (Gamepad)"};
		if (m_value < std::size(button_names) && button_names[m_value])
			return strgettext(button_names[m_value]);
		return fmtgettext("Gamepad Button %d", int(m_value));
	}
	case GAMEPAD_AXIS_PLUS: {
		static const char *const plus_names[] = {"Left Joystick Right",
			"Left Joystick Down", "Right Joystick Right", "Right Joystick Down",
			"Left Trigger", "Right Trigger"};
		if (m_value < std::size(plus_names))
			return strgettext(plus_names[m_value]);
		return fmtgettext("Gamepad Axis %d +", int(m_value));
	}
	case GAMEPAD_AXIS_MINUS: {
		static const char *const minus_names[] = {"Left Joystick Left",
			"Left Joystick Up", "Right Joystick Left", "Right Joystick Up"};
		if (m_value < std::size(minus_names))
			return strgettext(minus_names[m_value]);
		return fmtgettext("Gamepad Axis %d -", int(m_value));
	}
	}
	return "";
}

KeyPress KeyPress::getOppositeAxisDirection() const
{
	if (m_kind == GAMEPAD_AXIS_PLUS)
		return KeyPress(GAMEPAD_AXIS_MINUS, m_value);
	if (m_kind == GAMEPAD_AXIS_MINUS)
		return KeyPress(GAMEPAD_AXIS_PLUS, m_value);
	return KeyPress();
}

KeyPress::operator bool() const
{
	switch (m_kind) {
	case SCANCODE:
	case MOUSE_BUTTON:
		return m_value != 0;
	case GAME_KEY:
		return m_value < KeyType::INTERNAL_ENUM_COUNT;
	case GAMEPAD_BUTTON:
		return m_value < 26;
	case GAMEPAD_AXIS_PLUS:
	case GAMEPAD_AXIS_MINUS:
		return m_value < 6;
	}
	return false;
}

InputSourceType KeyPress::getSourceType() const
{
	if (!*this)
		return InputSourceType::NONE;
	switch (m_kind) {
	case SCANCODE: return InputSourceType::KEYBOARD;
	case MOUSE_BUTTON: return InputSourceType::MOUSE;
	case GAME_KEY: return InputSourceType::GAME_KEY;
	default: return InputSourceType::GAMEPAD;
	}
}

KeyPress KeyPress::getSpecialKey(const std::string &name)
{
	KeyPress &entry = g_special_key_cache[name];
	if (!entry)
		entry = KeyPress(name);
	return entry;
}

float gamepadAxisPressure(int16_t raw, float inner, float outer)
{
	float deflection = raw > 0 ? float(raw) / 32767.0f : -float(raw) / 32768.0f;
	// Dead zones come from user settings: NaN or anything outside [0, 1]
	// must not turn into a NaN or infinite pressure.
	inner = std::isnan(inner) ? 0.0f : std::clamp(inner, 0.0f, 1.0f);
	outer = std::isnan(outer) ? 0.0f : std::clamp(outer, 0.0f, 1.0f);
	float upper = 1.0f - std::min(1.0f - inner, outer);
	if (upper <= inner)
		return deflection > inner ? 1.0f : 0.0f;
	return std::clamp((deflection - inner) / (upper - inner), 0.0f, 1.0f);
}

KeyPressEvent::KeyPressEvent(const engine::SEvent &event)
{
	switch (event.EventType) {
	case engine::EET_MOUSE_INPUT_EVENT: {
		auto kind = event.MouseInput.EventKind;
		if (kind >= engine::EMIE_LMOUSE_PRESSED_DOWN && kind <= engine::EMIE_XMOUSE_LEFT_UP) {
			key = KeyPress(event.MouseInput);
			value = kind <= engine::EMIE_XMOUSE_PRESSED_DOWN ? 1.0f : 0.0f;
		}
		break;
	}
	case engine::EET_KEY_INPUT_EVENT:
		key = KeyPress(event.KeyInput);
		value = event.KeyInput.PressedDown ? 1.0f : 0.0f;
		break;
	case engine::EET_GAMEPAD_BUTTON_EVENT:
		key = KeyPress(KeyPress::GAMEPAD_BUTTON, uint32_t(event.GamepadButtonEvent.Button));
		value = event.GamepadButtonEvent.Pressed ? 1.0f : 0.0f;
		break;
	case engine::EET_GAMEPAD_AXIS_EVENT: {
		int16_t raw = event.GamepadAxisEvent.Value;
		key = KeyPress(raw < 0 ? KeyPress::GAMEPAD_AXIS_MINUS : KeyPress::GAMEPAD_AXIS_PLUS,
				uint32_t(event.GamepadAxisEvent.Axis));
		value = gamepadAxisPressure(raw, read_deadzone_setting("joystick_inner_deadzone"),
				read_deadzone_setting("joystick_outer_deadzone"));
		break;
	}
	default:
		break;
	}
}

const std::vector<KeyPress> &getKeySetting(const std::string &setting_name)
{
	auto found = g_key_setting_cache.find(setting_name);
	if (found != g_key_setting_cache.end())
		return found->second;

	// Throws for a missing setting (or a parse without a device) before
	// anything is cached, so no half-read list stays behind.
	std::string value = g_settings->get(setting_name);
	std::vector<KeyPress> keys;

	size_t start = 0;
	while (start < value.size()) {
		size_t end = value.find('|', start);
		if (end == std::string::npos)
			end = value.size();
		std::string part = value.substr(start, end - start);
		KeyPress key(part);
		if (key)
			keys.push_back(key);
		else
			warningstream << "Invalid key '" << part << "' for '" << setting_name << "'." << std::endl;
		start = end + 1;
	}
	return g_key_setting_cache.emplace(setting_name, std::move(keys)).first->second;
}

bool keySettingHasMatch(const std::string &setting_name, KeyPress key)
{
	const std::vector<KeyPress> &keys = getKeySetting(setting_name);
	return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void clearKeyCache()
{
	g_key_setting_cache.clear();
}

size_t keySettingCacheSize()
{
	return g_key_setting_cache.size();
}

void setKeyDevice(engine::EngineDevice *device)
{
	g_key_device = device;
}

engine::EngineDevice *getKeyDevice()
{
	if (!g_key_device)
		throw std::logic_error("Key lookup needs the engine device, and there is none yet");
	return g_key_device;
}
