#include "script/convert/sound_converters.h"

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "script/convert/converter_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/lua/object_ref.h"
#include "world/common/serveractiveobject.h"

using namespace converter_support;

void read_simplesoundspec(lua_State *L, int index, SoundSpec &spec)
{
	index = absolute_index(L, index);
	switch (lua_type(L, index)) {
	case LUA_TTABLE:
		getstringfield(L, index, "name", spec.name);
		getfloatfield(L, index, "gain", spec.gain);
		getfloatfield(L, index, "fade", spec.fade);
		getfloatfield(L, index, "pitch", spec.pitch);
		break;
	case LUA_TSTRING:
	case LUA_TNUMBER:
		spec.name = copy_text(L, index);
		break;
	default:
		break;
	}
}

void push_simplesoundspec(lua_State *L, const SoundSpec &spec)
{
	lua_createtable(L, 0, 3);
	setstringfield(L, -1, "name", spec.name);
	setfloatfield(L, -1, "gain", spec.gain);
	setfloatfield(L, -1, "fade", spec.fade);
	setfloatfield(L, -1, "pitch", spec.pitch);
}

void read_server_sound_params(lua_State *L, int index, ServerPlayingSound &params)
{
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return;

	getfloatfield(L, index, "fade", params.spec.fade);
	getfloatfield(L, index, "pitch", params.spec.pitch);
	getfloatfield(L, index, "start_time", params.spec.start_time);
	getboolfield(L, index, "loop", params.spec.loop);

	getfloatfield(L, index, "gain", params.gain);
	getstringfield(L, index, "to_player", params.to_player);

	lua_getfield(L, index, "pos");
	if (!lua_isnil(L, -1)) {
		v3d pos;
		try {
			pos = read_v3d(L, -1);
		} catch (const LuaError &) {
			lua_pop(L, 1);
			throw;
		}
		params.pos = v3f(to_f32(pos.X), to_f32(pos.Y), to_f32(pos.Z)) * BS;
		params.type = SoundLocation::Position;
	}
	lua_pop(L, 1);

	lua_getfield(L, index, "object");
	if (!lua_isnil(L, -1)) {
		ObjectRef *ref = ObjectRef::checkObject(L, lua_gettop(L));
		if (ServerActiveObject *object = ObjectRef::getobject(ref)) {
			params.object = object->getId();
			params.type = SoundLocation::Object;
		}
	}
	lua_pop(L, 1);

	if (getfloatfield(L, index, "max_hear_distance", params.max_hear_distance))
		params.max_hear_distance *= BS;

	getstringfield(L, index, "exclude_player", params.exclude_player);
}
