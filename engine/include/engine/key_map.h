// From SDL keycodes and scancodes to the engine's key codes and back: which
// engine key a physical key is, which character its key event carries, and
// which keys keep sending key events while text input is active. Key
// bindings are stored as Keycode values and turned into scancodes here.
//
// The SDL calls need SDL's keyboard state: SDL_Init with video (the dummy
// driver is enough) before getScancodeFromKey / getKeyFromScancode.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/key_codes.h"
#include "engine/types.h"

namespace engine
{

class KeyMap
{
public:
	// Filled with the engine's table of SDL keycodes.
	KeyMap();

	// The engine key of an SDL keycode; 0 when the map does not have it.
	EKEY_CODE lookup(s32 sdlKeycode) const;
	// The SDL keycode an engine key is bound back to: the first inserted
	// of those mapping to it (Return, not keypad Enter); 0 when none.
	s32 reverseLookup(EKEY_CODE key) const;
	// Every (SDL keycode, engine key) pair, in insertion order.
	const std::vector<std::pair<s32, EKEY_CODE>> &entries() const { return m_entries; }

	// Keys that still send key events while text input is active.
	static bool keyIsKnownSpecial(EKEY_CODE key);

	// The character a key event carries: the unshifted character of the
	// key as a full code point, the digit of a keypad key with Num Lock on,
	// or 0 for keys that stand for no character.
	static wchar_t findCharToPassToEngine(u32 sdlKeycode, EKEY_CODE key, u16 sdlModifiers);

	// A binding to the scancode of the key that produces it; 0 when no key
	// does.
	u32 getScancodeFromKey(const Keycode &keycode) const;
	// The binding of a physical key: its engine key code when it has one,
	// else its character (0 for neither, and for scancodes SDL does not
	// have).
	Keycode getKeyFromScancode(u32 scancode) const;

private:
	void insert(s32 sdlKeycode, EKEY_CODE key);

	std::unordered_map<s32, EKEY_CODE> m_map;
	std::vector<std::pair<s32, EKEY_CODE>> m_entries;
	s32 m_reverse[KEY_CODE_COUNT] = {};
};

} // namespace engine
