// Rays, line of sight, paths, L-system trees, queued liquids, light repair,
// the noise factories and translations from the server's Lua state over a
// real world.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/math/constants.h"
#include "tests/server/lua/env_api_fixture.h"
#include "tests/support/action_doubles.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

struct AlgorithmCase
{
	const char *expr;
	const char *expect;
};

// An object a ray can hit: a box of 0.6 nodes around its position.
class RayTarget : public TestSAO
{
public:
	RayTarget(ServerEnvironment *env, v3f pos) : TestSAO(env, pos, "target") {}
	bool getSelectionBox(aabb3f *toset) const override
	{
		*toset = aabb3f(-0.3f * BS, -0.3f * BS, -0.3f * BS, 0.3f * BS, 0.3f * BS, 0.3f * BS);
		return true;
	}
};

class EnvRays : public EnvApi
{
protected:
	void SetUp() override
	{
		s.user.write("worlds/w/worldmods/ea/locale/ea.de.tr",
				"# textdomain: ea\nHello @1=Hallo @1\n");
		EnvApi::SetUp();
		// Along the x axis from the origin: an object at 1, glass at 3,
		// water at 6, stone at 9.
		s.run("core.set_node({x = 3, y = 0, z = 0}, {name = 'ea:glass'}) "
			  "core.set_node({x = 6, y = 0, z = 0}, {name = 'sf_base:water_source'}) "
			  "core.set_node({x = 9, y = 0, z = 0}, {name = 'sf_base:stone'}) "
			  "a = {x = 0, y = 0, z = 0} b = {x = 12, y = 0, z = 0} "
			  "function thing(p) if not p then return 'nil' end "
			  "  if p.type == 'object' then return 'object' end "
			  "  return p.type .. ' ' .. at(p.under) end "
			  "function hits(ray) local out = {} for p in ray do out[#out + 1] = thing(p) end "
			  "  return table.concat(out, ', ') end");
		target = addObject(v3f(1, 0, 0));
	}

	void TearDown() override
	{
		ServerEnvironment *env = s.server->getEnv();
		for (u16 id : m_ids) {
			if (ServerActiveObject *obj = env->getActiveObject(id))
				env->removeObjectNow(obj);
		}
	}

	u16 addObject(v3f pos_nodes)
	{
		ServerEnvironment *env = s.server->getEnv();
		const u16 id = env->addActiveObject(std::make_unique<RayTarget>(env, pos_nodes * BS));
		m_ids.push_back(id);
		return id;
	}

	void check(const AlgorithmCase *begin, const AlgorithmCase *end)
	{
		for (const AlgorithmCase *c = begin; c != end; c++) {
			SCOPED_TRACE(c->expr);
			EXPECT_EQ(s.eval(c->expr), c->expect);
		}
	}

	u16 target = 0;
	std::vector<u16> m_ids;
};

TEST_F(EnvRays, RaysYieldWhatTheyMayPointAtNearestFirst)
{
	const AlgorithmCase cases[] = {
		{"hits(Raycast(a, b))", "object, node 3,0,0, node 9,0,0"},
		{"hits(Raycast(a, b, false))", "node 3,0,0, node 9,0,0"},
		// A third argument that is not a boolean keeps objects pointable.
		{"hits(Raycast(a, b, nil, true))", "object, node 3,0,0, node 6,0,0, node 9,0,0"},
		{"hits(Raycast(a, b, 1, true))", "object, node 3,0,0, node 6,0,0, node 9,0,0"},
		{"hits(core.raycast(b, a, false))", "node 9,0,0, node 3,0,0"},
		{"hits(Raycast(a, b, false, false, {nodes = {['ea:glass'] = false}}))",
			"node 9,0,0"},
		{"hits(Raycast(a, b, false, true, {nodes = {['group:liquid'] = false}}))",
			"node 3,0,0, node 9,0,0"},
		{"hits(Raycast(a, b, true, false, {nodes = 5}))",
			"object, node 3,0,0, node 9,0,0"},
		// The hit point, in nodes, with the face normal and box.
		{"(function() local p = Raycast(a, b, false):next() "
		 "return at(p.above) .. ' ' .. at(p.intersection_point) .. ' ' .. "
		 "at(p.intersection_normal) .. ' ' .. p.box_id end)()",
			"2,0,0 2.5,0,0 -1,0,0 1"},
		// Exhausted rays keep returning nil, by next and by call.
		{"(function() local r = Raycast(a, b, false) r() r() "
		 "return tostring(r()) .. ' ' .. tostring(r:next()) .. ' ' .. tostring(r()) end)()",
			"nil nil nil"},
		{"tostring(Raycast(a, b)):match('^Raycast: ') ~= nil", "true"},
	};
	check(std::begin(cases), std::end(cases));
	EXPECT_EQ(s.eval("Raycast(a, b):next().ref == core.object_refs[" +
					 std::to_string(target) + "]"),
			"true");
}

