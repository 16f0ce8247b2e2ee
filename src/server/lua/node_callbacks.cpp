#include "server/lua/node_callbacks.h"

#include "base/system/debug.h"

bool ScriptApiNode::node_on_flood(v3s16 p, MapNode node, MapNode newnode)
{
	not_available_yet("ScriptApiNode::node_on_flood");
}

void ScriptApiNode::node_on_construct(v3s16 p, MapNode node)
{
	not_available_yet("ScriptApiNode::node_on_construct");
}

void ScriptApiNode::node_on_destruct(v3s16 p, MapNode node)
{
	not_available_yet("ScriptApiNode::node_on_destruct");
}

void ScriptApiNode::node_after_destruct(v3s16 p, MapNode node)
{
	not_available_yet("ScriptApiNode::node_after_destruct");
}

bool ScriptApiNode::node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout)
{
	not_available_yet("ScriptApiNode::node_on_timer");
}
