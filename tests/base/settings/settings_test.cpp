// The settings store: conversions, layers, groups, callbacks and the rules
// on names and values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/log_capture.h"

namespace
{

// Records each callback run as "<tag>:<name>".
struct CallbackLog
{
	std::vector<std::string> calls;
	std::string tag;

	static void record(const std::string &name, void *data)
	{
		auto *self = (CallbackLog *)data;
		self->calls.push_back(self->tag + ":" + name);
	}
};

template <typename F>
std::string exception_text(F &&f)
{
	try {
		f();
	} catch (const BaseException &e) {
		return e.what();
	}
	return "(no exception)";
}

} // namespace

TEST(Settings, IntegerGettersConvertAndClamp)
{
	struct Case
	{
		const char *text;
		s16 s16v;
		s32 s32v;
		u16 u16v;
		u32 u32v;
	};
	const Case cases[] = {
		{"13371337", 32767, 13371337, 65535, 13371337u},
		{"-13371337", -32768, -13371337, 0, (u32)-13371337},
		{"-5", -5, -5, 0, 4294967291u},
		{"70000", 32767, 70000, 65535, 70000u},
		{"65535", 32767, 65535, 65535, 65535u},
		{"65534", 32767, 65534, 65534, 65534u},
		{"32767", 32767, 32767, 32767, 32767u},
		{"32766", 32766, 32766, 32766, 32766u},
		{"-32767", -32767, -32767, 0, (u32)-32767},
		{"-32768", -32768, -32768, 0, (u32)-32768},
		{"0", 0, 0, 0, 0u},
		{"12abc", 12, 12, 12, 12u},
		{"  7", 7, 7, 7, 7u},
		{"abc", 0, 0, 0, 0u},
		{"", 0, 0, 0, 0u},
	};
	Settings s;
	for (const Case &c : cases) {
		ASSERT_TRUE(s.set("n", c.text));
		EXPECT_EQ(s.getS16("n"), c.s16v) << c.text;
		EXPECT_EQ(s.getS32("n"), c.s32v) << c.text;
		EXPECT_EQ(s.getU16("n"), c.u16v) << c.text;
		EXPECT_EQ(s.getU32("n"), c.u32v) << c.text;
	}

	const std::pair<const char *, u64> u64_cases[] = {
		{"18446744073709551615", std::numeric_limits<u64>::max()},
		{"4294967296", 4294967296ull},
		{"12x", 12},
		{"x12", 0},
		{"", 0},
	};
	for (const auto &c : u64_cases) {
		s.set("n", c.first);
		EXPECT_EQ(s.getU64("n"), c.second) << c.first;
	}
}

TEST(Settings, BoolFloatAndVectorGetters)
{
	Settings s;
	const std::pair<const char *, bool> bools[] = {
		{" Yes ", true}, {"TRUE", true}, {"y", true}, {"2", true}, {"1abc", true},
		{"-3", true}, {"false", false}, {"0", false}, {"no", false}, {"", false},
		{"000", false}, {"maybe", false},
	};
	for (const auto &c : bools) {
		s.set("b", c.first);
		EXPECT_EQ(s.getBool("b"), c.second) << c.first;
		EXPECT_EQ(s.getFlag("b"), c.second) << c.first;
	}

	struct FloatCase
	{
		const char *text;
		float plain, clamped01;
	};
	const FloatCase floats[] = {
		{"1.5", 1.5f, 1.0f},
		{"-2", -2.0f, 0.0f},
		{"0.25", 0.25f, 0.25f},
		{"3e2", 300.0f, 1.0f},
		{"abc", 0.0f, 0.0f},
	};
	for (const FloatCase &c : floats) {
		s.set("f", c.text);
		EXPECT_EQ(s.getFloat("f"), c.plain) << c.text;
		EXPECT_EQ(s.getFloat("f", 0.0f, 1.0f), c.clamped01) << c.text;
	}
	s.set("f", "nan");
	EXPECT_TRUE(std::isnan(s.getFloat("f", 0.0f, 1.0f)));

	const std::pair<const char *, std::optional<v3f>> vectors[] = {
		{"(1, 2, 3)", v3f(1, 2, 3)},
		{"1,2,3", v3f(1, 2, 3)},
		{" 1 2 3 ", v3f(1, 2, 3)},
		{"(-1.5,0,2e3)", v3f(-1.5f, 0, 2000)},
		{"1 ,2,3", std::nullopt},
		{"(1,2,3", std::nullopt},
		{"1,2", std::nullopt},
		{"1,2,3x", std::nullopt},
		{"", std::nullopt},
	};
	for (const auto &c : vectors) {
		s.set("v", c.first);
		EXPECT_EQ(s.getV3F("v"), c.second) << c.first;
		std::optional<v3f> out = v3f(9, 9, 9);
		EXPECT_TRUE(s.getV3FNoEx("v", out)) << c.first;
		EXPECT_EQ(out, c.second) << c.first;
	}
}

