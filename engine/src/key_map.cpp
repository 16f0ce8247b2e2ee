// The engine's key table over SDL2's keycodes, and the rules for the
// character a key event carries.
#include "engine/key_map.h"

#include <SDL.h>

namespace engine
{

KeyMap::KeyMap()
{
	insert(SDLK_BACKSPACE, KEY_BACK);
	insert(SDLK_TAB, KEY_TAB);
	insert(SDLK_CLEAR, KEY_CLEAR);
	insert(SDLK_RETURN, KEY_RETURN);
	insert(SDLK_PAUSE, KEY_PAUSE);
	insert(SDLK_CAPSLOCK, KEY_CAPITAL);
	insert(SDLK_ESCAPE, KEY_ESCAPE);
	insert(SDLK_SPACE, KEY_SPACE);
	insert(SDLK_PAGEUP, KEY_PRIOR);
	insert(SDLK_PAGEDOWN, KEY_NEXT);
	insert(SDLK_END, KEY_END);
	insert(SDLK_HOME, KEY_HOME);
	insert(SDLK_LEFT, KEY_LEFT);
	insert(SDLK_UP, KEY_UP);
	insert(SDLK_RIGHT, KEY_RIGHT);
	insert(SDLK_DOWN, KEY_DOWN);
	insert(SDLK_PRINTSCREEN, KEY_PRINT);
	insert(SDLK_INSERT, KEY_INSERT);
	insert(SDLK_DELETE, KEY_DELETE);
	insert(SDLK_HELP, KEY_HELP);
	for (s32 i = 0; i <= 9; ++i)
		insert(SDLK_0 + i, EKEY_CODE(KEY_KEY_0 + i));
	for (s32 i = 0; i < 26; ++i)
		insert(SDLK_a + i, EKEY_CODE(KEY_KEY_A + i));
	insert(SDLK_LGUI, KEY_LWIN);
	insert(SDLK_RGUI, KEY_RWIN);
	insert(SDLK_POWER, KEY_SLEEP);
	insert(SDLK_KP_0, KEY_NUMPAD0);
	// SDL numbers keypad 0 after keypad 9, so the digits go one by one.
	const s32 keypad[9] = {SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4, SDLK_KP_5,
		SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
	for (s32 i = 0; i < 9; ++i)
		insert(keypad[i], EKEY_CODE(KEY_NUMPAD1 + i));
	insert(SDLK_KP_MULTIPLY, KEY_MULTIPLY);
	insert(SDLK_KP_PLUS, KEY_ADD);
	// Keypad Enter is Return to the engine.
	insert(SDLK_KP_ENTER, KEY_RETURN);
	insert(SDLK_KP_MINUS, KEY_SUBTRACT);
	insert(SDLK_KP_PERIOD, KEY_DECIMAL);
	insert(SDLK_KP_DIVIDE, KEY_DIVIDE);
	const s32 function_keys[15] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5,
		SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12,
		SDLK_F13, SDLK_F14, SDLK_F15};
	for (s32 i = 0; i < 15; ++i)
		insert(function_keys[i], EKEY_CODE(KEY_F1 + i));
	insert(SDLK_NUMLOCKCLEAR, KEY_NUMLOCK);
	insert(SDLK_SCROLLLOCK, KEY_SCROLL);
	insert(SDLK_LSHIFT, KEY_LSHIFT);
	insert(SDLK_RSHIFT, KEY_RSHIFT);
	insert(SDLK_LCTRL, KEY_LCONTROL);
	insert(SDLK_RCTRL, KEY_RCONTROL);
	insert(SDLK_LALT, KEY_LMENU);
	insert(SDLK_RALT, KEY_RMENU);
	insert(SDLK_PLUS, KEY_PLUS);
	insert(SDLK_COMMA, KEY_COMMA);
	insert(SDLK_MINUS, KEY_MINUS);
	insert(SDLK_PERIOD, KEY_PERIOD);
}

void KeyMap::insert(s32 sdlKeycode, EKEY_CODE key)
{
	// A keycode already present keeps its first key.
	if (!m_map.emplace(sdlKeycode, key).second)
		return;
	m_entries.emplace_back(sdlKeycode, key);
	if (m_reverse[key] == 0)
		m_reverse[key] = sdlKeycode;
}

EKEY_CODE KeyMap::lookup(s32 sdlKeycode) const
{
	const auto it = m_map.find(sdlKeycode);
	return it == m_map.end() ? EKEY_CODE(0) : it->second;
}

s32 KeyMap::reverseLookup(EKEY_CODE key) const
{
	return isValidKeyCode(key) ? m_reverse[key] : 0;
}

bool KeyMap::keyIsKnownSpecial(EKEY_CODE key)
{
	switch (key) {
	case KEY_BACK:
	case KEY_TAB:
	case KEY_RETURN:
	case KEY_PAUSE:
	case KEY_ESCAPE:
	case KEY_PRIOR:
	case KEY_NEXT:
	case KEY_END:
	case KEY_HOME:
	case KEY_LEFT:
	case KEY_UP:
	case KEY_RIGHT:
	case KEY_DOWN:
	case KEY_PRINT:
	case KEY_SNAPSHOT:
	case KEY_INSERT:
	case KEY_DELETE:
	case KEY_HELP:
	case KEY_APPS:
	case KEY_SLEEP:
	case KEY_NUMLOCK:
	case KEY_SCROLL:
	case KEY_LCONTROL:
	case KEY_RCONTROL:
		return true;
	default:
		return key >= KEY_F1 && key <= KEY_F24;
	}
}

wchar_t KeyMap::findCharToPassToEngine(u32 sdlKeycode, EKEY_CODE key, u16 sdlModifiers)
{
	switch (key) {
	case KEY_MULTIPLY:
		return L'*';
	case KEY_ADD:
		return L'+';
	case KEY_SUBTRACT:
		return L'-';
	case KEY_DIVIDE:
		return L'/';
	case KEY_ESCAPE:
	case KEY_RETURN:
		return static_cast<wchar_t>(key);
	default:
		break;
	}
	if ((sdlModifiers & KMOD_NUM) && key >= KEY_NUMPAD0 && key <= KEY_NUMPAD9)
		return static_cast<wchar_t>(L'0' + (key - KEY_NUMPAD0));
	if ((sdlKeycode & SDLK_SCANCODE_MASK) || (key >= KEY_PRIOR && key <= KEY_DOWN) ||
			key == KEY_NUMLOCK)
		return 0;
	// A character key's SDL keycode is its Unicode code point, whole: wide
	// characters here hold any code point.
	return static_cast<wchar_t>(sdlKeycode);
}

u32 KeyMap::getScancodeFromKey(const Keycode &keycode) const
{
	const s32 sdlKeycode = keycode.holdsKey() ? reverseLookup(keycode.key())
			: static_cast<s32>(keycode.character());
	if (sdlKeycode == 0)
		return 0;
	return static_cast<u32>(SDL_GetScancodeFromKey(sdlKeycode));
}

Keycode KeyMap::getKeyFromScancode(u32 scancode) const
{
	// SDL would refuse these too, with an error message set; a binding
	// read from a settings file may hold anything.
	if (scancode >= SDL_NUM_SCANCODES)
		return Keycode();
	const SDL_Keycode sdlKeycode = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
	const EKEY_CODE key = lookup(sdlKeycode);
	return Keycode(key, findCharToPassToEngine(static_cast<u32>(sdlKeycode), key, KMOD_NONE));
}

} // namespace engine
