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

void ScriptApiEnv::environment_Step(float dtime)
{
	not_available_yet("ScriptApiEnv::environment_Step");
}

bool ScriptApiEnv::has_on_mapblocks_changed()
{
	not_available_yet("ScriptApiEnv::has_on_mapblocks_changed");
}

void ScriptApiEnv::on_mapblocks_changed(const std::set<v3s16> &set)
{
	not_available_yet("ScriptApiEnv::on_mapblocks_changed");
}
