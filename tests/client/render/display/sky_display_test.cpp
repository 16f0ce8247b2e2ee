// The sky drawn by the OpenGL 3 driver: the gradient around a level camera,
// nothing indoors, the skybox-only state that hides the gradient, and solid
// scenery in front of the sky however far away it stands.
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
#include "engine/scene/ISceneNode.h"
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

// A square of one colour facing the camera along +z, drawn in the solid
// pass with the depth test on.
class SolidSquare final : public scene::ISceneNode
{
public:
	SolidSquare(scene::ISceneManager *smgr, f32 z, f32 half, video::SColor colour) :
		scene::ISceneNode(smgr->getRootSceneNode(), smgr, -1)
	{
		m_box.reset(v3f(-half, -half, z));
		m_box.addInternalPoint(v3f(half, half, z));
		setAutomaticCulling(scene::CULL_OFF);
		m_material.MaterialType = video::EMT_SOLID;
		m_material.BackfaceCulling = false;
		m_material.FogEnable = false;
		const v3f n(0, 0, -1);
		m_vertices[0] = video::S3DVertex(v3f(-half, -half, z), n, colour, v2f(0, 0));
		m_vertices[1] = video::S3DVertex(v3f(half, -half, z), n, colour, v2f(1, 0));
		m_vertices[2] = video::S3DVertex(v3f(half, half, z), n, colour, v2f(1, 1));
		m_vertices[3] = video::S3DVertex(v3f(-half, half, z), n, colour, v2f(0, 1));
	}
	void OnRegisterSceneNode() override
	{
		if (IsVisible)
			SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_SOLID);
	}
	void render() override
	{
		video::IVideoDriver *driver = SceneManager->getVideoDriver();
		driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
		driver->setMaterial(m_material);
		static const u16 indices[] = {0, 1, 2, 0, 2, 3};
		driver->drawVertexPrimitiveList(m_vertices, 4, indices, 2, video::EVT_STANDARD,
				scene::EPT_TRIANGLES, video::EIT_16BIT);
	}
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }

private:
	core::aabbox3d<f32> m_box;
	video::SMaterial m_material;
	video::S3DVertex m_vertices[4];
};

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

	// The sky is drawn after the solid scene and only where it left the
	// cleared depth: a wall ahead, nearer than the far plane but beyond the
	// sky's own size (half the far plane), and a wall near by both stay in
	// front of it, the gradient around them.
	sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0, 0);
	for (const f32 z : {900.0f, 50.0f}) {
		SolidSquare *wall = new SolidSquare(smgr, z, z * 0.2f, video::SColor(255, 0, 255, 0));
		video::IImage *walled = shoot();
		const video::SColor centre = walled->getPixel(48, 32);
		EXPECT_TRUE(sky_pixel_near(centre, video::SColor(255, 0, 255, 0), 3))
				<< "wall at " << z << ": " << sky_pixel_text(centre);
		const video::SColor beside = walled->getPixel(48, 60);
		EXPECT_TRUE(sky_pixel_near(beside, sky->getBgColor(), 3))
				<< "below the wall at " << z << ": " << sky_pixel_text(beside);
		walled->drop();
		wall->remove();
		wall->drop();
	}

	sky->remove();
	sky->drop();
}

} // namespace
