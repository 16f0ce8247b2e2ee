// The sky drawn by the OpenGL 3 driver: the gradient around a level camera,
// nothing indoors, and the skybox-only state that hides the gradient.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/rendering_engine.h"
#include "client/render/sky.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"

namespace
{

bool sky_pixel_near(video::SColor a, video::SColor b, int tolerance)
{
	return std::abs((int)a.getRed() - (int)b.getRed()) <= tolerance &&
			std::abs((int)a.getGreen() - (int)b.getGreen()) <= tolerance &&
			std::abs((int)a.getBlue() - (int)b.getBlue()) <= tolerance;
}

std::string sky_pixel_text(video::SColor c)
{
	return "(" + std::to_string(c.getRed()) + "," + std::to_string(c.getGreen()) + "," +
			std::to_string(c.getBlue()) + ")";
}

TEST(SkyDisplay, GradientAroundTheCameraAndNothingIndoors)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	vxtest::GlobalSettings settings;
	struct ShareFolder
	{
		std::string old = porting::path_share;
		ShareFolder() { porting::path_share = VX_SOURCE_DIR; }
		~ShareFolder() { porting::path_share = old; }
	} share;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "96");
	g_settings->set("screen_h", "64");
	g_settings->set("directional_colored_fog", "false");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	ASSERT_NE(driver, nullptr);
	scene::ISceneManager *smgr = RenderingEngine::get_raw_device()->getSceneManager();
	scene::ICameraSceneNode *camera = smgr->addCameraSceneNode(nullptr, v3f(0, 0, 0), v3f(0, 0, 100));
	camera->setNearValue(1.0f);
	camera->setFarValue(1000.0f);
	Sky *sky = new Sky(-1, smgr, nullptr, nullptr);
	sky->setSunVisible(false);
	sky->setMoonVisible(false);
	sky->setSunriseVisible(false);
	sky->setStarsVisible(false);

	const video::SColor clear(255, 255, 0, 255);
	auto shoot = [&]() {
		driver->beginScene(video::ECBF_ALL, clear, 1.0f, 0, video::SExposedVideoData());
		smgr->drawAll();
		video::IImage *image = driver->createScreenShot();
		driver->endScene();
		return image;
	};

	// Noon: level, the lower half is the background colour; the gradient
	// ends at 0.45 up, a little below the top of the window.
	sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0, 0);
	video::IImage *noon = shoot();
	ASSERT_NE(noon, nullptr);
	const video::SColor below = noon->getPixel(48, 60);
	EXPECT_TRUE(sky_pixel_near(below, sky->getBgColor(), 3))
			<< sky_pixel_text(below) << " vs " << sky_pixel_text(sky->getBgColor());
	const video::SColor above = noon->getPixel(48, 20);
	EXPECT_FALSE(sky_pixel_near(above, clear, 30)) << sky_pixel_text(above);
	EXPECT_FALSE(sky_pixel_near(above, sky->getBgColor(), 1)) << sky_pixel_text(above);
	noon->drop();

	// Without the gradient and without a skybox only the clear colour is
	// left.
	sky->setVisible(false);
	video::IImage *bare = shoot();
	EXPECT_TRUE(sky_pixel_near(bare->getPixel(48, 32), clear, 3)) << sky_pixel_text(bare->getPixel(48, 32));
	bare->drop();

	sky->setVisible(true);
	sky->update(0.5f, 1.0f, 1.0f, false, SkyCameraMode::first, 0, 0);
	video::IImage *indoors = shoot();
	EXPECT_TRUE(sky_pixel_near(indoors->getPixel(48, 32), clear, 3))
			<< sky_pixel_text(indoors->getPixel(48, 32));
	indoors->drop();

	sky->remove();
	sky->drop();
}

} // namespace
