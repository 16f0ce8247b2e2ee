// The program's input steps on a game without a server: the focus the
// window gives and takes, the first frame after activation, and the view
// the mouse turns, over a stub device and a scripted input handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "engine/video/null_driver.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/windowless_device.h"

namespace game_view_test
{
using namespace engine;

class StubWindow : public vxtest::WindowlessDevice
{
public:
	explicit StubWindow(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(true); }
	bool isWindowActive() const override { return active; }
	bool isWindowFocused() const override { return active; }

	bool active = true;
};

class RecordingInput : public InputHandler
{
public:
	float getAxisValue(uint32_t) const override { return 0.0f; }
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return false; }
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32 x, s32 y) override { calls.push_back("centre " + std::to_string(x) + "," + std::to_string(y)); }
	core::vector2d<s32> getMouseMovement() override
	{
		auto m = movement;
		movement = {0, 0};
		return m;
	}
	s32 getMouseWheel() override { return 0; }
	void clear() override { calls.push_back("clear"); }
	void releaseAllKeys() override { calls.push_back("release all"); }
	void clearWasKeyPressed() override { calls.push_back("clear pressed"); }

	core::vector2d<s32> movement{0, 0};
	std::vector<std::string> calls;
};

class GameView : public ::testing::Test
{
protected:
	void SetUp() override
	{
		SEngineCreationParameters params;
		window = new StubWindow(params);
		game.m_device = window;
		game.m_driver = window->getVideoDriver();
		game.m_input = &input;
		game.m_mouse_sensitivity = 0.2f;
		game.m_first_loop_after_activation = true;
	}
	void TearDown() override
	{
		game.m_device = nullptr;
		game.m_driver = nullptr;
		game.m_input = nullptr;
		window->drop();
	}

	vxtest::GlobalSettings settings;
	RecordingInput input;
	Game game;
	StubWindow *window = nullptr;
	ProgramFrameSteps steps;
};

TEST_F(GameView, FirstFrameAfterActivationOnlyCentresTheMouse)
{
	CameraOrientation target;
	input.movement = {50, 0};
	steps.updateViewDirection(game, target, 0.016f);
	EXPECT_EQ(target.camera_yaw, 0.0f) << "the pointer's jump does not turn the view";
	EXPECT_EQ(input.calls, (std::vector<std::string>{"centre 320,240"}));
	EXPECT_FALSE(game.m_first_loop_after_activation);

	input.calls.clear();
	input.movement = {50, 0};
	steps.updateViewDirection(game, target, 0.016f);
	EXPECT_FLOAT_EQ(target.camera_yaw, -10.0f);
	EXPECT_EQ(input.calls, (std::vector<std::string>{"centre 320,240"})) << "moved: put back";

	// Another window takes over and gives back: again only centring.
	window->active = false;
	input.movement = {50, 0};
	steps.updateViewDirection(game, target, 0.016f);
	EXPECT_TRUE(game.m_first_loop_after_activation);
	window->active = true;
	input.movement = {50, 0};
	steps.updateViewDirection(game, target, 0.016f);
	EXPECT_FLOAT_EQ(target.camera_yaw, -10.0f);
}

TEST_F(GameView, LosingFocusReleasesKeysOnceThenClears)
{
	steps.handleFrameInput(game, 0.016f);
	EXPECT_TRUE(game.m_game_focused);
	EXPECT_TRUE(input.calls.empty());

	window->active = false;
	for (int i = 0; i < 3; ++i)
		steps.handleFrameInput(game, 0.016f);
	EXPECT_FALSE(game.m_game_focused);
	EXPECT_EQ(input.calls, (std::vector<std::string>{"release all", "clear", "clear"}));
}

// With nothing to point from (no client yet), the interaction step still
// ends the frame's presses: a toggle key pressed once acts once.
TEST_F(GameView, FrameEndsItsPressesWithoutAPlayerToInteract)
{
	steps.processPlayerInteraction(game, 0.016f);
	EXPECT_EQ(input.calls, (std::vector<std::string>{"clear pressed"}));
}

} // namespace game_view_test