TEST(Settings, TypedSettersWriteTheirTextForms)
{
	Settings s;
	s.setBool("a", true);
	s.setBool("b", false);
	s.setS16("c", -32768);
	s.setU16("d", 65535);
	s.setS32("e", -2147483647 - 1);
	s.setU64("f", std::numeric_limits<u64>::max());
	s.setFloat("g", 0.1f);
	s.setFloat("h", 1.0f);
	s.setFloat("i", 1e20f);
	s.setV3F("j", v3f(1.5f, -2, 1e7f));
	const std::pair<const char *, const char *> expected[] = {
		{"a", "true"}, {"b", "false"}, {"c", "-32768"}, {"d", "65535"},
		{"e", "-2147483648"}, {"f", "18446744073709551615"}, {"g", "0.100000001"},
		{"h", "1"}, {"i", "1.00000002e+20"}, {"j", "(1.5,-2,1e+07)"},
	};
	for (const auto &c : expected)
		EXPECT_EQ(s.get(c.first), c.second) << c.first;
	// Nine digits read back the same float.
	EXPECT_EQ(s.getFloat("g"), 0.1f);
	EXPECT_EQ(s.getV3F("j"), v3f(1.5f, -2, 1e7f));
}

TEST(Settings, MissingNamesThrowOrReportFalse)
{
	Settings s;
	EXPECT_EQ(exception_text([&] { s.get("nope"); }), "Setting [nope] not found.");
	EXPECT_EQ(exception_text([&] { s.getEntry("nope"); }), "Setting [nope] not found.");
	EXPECT_EQ(exception_text([&] { s.getGroup("nope"); }), "Setting [nope] not found.");
	EXPECT_THROW(s.getS32("nope"), SettingNotFoundException);
	EXPECT_FALSE(s.getFlag("nope"));
	EXPECT_FALSE(s.exists("nope"));

	std::string str = "kept";
	float f = 7;
	u16 u = 7;
	s16 i = 7;
	std::optional<v3f> v = v3f(1, 1, 1);
	std::shared_ptr<Settings> g;
	EXPECT_FALSE(s.getNoEx("nope", str));
	EXPECT_FALSE(s.getFloatNoEx("nope", f));
	EXPECT_FALSE(s.getU16NoEx("nope", u));
	EXPECT_FALSE(s.getS16NoEx("nope", i));
	EXPECT_FALSE(s.getV3FNoEx("nope", v));
	EXPECT_FALSE(s.getGroupNoEx("nope", g));
	EXPECT_EQ(str, "kept");
	EXPECT_EQ(f, 7);
	EXPECT_EQ(u, 7);
	EXPECT_EQ(i, 7);
	EXPECT_EQ(v, v3f(1, 1, 1));
	EXPECT_EQ(g, nullptr);

	s.set("n", "5");
	EXPECT_TRUE(s.getU16NoEx("n", u));
	EXPECT_EQ(u, 5);
}

