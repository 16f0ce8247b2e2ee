// Threads sharing the profiler and compressing at the same time; built a
// second time under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <thread>

#include "profiler.h"
#include "serialization.h"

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

TEST(CompressionThreads, EachThreadHasItsOwnContexts)
{
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (unsigned t = 0; t < 4; t++) {
		threads.emplace_back([t, &failures] {
			std::mt19937 rng(t);
			for (int i = 0; i < 30; i++) {
				std::string data(20000, 'a');
				for (char &c : data)
					if (rng() % 8 == 0)
						c = (char)rng();
				for (u8 version : {29, 20}) {
					std::ostringstream os;
					compress(data, os, version, (int)(t + i) % 10);
					std::istringstream is(os.str());
					std::ostringstream out;
					decompress(is, out, version);
					if (out.str() != data)
						failures++;
				}
			}
		});
	}
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(failures.load(), 0);
}
