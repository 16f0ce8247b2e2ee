#include "script/lua/value_packer.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "script/lua/script_types.h"

namespace
{

struct Packer
{
	PackInFunc pack_in;
	PackOutFunc pack_out;
};

struct PackerTuple
{
	std::string name;
	Packer packer;
};

// Lives until the process exits: payloads may be freed by values destroyed
// during static destruction.
std::mutex &packers_lock()
{
	static auto *lock = new std::mutex;
	return *lock;
}

std::unordered_map<std::string, Packer> &packers()
{
	static auto *table = new std::unordered_map<std::string, Packer>;
	return *table;
}

bool find_packer(const char *name, PackerTuple &out)
{
	std::lock_guard<std::mutex> lock(packers_lock());
	auto it = packers().find(name);
	if (it == packers().end())
		return false;
	out.name = it->first;
	out.packer = it->second;
	return true;
}

// The packer of the userdata at idx through the state's map of metatables
// to names; false when the class has none.
bool find_packer_of(lua_State *L, int idx, PackerTuple &out)
{
	if (!lua_getmetatable(L, idx))
		return false;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PACKER_METATABLES);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 2);
		return false;
	}
	lua_pushvalue(L, -2);
	lua_rawget(L, -2);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 3);
		return false;
	}
	std::string name = lua_tostring(L, -1);
	lua_pop(L, 3);
	if (!find_packer(name.c_str(), out))
		FATAL_ERROR("Inconsistent internal state");
	return true;
}

class Packing
{
public:
	Packing(lua_State *L, PackedValue *pv) : m_L(L), m_pv(pv) {}

	// Appends the instructions that rebuild the value at idx (absolute) in
	// `slot`; returns the index of the instruction that produces it.
	size_t pack(int idx, int slot, int depth)
	{
		lua_State *L = m_L;
		switch (lua_type(L, idx)) {
		case LUA_TNONE:
		case LUA_TNIL:
			return append(LUA_TNIL).first;
		case LUA_TBOOLEAN: {
			auto [i, in] = append(LUA_TBOOLEAN);
			in.bdata = lua_toboolean(L, idx);
			return i;
		}
		case LUA_TNUMBER: {
			auto [i, in] = append(LUA_TNUMBER);
			in.ndata = lua_tonumber(L, idx);
			return i;
		}
		case LUA_TSTRING: {
			size_t len;
			const char *s = lua_tolstring(L, idx, &len);
			auto [i, in] = append(LUA_TSTRING);
			in.sdata.assign(s, len);
			return i;
		}
		case LUA_TTABLE:
		case LUA_TFUNCTION:
		case LUA_TUSERDATA:
			break;
		default:
			throw LuaError(std::string("Cannot serialize type ") +
					lua_typename(L, lua_type(L, idx)));
		}

		if (auto ref = seen_ref(idx))
			return *ref;
		const size_t own = m_pv->instrs.size();
		m_seen[lua_topointer(L, idx)] = own;

		if (lua_isfunction(L, idx)) {
			std::string code = dump_function_to_string(L, idx);
			auto [i, in] = append(LUA_TFUNCTION);
			in.sdata = std::move(code);
			return i;
		}
		if (lua_isuserdata(L, idx)) {
			PackerTuple ser;
			if (!find_packer_of(L, idx, ser))
				throw LuaError("Cannot serialize unsupported userdata");
			void *payload = ser.packer.pack_in(L, idx);
			m_pv->contains_userdata = true;
			auto [i, in] = append(LUA_TUSERDATA);
			in.sdata = ser.name;
			in.ptrdata = payload;
			return i;
		}
		return packTable(idx, slot, depth);
	}

private:
	std::pair<size_t, PackedInstr &> append(int type)
	{
		m_pv->instrs.emplace_back();
		PackedInstr &in = m_pv->instrs.back();
		in.type = static_cast<std::int16_t>(type);
		return {m_pv->instrs.size() - 1, in};
	}

	// A reference instruction when the object was met before.
	std::optional<size_t> seen_ref(int idx)
	{
		auto it = m_seen.find(lua_topointer(m_L, idx));
		if (it == m_seen.end())
			return std::nullopt;
		m_pv->instrs[it->second].keep_ref = true;
		auto [i, in] = append(INSTR_PUSH_REF);
		in.idata1 = static_cast<std::int32_t>(it->second);
		return i;
	}