TEST_F(EnvRays, RaysWithEndsNoFloatCanHold)
{
	const AlgorithmCase cases[] = {
		{"select(2, pcall(Raycast, {x = 0/0, y = 0, z = 0}, b)) ~= nil", "true"},
		{"tostring(pcall(Raycast, a, {x = 1/0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(Raycast, a))", "false"},
		{"tostring(pcall(Raycast, a, 5))", "false"},
		// Finite here, infinite in world units: the ray meets nothing.
		{"thing(Raycast(a, {x = 3e38, y = 0, z = 0}):next())", "nil"},
		// A line far beyond the map is walked as far as a ray goes.
		{"hits(Raycast(a, {x = 1e30, y = 0, z = 0}, false))", "node 3,0,0, node 9,0,0"},
		{"hits(Raycast({x = 1e30, y = 0, z = 0}, {x = -1e30, y = 1e30, z = 5}))", ""},
		{"tostring(pcall(Raycast, a, b, true, false, {nodes = {'x'}}))", "false"},
		{"tostring(pcall(Raycast(a, b).next, 5))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvRays, AnObjectRemovedDuringTheWalkIsSkipped)
{
	const u16 nearer = addObject(v3f(0.5f, 0, 0));
	(void)nearer;
	s.run("ray = Raycast(a, b) first = thing(ray:next())");
	EXPECT_EQ(s.eval("first"), "object");
	s.server->getEnv()->getActiveObject(target)->markForRemoval();
	EXPECT_EQ(s.eval("hits(ray)"), "node 3,0,0, node 9,0,0");
}

TEST_F(EnvRays, LineOfSight)
{
	s.run("function sight(p1, p2) local r = {core.line_of_sight(p1, p2)} "
		  "return select('#', core.line_of_sight(p1, p2)) .. ' ' .. tostring(r[1]) .. "
		  "(r[2] and ' ' .. at(r[2]) or '') end");
	const AlgorithmCase cases[] = {
		{"sight({x = 0.1, y = 0, z = 0}, {x = 0.3, y = 0.2, z = 0})", "1 true"},
		{"sight(a, {x = 2, y = 0, z = 0})", "1 true"},
		{"sight(a, {x = 5, y = 0, z = 0})", "2 false 3,0,0"},
		{"sight({x = 5, y = 0, z = 0}, a)", "2 false 3,0,0"},
		// Water blocks sight as any node but air does.
		{"sight({x = 5, y = 0, z = 0}, {x = 7, y = 0, z = 0})", "2 false 6,0,0"},
		// Unloaded nodes block.
		{"sight(a, {x = 0, y = 0, z = 40})", "2 false 0,0,16"},
		{"sight(a, {x = 3e38, y = 0, z = 0})", "1 false"},
		{"sight({x = 3e37, y = 0, z = 0}, {x = -3e37, y = 0, z = 0})", "1 false"},
		{"tostring(pcall(core.line_of_sight, a, {x = 0/0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(core.line_of_sight, a))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvRays, PathsOverAFloor)
{
	// A stone floor at y = -1 from x = -5 to 5, a wall at x = 0 with a
	// step up of one node in the middle of it.
	s.run("for x = -5, 5 do core.set_node({x = x, y = -1, z = 0}, {name = 'sf_base:stone'}) end "
		  "function path(...) local p = core.find_path(...) "
		  "  if not p then return 'none' end "
		  "  local out = {} for i, q in ipairs(p) do out[i] = at(q) end "
		  "  return #p .. ': ' .. table.concat(out, ' ') end "
		  "from = {x = -2, y = 0, z = 0} to = {x = 2, y = 0, z = 0}");
	const char *const straight = "5: -2,0,0 -1,0,0 0,0,0 1,0,0 2,0,0";
	const AlgorithmCase cases[] = {
		{"path(from, to, 8, 1, 1)", straight},
		{"path(from, to, 8, 1, 1, 'A*')", straight},
		{"path(from, to, 8, 1, 1, 'Dijkstra')", straight},
		{"path(from, to, 8, 1, 1, 'a*')", straight},
		{"path(from, to, 8, 1, 1, 'no such algorithm')", straight},
		{"path(from, to, 8, 1, 1, nil)", straight},
		{"select('#', core.find_path(from, {x = 2, y = 0, z = 5}, 8, 1, 1))", "0"},
		// The goal is down a drop the walker may not take.
		{"path(from, {x = 2, y = -6, z = 0}, 8, 1, 1)", "none"},
		// Distances that wrap or reach the whole map stay bounded by it.
		{"path(from, to, 1e15, 1, 1)", straight},
		{"path(from, to, -1, 1, 1)", straight},
		{"tostring(pcall(core.find_path, from, to, 0/0, 1, 1))", "false"},
		{"tostring(pcall(core.find_path, from, to, 8, 1))", "false"},
		{"tostring(pcall(core.find_path, from, to, 8, 1, 1, {}))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvRays, TreesGrowIntoTheMap)
{
	s.run("function name(x, y, z) return core.get_node({x = x, y = y, z = z}).name end "
		  "function column(x, z) local out = {} for y = 0, 3 do out[#out + 1] = "
		  "  name(x, y, z) end return table.concat(out, ' ') end");
	const AlgorithmCase cases[] = {
		{"core.spawn_tree({x = -8, y = 0, z = -8}, {axiom = 'FFF', trunk = 'sf_base:tree', "
		 "leaves = 'sf_base:leaves', angle = 30, iterations = 2})",
			"true"},
		{"column(-8, -8)", "sf_base:tree sf_base:tree sf_base:tree air"},
		// Rules are rewritten as often as asked, here twice.
		{"core.spawn_tree({x = -8, y = 0, z = -4}, {axiom = 'A', rules_a = 'F', "
		 "trunk = 'sf_base:tree', iterations = 2})",
			"true"},
		{"column(-8, -4)", "sf_base:tree air air air"},
		{"select('#', core.spawn_tree({x = 0, y = 0, z = -8}, 'tree'))", "0"},
		{"select(2, pcall(core.spawn_tree, {x = 0, y = 0, z = -8}, {axiom = 'F]F', "
		 "trunk = 'sf_base:tree'}))",
			"\"spawn_tree(): closing ']' has no matching opening bracket\""},
		{"column(0, -8)", "air air air air"},
		// Unknown nodes are grown as nothing.
		{"core.spawn_tree({x = -4, y = 0, z = -8}, {axiom = 'FF', trunk = 'nope:nothing'})",
			"true"},
		{"column(-4, -8)", "air air air air"},
		// An iteration count far too large wraps to a small one.
		{"core.spawn_tree({x = -4, y = 0, z = -4}, {axiom = 'F', trunk = 'sf_base:tree', "
		 "iterations = 1e9})",
			"true"},
		{"tostring(pcall(core.spawn_tree, {x = 0, y = 0, z = 0}, {axiom = 'F', "
		 "trunk = 'sf_base:tree', random_level = 100000}))",
			"false"},
		{"tostring(pcall(core.spawn_tree, {x = 0/0, y = 0, z = 0}, {axiom = 'F'}))", "true"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvRays, LiquidPositionsAreQueuedOnce)
{
	const size_t before = map().transforming_liquid_size();
	s.run("core.transforming_liquid_add({x = -9, y = -9, z = -9}) "
		  "core.transforming_liquid_add({x = -9.2, y = -9, z = -9}) "
		  "core.transforming_liquid_add({x = -9, y = -8, z = -9})");
	EXPECT_EQ(map().transforming_liquid_size(), before + 2);
	EXPECT_EQ(s.eval("select('#', core.transforming_liquid_add(a))"), "0");
	EXPECT_EQ(s.eval("tostring(pcall(core.transforming_liquid_add, 5))"), "false");
}

TEST_F(EnvRays, LightIsRepairedInGeneratedBlocksOnly)
{
	// A node whose light was scribbled over, as a broken write leaves it.
	const v3s16 probe(4, 4, 4);
	for (s16 x = -1; x <= 0; x++)
	for (s16 y = -1; y <= 0; y++)
	for (s16 z = -1; z <= 0; z++)
		map().getBlockNoCreateNoEx(v3s16(x, y, z))->setGenerated(true);
	auto scribble = [&] {
		MapBlock *block = map().getBlockNoCreateNoEx(v3s16(0, 0, 0));
		MapNode n = block->getNodeNoCheck(probe);
		n.setParam1(0x37);
		block->setNode(probe, n);
	};
	auto param1 = [&] {
		return map().getBlockNoCreateNoEx(v3s16(0, 0, 0))->getNodeNoCheck(probe).getParam1();
	};

	scribble();
	EXPECT_EQ(s.eval("core.fix_light({x = 16, y = 0, z = 0}, {x = 0, y = 0, z = 0})"), "true");
	EXPECT_EQ(param1(), 0x37);

	// Block (1, 0, 0) was never generated; block (0, 0, 0) is still lit.
	EXPECT_EQ(s.eval("core.fix_light({x = 0, y = 0, z = 0}, {x = 16, y = 0, z = 0})"), "false");
	EXPECT_NE(param1(), 0x37);

	scribble();
	EXPECT_EQ(s.eval("core.fix_light({x = 0, y = 0, z = 0}, {x = 15, y = 15, z = 15})"), "true");
	EXPECT_NE(param1(), 0x37);
	EXPECT_EQ(s.eval("tostring(pcall(core.fix_light, a))"), "false");
}

TEST_F(EnvRays, NoiseTakesTheMapSeed)
{
	const u64 seed = map().getSeed();
	const s32 low = static_cast<s32>(static_cast<u32>(seed));
	s.run("low = " + std::to_string(low) + " p = {x = 3, y = 7} "
		  "function np(seed, spread) return {offset = 0, scale = 1, seed = seed, octaves = 3, "
		  "  persistence = 0.5, lacunarity = 2, spread = {x = spread, y = spread, z = spread}} "
		  "end "
		  "function wrap(v) v = v % 4294967296 if v >= 2147483648 then v = v - 4294967296 end "
		  "  return v end");
	const AlgorithmCase cases[] = {
		{"core.get_value_noise(0, 3, 0.5, 100):get_2d(p) == ValueNoise(np(low, 100)):get_2d(p)",
			"true"},
		{"core.get_value_noise(0, 3, 0.5, 100):get_2d(p) == ValueNoise(np(low, 250)):get_2d(p)",
			"false"},
		{"core.get_value_noise(np(5, 40)):get_2d(p) == "
		 "ValueNoise(np(wrap(5 + low), 40)):get_2d(p)",
			"true"},
		{"core.get_value_noise(np(2147483647, 40)):get_2d(p) == "
		 "ValueNoise(np(wrap(2147483647 + low), 40)):get_2d(p)",
			"true"},
		{"tostring(core.get_value_noise_map(np(1, 40), {x = 4, y = 4, z = 1})):match('^%a+')",
			"ValueNoiseMap"},
		{"core.get_value_noise_map(np(1, 40), {x = 4, y = 4, z = 1}):get_2d_map({x = 0, y = 0})[2][3] "
		 "== ValueNoiseMap(np(wrap(1 + low), 40), {x = 4, y = 4, z = 1}):get_2d_map({x = 0, y = 0})[2][3]",
			"true"},
		{"select('#', core.get_value_noise_map(5, {x = 4, y = 4, z = 1}))", "0"},
		{"tostring(pcall(core.get_value_noise_map, np(1, 40), {x = -4, y = 4, z = 1}))", "false"},
		{"tostring(pcall(core.get_value_noise, 0/0, 3, 0.5, 100))", "false"},
		{"tostring(pcall(core.get_value_noise, 0, 3, 0.5, 1/0))", "false"},
		{"tostring(pcall(core.get_value_noise))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvRays, TranslatedStrings)
{
	s.run("hello = '\\27(T@ea)Hello \\27Fworld\\27E\\27E' "
		  "other = '\\27(T@ea)Untranslated\\27E'");
	const AlgorithmCase cases[] = {
		{"core.get_translated_string('', hello)", "Hello world"},
		{"core.get_translated_string('de', hello)", "Hallo world"},
		{"core.get_translated_string('de', other)", "Untranslated"},
		{"core.get_translated_string('fr', hello)", "Hello world"},
		{"core.get_translated_string('de', 'plain ' .. hello .. ' text')", "plain Hallo world text"},
		// Broken markup comes back without its escapes, never an error.
		{"core.get_translated_string('de', '\\27(T@ea')", ""},
		{"core.get_translated_string('', '\\255\\254')", "\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"tostring(pcall(core.get_translated_string, 'de'))", "false"},
		{"tostring(pcall(core.get_translated_string, {}, hello))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

} // namespace

namespace
{

// What a mod's main chunk gets, before the world exists: translations and
// new rays work, a ray yields nothing and sight is not judged.
const char *const LOAD_TIME_MOD = R"(
early = {}
early[#early + 1] = core.get_translated_string('', '\27(T@x)a \27Fb\27E\27E')
local ray = Raycast({x = 0, y = 0, z = 0}, {x = 5, y = 0, z = 0})
early[#early + 1] = tostring(ray):match('^Raycast') or 'none'
early[#early + 1] = select('#', ray:next())
early[#early + 1] = select('#', core.line_of_sight({x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}))
)";

} // namespace

TEST(EnvAlgorithmsAtLoadTime, TranslationsAndRaysNeedNoWorld)
{
	StonefieldServer s;
	s.addWorldMod("lt", LOAD_TIME_MOD);
	s.start();
	EXPECT_EQ(s.eval("table.concat(early, ' ')"), "a b Raycast 0 0");
}

// Text a mod marks with its translator comes back from the engine's
// translation as its .tr file says, whatever escapes it holds: at signs,
// equals signs, newlines (written out or escaped) and arguments. The mod
// asks already while it loads and once all mods have, before the media
// are collected: translated then too, and every call after start-up as
// well.
TEST(EnvAlgorithmsTranslations, MarkedTextFindsItsTrEntries)
{
	StonefieldServer s;
	s.addWorldMod("tmod", R"(
S = core.get_translator('tmod')
early = {}
early[#early + 1] = core.get_translated_string('de', S('Hello @1', 'Sam'))
-- A translation file that joins the media at load time, after that call.
core.dynamic_add_media({filename = 'tmodx.de.tr',
	filedata = '# textdomain: tmodx\nLate=Spät\n'})
early[#early + 1] = core.get_translated_string('de', core.translate('tmodx', 'Late'))
core.register_on_mods_loaded(function()
	early[#early + 1] = core.get_translated_string('de', S('x=y'))
end)
)");
	s.user.write(StonefieldServer::worldModFolder("tmod") + "/locale/tmod.de.tr",
			"# textdomain: tmod\n"
			"Hello @1=Hallo @1\n"
			"first line@nsecond line=erste Zeile@nzweite Zeile\n"
			"Two@\nlines=Zwei@\nZeilen\n"
			"a@@b=a-at-b\n"
			"x@=y=x gleich y\n"
			"50@@ off=50@@ weniger\n");
	s.start();
	const struct
	{
		const char *marked;
		const char *untranslated, *german;
	} cases[] = {
		{"S('Hello @1', 'Sam')", "Hello Sam", "Hallo Sam"},
		{"S('Hello @1', 'a@b=c')", "Hello a@b=c", "Hallo a@b=c"},
		{"S('first line\\nsecond line')", "first line\nsecond line", "erste Zeile\nzweite Zeile"},
		{"S('first line@nsecond line')", "first line\nsecond line", "erste Zeile\nzweite Zeile"},
		{"S('Two\\nlines')", "Two\nlines", "Zwei\nZeilen"},
		{"S('a@@b')", "a@b", "a-at-b"},
		{"S('x=y')", "x=y", "x gleich y"},
		{"S('x@=y')", "x=y", "x gleich y"},
		{"S('50@@ off')", "50@ off", "50@ weniger"},
		{"S('not in the file')", "not in the file", "not in the file"},
		{"core.translate('tmodx', 'Late')", "Late", "Spät"},
	};
	EXPECT_EQ(s.eval("table.concat(early, ';')"), "Hallo Sam;Spät;x gleich y");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.marked);
		EXPECT_EQ(s.eval(std::string("core.get_translated_string('', ") + c.marked + ")"),
				c.untranslated);
		EXPECT_EQ(s.eval(std::string("core.get_translated_string('de', ") + c.marked + ")"),
				c.german);
	}
}
