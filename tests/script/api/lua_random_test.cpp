// "PseudoRandom", "PcgRandom" and "SecureRandom" from Lua. Expected values
// come from a separate Python model of PCG32 (seeding, XSH RR output,
// rejection of the low draws) and of the 32-bit congruential step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/api/lua_random.h"
#include "script/api/mod_api_generators.h"
#include "tests/script/lua/test_script.h"

using namespace vxtest;

namespace
{

class RandomScript : public TestScript
{
public:
	RandomScript() { register_generator_classes(getStack()); }
};

struct PcgCase
{
	const char *ctor;
	const char *state_after_seeding;
	const char *outputs; // next(), next(0, 9), next(-5, 1000000)
	const char *state_after;
};

TEST(LuaPcgRandom, MatchesTheIndependentModel)
{
	const PcgCase cases[] = {
		{"PcgRandom(0)", "fc29a8339d43cbe2b47c73972972b7b7", "-1973039491 8 339551",
			"82690f1168741bbbb47c73972972b7b7"},
		{"PcgRandom(-1)", "a3d7b40650ae4cb5b47c73972972b7b7", "-1176012881 8 889377",
			"871bd42dd6015daab47c73972972b7b7"},
		{"PcgRandom(42.75)", "799bb7a22dcaa944b47c73972972b7b7", "-248486166 6 983979",
			"bd14b8676f474a85b47c73972972b7b7"},
		{"PcgRandom(2^60 + 2^12)", "eb6c7cfcf5369be2b47c73972972b7b7",
			"-330946581 6 270679", "6617483894552bbbb47c73972972b7b7"},
		// Beyond 64 bits the seed is taken modulo 2^64: 2^70 seeds like 0.
		{"PcgRandom(2^70)", "fc29a8339d43cbe2b47c73972972b7b7", "-1973039491 8 339551",
			"82690f1168741bbbb47c73972972b7b7"},
		{"PcgRandom(-123456789, 7)", "4459b0fe0da8fc01000000000000000f",
			"-1937034179 3 901567", "0bcb9e866c6bf94e000000000000000f"},
		{"PcgRandom(12345, 0)", "6059d09f61b740330000000000000001", "-1843350639 6 160975",
			"363ff94af1ec95e60000000000000001"},
	};
	for (const PcgCase &c : cases) {
		SCOPED_TRACE(c.ctor);
		RandomScript s;
		s.run(std::string("r = ") + c.ctor + " seeded = r:get_state()"
				" outs = r:next() .. ' ' .. r:next(0, 9) .. ' ' .. r:next(-5, 1000000)");
		EXPECT_EQ(s.eval("seeded"), c.state_after_seeding);
		EXPECT_EQ(s.eval("outs"), c.outputs);
		EXPECT_EQ(s.eval("r:get_state()"), c.state_after);
		// A restored state continues identically, into another object too.
		s.run("local saved = r:get_state() local a = r:next() "
			  "local o = PcgRandom(99) o:set_state(saved) same = (o:next() == a) "
			  "r:set_state(saved) again = (r:next() == a)");
		EXPECT_EQ(s.eval("same"), "true");
		EXPECT_EQ(s.eval("again"), "true");
	}
}

TEST(LuaPcgRandom, RangesAndStateEdges)
{
	RandomScript s;
	s.run("r = PcgRandom(5) before = r:get_state() seven = r:next(7, 7)");
	EXPECT_EQ(s.eval("seven"), "7");
	EXPECT_EQ(s.eval("r:get_state() == before"), "true");
	EXPECT_NE(s.errorOf("r:next(3, 2)").find("Invalid range (max < min)"), std::string::npos);
	EXPECT_EQ(s.eval("r:get_state() == before"), "true");

	for (const char *text : {"'0123456789abcdef0123456789abcde'",
				 "'0123456789abcdef0123456789abcdef0'"}) {
		SCOPED_TRACE(text);
		EXPECT_NE(s.errorOf(std::string("r:set_state(") + text + ")")
						  .find("PcgRandom:set_state: Expected hex string of 32 characters"),
				std::string::npos);
		EXPECT_EQ(s.eval("r:get_state() == before"), "true");
	}
	EXPECT_NE(s.errorOf("r:set_state({})"), "");

	// Each half is read as hex stream extraction reads it.
	struct Half
	{
		const char *text;
		const char *read_as;
	};
	const Half halves[] = {
		{"00000000000000ff", "00000000000000ff"},
		{"  ff            ", "00000000000000ff"},
		{"0x1A2b3C4d5E6f70", "001a2b3c4d5e6f70"},
		{"12zz000000000000", "0000000000000012"},
		{"zz00000000000000", "0000000000000000"},
		{"-000000000000001", "ffffffffffffffff"},
		{"FFFFFFFFFFFFFFFF", "ffffffffffffffff"},
	};
	for (const Half &h : halves) {
		SCOPED_TRACE(h.text);
		s.run(std::string("r:set_state('") + h.text + h.text + "')");
		EXPECT_EQ(s.eval("r:get_state()"), std::string(h.read_as) + h.read_as);
	}
}

TEST(LuaPcgRandom, BadSeedsAndTrialCountsRaise)
{
	RandomScript s;
	for (const char *code : {"PcgRandom(0/0)", "PcgRandom(1/0)", "PcgRandom(-1/0)",
				 "PcgRandom('x')", "PcgRandom(1, 0/0)", "PcgRandom(1):rand_normal_dist(0, 9, 0)",
				 "PcgRandom(1):rand_normal_dist(0, 9, -3)", "PcgRandom(1):rand_normal_dist(9, 0)"}) {
		SCOPED_TRACE(code);
		EXPECT_NE(s.errorOf(code), "");
	}
}

TEST(LuaPcgRandom, NormalDistributionDoesNotWrap)
{
	RandomScript s;
	// Six full-range draws overflow a 32-bit sum most of the time, and a
	// wrapped sum divided by six never exceeds 2^31 / 6. Near-normal means
	// (standard deviation about 2^31 / sqrt(18)) exceed it about half the
	// time.
	s.run("local r = PcgRandom(77) local far = 0 for i = 1, 2000 do "
		  "if math.abs(r:rand_normal_dist()) > 2^31 / 6 then far = far + 1 end end "
		  "far_count = far");
	EXPECT_GT(std::stoi(s.eval("far_count")), 600);
	// Narrow ranges give the rounded mean of the draws, within the range.
	s.run("local r = PcgRandom(3) ok = true for i = 1, 500 do "
		  "local v = r:rand_normal_dist(10, 20, 4) if v < 10 or v > 20 then ok = false end end");
	EXPECT_EQ(s.eval("ok"), "true");
}

TEST(LuaPseudoRandom, MatchesTheModelAndRanges)
{
	struct Case
	{
		const char *seed;
		const char *outputs;
		const char *state;
	};
	const Case cases[] = {
		{"0", "0 21469 9989", "-1492899873"},
		{"-7", "13204 362 9107", "596901612"},
		{"123456", "20798 9021 961", "-2084561121"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.seed);
		RandomScript s;
		s.run(std::string("r = PseudoRandom(") + c.seed + ") seeded = r:get_state() "
				"outs = r:next() .. ' ' .. r:next(0, 32767) .. ' ' .. r:next(100, 32867) - 100");
		EXPECT_EQ(s.eval("seeded"), c.seed);
		EXPECT_EQ(s.eval("outs"), c.outputs);
		EXPECT_EQ(s.eval("r:get_state()"), c.state);
		// A generator made from a state continues the sequence.
		s.run("local c = PseudoRandom(r:get_state()) same = (c:next() == r:next())");
		EXPECT_EQ(s.eval("same"), "true");
	}

	RandomScript s;
	s.run("r = PseudoRandom(9) local v = r:next(0, 6553) ok = v >= 0 and v <= 6553");
	EXPECT_EQ(s.eval("ok"), "true");
	s.run("before = r:get_state()");
	struct Bad
	{
		const char *call;
		const char *error;
	};
	const Bad bad[] = {
		{"r:next(0, 6554)", "Range too large"},
		{"r:next(10)", "Range too large"},
		{"r:next(5, 4)", "Invalid range (max < min)"},
		{"PseudoRandom('x')", "number expected"},
		{"PseudoRandom(0/0)", "NaN"},
	};
	for (const Bad &b : bad) {
		SCOPED_TRACE(b.call);
		EXPECT_NE(s.errorOf(b.call).find(b.error), std::string::npos) << s.errorOf(b.call);
	}
	EXPECT_EQ(s.eval("r:get_state() == before"), "true");
}

// A source handing out 0, 1, 2, ... across calls, or failing on request.
unsigned g_next_byte = 0;
int g_fail_after = -1;

bool counting_source(void *buf, size_t len)
{
	if (g_fail_after == 0)
		return false;
	if (g_fail_after > 0)
		g_fail_after--;
	auto *p = static_cast<unsigned char *>(buf);
	for (size_t i = 0; i < len; i++)
		p[i] = (unsigned char)(g_next_byte++ % 251);
	return true;
}

class SecureRandomTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_next_byte = 0;
		g_fail_after = -1;
		LuaSecureRandom::setSource(counting_source);
	}
	void TearDown() override { LuaSecureRandom::setSource(nullptr); }
};

