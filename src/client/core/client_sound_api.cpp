#include "client/core/client_sound_api.h"

#include <cmath>

#include "base/system/log.h"
#include "client/core/client.h"
#include "client/sound/sound_manager.h"
#include "script/convert/converter_support.h"
#include "script/convert/sound_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/table_fields.h"
#include "script/lua/userdata_box.h"
#include "world/common/sound_spec.h"

namespace
{

Client *sound_api_client(lua_State *L)
{
	Client *client = ModApiBase::getScriptApiBase(L)->getClient<Client>();
	if (!client)
		luaL_error(L, "this function needs a client");
	return client;
}

// A value the sound side cannot use is logged and the default kept: the
// sound manager never sees a NaN, an infinity or a gain below zero.
void keep_usable(f32 &value, f32 fallback, bool positive, const char *what)
{
	if (std::isfinite(value) && (positive ? value > 0.0f : value >= 0.0f))
		return;
	warningstream << "core.sound_play(): ignoring the unusable " << what << " " << value
			<< std::endl;
	value = fallback;
}

} // namespace

void ClientSoundHandle::create(lua_State *L, s32 id)
{
	ClientSoundHandle **block = push_userdata_box<ClientSoundHandle>(L);
	*block = new ClientSoundHandle(id);
}

ClientSoundHandle *ClientSoundHandle::checkHandle(lua_State *L, int narg)
{
	luaL_checktype(L, narg, LUA_TUSERDATA);
	return check_userdata_box<ClientSoundHandle>(L, narg);
}

int ClientSoundHandle::gc_object(lua_State *L)
{
	auto **block = static_cast<ClientSoundHandle **>(luaL_checkudata(L, 1, className));
	ClientSoundHandle *handle = *block;
	*block = nullptr;
	if (!handle)
		return 0;
	if (Client *client = getScriptApiBase(L)->getClient<Client>())
		if (ISoundManager *sound = client->getSoundManager())
			sound->freeId(handle->m_id, 1);
	delete handle;
	return 0;
}

int ClientSoundHandle::l_stop(lua_State *L)
{
	ClientSoundHandle *handle = checkHandle(L, 1);
	if (ISoundManager *sound = sound_api_client(L)->getSoundManager())
		sound->stopSound(handle->m_id);
	return 0;
}

int ClientSoundHandle::l_fade(lua_State *L)
{
	ClientSoundHandle *handle = checkHandle(L, 1);
	const f32 step = readParam<float>(L, 2);
	const f32 gain = readParam<float>(L, 3);
	if (ISoundManager *sound = sound_api_client(L)->getSoundManager())
		sound->fadeSound(handle->m_id, step, gain);
	return 0;
}

void ClientSoundHandle::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"stop", l_stop},
		{"fade", l_fade},
		{nullptr, nullptr},
	};
	// A handle prints as any userdata: no __tostring of its own.
	luaL_newmetatable(L, className);
	const int metatable = lua_gettop(L);
	lua_newtable(L);
	const int method_table = lua_gettop(L);
	for (const luaL_Reg *m = methods; m->name; m++) {
		lua_pushcfunction(L, m->func);
		lua_setfield(L, method_table, m->name);
	}
	lua_pushvalue(L, method_table);
	lua_setfield(L, metatable, "__metatable");
	lua_pushvalue(L, method_table);
	lua_setfield(L, metatable, "__index");
	lua_pushcfunction(L, gc_object);
	lua_setfield(L, metatable, "__gc");
	lua_pop(L, 2);
}

void ModApiClientSound::Initialize(lua_State *L, int top)
{
	registerFunction(L, "sound_play", l_sound_play, top);
	registerFunction(L, "debug_print_playing_sounds", l_debug_print_playing_sounds, top);
}

int ModApiClientSound::l_sound_play(lua_State *L)
{
	ISoundManager *sound = sound_api_client(L)->getSoundManager();
	if (!sound)
		return luaL_error(L, "core.sound_play(): sound is not available");

	SoundSpec spec("", 1.0f, false, 0.0f, 1.0f, 0.0f);
	read_simplesoundspec(L, 1, spec);
	keep_usable(spec.gain, 1.0f, false, "gain");
	keep_usable(spec.fade, 0.0f, false, "fade");
	keep_usable(spec.pitch, 1.0f, true, "pitch");

	f32 gain_factor = 1.0f;
	bool positional = false;
	v3f pos;
	if (lua_istable(L, 2)) {
		lua_getfield(L, 2, "gain");
		if (check_field_or_nil(L, -1, LUA_TNUMBER, "gain")) {
			gain_factor = converter_support::to_f32(lua_tonumber(L, -1));
			keep_usable(gain_factor, 1.0f, false, "gain");
		}
		lua_pop(L, 1);

		lua_getfield(L, 2, "pitch");
		if (check_field_or_nil(L, -1, LUA_TNUMBER, "pitch")) {
			f32 pitch = converter_support::to_f32(lua_tonumber(L, -1));
			keep_usable(pitch, spec.pitch, true, "pitch");
			spec.pitch = pitch;
		}
		lua_pop(L, 1);

		lua_getfield(L, 2, "loop");
		if (check_field_or_nil(L, -1, LUA_TBOOLEAN, "loop"))
			spec.loop = lua_toboolean(L, -1);
		lua_pop(L, 1);

		lua_getfield(L, 2, "pos");
		if (!lua_isnil(L, -1)) {
			const v3d p = read_v3d(L, -1);
			pos = v3f(converter_support::to_f32(p.X), converter_support::to_f32(p.Y),
					converter_support::to_f32(p.Z));
			positional = std::isfinite(pos.X) && std::isfinite(pos.Y) && std::isfinite(pos.Z);
			if (!positional)
				warningstream << "core.sound_play(): ignoring a position that is not finite"
						<< std::endl;
		}
		lua_pop(L, 1);
	}

	spec.gain *= gain_factor;
	keep_usable(spec.gain, 1.0f, false, "gain");

	const s32 id = sound->allocateId(2);
	if (positional)
		sound->playSoundAt(id, spec, pos, v3f(0.0f, 0.0f, 0.0f));
	else
		sound->playSound(id, spec);
	ClientSoundHandle::create(L, id);
	return 1;
}

int ModApiClientSound::l_debug_print_playing_sounds(lua_State *L)
{
	Client *client = sound_api_client(L);
	if (!client->hasPrivilege("debug")) {
		warningstream << "core.debug_print_playing_sounds(): Missing priv: debug" << std::endl;
		return 0;
	}
	if (ISoundManager *sound = client->getSoundManager())
		sound->printPlayingSounds();
	return 0;
}