	static bool stored_directly(lua_State *L, int key, int value, const
			std::unordered_map<const void *, size_t> &seen)
	{
		const int vt = lua_type(L, value);
		if (lua_type(L, key) == LUA_TNUMBER) {
			const double k = lua_tonumber(L, key);
			if (!(std::floor(k) == k && k >= -2147483648.0 && k <= 2147483647.0))
				return false;
			return vt == LUA_TSTRING ||
					(vt == LUA_TFUNCTION && !seen.count(lua_topointer(L, value)));
		}
		if (lua_type(L, key) == LUA_TSTRING) {
			size_t len;
			const char *s = lua_tolstring(L, key, &len);
			if (std::memchr(s, 0, len))
				return false;
			return vt == LUA_TBOOLEAN || vt == LUA_TNUMBER || vt == LUA_TTABLE;
		}
		return false;
	}

	size_t packTable(int idx, int slot, int depth)
	{
		lua_State *L = m_L;
		if (depth >= PACK_MAX_DEPTH)
			throw LuaError("Value nested deeper than " +
					std::to_string(PACK_MAX_DEPTH) + " levels cannot be copied");
		if (!lua_checkstack(L, 5))
			throw LuaError("Out of Lua stack while copying a value");
		if (slot + 2 > 0xFFFF)
			throw LuaError("Value too deeply nested to be copied");
		const size_t own = append(LUA_TTABLE).first;
		std::uint16_t narr = 0, nrec = 0;

		lua_pushnil(L);
		while (lua_next(L, idx) != 0) {
			const int key = lua_gettop(L) - 1;
			const int value = key + 1;
			if (lua_type(L, key) == LUA_TNUMBER)
				++narr;
			else
				++nrec;
			if (stored_directly(L, key, value, m_seen)) {
				const bool int_key = lua_type(L, key) == LUA_TNUMBER;
				// Read the key before packing: the value may not touch the key.
				std::int32_t ikey = 0;
				std::string skey;
				if (int_key)
					ikey = static_cast<std::int32_t>(lua_tonumber(L, key));
				else
					skey = lua_tostring(L, key);
				const size_t vi = pack(value, slot + 1, depth + 1);
				PackedInstr &in = m_pv->instrs[vi];
				in.set_into = static_cast<std::uint16_t>(slot);
				in.pop = in.type != LUA_TTABLE;
				if (in.type == LUA_TSTRING || in.type == LUA_TFUNCTION ||
						in.type == LUA_TUSERDATA)
					in.idata1 = ikey;
				else
					in.sdata = std::move(skey);
				if (!in.pop) {
					auto [pi, pop] = append(INSTR_POP);
					pop.idata1 = slot + 1;
					pop.idata2 = 0;
				}
			} else {
				pack(key, slot + 1, depth + 1);
				pack(value, slot + 2, depth + 1);
				auto [si, set] = append(INSTR_SET_TABLE);
				set.set_into = static_cast<std::uint16_t>(slot);
				set.idata1 = slot + 1;
				set.idata2 = slot + 2;
				set.pop = true;
			}
			lua_pop(L, 1);
		}
		m_pv->instrs[own].narr = narr;
		m_pv->instrs[own].nrec = nrec;

		if (lua_getmetatable(L, idx)) {
			const int mt = lua_gettop(L);
			lua_getglobal(L, "core");
			if (lua_istable(L, -1)) {
				lua_getfield(L, -1, "known_metatables");
				if (lua_istable(L, -1)) {
					lua_pushvalue(L, mt);
					lua_gettable(L, -2);
					if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
						auto [mi, set] = append(INSTR_SET_METATABLE);
						set.set_into = static_cast<std::uint16_t>(slot);
						set.sdata = lua_tostring(L, -1);
					}
				}
			}
			lua_settop(L, mt - 1);
		}
		return own;
	}

	lua_State *m_L;
	PackedValue *m_pv;
	std::unordered_map<const void *, size_t> m_seen;
};

} // namespace

PackedValue::~PackedValue()
{
	if (!contains_userdata)
		return;
	for (PackedInstr &in : instrs) {
		if (in.type != LUA_TUSERDATA || !in.ptrdata)
			continue;
		PackerTuple ser;
		sanity_check(find_packer(in.sdata.c_str(), ser));
		ser.packer.pack_out(nullptr, in.ptrdata);
		in.ptrdata = nullptr;
	}
}

