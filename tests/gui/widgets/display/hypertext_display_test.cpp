// Hypertext documents drawn by the OpenGL 3 driver under Xvfb (llvmpipe)
// with the real font engine over DejaVu, read back from the screen: a laid
// out document against a committed reference, the same pixels once the
// layout is kept between frames, and an item element drawn through the
// item definitions and a PNG the test writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_stack_drawing.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IImage.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_hypertext.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;

const char *const k_hypertext_shot_fuzz = "2%";

// Plain textures: "blue.png" 32 x 32, everything else 16 x 16 orange.
class ShotTextures : public ISimpleTextureSource
{
public:
	explicit ShotTextures(video::IVideoDriver *driver) : m_driver(driver) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		const bool blue = name == "blue.png";
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8,
				blue ? core::dimension2d<u32>(32, 32) : core::dimension2d<u32>(16, 16));
		image->fill(blue ? video::SColor(255, 40, 60, 220) : video::SColor(255, 240, 140, 20));
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		m_made[name] = texture;
		return texture;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

class HypertextDisplayTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		widgettest::useDejaVuFonts();
		env = gl.device->getGUIEnvironment();
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		textures = std::make_unique<ShotTextures>(gl.driver);
	}
	void TearDown() override
	{
		if (env)
			env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
	}
	video::IImage *frame()
	{
		gl.begin(video::SColor(255, 0, 0, 0));
		env->drawAll();
		return gl.shoot();
	}

	vxtest::GlobalSettings settings;
	vxtest::GlFrame gl{320, 240};
	gui::IGUIEnvironment *env = nullptr;
	std::unique_ptr<ShotTextures> textures;
};

TEST_F(HypertextDisplayTest, DocumentLikeReferenceAndUnchangedWhileTheLayoutIsKept)
{
	auto *h = new GUIHyperText(
			L"<global background=#203040 margin=6><center><big>Stonefield</big></center>\n"
			L"<img name=blue.png float=right width=48 height=48>"
			L"The <b>river</b> runs past <i>quiet</i> hills; follow the "
			L"<action name=go>lantern path</action> to the <mono>mono</mono> gate.\n"
			L"<justify>Words of a justified paragraph spread over the whole width of the element, "
			L"and its last line stays ragged.</justify>\n"
			L"<style color=#ffcc00 size=12>small and yellow</style>",
			env, env->getRootGUIElement(), -1, core::rect<s32>(10, 10, 310, 230), nullptr, textures.get(),
			video::SColor(255, 20, 20, 20), video::SColor(255, 230, 230, 230));
	h->drop();
	video::IImage *first = frame();
	ASSERT_NE(first, nullptr) << gl.log.joined();
	first->grab();
	// The float sits at the right margin.
	EXPECT_EQ(gl.probe(10 + 300 - 6 - 24, 10 + 60, video::SColor(255, 40, 60, 220)), "");
	EXPECT_EQ(h->getLayoutCount(), 1u);
	if (vxtest::GlFrame::haveCompare()) {
		EXPECT_EQ(gl.compareWithReference("tests/gui/widgets/display/references/hypertext_document.png",
						  k_hypertext_shot_fuzz),
				"");
	}

	// Later frames draw from the kept layout: the very same pixels.
	video::IImage *later = nullptr;
	for (int i = 0; i < 3; ++i)
		later = frame();
	EXPECT_EQ(h->getLayoutCount(), 1u);
	ASSERT_EQ(later->getDimension(), first->getDimension());
	int differing = 0;
	for (u32 y = 0; y < 240; ++y)
		for (u32 x = 0; x < 320; ++x)
			differing += later->getPixel(x, y) != first->getPixel(x, y);
	EXPECT_EQ(differing, 0);
	first->drop();
}

TEST_F(HypertextDisplayTest, ItemElementDrawsTheItemsImage)
{
	// The item's image is a PNG written here, found through texture_path.
	vxtest::TempDir dir;
	video::IImage *png = gl.driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
	png->fill(video::SColor(255, 30, 200, 90));
	ASSERT_TRUE(gl.driver->writeImageToFile(png, dir.file("ht_gem.png").c_str()));
	png->drop();
	g_settings->set("texture_path", dir.path());
	clearTextureNameCache();
	holdExtrusionMeshCache();
	resetItemRotationTimes();
	{
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(gl.driver));
		vxtest::ItemMeshTestClient client(tsrc.get());
		ItemDefinition gem;
		gem.name = "ht_test:gem";
		gem.type = ITEM_CRAFT;
		gem.inventory_image.name = "ht_gem.png";
		client.addItem(gem);

		auto *h = new GUIHyperText(L"<item name=ht_test:gem width=64 height=64> and <item name=MBOItem>", env,
				env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 320, 240), &client, textures.get(),
				video::SColor(255, 20, 20, 20), video::SColor(255, 230, 230, 230));
		h->drop();
		ASSERT_NE(frame(), nullptr);
		// Margin 3: the item covers 3..67.
		EXPECT_EQ(gl.probe(35, 35, video::SColor(255, 30, 200, 90), 4), "");
		EXPECT_EQ(gl.probe(100, 200, video::SColor(255, 0, 0, 0)), "");
		env->clear();
	}
	releaseExtrusionMeshCache();
	clearTextureNameCache();
}

} // namespace
