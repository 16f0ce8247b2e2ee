// The context manager over a bare SDL window and GL context made here (the
// device comes later): swap interval, entry points by name, and a frame
// cleared to a colour and read back.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/os/logger.h"
#include "engine/video/sdl_manager.h"

namespace engine
{
namespace
{

class ContextLogReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_LOG_TEXT_EVENT)
			Texts.push_back({event.LogEvent.Text, event.LogEvent.Level});
		return true;
	}
	std::vector<std::pair<std::string, ELOG_LEVEL>> Texts;
};

class ContextManagerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
		SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
		window = SDL_CreateWindow("context manager test", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
		ASSERT_NE(window, nullptr) << SDL_GetError();
		context = SDL_GL_CreateContext(window);
		ASSERT_NE(context, nullptr) << SDL_GetError();
		logger = os::Printer::acquireLogger(&receiver, ELL_DEBUG);
	}
	void TearDown() override
	{
		if (logger)
			logger->drop();
		if (context)
			SDL_GL_DeleteContext(context);
		if (window)
			SDL_DestroyWindow(window);
		SDL_Quit();
	}

	SDL_Window *window = nullptr;
	SDL_GLContext context = nullptr;
	ContextLogReceiver receiver;
	ILogger *logger = nullptr;
};

TEST_F(ContextManagerTest, RefusedSwapIntervalIsLoggedAndIgnored)
{
	// Without a current context SDL refuses any swap interval.
	ASSERT_EQ(SDL_GL_MakeCurrent(window, nullptr), 0);
	video::CSDLManager *manager = new video::CSDLManager(window);
	SEngineCreationParameters params;
	params.Vsync = true;
	EXPECT_TRUE(manager->initialize(params, video::SExposedVideoData()));
	ASSERT_EQ(receiver.Texts.size(), 1u);
	EXPECT_EQ(receiver.Texts[0].first, "Setting GL swap interval failed");
	EXPECT_EQ(receiver.Texts[0].second, ELL_INFORMATION);
	manager->drop();
}

TEST_F(ContextManagerTest, ClearedFrameReadsBackThroughLoadedEntryPoints)
{
	video::CSDLManager *manager = new video::CSDLManager(window);
	EXPECT_TRUE(manager->initialize(SEngineCreationParameters(), video::SExposedVideoData()));
	EXPECT_TRUE(manager->generateSurface());
	EXPECT_TRUE(manager->generateContext());
	EXPECT_TRUE(manager->activateContext(manager->getContext(), false));

	ASSERT_NE(manager->getProcAddress("glGetString"), nullptr);
	auto clearColor = reinterpret_cast<void(APIENTRY *)(GLfloat, GLfloat, GLfloat, GLfloat)>(
			manager->getProcAddress("glClearColor"));
	auto clear = reinterpret_cast<void(APIENTRY *)(GLbitfield)>(manager->getProcAddress("glClear"));
	auto readPixels = reinterpret_cast<void(APIENTRY *)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *)>(
			manager->getProcAddress("glReadPixels"));
	auto finish = reinterpret_cast<void(APIENTRY *)()>(manager->getProcAddress("glFinish"));
	ASSERT_TRUE(clearColor && clear && readPixels && finish);

	clearColor(1.0f, 0.5f, 0.25f, 1.0f);
	clear(GL_COLOR_BUFFER_BIT);
	finish();
	unsigned char pixel[4] = {};
	readPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 255);
	EXPECT_EQ(pixel[1], 128);
	EXPECT_EQ(pixel[2], 64);
	EXPECT_TRUE(manager->swapBuffers());
	manager->drop();
}

} // namespace
} // namespace engine
