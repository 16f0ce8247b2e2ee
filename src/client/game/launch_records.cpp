#include "client/game/launch_records.h"

#include "base/system/log.h"

Clouds *g_menuclouds = nullptr;
engine::scene::ISceneManager *g_menucloudsmgr = nullptr;

void GameErrorData::setError(const std::string &message, bool reconnect)
{
	error_message = message;
	reconnect_requested = reconnect;
	errorstream << message << std::endl;
}
