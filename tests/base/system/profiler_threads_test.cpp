// Threads sharing the profiler; built a second time under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <thread>

#include "base/system/profiler.h"

TEST(ProfilerThreads, EveryReportCountsAndReadersSeeWholeEntries)
{
	Profiler p;
	std::atomic<bool> done{false};
	// A reader thread prints, takes graph values and reads meanwhile, as
	// the client and the dedicated-server loop do.
	float graph_total = 0;
	std::thread reader([&] {
		Profiler::GraphValues graph;
		while (!done) {
			std::ostringstream os;
			p.print(os, 1, 2);
			p.getValue("avg");
			p.getElapsedMs();
			p.graphTake(graph);
			for (const auto &it : graph)
				graph_total += it.second;
		}
	});
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&p] {
			for (int i = 0; i < 2000; i++) {
				p.add("sum", 1);
				p.avg("avg", 2);
				p.max("max", (float)i);
				p.graphAdd("g", 1);
				ScopeProfiler s(&p, "scope", PROFILE_AVG, TIME_PREC_NS);
			}
		});
	}
	for (auto &th : threads)
		th.join();
	done = true;
	reader.join();
	Profiler::GraphValues rest;
	p.graphTake(rest);
	EXPECT_EQ(p.getValue("sum"), 16000.0f);
	EXPECT_EQ(p.getValue("avg"), 2.0f);
	EXPECT_EQ(p.getValue("max"), 1999.0f);
	EXPECT_EQ(graph_total + rest["g"], 16000.0f);
}
