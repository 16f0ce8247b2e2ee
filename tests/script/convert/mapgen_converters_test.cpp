// Noise parameters and tree definitions between Lua tables and their
// records.
#include <gtest/gtest.h>

#include <random>

#include "base/settings/noise_params.h"
#include "mapgen/treegen.h"
#include "script/convert/mapgen_converters.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/log_capture.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

std::string describe(const NoiseParams &np)
{
	return num(np.offset) + " " + num(np.scale) + " " + vec3(np.spread) + " " +
			std::to_string(np.seed) + " " + std::to_string(np.octaves) + " " +
			num(np.persist) + " " + num(np.lacunarity) + " flags " + std::to_string(np.flags);
}

} // namespace

TEST(ReadNoiseParams, FieldsFlagsAndTheRequiredSpread)
{
	RecordScript script;
	lua_State *L = script.getStack();
	const std::string defaults = describe(NoiseParams());
	struct Case
	{
		const char *table;
		const char *noise; // "" for the defaults
		const char *error;
		bool read = true;
	};
	const Case cases[] = {
		{"{spread = {x = 250, y = 250, z = 250}}", "", ""},
		{"{offset = -1, scale = 2.5, spread = {x = 1, y = 2, z = 3}, seed = 42, octaves = 70000, "
		 "lacunarity = 3}",
				"-1 2.5 (1, 2, 3) 42 4464 0.600000024 3 flags 1", ""},
		{"{persist = 0.5, persistence = 0.7, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.699999988 2 flags 1", ""},
		{"{persist = 0.5, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.5 2 flags 1", ""},
		{"{flags = '', spread = {x = 1, y = 1, z = 1}}", "0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 0", ""},
		{"{flags = 'eased, absvalue', spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 6", ""},
		{"{flags = {eased = true}, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 2", ""},
		// A number is read as flag text, which names no flag.
		{"{flags = 5, spread = {x = 1, y = 1, z = 1}}", "0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 0", ""},
		{"{seed = 2^31, spread = {x = 1e40, y = 0.1, z = -1}}",
				"0 1 (inf, 0.100000001, -1) -2147483648 3 0.600000024 2 flags 1", ""},
		{"{offset = 3}", "", "Invalid vector (expected table got nil).", true},
		{"{spread = {x = 1, y = 1}}", "", "Invalid vector coordinate z (value is nil).", true},
		{"'not a table'", "", "", false},
		{"nil", "", "", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		NoiseParams np;
		const ConverterOutcome out = run_converter(L, c.table, [&](lua_State *L, int index) {
			return std::string(read_noiseparams(L, index, &np) ? "read" : "not read");
		});
		EXPECT_TRUE(out.stack_kept);
		EXPECT_EQ(out.error, c.error);
		if (!*c.error) {
			EXPECT_EQ(out.value, c.read ? "read" : "not read");
			EXPECT_EQ(describe(np), *c.noise ? c.noise : defaults);
		}
	}
}

TEST(PushNoiseParams, FlagTextAndReadingBack)
{
	RecordScript script;
	lua_State *L = script.getStack();
	NoiseParams np(1, 2, v3f(3, 4, 5), 6, 7, 0.5f, 2.5f, NOISE_FLAG_DEFAULTS | NOISE_FLAG_ABSVALUE);
	push_noiseparams(L, &np);
	EXPECT_EQ(describe_top(L),
			"{flags=\"defaults, absvalue\", lacunarity=2.5, octaves=7, offset=1, persist=0.5, "
			"persistence=0.5, scale=2, seed=6, spread={x=3, y=4, z=5}}");
	np.flags = 0;
	push_noiseparams(L, &np);
	lua_getfield(L, -1, "flags");
	EXPECT_EQ(describe_top(L), "\"\"");
	lua_pop(L, 1);

	std::mt19937 rng(5);
	std::uniform_real_distribution<float> real(-1000, 1000);
	for (int i = 0; i < 200; i++) {
		NoiseParams original(real(rng), real(rng), v3f(real(rng), real(rng), real(rng)),
				static_cast<s32>(rng()), static_cast<u16>(rng()), real(rng), real(rng),
				rng() & 0x1F);
		push_noiseparams(L, &original);
		NoiseParams copy(0, 0, v3f(), 0, 0, 0, 0, 0);
		ASSERT_TRUE(read_noiseparams(L, -1, &copy));
		lua_pop(L, 1);
		ASSERT_EQ(describe(copy), describe(original)) << i;
		ASSERT_EQ(copy.spread, original.spread);
		ASSERT_EQ(copy.persist, original.persist);
	}
}

namespace
{

std::string joined(const std::vector<std::string> &names)
{
	std::string out;
	for (size_t i = 0; i < names.size(); i++)
		out += (i ? "|" : "") + names[i];
	return out;
}

std::string describe(const treegen::TreeDef &d)
{
	return d.axiom + " " + d.rules_a + " " + d.rules_b + " " + d.rules_c + " " + d.rules_d +
			" l2c " + std::to_string(d.leaves2_chance) + " angle " + std::to_string(d.angle) +
			" it " + std::to_string(d.iterations) + " rl " + std::to_string(d.random_level) +
			" tt " + d.trunk_type + " thin " + std::to_string(d.thin_branches) + " fc " +
			std::to_string(d.fruit_chance) + " seed " + std::to_string(d.seed) +
			(d.explicit_seed ? " explicit" : "");
}

// Reads the table that the Lua expression gives.
bool read_tree(lua_State *L, const char *table, const NodeDefManager *ndef,
		treegen::TreeDef &def)
{
	luaL_dostring(L, (std::string("return ") + table).c_str());
	const bool read = read_tree_def(L, -1, ndef, def);
	lua_pop(L, 1);
	return read;
}

content_t node(NodeDefManager &ndef, const char *name)
{
	ContentFeatures f;
	f.name = name;
	return ndef.set(name, std::move(f));
}

} // namespace

TEST(ReadTreeDef, FieldsAndQueuedNames)
{
	RecordScript script;
	lua_State *L = script.getStack();
	// The values a definition holds before the read, to see which fields
	// the read keeps when absent and which it resets.
	const auto prefilled = [] {
		auto d = std::make_unique<treegen::TreeDef>();
		d->axiom = "old";
		d->angle = 7;
		d->iterations = 3;
		d->random_level = 2;
		d->leaves2_chance = 5;
		d->fruit_chance = 6;
		d->seed = 99;
		d->explicit_seed = true;
		return d;
	};
	const std::string untouched = describe(*prefilled());
	struct Case
	{
		const char *table;
		const char *names; // queued node names, "|" between; "-" when not read
		const char *fields;
	};
	const Case cases[] = {
		{"{}", "||air", "old     l2c 0 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		{"{leaves = 'x', leaves2_chance = 10}", "|x|x|air",
				"old     l2c 10 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		{"{trunk = 't', leaves = 'x', leaves2 = 'y', leaves2_chance = 10}", "t|x|y|air",
				"old     l2c 10 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		// A chance of 0 queues no second leaves.
		{"{leaves = 'x', leaves2 = 'y'}", "|x|air",
				"old     l2c 0 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		// Nothing to use as second leaves: the chance is not even read.
		{"{leaves2_chance = 10}", "||air", "old     l2c 0 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		{"{axiom = 'FF[A]', rules_a = 'a', rules_b = 'b', rules_c = 'c', rules_d = 'd', "
		 "angle = 30, iterations = 4, random_level = 3, trunk_type = 'double', "
		 "thin_branches = true, fruit = 'apple', fruit_chance = 8, seed = 12}",
				"||apple", "FF[A] a b c d l2c 0 angle 30 it 4 rl 3 tt double thin 1 fc 8 seed 12 explicit"},
		// An empty fruit name is queued as it is, its chance never read.
		{"{fruit = '', fruit_chance = 8}", "||", "old     l2c 0 angle 7 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		// Integers keep their low 32 bits; wrongly typed fields count as absent.
		{"{angle = 2^32 + 5, seed = 'x', random_level = {}, axiom = {}, thin_branches = 1}",
				"||air", "old     l2c 0 angle 5 it 3 rl 0 tt  thin 0 fc 0 seed 99"},
		{"'not a table'", "-", ""},
		{"nil", "-", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		std::unique_ptr<treegen::TreeDef> def = prefilled();
		const ConverterOutcome out = run_converter(L, c.table, [&](lua_State *L, int index) {
			return std::string(read_tree_def(L, index, nullptr, *def) ? "read" : "not read");
		});
		EXPECT_TRUE(out.stack_kept);
		EXPECT_EQ(out.error, "");
		if (std::string(c.names) == "-") {
			EXPECT_EQ(out.value, "not read");
			EXPECT_EQ(describe(*def), untouched);
			EXPECT_TRUE(def->m_node_names.empty());
			continue;
		}
		EXPECT_EQ(out.value, "read");
		EXPECT_EQ(joined(def->m_node_names), c.names);
		EXPECT_EQ(describe(*def), c.fields);
	}
}

TEST(ReadTreeDef, WrongSeedTypeIsLoggedAndNotExplicit)
{
	on_new_thread([] {
		RecordScript script;
		lua_State *L = script.getStack();
		LogCapture errors(LL_ERROR);
		treegen::TreeDef def;
		ASSERT_TRUE(read_tree(L, "{seed = 'seven'}", nullptr, def));
		EXPECT_FALSE(def.explicit_seed);
		// The line, then the script's backtrace.
		ASSERT_FALSE(errors.lines().empty());
		EXPECT_EQ(errors.lines()[0], "Invalid field seed (expected number got string).");
	});
}

// The names resolve into the definition's nodes once registration ends (or
// at once after it), a second read replaces the first one's names, and the
// result grows as the tree the table describes.
TEST(ReadTreeDef, NamesResolveAndTheTreeGrows)
{
	RecordScript script;
	lua_State *L = script.getStack();
	NodeDefManager ndef;
	const content_t tree = node(ndef, "test:tree");
	const content_t leaves = node(ndef, "test:leaves");
	const content_t apple = node(ndef, "test:apple");

	treegen::TreeDef def;
	ASSERT_TRUE(read_tree(L, "{axiom = 'TTTA', rules_a = 'F', trunk = 'test:stone', "
			"leaves = 'test:leaves', fruit = 'test:apple', fruit_chance = 1}", &ndef, def));
	EXPECT_FALSE(def.isResolveDone());
	// Read again before registration ends: only the second read's names
	// may come out, not a mix of both.
	ASSERT_TRUE(read_tree(L, "{axiom = 'TTTA', trunk = 'test:tree', leaves = 'test:leaves', "
			"leaves2 = 'test:nothing', leaves2_chance = 50}", &ndef, def));
	{
		LogCapture errors(LL_ERROR);
		ndef.setNodeRegistrationComplete(true);
		ndef.runNodeResolveCallbacks();
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{
				"NodeResolver: failed to resolve node name 'test:nothing'."}));
	}
	ASSERT_TRUE(def.isResolveDone());
	EXPECT_EQ(def.trunk.getContent(), tree);
	EXPECT_EQ(def.leaves.getContent(), leaves);
	EXPECT_EQ(def.leaves2.getContent(), CONTENT_IGNORE);
	EXPECT_EQ(def.fruit.getContent(), CONTENT_AIR);

	// After registration a read resolves at once.
	treegen::TreeDef late;
	ASSERT_TRUE(read_tree(L, "{axiom = 'TTTfR', trunk = 'test:tree', leaves = 'test:leaves', "
			"fruit = 'test:apple', fruit_chance = 0}", &ndef, late));
	ASSERT_TRUE(late.isResolveDone());
	EXPECT_EQ(late.fruit.getContent(), apple);

	MMVManip vm(nullptr);
	vm.addArea(VoxelArea(v3s16(-4, -4, -4), v3s16(4, 8, 4)));
	for (s32 i = 0; i < vm.m_area.getVolume(); i++)
		vm.m_nodes[i] = MapNode(CONTENT_AIR);
	const auto at = [&](v3s16 p) { return vm.m_nodes[vm.m_area.index(p)].getContent(); };
	ASSERT_EQ(treegen::make_ltree(vm, v3s16(0, 0, 0), late), treegen::SUCCESS);
	for (s16 y = 0; y < 3; y++)
		EXPECT_EQ(at(v3s16(0, y, 0)), tree) << y;
	EXPECT_EQ(at(v3s16(0, 3, 0)), leaves);
	EXPECT_EQ(at(v3s16(0, 4, 0)), apple);
}
