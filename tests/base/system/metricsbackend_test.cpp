#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/system/metricsbackend.h"

TEST(Metrics, CounterAndGaugeArithmetic)
{
	MetricsBackend backend;
	MetricCounterPtr counter = backend.addCounter("packets", "Packets received",
			{{"channel", "0"}});
	counter->increment(1);
	counter->increment(1);
	counter->increment(1);
	counter->increment(2.5);
	EXPECT_DOUBLE_EQ(counter->get(), 5.5);

	MetricGaugePtr gauge = backend.addGauge("players", "Connected players");
	gauge->set(10);
	gauge->decrement(4);
	EXPECT_DOUBLE_EQ(gauge->get(), 6);
	gauge->increment(0.5);
	EXPECT_DOUBLE_EQ(gauge->get(), 6.5);
}

TEST(Metrics, SameNameGivesIndependentMetrics)
{
	MetricsBackend backend;
	MetricCounterPtr a = backend.addCounter("uptime", "");
	MetricCounterPtr b = backend.addCounter("uptime", "");
	a->increment(3);
	EXPECT_DOUBLE_EQ(a->get(), 3);
	EXPECT_DOUBLE_EQ(b->get(), 0);
}

TEST(Metrics, ConcurrentIncrementsAllCount)
{
	MetricsBackend backend;
	MetricCounterPtr counter = backend.addCounter("steps", "");
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++)
		threads.emplace_back([&] {
			for (int i = 0; i < 10000; i++)
				counter->increment(1);
		});
	for (auto &t : threads)
		t.join();
	EXPECT_DOUBLE_EQ(counter->get(), 40000);
}
