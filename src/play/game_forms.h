// The form windows of a running game: forms a server or a client mod shows,
// the pause menu's own scripted forms, a node's form from its metadata, the
// player's inventory, the built-in pause menu and the death screen of older
// servers. It also turns what menus ask of the game (through the game
// callback) into the password, volume, touch-layout and link dialogs, the
// pause menu's settings page, or the end of the game. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/system/types.h"
#include "gui/formspec/form_callbacks.h"
#include "play/game.h"

class Client;
class GUIFormSpecMenu;
class InputHandler;
class Map;
class PauseMenuScripting;
class RenderingEngine;
class ScriptApiClientCommon;

// The form name of the built-in pause menu and of the old death screen;
// a server form of the same name is still only a server form.
inline constexpr const char *k_pause_menu_form_name = "ZM_PAUSE_MENU";
inline constexpr const char *k_death_screen_form_name = "ZM_DEATH_SCREEN";

// What the pause menu's text depends on besides the settings.
struct PauseMenuFacts
{
	bool simple_singleplayer = false;
	// The address the client connected with was empty: a game it hosts.
	bool hosting = false;
	bool touch_controls = false;
};

// The pause menu's form text; reads enable_damage, enable_pvp,
// server_announce and server_name when hosting.
std::string pause_menu_formspec(const PauseMenuFacts &facts);
// The death screen's form text, built on first use.
const std::string &death_screen_formspec();
// A server name made safe inside a form's text area.
std::string escape_server_name(const std::string &name);

// A fixed form text.
class FormspecFormSource : public IFormSource
{
public:
	explicit FormspecFormSource(const std::string &formspec) : m_formspec(formspec) {}
	const std::string &getForm() const override { return m_formspec; }

private:
	std::string m_formspec;
};

// The "formspec" value of a node's metadata, its references resolved; empty
// once the node has no metadata (its block unloaded, say).
class NodeMetadataFormSource : public IFormSource
{
public:
	NodeMetadataFormSource(Map *map, v3s16 p) : m_map(map), m_p(p) {}
	const std::string &getForm() const override;
	std::string resolveText(const std::string &str) override;

	// The node's form text, or empty when the node has none.
	static std::string currentForm(Map *map, v3s16 p);

private:
	Map *m_map;
	v3s16 m_p;
	mutable std::string m_text;
};

// The player's inventory form, or the override the server set for now.
class PlayerInventoryFormSource : public IFormSource
{
public:
	explicit PlayerInventoryFormSource(Client *client) : m_client(client) {}
	const std::string &getForm() const override;

private:
	Client *m_client;
	mutable std::string m_text;
};

// Hands the fields to a Lua state's form-input callbacks (client mods or
// the pause menu's); nothing when that state is not there.
class LocalScriptingFormspecHandler : public TextDest
{
public:
	LocalScriptingFormspecHandler(const std::string &formname, ScriptApiClientCommon *script) :
			m_script(script)
	{
		m_formname = formname;
	}
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;

private:
	ScriptApiClientCommon *m_script;
};

// The built-in pause menu's buttons, the first one present wins.
class HardcodedPauseFormspecHandler : public TextDest
{
public:
	HardcodedPauseFormspecHandler() { m_formname = k_pause_menu_form_name; }
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;
};

// The old death screen: closing it asks the server to respawn the player.
class LegacyDeathFormspecHandler : public TextDest
{
public:
	explicit LegacyDeathFormspecHandler(Client *client) : m_client(client)
	{
		m_formname = k_death_screen_form_name;
	}
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;

private:
	Client *m_client;
};

class GameForms : public GameFormWindows
{
public:
	GameForms();
	~GameForms() override;
	GameForms(const GameForms &) = delete;
	GameForms &operator=(const GameForms &) = delete;

	void init(Client *client, RenderingEngine *rendering_engine, InputHandler *input) override;
	void reset() override;

	// True when the text is empty; then the top menu closes when the name
	// is empty or is that menu's.
	bool handleEmptyFormspec(const std::string &formspec, const std::string &formname);

	void showFormSpec(const std::string &formspec, const std::string &formname) override;
	void showCSMFormSpec(const std::string &formspec, const std::string &formname) override;
	void showPauseMenuFormSpec(const std::string &formspec, const std::string &formname) override;
	void showNodeFormspec(const std::string &formspec, v3s16 p) override;
	void showPlayerInventory(const std::string *formspec_override) override;
	void showPauseMenu() override;
	void showDeathFormspecLegacy() override;

	void update() override;
	void disableDebugView() override;
	bool handleCallbacks() override;

	GUIFormSpecMenu *currentMenu() const { return m_formspec; }
	PauseMenuScripting *pauseMenuScripting() const { return m_pause_script.get(); }
	// The node whose form the current menu shows, if it shows one.
	const std::optional<v3s16> &nodeFormPosition() const { return m_node_form; }

private:
	// Makes (or refills) the current menu.
	void createMenu(IFormSource *source, TextDest *dest, const std::string &prepend);
	const std::string &serverPrepend();

	Client *m_client = nullptr;
	RenderingEngine *m_rendering_engine = nullptr;
	InputHandler *m_input = nullptr;
	std::unique_ptr<PauseMenuScripting> m_pause_script;
	// One reference held while set.
	GUIFormSpecMenu *m_formspec = nullptr;
	std::optional<v3s16> m_node_form;
};
