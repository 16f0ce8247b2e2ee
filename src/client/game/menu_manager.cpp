#include "client/game/menu_manager.h"

#include <algorithm>

#include "client/game/launch_records.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"

MainMenuManager g_menumgr;
MainGameCallback *g_gamecallback = nullptr;
TouchInputTarget *g_touchcontrols = nullptr;

void MainMenuManager::createdMenu(engine::gui::IGUIElement *menu)
{
	if (std::find(m_stack.begin(), m_stack.end(), menu) != m_stack.end())
		return;
	if (!m_stack.empty())
		m_stack.back()->setVisible(false);
	m_stack.push_back(menu);
	if (guienv)
		guienv->setFocus(menu);
}

void MainMenuManager::deletingMenu(engine::gui::IGUIElement *menu)
{
	m_stack.remove(menu);
	if (!m_stack.empty()) {
		m_stack.back()->setVisible(true);
		if (guienv)
			guienv->setFocus(m_stack.back());
		return;
	}
	if (guienv)
		guienv->removeFocus(menu);
	if (g_touchcontrols && !g_touchcontrols->isVisible())
		g_touchcontrols->show();
}
