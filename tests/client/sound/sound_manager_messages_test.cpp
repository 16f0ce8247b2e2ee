// The queues between a sound manager proxy and its sound thread: order kept
// across threads, the empty value when a wait runs out, and floods that
// lose nothing.
#include <thread>

#include <gtest/gtest.h>

#include "client/sound/sound_manager_messages.h"

using namespace sound;
namespace to_mgr = sound::sound_manager_messages_to_mgr;
namespace to_proxy = sound::sound_manager_messages_to_proxy;

TEST(SoundManagerMessages, EmptyTimedWaitYieldsTheEmptyValue)
{
	SoundQueueToMgr to_manager;
	SoundQueueToProxy to_owner;
	EXPECT_TRUE(std::holds_alternative<std::monostate>(to_manager.pop_frontNoEx(10)));
	EXPECT_TRUE(std::holds_alternative<std::monostate>(to_owner.pop_frontNoEx(0)));
}

TEST(SoundManagerMessages, OrderIsKeptAcrossThreads)
{
	SoundQueueToMgr queue;
	constexpr s32 k_message_count = 10000;
	std::thread writer([&] {
		for (s32 i = 1; i <= k_message_count; ++i) {
			// Every kind with a payload travels, strings and specs by value.
			switch (i % 3) {
			case 0:
				queue.push_back(to_mgr::PlaySound{i, SoundSpec("step_" + std::to_string(i), 0.5f)});
				break;
			case 1:
				queue.push_back(to_mgr::StopSound{i});
				break;
			default:
				queue.push_back(to_mgr::FadeSound{i, -0.5f, 0.0f});
			}
		}
		queue.push_back(to_mgr::PleaseStop{});
	});
	s32 expected = 1;
	for (;;) {
		SoundManagerMsgToMgr msg = queue.pop_frontNoEx(60000);
		ASSERT_FALSE(std::holds_alternative<std::monostate>(msg)) << "timed out at " << expected;
		if (std::holds_alternative<to_mgr::PleaseStop>(msg))
			break;
		s32 id = -1;
		if (auto *play = std::get_if<to_mgr::PlaySound>(&msg)) {
			id = play->id;
			EXPECT_EQ(play->spec.name, "step_" + std::to_string(id));
		} else if (auto *stop = std::get_if<to_mgr::StopSound>(&msg)) {
			id = stop->id;
		} else if (auto *fade = std::get_if<to_mgr::FadeSound>(&msg)) {
			id = fade->id;
		}
		ASSERT_EQ(id, expected);
		++expected;
	}
	writer.join();
	EXPECT_EQ(expected, k_message_count + 1);
}

TEST(SoundManagerMessages, AFloodBeforeTheReaderLosesNothing)
{
	SoundQueueToProxy queue;
	constexpr s32 k_flood = 1000000;
	std::thread writer([&] {
		for (s32 i = 1; i <= k_flood; ++i)
			queue.push_back(to_proxy::ReportRemovedSound{i});
		queue.push_back(to_proxy::Stopped{});
	});
	writer.join();
	EXPECT_EQ(queue.size(), (size_t)k_flood + 1);
	for (s32 i = 1; i <= k_flood; ++i) {
		SoundManagerMsgToProxy msg = queue.pop_frontNoEx(0);
		auto *report = std::get_if<to_proxy::ReportRemovedSound>(&msg);
		ASSERT_NE(report, nullptr) << "at " << i;
		ASSERT_EQ(report->id, i);
	}
	EXPECT_TRUE(std::holds_alternative<to_proxy::Stopped>(queue.pop_frontNoEx(0)));
	EXPECT_TRUE(std::holds_alternative<std::monostate>(queue.pop_frontNoEx(0)));
}