TEST_F(SecureRandomTest, CountsAndRefill)
{
	RandomScript s;
	s.run("r = SecureRandom()");
	EXPECT_EQ(s.eval("#r:next_bytes()"), "1");
	EXPECT_EQ(s.eval("#r:next_bytes(0)"), "0");
	EXPECT_EQ(s.eval("#SecureRandom():next_bytes(5000)"), "2048");
	EXPECT_EQ(s.eval("#SecureRandom():next_bytes(-1)"), "2048");

	g_next_byte = 0;
	s.run("r = SecureRandom() r:next_bytes(2047) local b = r:next_bytes(2) "
		  "pair = b:byte(1) .. ',' .. b:byte(2)");
	// The last byte of the first buffer (2047 % 251), then the first of the
	// next fill (2048 % 251).
	EXPECT_EQ(s.eval("pair"), std::to_string(2047 % 251) + "," + std::to_string(2048 % 251));
}

TEST_F(SecureRandomTest, FailingSourceRaisesAndNeverRepeats)
{
	RandomScript s;
	g_fail_after = 0;
	const std::string ctor = s.errorOf("SecureRandom()");
	EXPECT_NE(ctor.find("SecureRandom: Failed to find secure random device on system"),
			std::string::npos);

	g_fail_after = 1;
	s.run("r = SecureRandom() first = r:next_bytes(2048)");
	EXPECT_NE(s.errorOf("r:next_bytes(1)").find("Failed to find secure random device"),
			std::string::npos);
	LuaSecureRandom::setSource(nullptr);
	// The real source works and gives fresh bytes.
	EXPECT_EQ(s.eval("#SecureRandom():next_bytes(16)"), "16");
}

} // namespace
