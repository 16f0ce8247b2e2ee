// Pictures and colours of a form: images and their nine-slice rectangles,
// animated strips, item images, backgrounds, boxes, the background colour
// and the model element without a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIImage.h"
#include "gui/widgets/gui_animated_image.h"
#include "gui/widgets/gui_background_image.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::TestFormMenu;
using vxtest::LogCapture;

// A window over the fixture's coloured textures (16 x 16 each; names
// starting with "missing" have none), with its background state readable.
class PictureMenu : public TestFormMenu
{
public:
	PictureMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form, ISimpleTextureSource *tsrc) :
			TestFormMenu(env, mgr, form)
	{
		m_tsrc = tsrc;
	}
	video::SColor bgcolor() const { return m_bgcolor; }
	video::SColor fullscreenColor() const { return m_fullscreen_bgcolor; }
	bool fullscreen() const { return m_bg_fullscreen; }
	bool nonfullscreen() const { return m_bg_nonfullscreen; }
	using GUIFormSpecMenu::parseMiddleRect;
};

class FormImagesTest : public formtest::FormFixture
{
protected:
	void TearDown() override
	{
		for (PictureMenu *m : m_made) {
			m->remove();
			m->drop();
		}
		FormFixture::TearDown();
	}
	PictureMenu *built(const std::string &form, ISimpleTextureSource *textures = nullptr)
	{
		auto *m = new PictureMenu(env, &menus, form, textures ? textures : tsrc);
		m_made.push_back(m);
		m->build({1280, 720});
		return m;
	}
	std::vector<PictureMenu *> m_made;
};

