// The main menu as the launcher reaches it: one GUIEngine per showing.
#pragma once

#include <atomic>

#include "client/game/launch_checks.h"

class IMenuManager;
class RenderingEngine;

class GUIEngineMenuRunner : public MainMenuRunner
{
public:
	// kill is the launcher's flag: set by the menu's close and by a
	// termination signal.
	// first_run: start-up found no configuration file.
	GUIEngineMenuRunner(RenderingEngine *rendering_engine, IMenuManager *menu_manager, std::atomic<int> &kill,
			bool first_run = false) :
		m_rendering_engine(rendering_engine),
		m_menu_manager(menu_manager), m_kill(kill), m_first_run(first_run)
	{}

	// False when the window closed, the menu was closed or the menu's
	// scripts failed.
	bool runMainMenu(MainMenuData &data) override;

private:
	RenderingEngine *m_rendering_engine;
	IMenuManager *m_menu_manager;
	std::atomic<int> &m_kill;
	bool m_first_run;
};
