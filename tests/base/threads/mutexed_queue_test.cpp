#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/system/exceptions.h"
#include "base/threads/mutexed_map.h"
#include "base/threads/mutexed_queue.h"

using namespace std::chrono_literals;

TEST(MutexedQueue, TimedPopOnEmptyQueueThrowsAfterTheTimeout)
{
	MutexedQueue<int> q;
	const auto t0 = std::chrono::steady_clock::now();
	try {
		q.pop_front(60);
		FAIL() << "no exception";
	} catch (const ItemNotFoundException &e) {
		EXPECT_STREQ(e.what(), "MutexedQueue: queue is empty");
	}
	const auto waited = std::chrono::steady_clock::now() - t0;
	EXPECT_GE(waited, 55ms);
	EXPECT_LT(waited, 5s);
}

TEST(MutexedQueue, ItemPushedDuringTimedPopIsReturned)
{
	MutexedQueue<std::string> q;
	std::thread pusher([&] {
		std::this_thread::sleep_for(30ms);
		q.push_back("late");
	});
	EXPECT_EQ(q.pop_front(10000), "late");
	pusher.join();
	EXPECT_TRUE(q.empty());
}

TEST(MutexedQueue, NoExPopsGiveDefaultOnTimeoutAndKeepOrder)
{
	MutexedQueue<std::unique_ptr<int>> q;
	EXPECT_EQ(q.pop_frontNoEx(0), nullptr);
	EXPECT_EQ(q.pop_frontNoEx(10), nullptr);
	q.push_back(std::make_unique<int>(1));
	q.push_back(std::make_unique<int>(2));
	EXPECT_EQ(q.size(), 2u);
	EXPECT_EQ(*q.pop_frontNoEx(), 1);
	EXPECT_EQ(*q.pop_frontNoEx(0), 2);
	EXPECT_TRUE(q.empty());
}

TEST(MutexedQueue, CountLeftByDirectDrainYieldsNothing)
{
	MutexedQueue<int> q;
	q.push_back(5);
	{
		std::lock_guard<std::mutex> lock(q.getMutex());
		q.getQueue().clear();
	}
	EXPECT_THROW(q.pop_front(0), ItemNotFoundException);
}

// A reader waits for an item that is there: one drained directly by an
// owner leaves it waiting (until its time runs out) rather than waking it
// with nothing, and an item pushed during the wait reaches it.
TEST(MutexedQueue, ReaderWaitsThroughADirectDrain)
{
	MutexedQueue<int> q;
	q.push_back(5);
	{
		std::lock_guard<std::mutex> lock(q.getMutex());
		q.getQueue().clear();
	}
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(q.pop_frontNoEx(40), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, 35ms);

	std::thread pusher([&] {
		std::this_thread::sleep_for(20ms);
		q.push_back(7);
	});
	EXPECT_EQ(q.pop_frontNoEx(10000), 7);
	pusher.join();
}

// Items handed over together wake every reader that waits for one.
TEST(MutexedQueue, BatchWakesEveryWaitingReader)
{
	MutexedQueue<int> q;
	std::atomic<int> sum{0}, got{0};
	std::vector<std::thread> readers;
	for (int r = 0; r < 3; r++) {
		readers.emplace_back([&] {
			sum += q.pop_frontNoEx();
			got++;
		});
	}
	// All three wait before the batch comes, most likely; the result is
	// the same if one comes late.
	std::this_thread::sleep_for(30ms);
	std::vector<int> batch{1, 10, 100};
	q.push_back_all(batch);
	EXPECT_TRUE(batch.empty());
	for (auto &t : readers)
		t.join();
	EXPECT_EQ(got.load(), 3);
	EXPECT_EQ(sum.load(), 111);
	EXPECT_TRUE(q.empty());
}

TEST(MutexedQueue, ProducersAndConsumersLoseAndDuplicateNothing)
{
	MutexedQueue<int> q;
	constexpr int per_producer = 5000;
	std::vector<std::thread> producers;
	for (int p = 0; p < 3; p++) {
		producers.emplace_back([&q, p] {
			for (int i = 0; i < per_producer; i++)
				q.push_back(p * per_producer + i);
		});
	}
	std::vector<int> seen(3 * per_producer, 0);
	std::vector<std::thread> consumers;
	std::mutex seen_mutex;
	for (int c = 0; c < 2; c++) {
		consumers.emplace_back([&] {
			for (;;) {
				int v;
				try {
					v = q.pop_front(500);
				} catch (const ItemNotFoundException &) {
					return;
				}
				std::lock_guard<std::mutex> lock(seen_mutex);
				seen[v]++;
			}
		});
	}
	for (auto &t : producers)
		t.join();
	for (auto &t : consumers)
		t.join();
	for (size_t i = 0; i < seen.size(); i++)
		ASSERT_EQ(seen[i], 1) << "value " << i;
}

TEST(MutexedMap, GetReportsPresenceAndCopiesOnRequest)
{
	MutexedMap<std::string, int> m;
	int v = -1;
	EXPECT_FALSE(m.get("a", &v));
	EXPECT_EQ(v, -1);
	m.set("a", 1);
	m.set("a", 2);
	EXPECT_TRUE(m.get("a", nullptr));
	EXPECT_TRUE(m.get("a", &v));
	EXPECT_EQ(v, 2);

	std::thread writer([&] {
		for (int i = 0; i < 1000; i++)
			m.set("k" + std::to_string(i % 10), i);
	});
	for (int i = 0; i < 1000; i++)
		m.get("k" + std::to_string(i % 10), &v);
	writer.join();
	EXPECT_TRUE(m.get("k9", &v));
	EXPECT_EQ(v, 999);
}
