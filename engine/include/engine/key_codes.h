// The engine's key codes and the Keycode value that key bindings store.
// The numbers are the Windows virtual-key codes of the same keys: key
// binding settings hold them, so they never change.
#pragma once

#include "engine/types.h"

namespace engine
{

enum EKEY_CODE : s32
{
	KEY_CANCEL = 3,
	KEY_BACK = 8,
	KEY_TAB = 9,
	KEY_CLEAR = 12,
	KEY_RETURN = 13,
	KEY_SHIFT = 16,
	KEY_CONTROL = 17,
	KEY_MENU = 18,
	KEY_PAUSE = 19,
	KEY_CAPITAL = 20,
	KEY_KANA = 21,
	KEY_HANGUEL = 21,
	KEY_HANGUL = 21,
	KEY_JUNJA = 23,
	KEY_FINAL = 24,
	KEY_KANJI = 25,
	KEY_HANJA = 25,
	KEY_ESCAPE = 27,
	KEY_CONVERT = 28,
	KEY_NONCONVERT = 29,
	KEY_ACCEPT = 30,
	KEY_MODECHANGE = 31,
	KEY_SPACE = 32,
	KEY_PRIOR = 33,
	KEY_NEXT = 34,
	KEY_END = 35,
	KEY_HOME = 36,
	KEY_LEFT = 37,
	KEY_UP = 38,
	KEY_RIGHT = 39,
	KEY_DOWN = 40,
	KEY_SELECT = 41,
	KEY_PRINT = 42,
	KEY_EXECUT = 43,
	KEY_SNAPSHOT = 44,
	KEY_INSERT = 45,
	KEY_DELETE = 46,
	KEY_HELP = 47,
	KEY_KEY_0 = 48, KEY_KEY_1, KEY_KEY_2, KEY_KEY_3, KEY_KEY_4,
	KEY_KEY_5, KEY_KEY_6, KEY_KEY_7, KEY_KEY_8, KEY_KEY_9,
	KEY_KEY_A = 65, KEY_KEY_B, KEY_KEY_C, KEY_KEY_D, KEY_KEY_E, KEY_KEY_F,
	KEY_KEY_G, KEY_KEY_H, KEY_KEY_I, KEY_KEY_J, KEY_KEY_K, KEY_KEY_L,
	KEY_KEY_M, KEY_KEY_N, KEY_KEY_O, KEY_KEY_P, KEY_KEY_Q, KEY_KEY_R,
	KEY_KEY_S, KEY_KEY_T, KEY_KEY_U, KEY_KEY_V, KEY_KEY_W, KEY_KEY_X,
	KEY_KEY_Y, KEY_KEY_Z,
	KEY_LWIN = 91,
	KEY_RWIN = 92,
	KEY_APPS = 93,
	KEY_SLEEP = 95,
	KEY_NUMPAD0 = 96, KEY_NUMPAD1, KEY_NUMPAD2, KEY_NUMPAD3, KEY_NUMPAD4,
	KEY_NUMPAD5, KEY_NUMPAD6, KEY_NUMPAD7, KEY_NUMPAD8, KEY_NUMPAD9,
	KEY_MULTIPLY = 106,
	KEY_ADD = 107,
	KEY_SEPARATOR = 108,
	KEY_SUBTRACT = 109,
	KEY_DECIMAL = 110,
	KEY_DIVIDE = 111,
	KEY_F1 = 112, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8,
	KEY_F9, KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
	KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24,
	KEY_NUMLOCK = 144,
	KEY_SCROLL = 145,
	KEY_LSHIFT = 160,
	KEY_RSHIFT = 161,
	KEY_LCONTROL = 162,
	KEY_RCONTROL = 163,
	KEY_LMENU = 164,
	KEY_RMENU = 165,
	KEY_OEM_1 = 186,
	KEY_PLUS = 187,
	KEY_COMMA = 188,
	KEY_MINUS = 189,
	KEY_PERIOD = 190,
	KEY_OEM_2 = 191,
	KEY_OEM_3 = 192,
	KEY_OEM_4 = 219,
	KEY_OEM_5 = 220,
	KEY_OEM_6 = 221,
	KEY_OEM_7 = 222,
	KEY_OEM_8 = 223,
	KEY_OEM_AX = 225,
	KEY_OEM_102 = 226,
	KEY_ATTN = 246,
	KEY_CRSEL = 247,
	KEY_EXSEL = 248,
	KEY_EREOF = 249,
	KEY_PLAY = 250,
	KEY_ZOOM = 251,
	KEY_PA1 = 253,
	KEY_OEM_CLEAR = 254,
	// How many codes there are; valid codes are 1 to 255.
	KEY_CODE_COUNT = 256,
};

constexpr bool isValidKeyCode(s32 code)
{
	return code > 0 && code < KEY_CODE_COUNT;
}

// A key binding: a key code when the key has a valid one, otherwise the
// character the key types (a full code point; 0 for a key with neither).
class Keycode
{
public:
	constexpr Keycode() = default;
	constexpr Keycode(EKEY_CODE key, wchar_t character)
	{
		if (isValidKeyCode(key))
			m_key = key;
		else
			m_char = character;
	}
	static constexpr Keycode fromKey(EKEY_CODE key) { return Keycode(key, 0); }
	static constexpr Keycode fromChar(wchar_t character) { return Keycode(EKEY_CODE(0), character); }

	constexpr bool holdsKey() const { return m_key != 0; }
	// 0 when the value holds a character.
	constexpr EKEY_CODE key() const { return m_key; }
	// 0 when the value holds a key code.
	constexpr wchar_t character() const { return m_char; }

	constexpr bool operator==(const Keycode &o) const { return m_key == o.m_key && m_char == o.m_char; }

private:
	EKEY_CODE m_key = EKEY_CODE(0);
	wchar_t m_char = 0;
};

} // namespace engine
