#include "server/lua/entity_callbacks.h"

#include <iterator>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/item_converters.h"
#include "script/convert/object_property_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/lua/callback_lists.h"
#include "world/common/gamedef.h"
#include "world/objects/object_properties.h"

namespace
{

// Looked for at the top level of a definition, in this order, to report
// the old way of giving initial properties.
constexpr const char *object_property_keys[] = {"hp_max", "breath_max", "physical",
		"collide_with_objects", "collisionbox", "selectionbox", "pointable", "visual", "mesh",
		"visual_size", "textures", "colors", "spritediv", "initial_sprite_basepos",
		"is_visible", "makes_footstep_sound", "stepheight", "eye_height", "automatic_rotate",
		"automatic_face_movement_dir", "backface_culling", "glow", "nametag", "nametag_color",
		"automatic_face_movement_max_rotation_per_sec", "infotext", "static_save",
		"wield_item", "zoom_fov", "use_texture_alpha", "shaded", "damage_texture_modifier",
		"show_on_minimap", "nametag_fontsize", "nametag_scale_z", "step_up_mode"};

// t[k] with the metatable honoured, for a protected call.
int index_field(lua_State *L)
{
	lua_gettable(L, 1);
	return 1;
}

// Pushes t[k] for the table at `self` when no Lua has to run for it: the
// field on the table itself, or on the table its metatable's "__index"
// names (as the built-in layer sets it). False, with nothing pushed, when
// the lookup needs the full rules.
bool push_plain_field(lua_State *L, int self, const char *field)
{
	const int top = lua_gettop(L);
	lua_pushstring(L, field);
	lua_rawget(L, self);
	if (!lua_isnil(L, -1))
		return true;
	lua_settop(L, top);
	if (!lua_getmetatable(L, self)) {
		lua_pushnil(L);
		return true;
	}
	lua_pushliteral(L, "__index");
	lua_rawget(L, -2);
	const bool plain = lua_isnil(L, -1) || (lua_istable(L, -1) && !lua_getmetatable(L, -1));
	if (!plain || lua_isnil(L, -1)) {
		lua_settop(L, top);
		if (!plain)
			return false;
		lua_pushnil(L);
		return true;
	}
	lua_pushstring(L, field);
	lua_rawget(L, -2);
	lua_replace(L, top + 1);
	lua_settop(L, top + 1);
	return true;
}

// self[field] with the metatable honoured: plainly when no Lua has to run,
// else as a protected call (a definition's "__index" may be a function,
// and its error must not reach the panic function).
void push_field(ScriptApiBase *script, lua_State *L, int self, const char *field,
		int handler, const char *label)
{
	if (push_plain_field(L, self, field))
		return;
	lua_pushcfunction(L, index_field);
	lua_pushvalue(L, self);
	lua_pushstring(L, field);
	script->scriptError(lua_pcall(L, 2, 1, handler), label);
}

// The entity's name for messages: its definition's "name", read raw.
std::string entity_name(lua_State *L, int table, u16 id)
{
	std::string name = "id " + std::to_string(id);
	if (!lua_istable(L, table) || !lua_getmetatable(L, table))
		return name;
	lua_pushstring(L, "name");
	lua_rawget(L, -2);
	if (lua_type(L, -1) == LUA_TSTRING)
		name = "\"" + std::string(lua_tostring(L, -1)) + "\" (id " + std::to_string(id) + ")";
	lua_pop(L, 2);
	return name;
}

// Pushes core.<name>, which must be a table.
void push_core_table_or_throw(lua_State *L, const char *name, const std::string &what)
{
	push_core_field(L, name);
	if (!lua_istable(L, -1)) {
		const char *type = luaL_typename(L, -1);
		lua_pop(L, 1);
		throw LuaError(std::string("core.") + name + " is a " + type + ", not a table (" +
				what + ")");
	}
}

} // namespace

void ScriptApiEntity::pushEntityTable(u16 id, const char *label)
{
	lua_State *L = getStack();
	push_core_table_or_throw(L, "luaentities",
			std::string(label) + " of entity id " + std::to_string(id));
	lua_rawgeti(L, -1, id);
	lua_remove(L, -2);
}

