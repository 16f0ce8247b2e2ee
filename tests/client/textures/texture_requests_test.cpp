// Texture ids asked for from other threads: requests queued and served by
// the main thread's processQueue, merged when identical, timed out when the
// main thread stalls, and late answers never taken for another request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "client/textures/texture_source.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace
{

class RequestWorld
{
public:
	RequestWorld() : source(createTextureSource(driver.get()))
	{
		source->insertSourceImage("wool.png", vxtest::filled_image(8, 8, 0xff2040ff).get());
	}
	// Serves the queue until done holds.
	template <typename Done>
	void pumpUntil(Done &&done)
	{
		for (vxtest::Deadline d; !done() && d.pending();) {
			source->processQueue();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	vxtest::TexturePackTree tree;
	vxtest::MemoryDriverHolder driver;
	std::unique_ptr<IWritableTextureSource> source;
};

std::string printed_request(const TextureRequest &request)
{
	std::ostringstream out;
	out << request;
	return out.str();
}

TEST(TextureRequests, PrintedForTheLog)
{
	EXPECT_EQ(printed_request({video::ETT_2D, {"stone.png"}}), "image=\"stone.png\"");
	EXPECT_EQ(printed_request({video::ETT_2D_ARRAY, {"a.png", "b.png"}}), "images={\"a.png\" \"b.png\" }");
	EXPECT_EQ(printed_request({video::ETT_2D_ARRAY, {}}), "images={}");
}

TEST(TextureRequests, EightThreadsOneGenerationOneId)
{
	RequestWorld w;
	vxtest::LogCapture info(LL_INFO);
	const u32 textures_before = w.driver->getTextureCount();
	std::vector<u32> ids(8, 0);
	std::atomic<int> finished{0};
	std::vector<std::thread> workers;
	for (int i = 0; i < 8; ++i) {
		workers.emplace_back([&, i] {
			ids[i] = w.source->getTextureId("wool.png^[invert:rgb");
			++finished;
		});
	}
	w.pumpUntil([&] { return finished == 8; });
	for (std::thread &t : workers)
		t.join();
	EXPECT_NE(ids[0], 0u);
	for (u32 id : ids)
		EXPECT_EQ(id, ids[0]);
	EXPECT_EQ(w.driver->getTextureCount(), textures_before + 1);
	EXPECT_EQ(w.source->getTextureName(ids[0]), "wool.png^[invert:rgb");
	EXPECT_GE(info.count("TextureSource: Queued: image=\"wool.png^[invert:rgb\""), 1u);

	// Known names are answered from any thread without the queue.
	info.clear();
	u32 again = 0;
	std::thread([&] { again = w.source->getTextureId("wool.png^[invert:rgb"); }).join();
	EXPECT_EQ(again, ids[0]);
	EXPECT_EQ(info.count("Queued"), 0u);
}

TEST(TextureRequests, ArrayTexturesFromAnotherThread)
{
	RequestWorld w;
	u32 id = 0;
	video::ITexture *texture = nullptr;
	std::atomic<bool> done{false};
	std::thread worker([&] {
		texture = w.source->addArrayTexture({"wool.png", "wool.png^[invert:rgb"}, &id);
		done = true;
	});
	w.pumpUntil([&] { return done.load(); });
	worker.join();
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(w.source->getTextureName(id), "array#1 8x8x2");
}

TEST(TextureRequests, MainThreadRequestsNeverTouchTheQueue)
{
	RequestWorld w;
	vxtest::LogCapture info(LL_INFO);
	EXPECT_NE(w.source->getTextureId("wool.png^[invert:rgb"), 0u);
	EXPECT_NE(w.source->addArrayTexture({"wool.png"}), nullptr);
	EXPECT_EQ(info.count("Queued"), 0u);

	// With nothing queued, serving returns at once.
	const auto start = std::chrono::steady_clock::now();
	w.source->processQueue();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(TextureRequests, StalledMainThreadTimesOutAndLateAnswersAreNotTakenForOthers)
{
	RequestWorld w;
	vxtest::LogCapture errors(LL_ERROR);
	std::atomic<int> phase{0};
	u32 timed_out = 99, other = 0;
	std::thread worker([&] {
		// Nobody serves for 1.2 s.
		timed_out = w.source->getTextureId("wool.png^[invert:r");
		phase = 1;
		while (phase != 2)
			std::this_thread::yield();
		// The late answer to the first request now waits in this thread's
		// result queue; it must not be the answer to another name.
		other = w.source->getTextureId("wool.png^[invert:g");
		phase = 3;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(1200));
	ASSERT_TRUE(vxtest::wait_until([&] { return phase == 1; }));
	EXPECT_EQ(timed_out, 0u);
	EXPECT_EQ(errors.count("TextureSource: Waiting for texture image=\"wool.png^[invert:r\" timed out."), 1u);

	// Served late: its answer lands in the worker's result queue.
	w.source->processQueue();
	const u32 late_id = w.source->getTextureId("wool.png^[invert:r");
	ASSERT_NE(late_id, 0u);
	phase = 2;
	w.pumpUntil([&] { return phase == 3; });
	worker.join();
	EXPECT_NE(other, 0u);
	EXPECT_NE(other, late_id);
	EXPECT_EQ(w.source->getTextureName(other), "wool.png^[invert:g");
}

TEST(TextureRequests, LongNamesFromAnotherThread)
{
	RequestWorld w;
	const std::string chain = "wool.png" + std::string(100000, '^') + "[invert:rgb";
	const std::string missing(100000, 'x');
	u32 chain_id = 0, missing_id = 0;
	std::atomic<bool> done{false};
	std::thread worker([&] {
		// Under a sanitizer on a loaded machine, making either texture can
		// outlast a worker's one-second wait; the late answer is kept, so
		// asking again finds it.
		for (int i = 0; i < 10 && chain_id == 0; ++i)
			chain_id = w.source->getTextureId(chain);
		for (int i = 0; i < 10 && missing_id == 0; ++i)
			missing_id = w.source->getTextureId(missing);
		done = true;
	});
	w.pumpUntil([&] { return done.load(); });
	worker.join();
	EXPECT_NE(chain_id, 0u);
	EXPECT_NE(missing_id, 0u);
	EXPECT_NE(chain_id, missing_id);
	EXPECT_EQ(w.source->getTextureName(missing_id), missing);
}

TEST(TextureRequests, ARepeatedWaitIsAnsweredOnce)
{
	RequestWorld w;
	std::atomic<int> step{0};
	u32 first = 99, second = 0;
	std::thread worker([&] {
		first = w.source->getTextureId("wool.png^[invert:b");
		step = 1;
		// Asked again before anyone served the first request: the same
		// queued request, not a second entry.
		second = w.source->getTextureId("wool.png^[invert:b");
		step = 2;
	});
	ASSERT_TRUE(vxtest::wait_until([&] { return step == 1; }));
	EXPECT_EQ(first, 0u);
	w.pumpUntil([&] { return step == 2; });
	worker.join();
	EXPECT_NE(second, 0u);
	EXPECT_EQ(w.driver->getTextureCount(), 1u);
}

} // namespace