TEST(Settings, GroupsAreCopiedAndSurviveTheirEntry)
{
	Settings source;
	source.set("offset", "1");
	Settings inner;
	inner.set("x", "deep");
	source.setGroup("inner", inner);

	Settings s;
	ASSERT_TRUE(s.setGroup("np", source));
	source.set("offset", "changed");

	EXPECT_EQ(exception_text([&] { s.get("np"); }), "Setting [np] is a group.");
	std::shared_ptr<Settings> g = s.getGroup("np");
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(g->get("offset"), "1");
	EXPECT_EQ(g->getGroup("inner")->get("x"), "deep");
	EXPECT_TRUE(s.getEntry("np").is_group);

	s.set("value", "v");
	EXPECT_EQ(exception_text([&] { s.getGroup("value"); }), "Setting [value] is not a group.");
	std::shared_ptr<Settings> none;
	EXPECT_FALSE(s.getGroupNoEx("value", none));
	std::string str;
	EXPECT_FALSE(s.getNoEx("np", str));
	EXPECT_FALSE(s.getFlag("np"));

	// Replacing or removing the entry leaves a reader's group intact.
	s.set("np", "now a value");
	EXPECT_EQ(g->get("offset"), "1");
	EXPECT_EQ(s.get("np"), "now a value");
}

TEST(Settings, AssignmentCopiesEntriesGroupsAndCallbacksDeeply)
{
	CallbackLog log{{}, "cb"};
	Settings b;
	b.set("k", "v");
	Settings g;
	g.set("x", "1");
	b.setGroup("grp", g);
	b.registerChangedCallback("k", CallbackLog::record, &log);

	Settings a("}");
	a.set("old", "gone");
	a = b;
	EXPECT_FALSE(a.existsLocal("old"));
	EXPECT_EQ(a.get("k"), "v");
	a.getGroup("grp")->set("x", "2");
	EXPECT_EQ(b.getGroup("grp")->get("x"), "1");
	EXPECT_EQ(a.getGroup("grp")->get("x"), "2");
	EXPECT_TRUE(log.calls.empty());
	a.set("k", "w");
	EXPECT_EQ(log.calls, std::vector<std::string>{"cb:k"});
	const Settings &same = a;
	a = same;
	EXPECT_EQ(a.get("k"), "w");
}

TEST(Settings, NameAndValueRulesRefuseWithOneErrorLine)
{
	struct Case
	{
		std::string name, value;
		bool ok;
		const char *error;
	};
	const char *bad_name = nullptr;
	const char *bad_value = "Invalid character sequence '\"\"\"' found in setting value!";
	const Case cases[] = {
		{"a b", "v", false, bad_name},
		{"a=b", "v", false, bad_name},
		{"a\nb", "v", false, bad_name},
		{"a\tb", "v", false, bad_name},
		{"a\"b", "v", false, bad_name},
		{"a#b", "v", false, bad_name},
		{"a{", "v", false, bad_name},
		{"}", "v", false, bad_name},
		{"", "empty name is fine", true, nullptr},
		{"a.b-c_d/\xC3\xA9", "v", true, nullptr},
		{"v1", "\"\"\"starts", false, bad_value},
		{"v2", "line\n\"\"\"after", false, bad_value},
		{"v3", "mid\"\"\"line", true, nullptr},
		{"v4", "\n\"\"", true, nullptr},
		{"v5", "#{=} \"", true, nullptr},
	};
	for (const Case &c : cases) {
		Settings s;
		CallbackLog log{{}, "cb"};
		s.set(c.name, "old");
		s.registerChangedCallback(c.name, CallbackLog::record, &log);
		vxtest::LogCapture errors(LL_ERROR);
		bool result = false;
		EXPECT_NO_THROW(result = s.set(c.name, c.value));
		EXPECT_EQ(result, c.ok) << c.name;
		if (c.ok) {
			EXPECT_EQ(s.get(c.name), c.value);
			EXPECT_EQ(log.calls.size(), 1u);
			EXPECT_TRUE(errors.lines().empty());
		} else {
			EXPECT_TRUE(log.calls.empty()) << c.name;
			const std::string expected = c.error ? c.error :
					"Invalid setting name \"" + c.name + "\"";
			// One message; a name holding a line break shows as two lines.
			std::string logged;
			for (const std::string &l : errors.lines())
				logged += (logged.empty() ? "" : "\n") + l;
			EXPECT_EQ(logged, expected) << c.name;
			std::string str;
			if (c.error) // the old value stays
				EXPECT_EQ(s.get(c.name), "old");
			else
				EXPECT_FALSE(s.getNoEx(c.name, str));
		}
	}
}

