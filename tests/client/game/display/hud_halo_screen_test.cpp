// The halo around the pointed node in a real window: the program's rendering
// engine with the OpenGL 3 driver on Mesa's llvmpipe under Xvfb, the shipped
// "selection_shader" through the shader source and the base pack's halo
// image. The halo must show (its edges brighter than its middle), drawn
// through the shader and without a GL error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/event.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/opengl3_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"

namespace
{

using engine::video::SColor;

class IgnoreEvents : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &) override { return false; }
};

TEST(HudScreen, HaloThroughTheSelectionShader)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	vxtest::GlobalSettings settings;
	const std::string old_share = porting::path_share;
	porting::path_share = VX_SOURCE_DIR;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "320");
	g_settings->set("screen_h", "240");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	g_settings->set("node_highlighting", "halo");
	clearTextureNameCache();
	{
		IgnoreEvents events;
		RenderingEngine engine(&events);
		vxtest::GlFrame gl(RenderingEngine::get_raw_device());
		ASSERT_NE(gl.driver, nullptr);
		ASSERT_EQ(gl.driver->getDriverType(), video::EDT_OPENGL3);
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(gl.driver));
		ShaderSource shaders;
		vxtest::ItemMeshTestClient items(tsrc.get());
		std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
		LocalPlayer player("hud", idef.get());

		HudSources sources;
		sources.items = &items;
		sources.shaders = &shaders;
		sources.player = &player;
		sources.driver = gl.driver;
		sources.font = gl.device->getGUIEnvironment()->getBuiltInFont();
		sources.window_size = [&] {
			const auto size = gl.driver->getScreenSize();
			return v2u32(size.Width, size.Height);
		};
		Hud hud(sources);
		ASSERT_EQ(hud.mode, Hud::HIGHLIGHT_HALO);
		EXPECT_NE(hud.selectionMaterial().MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL)
				<< "the halo did not get the selection shader";
		ASSERT_NE(hud.selectionMaterial().getTexture(0), nullptr) << "no halo.png";

		// A node in world units (10 a node), which the halo widens by half a
		// unit, seen through a projection that shrinks by 10: the halo spans
		// x 72..248 and y 54..186 of the window.
		hud.selection_boxes = {aabb3f(-5.0f, -5.0f, -5.0f, 5.0f, 5.0f, 5.0f)};
		hud.selection_mesh_color = SColor(255, 255, 255, 255);
		hud.setSelectionPos(v3f(0, 0, 0), v3s16(0, 0, 0));
		hud.updateSelectionMesh(v3s16(0, 0, 0));
		ASSERT_NE(hud.selectionMesh(), nullptr);

		gl.driver->setTransform(video::ETS_VIEW, core::matrix4());
		core::matrix4 shrink;
		shrink[0] = shrink[5] = shrink[10] = 0.1f;
		gl.driver->setTransform(video::ETS_PROJECTION, shrink);
		gl.begin(SColor(255, 0, 0, 255));
		hud.drawSelectionMesh();
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
		auto *gl3 = dynamic_cast<engine::video::COpenGL3DriverBase *>(gl.driver);
		ASSERT_NE(gl3, nullptr);
		EXPECT_FALSE(gl3->testGLError(__FILE__, __LINE__)) << gl.log.joined();

		// Outside the box only the clear colour.
		EXPECT_EQ(gl.probe(20, 20, SColor(255, 0, 0, 255)), "");
		EXPECT_EQ(gl.probe(300, 220, SColor(255, 0, 0, 255)), "");
		// The halo image is most opaque at its rim: white shows near the
		// box's edge and much less in its middle; blue shows through both.
		const SColor rim = gl.at(74, 120), middle = gl.at(160, 120);
		EXPECT_GE(rim.getRed(), 100u) << vxtest::GlFrame::colourText(rim);
		EXPECT_LE(middle.getRed(), 60u) << vxtest::GlFrame::colourText(middle);
		EXPECT_GT(rim.getRed(), middle.getRed() + 50);
		EXPECT_GE(middle.getBlue(), 200u) << vxtest::GlFrame::colourText(middle);
	}
	porting::path_share = old_share;
	clearTextureNameCache();
}

} // namespace
