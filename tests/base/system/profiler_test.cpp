#include <gtest/gtest.h>

#include <sstream>

#include "base/system/profiler.h"

namespace
{

std::vector<std::string> printed_lines(Profiler &p, u32 page, u32 pages, u32 *count = nullptr)
{
	std::ostringstream os;
	const u32 n = p.print(os, page, pages);
	if (count)
		*count = n;
	std::vector<std::string> lines;
	std::istringstream is(os.str());
	for (std::string line; std::getline(is, line);)
		lines.push_back(line);
	return lines;
}

} // namespace

TEST(Profiler, AverageSumAndMaximum)
{
	Profiler p;
	for (float v : {2.0f, 4.0f, 6.0f}) {
		p.avg("a", v);
		p.add("s", v);
		p.max("m", v);
	}
	EXPECT_EQ(p.getValue("a"), 4.0f);
	EXPECT_EQ(p.getValue("s"), 12.0f);
	EXPECT_EQ(p.getValue("m"), 6.0f);
	EXPECT_EQ(p.getValue("missing"), 0.0f);

	const auto lines = printed_lines(p, 1, 1);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "  a " + std::string(47, '_') + "    3x        4");
	EXPECT_EQ(lines[1], "  m " + std::string(47, '_') + "    1x        6");
	EXPECT_EQ(lines[2], "  s " + std::string(47, '_') + "    1x       12");
}

TEST(Profiler, ClearZeroesButKeepsKinds)
{
	Profiler p;
	p.avg("a", 2);
	p.avg("a", 4);
	p.add("s", 10);
	p.graphAdd("g", 1);
	p.clear();
	EXPECT_EQ(p.getValue("a"), 0.0f);
	EXPECT_EQ(p.getValue("s"), 0.0f);

	p.avg("a", 5);
	p.add("s", 3);
	EXPECT_EQ(p.getValue("a"), 5.0f);
	EXPECT_EQ(p.getValue("s"), 3.0f);

	// An entry whose value is 0 prints only its name.
	p.add("zero", 0);
	const auto lines = printed_lines(p, 1, 1);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_NE(lines[0].find("    1x        5"), std::string::npos);
	EXPECT_EQ(lines[2], "  zero ");

	Profiler::GraphValues graph;
	p.graphTake(graph);
	EXPECT_EQ(graph, (Profiler::GraphValues{{"g", 1.0f}}));
	p.graphTake(graph);
	EXPECT_TRUE(graph.empty());
}

TEST(Profiler, PagesSplitTheEntries)
{
	struct Case
	{
		u32 entries, page, pages;
		std::vector<std::string> names;
	};
	const Case cases[] = {
		{5, 1, 2, {"e1", "e2", "e3"}},
		{5, 2, 2, {"e4", "e5"}},
		{3, 1, 5, {"e1"}},
		{3, 3, 5, {"e3"}},
		{3, 4, 5, {}},
		{3, 5, 5, {}},
		{5, 0, 5, {}},
		{5, 6, 5, {}},
		{0, 1, 1, {}},
		{7, 3, 3, {"e6", "e7"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.entries << " entries, page " << c.page << " of " << c.pages);
		Profiler p;
		for (u32 i = 1; i <= c.entries; i++)
			p.add("e" + std::to_string(i), 1);
		u32 count;
		const auto lines = printed_lines(p, c.page, c.pages, &count);
		EXPECT_EQ(count, c.names.size());
		std::vector<std::string> names;
		for (const std::string &l : lines)
			names.push_back(l.substr(2, l.find(' ', 2) - 2));
		EXPECT_EQ(names, c.names);
	}
}

TEST(Profiler, UnderscoresPadTheNameToColumn48)
{
	Profiler p;
	p.add(std::string(10, 'n'), 1.23456f);
	p.add(std::string(60, 'x'), 2);
	const auto lines = printed_lines(p, 1, 1);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "  nnnnnnnnnn " + std::string(38, '_') + "    1x    1.234");
	EXPECT_EQ(lines[1], "  " + std::string(60, 'x') + "     1x        2");
}

TEST(Profiler, ScopeProfilerReportsByType)
{
	// Seeded entries tell the kinds apart whatever the measured time.
	Profiler p;
	const float seed = 1e6f;
	p.add("add [us]", seed);
	p.avg("avg [us]", seed);
	p.max("max [us]", seed);
	{ ScopeProfiler s(&p, "add", PROFILE_ADD, TIME_PREC_US); }
	{ ScopeProfiler s(&p, "avg", PROFILE_AVG, TIME_PREC_US); }
	{ ScopeProfiler s(&p, "max", PROFILE_MAX, TIME_PREC_US); }
	{ ScopeProfiler s(&p, "graph", PROFILE_GRAPH_ADD, TIME_PREC_US); }
	{ ScopeProfiler s(&p, "zero", (ScopeProfilerType)0, TIME_PREC_US); }
	{ ScopeProfiler s(&p, "five", (ScopeProfilerType)5, TIME_PREC_US); }
	{ ScopeProfiler s(nullptr, "inert", PROFILE_ADD); }

	EXPECT_GE(p.getValue("add [us]"), seed);
	EXPECT_LT(p.getValue("avg [us]"), seed);
	EXPECT_EQ(p.getValue("max [us]"), seed);

	u32 count;
	printed_lines(p, 1, 1, &count);
	EXPECT_EQ(count, 3u); // graph, zero and five made no entries
	Profiler::GraphValues graph;
	p.graphTake(graph);
	ASSERT_EQ(graph.size(), 1u);
	EXPECT_EQ(graph.begin()->first, "graph [us]");
}

TEST(Profiler, ScopeProfilerReportsOnce)
{
	Profiler p;
	{
		ScopeProfiler s(&p, "Server::AsyncRunStep()", PROFILE_AVG, TIME_PREC_MS);
		s.stop();
		s.stop();
	}
	const auto lines = printed_lines(p, 1, 1);
	ASSERT_EQ(lines.size(), 1u);
	// One sample: the count of one average is shown as 1 (if shown at all).
	EXPECT_EQ(lines[0].substr(0, 31), "  Server::AsyncRunStep() [ms] ");
	EXPECT_EQ(lines[0].find("2x"), std::string::npos);
}

TEST(Profiler, GlobalProfilerIsTheMainOne)
{
	EXPECT_EQ(g_profiler, &main_profiler);
	EXPECT_LT(g_profiler->getElapsedMs(), 24ull * 3600 * 1000);
}