bool ScriptApiEntity::pushEntityCallback(u16 id, const char *field, const char *label,
		int handler)
{
	lua_State *L = getStack();
	pushEntityTable(id, label);
	const int self = lua_gettop(L);
	if (!lua_istable(L, self))
		throw LuaError(std::string(label) + ": core.luaentities[" + std::to_string(id) +
				"] is a " + luaL_typename(L, self) + ", not an entity table");
	setOriginFromTableRaw(self, label);
	push_field(this, L, self, field, handler, label);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 2);
		return false;
	}
	if (!lua_isfunction(L, -1)) {
		const std::string type = luaL_typename(L, -1);
		const std::string name = entity_name(L, self, id);
		lua_pop(L, 2);
		throw LuaError(std::string(label) + ": entity " + name + ": \"" + field +
				"\" is a " + type + ", not a function");
	}
	// The function below self, as the call wants them.
	lua_insert(L, self);
	return true;
}

bool ScriptApiEntity::luaentity_Add(u16 id, const char *name)
{
	SCRIPT_CALL_PROLOGUE;
	const std::string what = std::string("adding entity \"") + name + "\"";
	push_core_table_or_throw(L, "registered_entities", what);
	lua_pushstring(L, name);
	lua_rawget(L, -2);
	if (!lua_istable(L, -1)) {
		errorstream << "LuaEntity name \"" << name << "\" not defined" << std::endl;
		return false;
	}
	const int def = lua_gettop(L);

	push_core_table_or_throw(L, "object_refs", what);
	const int refs = lua_gettop(L);
	push_core_table_or_throw(L, "luaentities", what);
	const int entities = lua_gettop(L);

	lua_newtable(L);
	lua_pushvalue(L, def);
	lua_setmetatable(L, -2);
	// Raw: the definition's own "__newindex" has no say in the engine's
	// field.
	lua_pushstring(L, "object");
	lua_rawgeti(L, refs, id);
	lua_rawset(L, -3);
	lua_rawseti(L, entities, id);
	return true;
}

void ScriptApiEntity::luaentity_Remove(u16 id)
{
	// Runs from the entity's destructor: nothing may leave it.
	try {
		SCRIPT_CALL_PROLOGUE;
		push_core_field(L, "luaentities");
		if (!lua_istable(L, -1)) {
			errorstream << "ScriptApiEntity::luaentity_Remove(): core.luaentities is not a "
					"table; entity id " << id << " had nothing to remove" << std::endl;
			return;
		}
		lua_pushnil(L);
		lua_rawseti(L, -2, id);
	} catch (const std::exception &e) {
		errorstream << "ScriptApiEntity::luaentity_Remove(" << id << "): " << e.what()
				<< std::endl;
	}
}

void ScriptApiEntity::logDeprecationForExistingProperties(lua_State *L, int index,
		const std::string &name)
{
	if (m_deprecation_reported.count(name) != 0)
		return;
	if (!lua_istable(L, index))
		return;
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	const char *found = nullptr;
	for (const char *key : object_property_keys) {
		push_field(this, L, index, key, handler, "luaentity_GetProperties");
		const bool present = !lua_isnil(L, -1);
		lua_pop(L, 1);
		if (present) {
			found = key;
			break;
		}
	}
	lua_pop(L, 1);
	if (!found)
		return;
	log_deprecated(L,
			std::string("Reading initial object properties directly from an entity "
				    "definition is deprecated, move it to the 'initial_properties' "
				    "table instead. (Property '") +
					found + "' in entity '" + name + "')",
			-1, false);
	m_deprecation_reported.insert(name);
}

void ScriptApiEntity::luaentity_GetProperties(u16 id, ServerActiveObject *self,
		ObjectProperties *prop, const std::string &name)
{
	SCRIPT_CALL_PROLOGUE;
	pushEntityTable(id, "luaentity_GetProperties");
	const int table = lua_gettop(L);
	if (!lua_istable(L, table))
		throw LuaError("luaentity_GetProperties: entity \"" + name + "\" (id " +
				std::to_string(id) + ") has no entity table");
	setOriginFromTableRaw(table, "luaentity_GetProperties");
	IGameDef *gamedef = getGameDef();
	const IItemDefManager *idef = gamedef ? gamedef->getItemDefManager() : nullptr;

	prop->hp_max = 10;
	logDeprecationForExistingProperties(L, table, name);
	read_object_properties(L, table, self, prop, idef, true);

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	push_field(this, L, table, "initial_properties", handler, "luaentity_GetProperties");
	read_object_properties(L, -1, self, prop, idef, false);
}