TEST(Settings, CallbacksRunPerChangeInRegistrationOrder)
{
	Settings s;
	CallbackLog a{{}, "a"}, b{{}, "b"};
	s.registerChangedCallback("k", CallbackLog::record, &a);
	s.registerChangedCallback("k", CallbackLog::record, &b);
	s.registerChangedCallback("k", CallbackLog::record, &a);
	s.registerChangedCallback("other", CallbackLog::record, &a);

	std::vector<std::string> all;
	auto take = [&] {
		std::vector<std::string> r = a.calls;
		r.insert(r.end(), b.calls.begin(), b.calls.end());
		a.calls.clear();
		b.calls.clear();
		return r;
	};
	s.set("k", "1");
	EXPECT_EQ(take(), (std::vector<std::string>{"a:k", "a:k", "b:k"}));
	s.set("k", "1"); // an unchanged value still counts
	EXPECT_EQ(take().size(), 3u);
	s.setS32("k", 2);
	s.setFloat("k", 2.5f);
	EXPECT_EQ(take().size(), 6u);
	s.remove("k");
	EXPECT_EQ(take().size(), 3u);
	EXPECT_FALSE(s.remove("k"));
	Settings g;
	s.setGroup("k", g);
	std::string v = "x";
	s.setEntry("k", &v, false);
	EXPECT_TRUE(take().empty());

	EXPECT_EQ(s.deregisterAllChangedCallbacks(&a), 3u);
	EXPECT_EQ(s.deregisterAllChangedCallbacks(&a), 0u);
	s.set("k", "3");
	s.set("other", "3");
	EXPECT_EQ(take(), std::vector<std::string>{"b:k"});
}

namespace
{
struct Reader
{
	Settings *store;
	std::string seen;
	static void read(const std::string &name, void *data)
	{
		auto *self = (Reader *)data;
		self->seen = self->store->get(name);
	}
};
} // namespace

TEST(Settings, CallbackMayReadTheSameStore)
{
	Settings s;
	Reader r{&s, ""};
	s.registerChangedCallback("k", Reader::read, &r);
	s.set("k", "fresh");
	EXPECT_EQ(r.seen, "fresh");
}

TEST(Settings, RemoveSecureSettingsDropsAndLogsThem)
{
	Settings s;
	s.set("secure.trusted_mods", "a,b");
	s.set("secure.", "x");
	s.set("name", "kept");
	s.set("securex", "kept too");
	CallbackLog log{{}, "cb"};
	s.registerChangedCallback("secure.trusted_mods", CallbackLog::record, &log);
	vxtest::LogCapture errors(LL_ERROR);
	s.removeSecureSettings();
	EXPECT_FALSE(s.existsLocal("secure.trusted_mods"));
	EXPECT_FALSE(s.existsLocal("secure."));
	EXPECT_EQ(s.get("name"), "kept");
	EXPECT_EQ(s.get("securex"), "kept too");
	EXPECT_EQ(log.calls, std::vector<std::string>{"cb:secure.trusted_mods"});
	std::vector<std::string> logged = errors.lines();
	std::sort(logged.begin(), logged.end());
	EXPECT_EQ(logged, (std::vector<std::string>{
		"Secure setting secure. isn't allowed, so was ignored.",
		"Secure setting secure.trusted_mods isn't allowed, so was ignored.",
	}));
}

TEST(Settings, GetNamesListsOwnEntriesOnly)
{
	Settings s;
	s.set("b", "1");
	s.set("a", "2");
	s.setGroup("g", Settings());
	std::vector<std::string> names = s.getNames();
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "g"}));
}

// The global stack is process state: each test builds and removes its
// layers (ctest runs every test in its own process anyway).
class SettingsLayers : public ::testing::Test
{
protected:
	void SetUp() override
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		user = Settings::createLayer(SL_GLOBAL);
	}
	void TearDown() override
	{
		delete user;
		delete defaults;
	}
	Settings *defaults = nullptr;
	Settings *user = nullptr;
};