void script_register_packer(lua_State *L, const char *name, PackInFunc pack_in,
		PackOutFunc pack_out)
{
	{
		std::lock_guard<std::mutex> lock(packers_lock());
		auto [it, inserted] = packers().try_emplace(name, Packer{pack_in, pack_out});
		if (!inserted && (it->second.pack_in != pack_in || it->second.pack_out != pack_out))
			FATAL_ERROR("Packer registered twice with mismatching callbacks");
	}
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PACKER_METATABLES);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushvalue(L, -1);
		lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_PACKER_METATABLES);
	}
	luaL_getmetatable(L, name);
	if (lua_isnil(L, -1))
		FATAL_ERROR("No metatable registered with that name");
	lua_pushstring(L, name);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

PackedValue *script_pack(lua_State *L, int idx)
{
	if (idx < 0 && idx > LUA_REGISTRYINDEX)
		idx = lua_gettop(L) + idx + 1;
	auto *pv = new PackedValue;
	const int top = lua_gettop(L);
	try {
		Packing(L, pv).pack(idx, 1, 0);
	} catch (...) {
		lua_settop(L, top);
		delete pv;
		throw;
	}
	return pv;
}

void script_unpack(lua_State *L, PackedValue *pv)
{
	lua_newtable(L);
	const int base = lua_gettop(L);
	int unpopped = 0;
	const size_t count = pv->instrs.size();
	for (size_t i = 0; i < count; ++i) {
		PackedInstr &in = pv->instrs[i];
		if (!in.pop && ++unpopped % 6 == 0)
			lua_checkstack(L, 5);
		switch (in.type) {
		case LUA_TNIL:
			lua_pushnil(L);
			break;
		case LUA_TBOOLEAN:
			lua_pushboolean(L, in.bdata);
			break;
		case LUA_TNUMBER:
			lua_pushnumber(L, in.ndata);
			break;
		case LUA_TSTRING:
			lua_pushlstring(L, in.sdata.data(), in.sdata.size());
			break;
		case LUA_TTABLE:
			lua_createtable(L, in.narr, in.nrec);
			break;
		case LUA_TFUNCTION:
			// Our own dump, not outside input: loading it cannot fail short
			// of memory, which raises a Lua error in the caller.
			luaL_loadbuffer(L, in.sdata.data(), in.sdata.size(), nullptr);
			break;
		case LUA_TUSERDATA: {
			PackerTuple ser;
			sanity_check(find_packer(in.sdata.c_str(), ser));
			ser.packer.pack_out(L, in.ptrdata);
			in.ptrdata = nullptr;
			break;
		}
		case INSTR_SET_TABLE: {
			lua_pushvalue(L, base + in.idata1);
			lua_pushvalue(L, base + in.idata2);
			lua_rawset(L, base + in.set_into);
			if (in.pop) {
				if (in.idata1 == in.idata2) {
					lua_remove(L, base + in.idata1);
				} else {
					lua_remove(L, base + std::max(in.idata1, in.idata2));
					lua_remove(L, base + std::min(in.idata1, in.idata2));
				}
			}
			continue;
		}
		case INSTR_POP:
			lua_remove(L, base + in.idata1);
			if (in.idata2 > 0)
				lua_remove(L, base + in.idata2);
			continue;
		case INSTR_PUSH_REF:
			lua_rawgeti(L, base, in.idata1);
			break;
		case INSTR_SET_METATABLE:
			lua_getglobal(L, "core");
			if (lua_istable(L, -1)) {
				lua_getfield(L, -1, "known_metatables");
				if (lua_istable(L, -1)) {
					lua_getfield(L, -1, in.sdata.c_str());
					if (lua_istable(L, -1))
						lua_setmetatable(L, base + in.set_into);
					else
						lua_pop(L, 1);
				}
				lua_pop(L, 1);
			}
			lua_pop(L, 1);
			continue;
		default:
			FATAL_ERROR("Unknown packed instruction");
		}

		// A value was pushed.
		if (in.keep_ref) {
			lua_pushvalue(L, -1);
			lua_rawseti(L, base, static_cast<int>(i));
		}
		if (in.set_into) {
			if (!in.pop)
				lua_pushvalue(L, -1);
			if (in.type == LUA_TSTRING || in.type == LUA_TFUNCTION ||
					in.type == LUA_TUSERDATA)
				lua_rawseti(L, base + in.set_into, in.idata1);
			else
				lua_setfield(L, base + in.set_into, in.sdata.c_str());
		} else if (in.pop) {
			lua_pop(L, 1);
		}
	}
	// A value without userdata is never written to, so several threads may
	// unpack it at once.
	if (pv->contains_userdata)
		pv->contains_userdata = false;
	lua_settop(L, base + 1);
	lua_remove(L, base);
}
