// The main menu's Lua state: the engine's four calls into the menu scripts
// (button fields, window events, the error of the last game, the close),
// and the API functions through which the scripts change their engine.
// The scripts' changes land in a MainMenuEngineState that the engine owns
// and reads every frame, so the state needs no drawing code of its own.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>

#include "script/lua/script_api_base.h"

struct MainMenuData;
struct GameErrorData;

struct MainMenuEngineState
{
	// Shared with the launcher: what start fills in.
	MainMenuData *data = nullptr;
	// The launcher's flag: close sets it to 1.
	std::atomic<int> *kill = nullptr;
	// Set by start; one start per menu.
	bool start_game = false;
	std::string formspec;
	std::string formspec_prepend;
	bool clouds = true;
	std::string topleft_text;
	// Set with every new top-left text; the engine clears it once laid out.
	bool topleft_text_changed = false;
	// The folder of the menu scripts, "/" separated.
	std::string script_dir;
	// Sets an image layer (0 background, 1 overlay, 2 header, 3 footer):
	// false when the file is missing or no image. Unset: every layer
	// request fails.
	std::function<bool(int layer, const std::string &path, bool tile, unsigned minsize)> set_layer;
	// Opens the touch layout editor over the menu. Unset: the request is a
	// Lua error.
	std::function<void()> show_touchscreen_layout;
};

class MainMenuScripting : virtual public ScriptApiBase
{
public:
	explicit MainMenuScripting(MainMenuEngineState *state);

	MainMenuEngineState *getEngineState() { return m_state; }

	// gamedata.errormessage (nil when empty) and reconnect_requested.
	void setMainMenuData(const GameErrorData *data);
	// core.event_handler(text); nothing when the handler is nil.
	void handleMainMenuEvent(const std::string &text);
	// core.button_handler(fields); nothing when the handler is nil.
	void handleMainMenuButtons(const std::unordered_map<std::string, std::string> &fields);
	// core.on_before_close(); nothing when the hook is nil.
	void beforeClose();
	// Hands finished background jobs to the scripts; none run yet.
	void step() {}

private:
	// Pushes core[name] when it is a function and returns true; false for
	// nil. Anything else is a LuaError: a handler must be callable.
	bool pushHandler(lua_State *L, const char *name);

	MainMenuEngineState *m_state;
};
