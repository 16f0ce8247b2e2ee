// The callbacks of a node's definition as the engine runs them: punching,
// digging, setting and removing, flooding, node timers and form fields.
// Each finds the definition of the node's name in core.registered_items
// (content ids without a definition use "unknown"'s), pushes its
// arguments and calls the function under the error handler; a Lua error
// leaves as LuaError naming the mod and the callback.
//
// The operations are virtual so that tests can stand in for the game.
#pragma once

#include <map>
#include <string>

#include "base/system/types.h"
#include "server/lua/item_callbacks.h"
#include "world/nodes/mapnode.h"

struct PointedThing;
class ServerActiveObject;

class ScriptApiNode : public ScriptApiItem
{
public:
	// True when the definition has "on_punch"; what it returns is ignored.
	virtual bool node_on_punch(v3s16 p, MapNode node, ServerActiveObject *puncher,
			const PointedThing &pointed);
	// False without "on_dig"; with it, true when it returns nothing, else
	// the truth of what it returns.
	virtual bool node_on_dig(v3s16 p, MapNode node, ServerActiveObject *digger);
	// The definition's on_construct, on_destruct and after_destruct of the
	// node at p (the new node, the old one, the old one once it is gone).
	virtual void node_on_construct(v3s16 p, MapNode node);
	virtual void node_on_destruct(v3s16 p, MapNode node);
	virtual void node_after_destruct(v3s16 p, MapNode node);
	// Calls the on_flood callback of the old node's definition: true when
	// it vetoes the flooding, false without a callback or for nothing.
	virtual bool node_on_flood(v3s16 p, MapNode node, MapNode newnode);
	// An expired node timer: true puts the timer back with its timeout.
	virtual bool node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout);
	// Form fields a player sent for the node at p; nothing runs while its
	// block is not loaded.
	virtual void node_on_receive_fields(v3s16 p, const std::string &formname,
			const std::map<std::string, std::string> &fields, ServerActiveObject *sender);

protected:
	ScriptApiNode() : ScriptApiBase(ScriptingType::Server) {}

private:
	// Inside a call, with the error handler pushed: pushes the callback of
	// the node's definition, or nothing and false.
	bool pushNodeCallback(MapNode node, v3s16 p, const char *field);
	// Inside a call: runs the node's callback `field` with the arguments
	// push_args pushes (it returns their count), leaving nresults results
	// on the stack; false, with nothing run, when there is no callback.
	template <typename PushArgs>
	bool runNodeCallback(MapNode node, v3s16 p, const char *field, const char *label,
			int nresults, PushArgs push_args);
};
