#include "server/lua/node_timer_ref.h"

#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_env.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"

namespace
{

NodeTimerRef *check_timer_ref(lua_State *L)
{
	return ModApiBase::checkObjectOf<NodeTimerRef>(L, 1);
}

} // namespace

void NodeTimerRef::create(lua_State *L, v3s16 pos, ServerMap *map)
{
	*newObjectBlock(L, className) = new NodeTimerRef(pos, map);
}

int NodeTimerRef::gc_object(lua_State *L)
{
	auto **block = static_cast<NodeTimerRef **>(luaL_checkudata(L, 1, className));
	delete *block;
	*block = nullptr;
	return 0;
}

int NodeTimerRef::l_start(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	const f32 timeout = readParam<float>(L, 2);
	ref->m_map->setNodeTimer(NodeTimer(timeout, 0.0f, ref->m_pos));
	return 0;
}

int NodeTimerRef::l_set(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	const f32 timeout = readParam<float>(L, 2);
	const f32 elapsed = readParam<float>(L, 3);
	ref->m_map->setNodeTimer(NodeTimer(timeout, elapsed, ref->m_pos));
	return 0;
}

int NodeTimerRef::l_stop(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	ref->m_map->removeNodeTimer(ref->m_pos);
	return 0;
}

int NodeTimerRef::l_is_started(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	lua_pushboolean(L, ref->m_map->getNodeTimer(ref->m_pos).timeout != 0.0f);
	return 1;
}

int NodeTimerRef::l_get_timeout(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	lua_pushnumber(L, ref->m_map->getNodeTimer(ref->m_pos).timeout);
	return 1;
}

int NodeTimerRef::l_get_elapsed(lua_State *L)
{
	NodeTimerRef *ref = check_timer_ref(L);
	lua_pushnumber(L, ref->m_map->getNodeTimer(ref->m_pos).elapsed);
	return 1;
}

void NodeTimerRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"start", l_start},
		{"set", l_set},
		{"stop", l_stop},
		{"is_started", l_is_started},
		{"get_timeout", l_get_timeout},
		{"get_elapsed", l_get_elapsed},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<NodeTimerRef>(L, methods, metamethods);
}

// core.get_node_timer(pos): the reference of the node's timer in the
// running world.
int ModApiEnv::l_get_node_timer(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	NodeTimerRef::create(L, read_v3s16(L, 1), &env->getServerMap());
	return 1;
}
