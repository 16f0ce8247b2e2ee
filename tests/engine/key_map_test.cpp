// The key map against SDL2's own keyboard tables (dummy video driver, no
// window): every mapped keycode to its engine key and back, the character
// rules, and keys outside the map.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "engine/key_map.h"
#include "tests/support/scoped_env.h"

using namespace engine;

namespace
{

class KeyMapTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// SDL reads the variable as its video starts.
		const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
		ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
	}
	static void TearDownTestSuite() { SDL_Quit(); }

	KeyMap map;
};

} // namespace

TEST_F(KeyMapTest, EveryMappedKeycodeGoesToItsKeyAndBack)
{
	EXPECT_EQ(map.entries().size(), 102u);
	for (const auto &[sdl, key] : map.entries()) {
		SCOPED_TRACE(SDL_GetKeyName(sdl));
		EXPECT_EQ(map.lookup(sdl), key);
		// The physical key of the keycode reads back as the engine key.
		const SDL_Scancode scancode = SDL_GetScancodeFromKey(sdl);
		if (scancode == SDL_SCANCODE_UNKNOWN) {
			// '+' is a shifted character on the default (US) layout: no
			// key has it as its own keycode.
			EXPECT_EQ(sdl, SDLK_PLUS);
			continue;
		}
		EXPECT_EQ(map.getKeyFromScancode(scancode), Keycode::fromKey(key));
		// And the binding finds a key that SDL calls by a keycode mapping
		// to the same engine key (Return for keypad Enter).
		const u32 back = map.getScancodeFromKey(Keycode::fromKey(key));
		EXPECT_EQ(map.lookup(SDL_GetKeyFromScancode((SDL_Scancode)back)), key);
	}
	// Spot checks written from the table, not from the code.
	const std::pair<SDL_Keycode, EKEY_CODE> table[] = {
		{SDLK_KP_ENTER, KEY_RETURN}, {SDLK_RETURN, KEY_RETURN}, {SDLK_POWER, KEY_SLEEP},
		{SDLK_KP_0, KEY_NUMPAD0}, {SDLK_KP_9, KEY_NUMPAD9}, {SDLK_F15, KEY_F15},
		{SDLK_RALT, KEY_RMENU}, {SDLK_PLUS, KEY_PLUS}, {SDLK_z, KEY_KEY_Z},
		{SDLK_CAPSLOCK, KEY_CAPITAL}, {SDLK_SEMICOLON, EKEY_CODE(0)}, {SDLK_F16, EKEY_CODE(0)},
		{SDLK_MUTE, EKEY_CODE(0)}, {0x1F600, EKEY_CODE(0)}, {-5, EKEY_CODE(0)}};
	for (const auto &[sdl, key] : table)
		EXPECT_EQ(map.lookup(sdl), key) << sdl;
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromKey(KEY_RETURN)), (u32)SDL_SCANCODE_RETURN);
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromKey(KEY_ZOOM)), 0u);
}

