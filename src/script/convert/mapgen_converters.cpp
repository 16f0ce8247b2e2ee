#include "script/convert/mapgen_converters.h"

#include "base/settings/noise_params.h"
#include "mapgen/treegen.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "world/nodes/nodedef.h"

using namespace converter_support;

bool read_noiseparams(lua_State *L, int index, NoiseParams *np)
{
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return false;
	definition_support::StackRestore restore(L);

	getfloatfield(L, index, "offset", np->offset);
	getfloatfield(L, index, "scale", np->scale);
	getfloatfield(L, index, "persist", np->persist);
	getfloatfield(L, index, "persistence", np->persist);
	getfloatfield(L, index, "lacunarity", np->lacunarity);
	getintfield(L, index, "seed", np->seed);
	getintfield(L, index, "octaves", np->octaves);

	u32 flags = 0;
	if (!getflagsfield(L, index, "flags", flagdesc_noiseparams, &flags, nullptr))
		flags = NOISE_FLAG_DEFAULTS;
	np->flags = flags;

	lua_getfield(L, index, "spread");
	const v3d spread = read_v3d(L, -1);
	lua_pop(L, 1);
	np->spread = v3f(to_f32(spread.X), to_f32(spread.Y), to_f32(spread.Z));
	return true;
}

void push_noiseparams(lua_State *L, const NoiseParams *np)
{
	lua_newtable(L);
	setfloatfield(L, -1, "offset", np->offset);
	setfloatfield(L, -1, "scale", np->scale);
	setfloatfield(L, -1, "persist", np->persist);
	setfloatfield(L, -1, "persistence", np->persist);
	setfloatfield(L, -1, "lacunarity", np->lacunarity);
	lua_pushinteger(L, np->seed);
	lua_setfield(L, -2, "seed");
	lua_pushinteger(L, np->octaves);
	lua_setfield(L, -2, "octaves");
	push_flags_string(L, flagdesc_noiseparams, np->flags, np->flags);
	lua_setfield(L, -2, "flags");
	push_v3f(L, np->spread);
	lua_setfield(L, -2, "spread");
}

bool read_tree_def(lua_State *L, int index, const NodeDefManager *ndef,
		treegen::TreeDef &def)
{
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return false;
	definition_support::StackRestore restore(L);

	// Names left from an earlier read would be taken in this read's place.
	if (const NodeDefManager *waiting_in = def.getResolverNodeDef())
		waiting_in->cancelNodeResolveCallback(&def);
	def.reset();

	getstringfield(L, index, "axiom", def.axiom);
	getstringfield(L, index, "rules_a", def.rules_a);
	getstringfield(L, index, "rules_b", def.rules_b);
	getstringfield(L, index, "rules_c", def.rules_c);
	getstringfield(L, index, "rules_d", def.rules_d);

	std::string name;
	getstringfield(L, index, "trunk", name);
	def.m_node_names.push_back(name);

	name.clear();
	getstringfield(L, index, "leaves", name);
	def.m_node_names.push_back(name);

	// Without its own "leaves2" the second leaves are the first ones.
	def.leaves2_chance = 0;
	getstringfield(L, index, "leaves2", name);
	if (!name.empty()) {
		getintfield(L, index, "leaves2_chance", def.leaves2_chance);
		if (def.leaves2_chance != 0)
			def.m_node_names.push_back(name);
	}

	getintfield(L, index, "angle", def.angle);
	getintfield(L, index, "iterations", def.iterations);
	def.random_level = 0;
	getintfield(L, index, "random_level", def.random_level);
	getstringfield(L, index, "trunk_type", def.trunk_type);
	getboolfield(L, index, "thin_branches", def.thin_branches);

	def.fruit_chance = 0;
	name = "air";
	getstringfield(L, index, "fruit", name);
	if (!name.empty())
		getintfield(L, index, "fruit_chance", def.fruit_chance);
	def.m_node_names.push_back(name);

	def.explicit_seed = getintfield(L, index, "seed", def.seed);

	if (ndef)
		ndef->pendNodeResolve(&def);
	return true;
}
