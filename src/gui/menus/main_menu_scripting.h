// The main menu's Lua state: the engine's four calls into the menu scripts
// (button fields, window events, the error of the last game, the close),
// and the API functions through which the scripts change their engine.
// The scripts' changes land in a MainMenuEngineState that the engine owns
// and reads every frame, so the state needs no drawing code of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "script/api/async_engine.h"
#include "script/lua/script_api_base.h"
#include "script/lua/script_api_security.h"

#include "engine/video/SColor.h"

struct MainMenuData;
struct GameErrorData;
class ISoundManager;
class Translations;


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

	// Colours the scripts chose; transparent black until they choose.
	engine::video::SColor sky_color{0};
	engine::video::SColor clouds_color{0};
	// Set with each new colour; the engine takes it and clears the flag.
	bool sky_color_changed = false;
	bool clouds_color_changed = false;
	// Whether start-up found no configuration file.
	bool first_run = false;
	// The engine's sound manager; null: sound_play is an error.
	ISoundManager *sound = nullptr;

	// The hooks below reach the engine's window; unset, the function that
	// needs one fails with a Lua error naming what is missing.
	// The selected row (from 1) of a table or text list; 0 for none.
	std::function<int(const std::string &name)> table_index;
	std::function<Translations *(const std::string &path, const std::string &domain,
			const std::string &lang)> content_translations;
	std::function<void(const std::string &formname, const std::string &caption, bool is_file)>
			show_path_select_dialog;
	std::function<void(const std::string &url)> open_url_dialog;
	std::function<void(const std::string &text)> copy_to_clipboard;
};

class GUIEngine;

class MainMenuScripting : virtual public ScriptApiBase, public ScriptApiSecurity
{
public:
	// engine: the menu engine the API functions reach; null in tests that
	// drive the state alone (functions needing it then fail with an error).
	explicit MainMenuScripting(MainMenuEngineState *state, GUIEngine *engine = nullptr);
	~MainMenuScripting() override;

	// The registrations every state of the menu has, its workers included.
	static void registerLuaClasses(lua_State *L, int top);
	// Whether the menu may write at the absolute path: below the temporary,
	// user and cache folders, never below the share folder's bin and
	// builtin.
	static bool mayModifyPath(const std::string &path);
	std::uint32_t queueAsync(std::string &&serialized_function, std::string &&serialized_params);
	AsyncEngine &getAsyncEngine() { return m_async; }

	MainMenuEngineState *getEngineState() { return m_state; }

	// gamedata.errormessage (nil when empty) and reconnect_requested.
	void setMainMenuData(const GameErrorData *data);
	// core.event_handler(text); nothing when the handler is nil.
	void handleMainMenuEvent(const std::string &text);
	// core.button_handler(fields); nothing when the handler is nil.
	void handleMainMenuButtons(const std::unordered_map<std::string, std::string> &fields);
	// core.on_before_close(); nothing when the hook is nil.
	void beforeClose();
	// Hands finished background jobs to the scripts; once per frame.
	void step();

protected:
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;

private:
	// Pushes core[name] when it is a function and returns true; false for
	// nil. Anything else is a LuaError: a handler must be callable.
	bool pushHandler(lua_State *L, const char *name);

	MainMenuEngineState *m_state;
	// Declared last: its workers stop before the rest of the object goes.
	AsyncEngine m_async;
};
