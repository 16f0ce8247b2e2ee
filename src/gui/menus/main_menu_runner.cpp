#include "gui/menus/main_menu_runner.h"

#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/menus/gui_engine.h"

bool GUIEngineMenuRunner::runMainMenu(MainMenuData &data)
{
	EngineDevice *device = RenderingEngine::get_raw_device();
	data.first_run = m_first_run;
	// Only the program's first menu greets a new player: the menu shown
	// again after a game is no first start.
	m_first_run = false;
	{
		GUIEngine menu(device->getGUIEnvironment()->getRootGUIElement(), m_rendering_engine, m_menu_manager,
				&data, m_kill);
	}
	// A menu that ended by a script error left its text in the record.
	const bool script_failed = data.errordata && !data.errordata->error_message.empty();
	return device->run() && m_kill == 0 && !script_failed;
}