TEST_F(KeyMapTest, CharacterOfAKeyEvent)
{
	struct Case
	{
		const char *what;
		SDL_Keycode sdl;
		u16 modifiers;
		wchar_t expected;
	};
	const Case cases[] = {
		{"keypad 5, Num Lock on", SDLK_KP_5, KMOD_NUM, L'5'},
		{"keypad 0, Num Lock on", SDLK_KP_0, KMOD_NUM, L'0'},
		{"keypad 5, Num Lock off", SDLK_KP_5, KMOD_NONE, 0},
		{"keypad *, Num Lock off", SDLK_KP_MULTIPLY, KMOD_NONE, L'*'},
		{"keypad *, Num Lock on", SDLK_KP_MULTIPLY, KMOD_NUM, L'*'},
		{"keypad /", SDLK_KP_DIVIDE, KMOD_NONE, L'/'},
		{"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, 13},
		{"Escape", SDLK_ESCAPE, KMOD_NONE, 27},
		{"A with Shift", SDLK_a, KMOD_LSHIFT, L'a'},
		{"A", SDLK_a, KMOD_NONE, L'a'},
		{"left arrow", SDLK_LEFT, KMOD_NONE, 0},
		{"Page Up", SDLK_PAGEUP, KMOD_NONE, 0},
		{"Num Lock", SDLK_NUMLOCKCLEAR, KMOD_NUM, 0},
		{"F1", SDLK_F1, KMOD_NONE, 0},
		{"mute (unmapped, scancode bit)", SDLK_MUTE, KMOD_NONE, 0},
		{"semicolon (unmapped)", SDLK_SEMICOLON, KMOD_NONE, L';'},
		{"space", SDLK_SPACE, KMOD_NONE, L' '},
		{"a-umlaut (unmapped national letter)", 0xE4, KMOD_NONE, 0xE4},
		{"beyond 16 bits", 0x1F600, KMOD_NONE, 0x1F600},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(KeyMap::findCharToPassToEngine(c.sdl, map.lookup(c.sdl), c.modifiers), c.expected)
				<< c.what;
	}
}

TEST_F(KeyMapTest, UnmappedKeysTravelAsTheirCharacter)
{
	// A character key the map does not have (on the default layout; a
	// national letter on others) binds as its character and back.
	for (SDL_Keycode ch : {SDLK_SEMICOLON, SDLK_LEFTBRACKET, SDLK_BACKQUOTE, SDLK_SLASH}) {
		const SDL_Scancode scancode = SDL_GetScancodeFromKey(ch);
		const Keycode binding = map.getKeyFromScancode(scancode);
		EXPECT_FALSE(binding.holdsKey());
		EXPECT_EQ((SDL_Keycode)binding.character(), ch);
		EXPECT_EQ(map.getScancodeFromKey(binding), (u32)scancode);
	}
	// A key without character or engine code; characters no key types.
	EXPECT_EQ(map.getKeyFromScancode(SDL_SCANCODE_MUTE), Keycode());
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromChar(0x1F600)), 0u);
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromChar(0)), 0u);
	EXPECT_EQ(map.getKeyFromScancode(SDL_SCANCODE_A), Keycode::fromKey(KEY_KEY_A));
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromChar(L'a')), (u32)SDL_SCANCODE_A);

	// Scancodes from a damaged settings file.
	for (u32 bad : {(u32)SDL_NUM_SCANCODES, 100000u, 0xFFFFFFFFu, (u32)-1 - 5})
		EXPECT_EQ(map.getKeyFromScancode(bad), Keycode()) << bad;
	EXPECT_EQ(map.reverseLookup(EKEY_CODE(0)), 0);
	EXPECT_EQ(map.reverseLookup(EKEY_CODE(256)), 0);
	EXPECT_EQ(map.reverseLookup(EKEY_CODE(-3)), 0);
	EXPECT_EQ(map.getScancodeFromKey(Keycode::fromKey(EKEY_CODE(999))), 0u);
}

TEST(KeyCodes, KeysThatStillSendKeyEventsDuringTextInput)
{
	std::vector<int> special;
	for (int k = 0; k < KEY_CODE_COUNT; ++k)
		if (KeyMap::keyIsKnownSpecial(EKEY_CODE(k)))
			special.push_back(k);
	// Back, Tab, Return, Pause, Escape, Page Up to Down, Print, Snapshot,
	// Insert, Delete, Help, Apps, Sleep, F1-F24, Num Lock, Scroll Lock and
	// the two Control keys, as virtual-key numbers.
	std::vector<int> expected = {8, 9, 13, 19, 27, 33, 34, 35, 36, 37, 38, 39, 40, 42, 44, 45,
		46, 47, 93, 95};
	for (int f = 112; f <= 135; ++f)
		expected.push_back(f);
	for (int k : {144, 145, 162, 163})
		expected.push_back(k);
	EXPECT_EQ(special, expected);
}

TEST(KeyCodes, KeycodeHoldsAValidKeyOrTheCharacter)
{
	EXPECT_TRUE(Keycode(KEY_KEY_A, L'a').holdsKey());
	EXPECT_EQ(Keycode(KEY_KEY_A, L'a').character(), 0);
	EXPECT_EQ(Keycode(EKEY_CODE(0), L'\u00e4').character(), L'\u00e4');
	EXPECT_EQ(Keycode(EKEY_CODE(256), L'x').character(), L'x');
	EXPECT_FALSE(Keycode(EKEY_CODE(256), L'x').holdsKey());
	EXPECT_EQ((u32)Keycode::fromChar(0x1F600).character(), 0x1F600u);
	// Stored numbers never change.
	static_assert(KEY_OEM_CLEAR == 254 && KEY_NUMPAD0 == 96 && KEY_F24 == 135 && KEY_LMENU == 164);
}
