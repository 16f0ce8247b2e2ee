// Copies a Lua value out of one state into an object that belongs to no
// state, to be rebuilt in another state later, possibly on another thread.
// The copy is a list of instructions for a small stack machine run on the
// target state's stack; it lives in memory only, never on disk or the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

// Codes 0 to 7 are the Lua type numbers of the value an instruction pushes.
constexpr std::int16_t INSTR_SET_TABLE = -10;
constexpr std::int16_t INSTR_POP = -11;
constexpr std::int16_t INSTR_PUSH_REF = -12;
constexpr std::int16_t INSTR_SET_METATABLE = -13;

// How deep a value may nest before packing refuses it: deeper values would
// exhaust the C stack of the packer or the Lua stack of the target state.
constexpr int PACK_MAX_DEPTH = 1024;

struct PackedInstr
{
	std::int16_t type = 0;
	// Not 0: the value is stored into the table at this slot.
	std::uint16_t set_into = 0;
	// The value is remembered under this instruction's index.
	bool keep_ref = false;
	// The value leaves the stack once stored (or at once when not stored).
	bool pop = false;
	union
	{
		bool bdata;
		double ndata;
		struct
		{
			std::uint16_t narr;
			std::uint16_t nrec;
		};
		void *ptrdata;
		struct
		{
			std::int32_t idata1;
			std::int32_t idata2;
		};
	};
	std::string sdata;

	PackedInstr() : ndata(0) {}
};

struct PackedValue
{
	std::vector<PackedInstr> instrs;
	// Some userdata payload still belongs to this value.
	bool contains_userdata = false;

	PackedValue() = default;
	~PackedValue();
	PackedValue(const PackedValue &) = delete;
	PackedValue &operator=(const PackedValue &) = delete;
};

// Returns a new heap payload holding a copy of the userdata at the index.
using PackInFunc = void *(*)(lua_State *L, int idx);
// With a state: pushes a new object built from the payload and takes it;
// with null: frees the payload.
using PackOutFunc = void (*)(lua_State *L, void *ptr);

// Called by a userdata class after its metatable exists in the state.
void script_register_packer(lua_State *L, const char *name, PackInFunc pack_in,
		PackOutFunc pack_out);

// Packs the value at idx; the caller owns the result. Throws LuaError for
// values that cannot travel.
PackedValue *script_pack(lua_State *L, int idx);

// Pushes exactly one value, rebuilt from pv; userdata payloads are handed
// to the state, so a value holding userdata is unpacked at most once.
void script_unpack(lua_State *L, PackedValue *pv);