TEST_F(FormImagesTest, MiddleRectangles)
{
	struct Case
	{
		const char *text;
		core::rect<s32> rect;
		bool warns;
	};
	const Case cases[] = {
		{"8", {8, 8, -8, -8}, false},
		{"4,6", {4, 6, -4, -6}, false},
		{"1,2,3,4", {1, 2, 3, 4}, false},
		{"1,2,3", {0, 0, 0, 0}, true},
		{"", {0, 0, 0, 0}, false},
		// Huge insets are held where one less another is still a number
		// (larger than any texture all the same: drawn unsliced).
		{"99999999999", {536870912, 536870912, -536870912, -536870912}, false},
		{"-2147483648", {-536870912, -536870912, 536870912, 536870912}, false},
		{"2147483647,-9e99,-2147483647,nan", {536870912, -536870912, -536870912, 0}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		LogCapture warnings(LL_WARNING);
		core::rect<s32> r(0, 0, 0, 0);
		PictureMenu::parseMiddleRect(c.text, r);
		EXPECT_EQ(r, c.rect);
		EXPECT_EQ(warnings.count("Invalid rectangle string format: \"1,2,3\""), c.warns ? 1u : 0u);
	}
}

TEST_F(FormImagesTest, ImageForms)
{
	struct Case
	{
		const char *form;
		// "plain" (the engine image), "sliced" (the animated image) or "none".
		const char *made;
		v2s32 size; // -1: the element's size is S x imgsize
		bool clipped;
	};
	const Case cases[] = {
		{"formspec_version[3]size[5,5]image[1,1;a.png]", "plain", {16, 16}, true},
		{"formspec_version[3]size[5,5]image[1,1;missing.png]", "plain", {0, 0}, true},
		{"formspec_version[3]size[5,5]image[0,0;2,2;a.png;8]", "sliced", {-1, -1}, true},
		{"formspec_version[3]size[5,5]image[0,0;2,2;a.png;8,8,-8,24]", "plain", {-1, -1}, true},
		{"formspec_version[3]size[5,5]image[0,0;2,2;a.png;1,2,3]", "plain", {-1, -1}, true},
		{"formspec_version[2]size[5,5]image[0,0;2,2;a.png]", "plain", {-1, -1}, false},
		{"formspec_version[3]size[5,5]style_type[image;noclip=true]image[0,0;2,2;a.png]", "plain", {-1, -1},
				false},
		{"formspec_version[3]size[5,5]image[0;2,2;a.png]", "none", {0, 0}, true},
		{"formspec_version[3]size[5,5]image[0,0;2;a.png]", "none", {0, 0}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		PictureMenu *m = built(c.form);
		if (std::string(c.made) == "none") {
			EXPECT_TRUE(m->passThroughElements().empty());
			continue;
		}
		ASSERT_EQ(m->passThroughElements().size(), 1u);
		gui::IGUIElement *e = m->passThroughElements()[0];
		const bool sliced = dynamic_cast<GUIAnimatedImage *>(e) != nullptr;
		EXPECT_EQ(sliced, std::string(c.made) == "sliced");
		const v2s32 img = m->getImgsize();
		const v2s32 want = c.size.X < 0 ? v2s32(2 * img.X, 2 * img.Y) : c.size;
		// The GUI keeps every element at least one pixel on each side.
		EXPECT_EQ(e->getRelativePosition().getWidth(), std::max(want.X, 1));
		EXPECT_EQ(e->getRelativePosition().getHeight(), std::max(want.Y, 1));
		EXPECT_EQ(e->isNotClipped(), !c.clipped);
		ASSERT_FALSE(m->fields().empty());
		EXPECT_EQ(m->fields().back().priority, 1);
		EXPECT_FALSE(m->fields().back().send);
	}
}

TEST_F(FormImagesTest, MissingSizeWarnings)
{
	const std::pair<const char *, const char *> cases[] = {
		{"image[0,0;1,1;a.png]", "Invalid use of image without a size[] element"},
		{"animated_image[0,0;1,1;a;a.png;2;100]", "Invalid use of animated_image without a size[] element"},
		{"item_image[0,0;1,1;default:stone]", "invalid use of item_image without a size[] element"},
		{"background[0,0;1,1;a.png]", "invalid use of unclipped background without a size[] element"},
	};
	for (const auto &[form, line] : cases) {
		SCOPED_TRACE(form);
		LogCapture warnings(LL_WARNING);
		built(form);
		EXPECT_EQ(warnings.count(line), 1u);
		LogCapture sized(LL_WARNING);
		built(std::string("size[5,5]") + form);
		EXPECT_EQ(sized.count("without a size[] element"), 0u);
	}
	// An auto-clipped background needs no size.
	LogCapture warnings(LL_WARNING);
	built("background[0,0;1,1;a.png;true]");
	EXPECT_EQ(warnings.count("without a size[] element"), 0u);
}

TEST_F(FormImagesTest, AnimatedImageFrames)
{
	struct Case
	{
		const char *params;
		s32 count;
		s32 start;
		u64 duration;
	};
	const Case cases[] = {
		{"4;100", 4, 0, 100},
		{"0;100", 1, 0, 100},
		{"-5;100", 1, 0, 100},
		{"2147483648;100", 2147483647, 0, 100},
		{"4;0", 4, 0, 0},
		{"4;-20", 4, 0, 0},
		{"4;100;0", 4, 0, 100},
		{"4;100;1", 4, 0, 100},
		{"4;100;3", 4, 2, 100},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.params);
		PictureMenu *m = built(std::string("size[5,5]animated_image[0,0;1,1;anim;strip.png;") + c.params + "]");
		ASSERT_EQ(m->passThroughElements().size(), 1u);
		auto *image = dynamic_cast<GUIAnimatedImage *>(m->passThroughElements()[0]);
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(image->getFrameCount(), c.count);
		EXPECT_EQ(image->getFrameIndex(), c.start);
		EXPECT_EQ(image->getFrameDuration(), c.duration);
		const GUIFormSpecMenu::FieldSpec *spec = m->field("anim");
		ASSERT_NE(spec, nullptr);
		EXPECT_EQ(spec->kind, FormspecFieldKind::AnimatedImage);
		EXPECT_TRUE(spec->send);
		// Drawing a still or huge strip divides by nothing.
		image->draw();
	}
}

TEST_F(FormImagesTest, BackgroundsAndAutoClip)
{
	// The background parent is the first child; its one child is the image.
	auto background = [](PictureMenu *m) -> GUIBackgroundImage * {
		for (gui::IGUIElement *child : m->getChildren()) {
			for (gui::IGUIElement *grandchild : child->getChildren()) {
				if (auto *bg = dynamic_cast<GUIBackgroundImage *>(grandchild))
					return bg;
			}
		}
		return nullptr;
	};

	// Real coordinates, auto-clip: no rectangle of its own, it covers the form.
	PictureMenu *m = built("formspec_version[3]size[5,5]background[0,0;1,1;bg.png;true]");
	GUIBackgroundImage *bg = background(m);
	ASSERT_NE(bg, nullptr);
	EXPECT_EQ(bg->getRelativePosition().UpperLeftCorner, v2s32(0, 0));
	EXPECT_LE(bg->getRelativePosition().getWidth(), 1);
	EXPECT_TRUE(bg->isNotClipped());
	EXPECT_EQ(m->fields().back().name, "bg.png");

	// background9 with five parameters is background with five parameters.
	PictureMenu *a = built("formspec_version[3]size[5,5]background[1,1;2,2;bg.png;false;4]");
	PictureMenu *b = built("formspec_version[3]size[5,5]background9[1,1;2,2;bg.png;false;4]");
	ASSERT_NE(background(a), nullptr);
	ASSERT_NE(background(b), nullptr);
	EXPECT_EQ(background(a)->getRelativePosition(), background(b)->getRelativePosition());
	const v2s32 img = a->getImgsize();
	EXPECT_EQ(background(a)->getRelativePosition(), core::rect<s32>(img.X, img.Y, 3 * img.X, 3 * img.Y));

	// Legacy: the spacing gives the size, and the position moves by half
	// the difference between image size and spacing.
	PictureMenu *legacy = built("size[5,5]background[1,1;2,2;bg.png]");
	ASSERT_NE(background(legacy), nullptr);
	const core::rect<s32> r = background(legacy)->getRelativePosition();
	EXPECT_EQ(r.getWidth(), static_cast<s32>(2 * legacy->getSpacing().X));
}

TEST_F(FormImagesTest, BoxColours)
{
	// A colour: corners of that colour with alpha 140, no border drawn.
	PictureMenu *m = built("formspec_version[3]size[5,5]box[0,0;1,1;#0000ff]");
	ASSERT_EQ(m->childKinds().back(), "box");
	EXPECT_EQ(m->fields().back().priority, -2);
	driver->rects.clear();
	m->getChildren().back()->draw();
	for (const auto &rect : driver->rects)
		EXPECT_NE(rect.second.getAlpha(), 255u) << "a border was drawn";

	// No colour: all from the box style, borders included.
	m = built("formspec_version[3]size[5,5]style_type[box;colors=#00000000;bordercolors=#ff0000;"
			  "borderwidths=3]box[0,0;1,1;]");
	driver->rects.clear();
	m->getChildren().back()->draw();
	size_t red = 0;
	for (const auto &rect : driver->rects)
		red += rect.second == video::SColor(255, 255, 0, 0) ? 1 : 0;
	EXPECT_EQ(red, 4u);
}

TEST_F(FormImagesTest, BackgroundColourByVersion)
{
	struct Case
	{
		const char *form;
		video::SColor bg;
		bool full;
		bool nonfull;
		bool error;
	};
	const video::SColor def(140, 0, 0, 0);
	const Case cases[] = {
		{"formspec_version[2]size[5,5]bgcolor[#123456;true;#000000]", def, false, true, true},
		{"formspec_version[3]size[5,5]bgcolor[#123456;true;#000000]", {255, 0x12, 0x34, 0x56}, true, false, false},
		{"formspec_version[3]size[5,5]bgcolor[;neither]", def, false, false, false},
		{"formspec_version[3]size[5,5]bgcolor[;both]", def, true, true, false},
		{"formspec_version[3]size[5,5]bgcolor[;]", def, false, true, false},
		{"size[5,5]bgcolor[;true]bgcolor[;]", def, false, true, false},
		{"size[5,5]bgcolor[#102030]", {255, 0x10, 0x20, 0x30}, false, true, false},
		{"size[5,5]bgcolor[notacolour]", def, false, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		PictureMenu *m = built(c.form);
		EXPECT_EQ(m->bgcolor(), c.bg);
		EXPECT_EQ(m->fullscreen(), c.full);
		EXPECT_EQ(m->nonfullscreen(), c.nonfull);
		EXPECT_EQ(errors.count("Invalid bgcolor element(3)"), c.error ? 1u : 0u);
	}
	// Version 3 with the fullscreen colour.
	PictureMenu *m = built("formspec_version[3]size[5,5]bgcolor[;;#ff000080]");
	EXPECT_EQ(m->fullscreenColor(), video::SColor(0x80, 255, 0, 0));
}

TEST_F(FormImagesTest, ModelWithoutAClient)
{
	LogCapture errors(LL_ERROR);
	PictureMenu *m = built("formspec_version[3]size[5,5]model[0,0;2,2;m;mesh.obj;a.png]");
	EXPECT_EQ(errors.count("Attempted to use element model with m_client == nullptr."), 1u);
	EXPECT_EQ(m->field("m"), nullptr);
}

} // namespace

// With the texture source bounding a frame's work (two 100 x 100 fills a
// frame here), a form's images whose textures wait are given them in the
// frames they are made, an image without a geometry takes its texture's
// size then, and a background waiting for its texture is not reported as
// missing.
TEST_F(FormImagesTest, ImagesWaitingForTheirTexturesShowWhenMade)
{
	// Its pixels made and uploaded, and its part.
	constexpr u64 k_fill_work = 5 * 100 * 100 + 1;
	std::unique_ptr<IWritableTextureSource> textures(createTextureSource(driver));
	textures->setWorkLimits({2 * k_fill_work + 100, 1ull << 40, 1ull << 40, 0});
	textures->beginFrame(0.05f);
	auto fill = [](int i, const char *size = "100x100") {
		return std::string("[fill:") + size + ":#0000" + std::to_string(10 + i);
	};
	std::string form = "formspec_version[3]size[8,6]";
	for (int i = 0; i < 4; i++)
		form += "image[" + std::to_string(i) + ",0;1,1;" + fill(i) + "]";
	// Unsized (its texture's size), nine-sliced, animated, background.
	form += "image[0,2;" + fill(4, "50x20") + "]image[2,2;2,2;" + fill(5) + ";8]animated_image[4,2;1,1;anim;" +
			fill(6) + ";2;100]background[0,4;8,2;" + fill(7) + "]";
	LogCapture errors(LL_ERROR);
	PictureMenu *m = built(form, textures.get());
	ASSERT_EQ(m->passThroughElements().size(), 7u);
	auto shown = [&] {
		std::vector<bool> out;
		for (gui::IGUIElement *e : m->passThroughElements()) {
			if (auto *animated = dynamic_cast<GUIAnimatedImage *>(e))
				out.push_back(animated->getTexture() != nullptr);
			else
				out.push_back(static_cast<gui::IGUIImage *>(e)->getImage() != nullptr);
		}
		return out;
	};
	EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, false, false, false, false}));
	EXPECT_EQ(m->passThroughElements()[4]->getRelativePosition().getWidth(), 1);

	// The background's texture is asked for as the form is drawn, after
	// the rest: it waits until the third frame.
	const std::vector<std::vector<bool>> frames = {
		{true, true, true, true, false, false, false},
		{true, true, true, true, true, true, false},
		{true, true, true, true, true, true, true},
	};
	for (const std::vector<bool> &expected : frames) {
		m->drawMenu();
		textures->beginFrame(0.05f);
		m->drawMenu();
		EXPECT_EQ(shown(), expected);
	}
	EXPECT_EQ(textures->texturesWaiting(), 0u);
	// 50 x 20 pixels of the form's default size of a pixel.
	EXPECT_EQ(m->passThroughElements()[4]->getRelativePosition().getWidth(), 50);
	EXPECT_EQ(errors.count("Unable to load texture"), 0u);
	EXPECT_NE(textures->getTexture(fill(7)), nullptr);
}