TEST_F(SettingsLayers, LookupFallsThroughToLowerLayers)
{
	ASSERT_EQ(g_settings, user);
	defaults->set("fps_max", "60");
	EXPECT_EQ(g_settings->get("fps_max"), "60");
	EXPECT_TRUE(g_settings->exists("fps_max"));
	EXPECT_FALSE(g_settings->existsLocal("fps_max"));

	g_settings->set("fps_max", "30");
	EXPECT_EQ(g_settings->get("fps_max"), "30");
	EXPECT_EQ(defaults->get("fps_max"), "60");
	EXPECT_TRUE(g_settings->existsLocal("fps_max"));

	EXPECT_TRUE(g_settings->remove("fps_max"));
	EXPECT_EQ(g_settings->get("fps_max"), "60");

	// An empty game layer in between is skipped; a filled one overrides.
	EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), nullptr);
	Settings *game = Settings::createLayer(SL_GAME_CONFIG);
	game->set("fps_max", "45");
	EXPECT_EQ(g_settings->get("fps_max"), "45");
	EXPECT_EQ(g_settings->getU16("fps_max"), 45);
	delete game;
	EXPECT_EQ(g_settings->get("fps_max"), "60");
}

TEST_F(SettingsLayers, ChainedHierarchyContinuesBelowItsBaseStore)
{
	defaults->set("water_level", "1");
	defaults->set("seed", "default");
	g_settings->set("seed", "user");
	SettingsHierarchy map_hierarchy(g_settings);
	Settings overrides("", &map_hierarchy, 1);
	Settings map_settings("[end]", &map_hierarchy, 2);
	overrides.set("chunksize", "5");
	EXPECT_EQ(map_settings.get("water_level"), "1");
	EXPECT_EQ(map_settings.get("seed"), "user");
	EXPECT_EQ(map_settings.get("chunksize"), "5");
	// Layer 2 of another hierarchy is not g_settings.
	EXPECT_EQ(g_settings, user);
}

TEST_F(SettingsLayers, LayerErrorsLeaveTheStackAlone)
{
	EXPECT_EQ(exception_text([] { Settings::createLayer(SL_GLOBAL); }),
			"Setting layer 2 already exists");
	EXPECT_EQ(g_settings, user);
	EXPECT_EQ(Settings::getLayer(SL_GLOBAL), user);
	EXPECT_EQ(exception_text([] { g_hierarchy.getLayer(-1); }), "Invalid settings layer");
	EXPECT_EQ(exception_text([] { g_hierarchy.getLayer(3); }), "Invalid settings layer");
	SettingsHierarchy h;
	EXPECT_EQ(exception_text([&] { Settings s("", &h, -1); }), "Invalid settings layer");
	EXPECT_EQ(h.getLayer(0), nullptr);

	delete user;
	user = nullptr;
	EXPECT_EQ(g_settings, nullptr);
	EXPECT_EQ(Settings::getLayer(SL_GLOBAL), nullptr);
	// The slot is free again.
	user = Settings::createLayer(SL_GLOBAL);
	EXPECT_EQ(g_settings, user);
}

TEST_F(SettingsLayers, SetDefaultWritesTheDefaultsLayer)
{
	CallbackLog on_defaults{{}, "defaults"}, on_user{{}, "user"};
	defaults->registerChangedCallback("k", CallbackLog::record, &on_defaults);
	g_settings->registerChangedCallback("k", CallbackLog::record, &on_user);
	EXPECT_TRUE(g_settings->setDefault("k", "v"));
	EXPECT_FALSE(g_settings->existsLocal("k"));
	EXPECT_EQ(defaults->get("k"), "v");
	EXPECT_EQ(on_defaults.calls, std::vector<std::string>{"defaults:k"});
	// Callbacks are per store: a change made on layer 0 is not g_settings'.
	EXPECT_TRUE(on_user.calls.empty());
	EXPECT_FALSE(g_settings->setDefault("bad name", "v"));
}

TEST_F(SettingsLayers, StoresOutsideTheGlobalStackStopOnSetDefaultAndLayerCopies)
{
	Logger::timestamp_mode = 0;
	g_logger.addOutput(&stderr_output, LL_ERROR);
	Settings cmd_args;
	EXPECT_DEATH(cmd_args.setDefault("k", "v"),
			"A fatal error occurred: setDefault is only valid on global settings");
	EXPECT_DEATH(*g_settings = cmd_args, "Cannot copy or overwrite Settings object "
			"that belongs to a hierarchy");
	EXPECT_DEATH(cmd_args = *g_settings, "Cannot copy or overwrite Settings object "
			"that belongs to a hierarchy");
}
