#include "server/lua/node_callbacks.h"

#include "base/system/debug.h"

bool ScriptApiNode::node_on_flood(v3s16 p, MapNode node, MapNode newnode)
{
	not_available_yet("ScriptApiNode::node_on_flood");
}
