// The open modal menus of the client and the requests menus make of the game
// loop and the launcher. Main thread only.
#pragma once

#include <list>
#include <string>

#include "client/core/client_game_requests.h"
#include "engine/key_codes.h"

namespace engine
{
struct SEvent;
}
namespace engine::gui
{
class IGUIElement;
}

// Where menus announce themselves when they open and close.
class IMenuManager
{
public:
	virtual void createdMenu(engine::gui::IGUIElement *menu) = 0;
	virtual void deletingMenu(engine::gui::IGUIElement *menu) = 0;
	virtual void inhibitKeyPress(engine::EKEY_CODE key) = 0;

protected:
	// Never deleted through this interface: the manager is a static object.
	~IMenuManager() = default;
};

// The stack of open modal menus, oldest first; it never owns them. Only the
// top one is visible and focused.
class MainMenuManager : public IMenuManager
{
public:
	void createdMenu(engine::gui::IGUIElement *menu) override;
	void deletingMenu(engine::gui::IGUIElement *menu) override;
	void inhibitKeyPress(engine::EKEY_CODE key) override { m_inhibited_key = key; }

	size_t menuCount() const { return m_stack.size(); }
	engine::gui::IGUIElement *topMenu() const { return m_stack.empty() ? nullptr : m_stack.back(); }

	// The key whose events the event receiver swallows until the next key
	// release (so the Return that sent a chat line does not reach the game);
	// 0 for none.
	engine::EKEY_CODE m_inhibited_key = engine::EKEY_CODE(0);
	std::list<engine::gui::IGUIElement *> m_stack;
};

// What menus ask of the game loop and the launcher.
class IGameCallback
{
public:
	virtual void exitToOS() = 0;
	virtual void openSettings() = 0;
	virtual void disconnect() = 0;
	virtual void changePassword() = 0;
	virtual void changeVolume() = 0;
	virtual void showOpenURLDialog(const std::string &url) = 0;
	virtual void touchscreenLayout() = 0;
	virtual ~IGameCallback() = default;
};

// The requests as flags: the game's menu handling clears what it acts on;
// an exit request ends both the game loop and the launcher and stays set.
// Client mods and the pause menu's scripts make their requests here too.
class MainGameCallback : public IGameCallback, public ClientGameRequests
{
public:
	void exitToOS() override { shutdown_requested = true; }
	void openSettings() override { settings_requested = true; }
	void disconnect() override { disconnect_requested = true; }
	void changePassword() override { changepassword_requested = true; }
	void changeVolume() override { changevolume_requested = true; }
	void showOpenURLDialog(const std::string &url) override { show_open_url_dialog = url; }
	void touchscreenLayout() override { touchscreenlayout_requested = true; }

	bool disconnect_requested = false;
	bool settings_requested = false;
	bool changepassword_requested = false;
	bool changevolume_requested = false;
	bool touchscreenlayout_requested = false;
	bool shutdown_requested = false;
	std::string show_open_url_dialog;
};

// The touch controls, when the device has a touch screen.
class TouchInputTarget
{
public:
	virtual ~TouchInputTarget() = default;
	virtual void translateEvent(const engine::SEvent &event) = 0;
	virtual bool isVisible() const = 0;
	virtual void hide() = 0;
	// Makes them visible again and brings their buttons up to date.
	virtual void show() = 0;
};

// Lives for the whole process, before and after the launcher.
extern MainMenuManager g_menumgr;
// Made by the launcher after the window, null outside it.
extern MainGameCallback *g_gamecallback;
// Made by a game that shows touch controls; the launcher deletes it after
// each game.
extern TouchInputTarget *g_touchcontrols;
