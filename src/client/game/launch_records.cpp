#include "client/game/launch_records.h"

#include "base/system/log.h"

Clouds *g_menuclouds = nullptr;
engine::scene::ISceneManager *g_menucloudsmgr = nullptr;
engine::gui::IGUIEnvironment *guienv = nullptr;
engine::gui::IGUIElement *guiroot = nullptr;

void GameErrorData::setError(const std::string &message, bool reconnect)
{
	error_message = message;
	reconnect_requested = reconnect;
	// Straight to the logger: the error stream drops an empty line, and the
	// log should show that a launch or game ended here even without a text.
	g_logger.log(LL_ERROR, message);
}
