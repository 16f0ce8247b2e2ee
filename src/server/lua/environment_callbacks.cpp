#include "server/lua/environment_callbacks.h"

#include "base/system/debug.h"

void ScriptApiEnv::check_for_falling(v3s16 p)
{
	not_available_yet("ScriptApiEnv::check_for_falling");
}

void ScriptApiEnv::on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list)
{
	not_available_yet("ScriptApiEnv::on_liquid_transformed");
}