void ScriptApiEntity::luaentity_Activate(u16 id, const std::string &staticdata, u32 dtime_s)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, "on_activate", "luaentity_Activate", handler))
		return;
	lua_pushlstring(L, staticdata.data(), staticdata.size());
	lua_pushinteger(L, dtime_s);
	scriptError(lua_pcall(L, 3, 0, handler), "luaentity_Activate");
}

void ScriptApiEntity::luaentity_Deactivate(u16 id, bool removal)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, "on_deactivate", "luaentity_Deactivate", handler))
		return;
	lua_pushboolean(L, removal);
	scriptError(lua_pcall(L, 2, 0, handler), "luaentity_Deactivate");
}

std::string ScriptApiEntity::luaentity_GetStaticdata(u16 id)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, "get_staticdata", "luaentity_GetStaticdata", handler))
		return "";
	scriptError(lua_pcall(L, 1, 1, handler), "luaentity_GetStaticdata");
	const int type = lua_type(L, -1);
	if (type == LUA_TNIL)
		return "";
	if (type != LUA_TSTRING && type != LUA_TNUMBER) {
		pushEntityTable(id, "luaentity_GetStaticdata");
		const std::string name = entity_name(L, -1, id);
		throw LuaError("luaentity_GetStaticdata: entity " + name +
				": get_staticdata returned a " + lua_typename(L, type) +
				", not a string");
	}
	size_t len = 0;
	const char *data = lua_tolstring(L, -1, &len);
	return std::string(data, len);
}

void ScriptApiEntity::luaentity_Step(u16 id, float dtime, const CollisionMoveResult *moveresult)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, "on_step", "luaentity_Step", handler))
		return;
	lua_pushnumber(L, dtime);
	if (moveresult)
		push_collision_move_result(L, *moveresult);
	else
		lua_pushnil(L);
	scriptError(lua_pcall(L, 3, 0, handler), "luaentity_Step");
}

bool ScriptApiEntity::luaentity_Punch(u16 id, ServerActiveObject *puncher,
		float time_from_last_punch, const ToolCapabilities *toolcap, v3f dir, s32 damage)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, "on_punch", "luaentity_Punch", handler))
		return false;
	push_object_or_nil(L, puncher);
	lua_pushnumber(L, time_from_last_punch);
	if (toolcap)
		push_tool_capabilities(L, *toolcap);
	else
		lua_pushnil(L);
	push_v3f(L, dir);
	lua_pushnumber(L, damage);
	scriptError(lua_pcall(L, 6, 1, handler), "luaentity_Punch");
	return lua_toboolean(L, -1);
}

bool ScriptApiEntity::luaentity_run_simple_callback(u16 id, ServerActiveObject *other,
		const char *field)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushEntityCallback(id, field, "luaentity_run_simple_callback", handler))
		return false;
	push_object_or_nil(L, other);
	scriptError(lua_pcall(L, 2, 1, handler), "luaentity_run_simple_callback");
	return lua_toboolean(L, -1);
}

void ScriptApiEntity::luaentity_on_detach(u16 id, ServerActiveObject *parent)
{
	luaentity_run_simple_callback(id, parent, "on_detach");
}

void ScriptApiEntity::luaentity_on_detach_child(u16 id, ServerActiveObject *child)
{
	luaentity_run_simple_callback(id, child, "on_detach_child");
}

void ScriptApiEntity::luaentity_on_attach_child(u16 id, ServerActiveObject *child)
{
	luaentity_run_simple_callback(id, child, "on_attach_child");
}

void ScriptApiEntity::addObjectReference(ServerActiveObject *obj)
{
	ScriptApiBase::addObjectReference(obj);
}

void ScriptApiEntity::removeObjectReference(ServerActiveObject *obj)
{
	ScriptApiBase::removeObjectReference(obj);
}
