// The fading status message in its two styles, laid out on a recording
// driver's GUI.
#include <gtest/gtest.h>

#include "engine/gui/IGUIStaticText.h"
#include "gui/menus/status_text_helper.h"
#include "tests/gui/widgets/widget_fixture.h"

namespace
{

using StatusText = widgettest::WidgetFixture;

TEST_F(StatusText, FadesAndClearsInBothStyles)
{
	struct StatusStyleCase
	{
		bool menu;
		f32 half_alpha_time; // alpha at 75 %
		f32 duration;
	};
	for (const StatusStyleCase c : {StatusStyleCase{false, 0.75f, 1.5f}, StatusStyleCase{true, 1.5f, 3.0f}}) {
		StatusTextHelper helper(env, nullptr);
		if (c.menu)
			helper.setMainMenuStyle();
		gui::IGUIStaticText *element = helper.getElement();
		ASSERT_NE(element, nullptr);
		EXPECT_FALSE(element->isVisible());
		helper.showStatusText(L"Saved");
		helper.update(c.half_alpha_time, v2u32(1024, 768));
		EXPECT_TRUE(element->isVisible());
		EXPECT_FLOAT_EQ(helper.getFade(), 0.5f);
		const u32 full_alpha = env->getSkin()->getColor(gui::EGDC_BUTTON_TEXT).getAlpha();
		EXPECT_EQ(element->getOverrideColor().getAlpha(), static_cast<u32>(full_alpha * 0.75f)) << c.menu;
		EXPECT_EQ(element->isDrawBackgroundEnabled(), c.menu);
		if (c.menu)
			EXPECT_EQ(element->getBackgroundColor().getAlpha(), static_cast<u32>(220 * 0.75f));
		helper.update(c.duration - c.half_alpha_time, v2u32(1024, 768));
		EXPECT_FALSE(element->isVisible()) << c.menu;
		EXPECT_TRUE(helper.getText().empty());
	}
}

TEST_F(StatusText, PlacementOfEachStyle)
{
	StatusTextHelper helper(env, nullptr);
	helper.showStatusText(L"Screenshot saved");
	helper.update(0.1f, v2u32(1024, 768));
	gui::IGUIStaticText *element = helper.getElement();
	const s32 tw = element->getTextWidth();
	const s32 th = element->getTextHeight();
	const s32 left = (1024 - tw) / 2;
	EXPECT_EQ(element->getRelativePosition(), core::rect<s32>(left, 768 - 150 - th, left + tw, 618));
	// The documented size: a 200 × 20 text sits at (412, 598)-(612, 618).
	EXPECT_EQ((1024 - 200) / 2, 412);

	helper.setMainMenuStyle();
	helper.showStatusText(L"Menu");
	helper.update(0.1f, v2u32(1024, 768));
	EXPECT_EQ(element->getRelativePosition(), core::rect<s32>(0, 728, 1024, 768));
}

TEST_F(StatusText, TimerEdges)
{
	StatusTextHelper helper(env, nullptr);
	gui::IGUIStaticText *element = helper.getElement();
	// No message: no timer runs.
	helper.update(10.0f, v2u32(800, 600));
	helper.showStatusText(L"late");
	helper.update(0.1f, v2u32(800, 600));
	EXPECT_TRUE(element->isVisible());
	EXPECT_NEAR(helper.getFade(), 0.1f / 1.5f, 1e-6);

	// A frame longer than the duration clears it unseen.
	helper.clearStatusText();
	helper.showStatusText(L"gone");
	helper.update(2.0f, v2u32(800, 600));
	EXPECT_FALSE(element->isVisible());
	EXPECT_TRUE(helper.getText().empty());

	// Cleared at once and stays hidden.
	helper.showStatusText(L"shown");
	helper.update(0.1f, v2u32(800, 600));
	helper.clearStatusText();
	EXPECT_FALSE(element->isVisible());
	helper.update(0.1f, v2u32(800, 600));
	EXPECT_FALSE(element->isVisible());
}

TEST(StatusTextWithoutGui, EveryCallIsHarmless)
{
	StatusTextHelper helper(nullptr, nullptr);
	EXPECT_EQ(helper.getElement(), nullptr);
	helper.showStatusText(L"x");
	helper.setMainMenuStyle();
	helper.setVisible(true);
	// No window is asked for: there is nothing to lay out.
	helper.update(0.5f);
	helper.clearStatusText();
}

} // namespace
