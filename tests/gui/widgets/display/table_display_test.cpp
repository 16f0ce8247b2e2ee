// The table, the text list and the edit box with its scroll bar drawn by
// the OpenGL 3 driver on llvmpipe with a real FreeType font, read back
// through the driver's screenshot, probed at named pixels and compared with
// committed references (2 per channel).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/mesh/mesh_sources.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IImage.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_edit_box_with_scroll_bar.h"
#include "gui/widgets/gui_table.h"
#include "tests/support/gl_frame.h"

namespace
{
using namespace engine;

const char *const k_table_shot_fuzz = "0.8%";

// Textures of one colour, made by the window's driver.
class TableShotTextures : public ISimpleTextureSource
{
public:
	explicit TableShotTextures(video::IVideoDriver *driver) : m_driver(driver) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		const video::SColor colour = name == "blue.png" ? video::SColor(255, 40, 80, 220)
								: video::SColor(255, 230, 200, 30);
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(12, 12));
		image->fill(colour);
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		m_made[name] = texture;
		return texture;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

class TableDisplayTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		env = gl.device->getGUIEnvironment();
		face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		ASSERT_NE(face, nullptr);
		font = fonts::FreeTypeFont::createTTFont(gl.driver, face, 16, true, true, 0);
		ASSERT_NE(font, nullptr);
		env->getSkin()->setFont(font);
		textures = std::make_unique<TableShotTextures>(gl.driver);
	}
	void TearDown() override
	{
		if (env)
			env->clear();
		if (font)
			font->drop();
		if (face)
			face->drop();
	}
	void expectLikeReference(const char *name)
	{
		if (!vxtest::GlFrame::haveCompare())
			return;
		EXPECT_EQ(gl.compareWithReference(std::string("tests/gui/widgets/display/references/") + name,
					  k_table_shot_fuzz),
				"");
	}

	vxtest::GlFrame gl{240, 160};
	gui::IGUIEnvironment *env = nullptr;
	fonts::FontFace *face = nullptr;
	fonts::FreeTypeFont *font = nullptr;
	std::unique_ptr<TableShotTextures> textures;
};

TEST_F(TableDisplayTest, ColourImageAndOpenTree)
{
	auto *table = new GUITable(env, env->getRootGUIElement(), -1, core::rect<s32>(4, 4, 236, 156), textures.get());
	GUITable::TableColumns cols(4);
	cols[0].type = "color";
	cols[1].type = "tree";
	cols[2].type = "image";
	cols[2].options = {GUITable::splitOption("1=blue.png"), GUITable::splitOption("2=yellow.png")};
	cols[3].type = "text";
	std::vector<std::string> cells = {
		"#FF4040", "0", "1", "Fruit",  //
		"", "1", "2", "Apple",	       //
		"#40FF40", "1", "1", "Pear",   //
		"", "0", "2", "Stone",	       //
		"", "1", "1", "Flint",	       //
	};
	table->setTable({{"opendepth", "1"}, {"background", "#202020"}, {"color", "#E0E0E0"}}, cols, cells);
	// Both trees start open; Stone's closes to show its "+".
	table->toggleVisibleTree(3, -1, false);
	ASSERT_EQ(table->getVisibleRows().size(), 4u);

	gl.begin(video::SColor(255, 0, 0, 0));
	env->drawAll();
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	// The background inside the border, right of every cell.
	EXPECT_EQ(gl.probe(200, 140, video::SColor(255, 32, 32, 32)), "");
	expectLikeReference("table_tree_colour_image.png");
	table->drop();
}

TEST_F(TableDisplayTest, TextListSelectionHighlight)
{
	env->getSkin()->setColor(gui::EGDC_HIGH_LIGHT, video::SColor(255, 40, 90, 160));
	auto *list = new GUITable(env, env->getRootGUIElement(), -1, core::rect<s32>(4, 4, 236, 156), textures.get());
	list->setTextList({"first", "#FF8080second", "third"}, false);
	list->setSelected(2);
	gl.begin(video::SColor(255, 0, 0, 0));
	env->drawAll();
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	const s32 row_middle = 5 + list->getRowHeight() + list->getRowHeight() / 2;
	EXPECT_EQ(gl.probe(220, row_middle, list->getHighlightColor()), "");
	expectLikeReference("text_list_selection.png");
	list->drop();
}

TEST_F(TableDisplayTest, EditBoxBarAfterScrollingToTheEnd)
{
	std::wstring text;
	for (int i = 1; i <= 30; ++i)
		text += L"line " + std::to_wstring(i) + L"\n";
	auto *box = new GUIEditBoxWithScrollBar(L"", true, env, env->getRootGUIElement(), -1,
			core::rect<s32>(4, 4, 236, 156), textures.get(), false, true);
	box->setMultiLine(true);
	box->setWordWrap(true);
	box->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
	box->setText(text.c_str());
	gl.begin(video::SColor(255, 200, 200, 200));
	env->drawAll();
	gl.shoot();
	gui::IGUIScrollBar *bar = box->getVScrollBar();
	ASSERT_TRUE(bar->isVisible());
	bar->setPos(bar->getMax());
	gl.begin(video::SColor(255, 200, 200, 200));
	env->drawAll();
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	EXPECT_GT(box->getVScrollPos(), 0);
	// Read-only: no background over the cleared grey.
	EXPECT_EQ(gl.probe(100, 150, video::SColor(255, 200, 200, 200)), "");
	expectLikeReference("edit_box_scrolled_to_end.png");
	box->drop();
}

} // namespace
