#include "gui/widgets/gui_edit_box_with_scroll_bar.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "tests/gui/widgets/widget_fixture.h"

namespace
{
using widgettest::WidgetFixture;

class EditBoxWithBarTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		driver->setScreenSize(640, 480);
		env->getSkin()->setColor(gui::EGDC_WINDOW, video::SColor(0xFF123456));
	}

	GUIEditBoxWithScrollBar *make(const std::wstring &text, bool writable)
	{
		auto *box = new GUIEditBoxWithScrollBar(text.c_str(), true, env, env->getRootGUIElement(), -1,
				core::rect<s32>(20, 20, 220, 120), tsrc, writable, true);
		box->setMultiLine(true);
		box->setWordWrap(true);
		// As a form's text area: lines from the top.
		box->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
		box->setText(text.c_str());
		return box;
	}

	bool drewRectIn(video::SColor color) const
	{
		for (const auto &r : driver->rects)
			if (r.second == color)
				return true;
		return false;
	}
};

TEST_F(EditBoxWithBarTest, BackgroundFollowsWritability)
{
	const std::pair<bool, bool> cases[] = {{true, true}, {false, false}};
	for (const auto &[writable, window_colour] : cases) {
		SCOPED_TRACE(writable);
		auto *box = make(L"text", writable);
		driver->clearRecords();
		box->draw();
		EXPECT_EQ(drewRectIn(video::SColor(0xFF123456)), window_colour);
		EXPECT_EQ(box->isWritable(), writable);
		box->remove();
		box->drop();
	}
}

TEST_F(EditBoxWithBarTest, BarOnlyForTallTextInsideTheRightEdge)
{
	auto *box = make(L"short", true);
	gui::IGUIScrollBar *bar = box->getVScrollBar();
	ASSERT_NE(bar, nullptr);
	// The engine box settles its bar when it lays out for drawing.
	box->draw();
	EXPECT_FALSE(bar->isVisible());
	EXPECT_EQ(bar->getParent(), box->getParent());
	const s32 width = env->getSkin()->getSize(gui::EGDS_SCROLLBAR_SIZE);
	EXPECT_EQ(bar->getAbsolutePosition(), core::rect<s32>(220 - width, 20, 220, 120));

	std::wstring tall;
	for (int i = 0; i < 40; ++i)
		tall += L"line " + std::to_wstring(i) + L"\n";
	box->setText(tall.c_str());
	box->draw();
	EXPECT_TRUE(bar->isVisible());
	box->remove();
	box->drop();
}

TEST_F(EditBoxWithBarTest, StepsFollowTheFontHeight)
{
	auto *box = make(L"x", true);
	const s32 h = (s32)env->getSkin()->getFont()->getDimension(L"Ay").Height;
	EXPECT_EQ(box->getVScrollBar()->getSmallStep(), 3 * h);
	EXPECT_EQ(box->getVScrollBar()->getLargeStep(), 10 * h);
	box->remove();
	box->drop();
}

TEST_F(EditBoxWithBarTest, MegabyteWithoutSpacesScrollsToTheEnd)
{
	std::wstring big(1 << 20, L'w');
	for (size_t i = 50000; i < big.size(); i += 50000)
		big[i] = L'\n';
	auto *box = make(big, false);
	box->draw();
	gui::IGUIScrollBar *bar = box->getVScrollBar();
	EXPECT_TRUE(bar->isVisible());
	bar->setPos(bar->getMax());
	box->draw();
	EXPECT_GT(box->getVScrollPos(), 0);
	box->remove();
	box->drop();
}

} // namespace
