// The model preview drawn by the OpenGL 3 driver under Xvfb: the model and
// its pane appear only inside the element, and the window's viewport and
// 2D drawing are as before once it has drawn.
#include <gtest/gtest.h>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "gui/widgets/gui_scene.h"
#include "tests/support/gl_frame.h"

namespace
{
using namespace engine;

// A red box between the corners, all six faces.
scene::SkinnedMesh *redBoxMesh(core::vector3d<f32> lo, core::vector3d<f32> hi)
{
	scene::SkinnedMeshBuilder builder;
	scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
	for (int corner = 0; corner < 8; ++corner) {
		const core::vector3d<f32> p((corner & 1) ? hi.X : lo.X, (corner & 2) ? hi.Y : lo.Y,
				(corner & 4) ? hi.Z : lo.Z);
		buf->VerticesStandard->Data.emplace_back(p, core::vector3d<f32>(0, 0, -1),
				video::SColor(0xffff0000), core::vector2d<f32>(0, 0));
	}
	buf->Indices->Data = {0, 2, 1, 1, 2, 3, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5, 2, 6, 3, 3, 6, 7, 0, 4, 2,
			2, 4, 6, 1, 3, 5, 5, 3, 7};
	buf->getMaterial().BackfaceCulling = false;
	return std::move(builder).finalize();
}

TEST(GUISceneDrawing, ModelAndPaneStayInsideTheElement)
{
	vxtest::GlFrame gl(200, 200);
	ASSERT_NE(gl.device, nullptr);
	gui::IGUIEnvironment *env = gl.device->getGUIEnvironment();
	scene::ISceneManager *smgr = gl.device->getSceneManager();
	scene::SkinnedMesh *mesh = redBoxMesh({0, 1, 2}, {2, 3, 4});

	auto *preview = new GUIScene(env, smgr, env->getRootGUIElement(), nullptr, core::rect<s32>(50, 50, 150, 150));
	preview->setMesh(mesh);
	StyleSpec::StateStyles styles;
	styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::BGCOLOR, "#0000ff");
	preview->setStyles(styles);

	const core::rect<s32> viewport_before = gl.driver->getViewPort();
	gl.begin(video::SColor(0xff00ff00));
	preview->draw();
	EXPECT_EQ(gl.driver->getViewPort(), viewport_before);
	// 2D drawing after the preview lands where it is asked to.
	gl.driver->draw2DRectangle(video::SColor(0xffffffff), core::rect<s32>(0, 0, 20, 20));
	ASSERT_NE(gl.shoot(), nullptr);

	// The centred model fills the middle of the element.
	EXPECT_EQ(gl.probe(100, 100, video::SColor(0xffff0000), 8), "");
	// Outside the element: the clear colour, and the white square.
	for (auto [x, y] : {std::pair<u32, u32>{30, 100}, {170, 100}, {100, 30}, {100, 170}, {190, 190}})
		EXPECT_EQ(gl.probe(x, y, video::SColor(0xff00ff00), 2), "") << x << "," << y;
	EXPECT_EQ(gl.probe(10, 10, video::SColor(0xffffffff), 2), "");

	preview->drop();
	mesh->drop();
}

// A plain element that clips its children to its rectangle.
class ClippingParent : public gui::IGUIElement
{
public:
	ClippingParent(gui::IGUIEnvironment *env, const core::rect<s32> &r) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, r)
	{
	}
};

TEST(GUISceneDrawing, NoClipLetsTheModelOutOfAClippingParent)
{
	vxtest::GlFrame gl(200, 200);
	ASSERT_NE(gl.device, nullptr);
	gui::IGUIEnvironment *env = gl.device->getGUIEnvironment();
	scene::ISceneManager *smgr = gl.device->getSceneManager();
	scene::SkinnedMesh *mesh = redBoxMesh({-1, -1, -1}, {1, 1, 1});
	auto *parent = new ClippingParent(env, core::rect<s32>(50, 50, 100, 100));

	for (const char *noclip : {"", "yes"}) {
		SCOPED_TRACE(noclip);
		auto *preview = new GUIScene(env, smgr, parent, nullptr, core::rect<s32>(0, 0, 100, 100));
		preview->setMesh(mesh);
		StyleSpec::StateStyles styles;
		if (*noclip)
			styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::NOCLIP, noclip);
		preview->setStyles(styles);
		gl.begin(video::SColor(0xff00ff00));
		preview->draw();
		ASSERT_NE(gl.shoot(), nullptr);
		const std::string inside_parent = gl.probe(75, 75, video::SColor(0xffff0000), 8);
		const std::string beyond_parent = gl.probe(125, 125, video::SColor(0xff00ff00), 2);
		EXPECT_EQ(inside_parent, "");
		if (*noclip)
			EXPECT_NE(beyond_parent, "") << "the model should reach past the parent";
		else
			EXPECT_EQ(beyond_parent, "");
		preview->remove();
		preview->drop();
	}
	parent->remove();
	parent->drop();
	mesh->drop();
}

} // namespace
