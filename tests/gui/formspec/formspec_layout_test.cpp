// Where a form's window lands and how big its units are: the header
// elements, the image size from screen, density and gui_scaling, the
// position helpers of both coordinate systems, and what a rebuild keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

class FormLayoutTest : public FormFixture
{
};

core::rect<s32> rect(s32 x1, s32 y1, s32 x2, s32 y2)
{
	return core::rect<s32>(x1, y1, x2, y2);
}

TEST(FormImageSize, PreferredSizeFromScreenDensityAndScaling)
{
	// 96 dpi: 53.328 from the density, 1080 / 15 = 72 from the screen.
	EXPECT_DOUBLE_EQ(GUIFormSpecMenu::getImgsize({1920, 1080}, 96.0, 1.0), 72.0);
	EXPECT_DOUBLE_EQ(GUIFormSpecMenu::getImgsize({1152, 648}, 96.0, 1.0), 96.0 * 0.5555);
	EXPECT_DOUBLE_EQ(GUIFormSpecMenu::getImgsize({1920, 1080}, 192.0, 2.0), 192.0 * 0.5555 * 2.0);
	EXPECT_DOUBLE_EQ(GUIFormSpecMenu::getImgsize({1080, 1920}, 96.0, 0.5), 36.0);
	EXPECT_DOUBLE_EQ(GUIFormSpecMenu::getImgsize({0, 1920}, 0.0, 1.0), 0.0);
}

TEST_F(FormLayoutTest, Legacy10By8FormOn1280By720)
{
	TestFormMenu *m = menu("size[10,8]");
	m->build({1280, 720});
	// Padded screen 1152 x 648; fits 87.77 across and 63.46 down; the
	// preferred size max(53.328, 648 / 15 = 43) wins.
	EXPECT_EQ(m->getImgsize(), v2s32(53, 53));
	EXPECT_FLOAT_EQ(m->getSpacing().X, static_cast<f32>(53.328 * 1.25));
	EXPECT_FLOAT_EQ(m->getSpacing().Y, static_cast<f32>(53.328 * 15 / 13));
	EXPECT_EQ(m->getPadding(), v2s32(19, 19));
	EXPECT_EQ(m->getButtonHeight(), 21);
	// 53 + 38 + 9 x 66.66 = 690.9 across; 53 + 38 + 7 x 61.53 + 14 = 535.7
	// down; centred on the screen.
	EXPECT_EQ(m->desiredRect(), rect(640 - 345, 360 - 267, 640 + 345, 360 + 267));
	EXPECT_EQ(m->getAbsolutePosition(), m->desiredRect());
}

TEST_F(FormLayoutTest, GuiScalingIsClampedAndFixedSizeUsesOnlyTheDensity)
{
	struct Case
	{
		const char *scaling;
		s32 imgsize;
	};
	// A fixed-size form: 96 x 0.5555 x scaling, whatever the screen.
	const Case cases[] = {{"1", 53}, {"0", 26}, {"0.5", 26}, {"100", 2239}, {"nan", 53}, {"2", 106}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.scaling);
		g_settings->set("gui_scaling", c.scaling);
		TestFormMenu *m = menu("size[10,8,true]");
		m->build({1280, 720});
		EXPECT_EQ(m->getImgsize().X, c.imgsize);
	}
}

TEST_F(FormLayoutTest, FixedSizeFormIsLaidOutFor800By600AndCentred)
{
	driver->setScreenSize(1920, 1080);
	TestFormMenu *m = menu("size[10,8,true]");
	m->build({1920, 1080});
	EXPECT_TRUE(m->isFixedSize());
	EXPECT_EQ(m->getOffset(), v2s32(560, 240));
	EXPECT_EQ(m->getImgsize().X, 53);
	// The 690 x 535 form centred in the 800 x 600 area, which is centred on
	// the screen.
	EXPECT_EQ(m->desiredRect(), rect(560 + 400 - 345, 240 + 300 - 267, 560 + 400 + 345, 240 + 300 + 267));

	// A blank before true, or a touch interface: an ordinary form.
	for (const char *form : {"size[10,8, true]", "size[10,8,true]"}) {
		SCOPED_TRACE(form);
		if (std::string(form) == "size[10,8,true]")
			g_settings->setBool("touch_gui", true);
		TestFormMenu *n = menu(form);
		n->build({1920, 1080});
		EXPECT_FALSE(n->isFixedSize());
		EXPECT_EQ(n->getOffset(), v2s32(0, 0));
		// Fits 131.7 and 95.2; preferred max(53.3, 972 / 15 = 64).
		EXPECT_EQ(n->getImgsize().X, 64);
	}
}

TEST_F(FormLayoutTest, PositionHelpersInBothCoordinateSystems)
{
	TestFormMenu *m = menu("");
	m->setMetrics({40, 40}, {50.0f, 46.15f}, {15, 15});
	const std::vector<std::string> at = {"1.5", "1.5"};
	EXPECT_EQ(m->getRealCoordinateBasePos(at), v2s32(60, 60));
	EXPECT_EQ(m->getRealCoordinateGeometry(at), v2s32(60, 60));
	// Legacy 0, 0 is at the padding, not the corner.
	const std::vector<std::string> origin = {"0", "0"};
	EXPECT_EQ(m->getElementBasePos(&origin), v2s32(15, 15));
	EXPECT_EQ(m->getElementBasePos(&at), v2s32(15 + 75, 15 + 69));
	// Inside a container at 2, 0.
	m->setPosOffset({2.0f, 0.0f});
	EXPECT_EQ(m->getRealCoordinateBasePos(at), v2s32(140, 60));
	EXPECT_EQ(m->getElementBasePos(&origin), v2s32(15 + 100, 15));
	// Texts that are no finite number count as 0; negative sizes are kept.
	m->setPosOffset({0.0f, 0.0f});
	const std::vector<std::string> junk = {"nan", "abc"};
	const std::vector<std::string> infinite = {"inf", "-1e999"};
	const std::vector<std::string> negative = {"-1", "-0.5"};
	EXPECT_EQ(m->getRealCoordinateBasePos(junk), v2s32(0, 0));
	EXPECT_EQ(m->getRealCoordinateGeometry(infinite), v2s32(0, 0));
	EXPECT_EQ(m->getRealCoordinateGeometry(negative), v2s32(-40, -20));
	// Finite but far beyond any screen: kept far, on the right side, with
	// no overflow.
	const std::vector<std::string> big = {"1e30", "-1e20"};
	const v2s32 far = m->getRealCoordinateBasePos(big);
	EXPECT_GT(far.X, 1000000);
	EXPECT_LT(far.Y, -1000000);
}

TEST_F(FormLayoutTest, ZeroRealCoordinateAxisLeavesTheOtherLimits)
{
	TestFormMenu *m = menu("formspec_version[2]size[0,5]");
	m->build({1280, 720});
	// Across: no limit. Down: 648 / 5 = 129.6. Preferred: 53.3.
	EXPECT_EQ(m->getImgsize().X, 53);
	EXPECT_EQ(m->desiredRect(), rect(640, 360 - 132, 640, 360 + 132));
}

TEST_F(FormLayoutTest, HeaderElements)
{
	struct Case
	{
		const char *form;
		core::rect<s32> window;
		std::vector<std::string> errors;
		const char *info;
	};
	const core::rect<s32> sized_10_8 = rect(295, 93, 985, 627);
	const core::rect<s32> unsized = rect(640 - 290, 360 - 150, 640 + 290, 360 + 150);
	const Case cases[] = {
		{"size[5]", unsized, {"Invalid size element (1): '5'"}, nullptr},
		{"size[1,2,3,4]", unsized, {"Invalid size element (4): '1,2,3,4'"}, nullptr},
		// Real coordinates: 10 x 8 units of 53 pixels.
		{"formspec_version[13]size[10,8,false,x]", rect(640 - 265, 360 - 212, 640 + 265, 360 + 212), {},
				nullptr},
		{"size[10,8]", sized_10_8, {}, nullptr},
		{"size[10,8;junk]", sized_10_8, {}, nullptr},
		{"size[10,8]position[0,0]anchor[0,0]", rect(0, 0, 690, 535), {}, nullptr},
		{"size[10,8]position[1,1]anchor[1,1]padding[0.05,0.05]", rect(1280 - 690, 720 - 535, 1280, 720), {},
				nullptr},
		{"size[10,8]anchor[0,0]position[0,0]", rect(640, 360, 640 + 690, 360 + 535), {},
				"Unknown DrawSpec: type=position, data=\"0,0\""},
		{"size[10,8]]position[0,0]", sized_10_8, {}, "Unknown DrawSpec: type=position, data=\"0,0\""},
		{"size[10,8]position[0,0;1]", sized_10_8, {"Invalid position element (2): '0,0;1'"}, nullptr},
		{"size[10,8]position[0]", sized_10_8, {"Invalid geometry for element position specified: \"0\""},
				nullptr},
		{"size[10,8]anchor[1,2,3]", sized_10_8, {"Invalid geometry for element anchor specified: \"1,2,3\""},
				nullptr},
		{"size[10,8]padding[0;1]", sized_10_8, {"Invalid padding element (2): '0;1'"}, nullptr},
		// A second '[' is the wrong shape for a header element.
		{"size[10,8]position[0,0[1]", sized_10_8, {}, "Unknown DrawSpec: type=position, data=\"0,0[1\""},
		{"position[0,0]", rect(-290, -150, 290, 150), {}, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		LogCapture infos(LL_INFO);
		TestFormMenu *m = menu(c.form);
		m->build({1280, 720});
		EXPECT_EQ(m->desiredRect(), c.window);
		EXPECT_EQ(errors.lines(), c.errors);
		if (c.info)
			EXPECT_EQ(infos.count(c.info), 1u);
	}
}

TEST_F(FormLayoutTest, InvsizeWarnsAndActsAsSize)
{
	LogCapture warnings(LL_WARNING);
	TestFormMenu *m = menu("invsize[10,8]");
	m->build({1280, 720});
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{"Deprecated formspec element \"invsize\" is used"}));
	EXPECT_EQ(m->desiredRect(), rect(295, 93, 985, 627));
}

TEST_F(FormLayoutTest, NumbersThatAreNoNumbersGiveAFiniteWindow)
{
	const char *forms[] = {
		"size[nan,inf]position[nan,1e30]anchor[-inf,nan]padding[1e30,-5]",
		"formspec_version[2]size[1e30,-1e30]position[-1e30,1e30]anchor[1e30,1e30]",
		"formspec_version[2]size[0,0]padding[0.5,0.5]",
		"size[1e-30,1e-30]padding[-1e30,nan]",
		"formspec_version[2]size[0.0001,0.0001]padding[0.6,0.6]",
	};
	for (const char *form : forms) {
		SCOPED_TRACE(form);
		TestFormMenu *m = menu(form);
		EXPECT_NO_THROW(m->build({1280, 720}));
		const core::rect<s32> r = m->desiredRect();
		for (s32 v : {r.UpperLeftCorner.X, r.UpperLeftCorner.Y, r.LowerRightCorner.X, r.LowerRightCorner.Y})
			EXPECT_LE(std::abs(v), 1 << 30);
		EXPECT_GE(m->getImgsize().X, 0);
	}
}

TEST_F(FormLayoutTest, FormWithoutSizeAndTwoSimpleFields)
{
	TestFormMenu *m = menu("field[a;A;x]field[b;B;y]");
	m->build({1280, 720});
	EXPECT_EQ(m->desiredRect(), rect(640 - 290, 360 - 150, 640 + 290, 360 + 240));
	EXPECT_GT(m->getButtonHeight(), 0);
	gui::IGUIElement *proceed = m->getElementFromId(257);
	ASSERT_NE(proceed, nullptr);
	EXPECT_EQ(proceed->getType(), gui::EGUIET_BUTTON);
	EXPECT_EQ(std::wstring(proceed->getText()), L"Proceed");
	EXPECT_EQ(proceed->getRelativePosition(), rect(290 - 70, 240, 290 + 70, 240 + 2 * m->getButtonHeight()));
	// Focus on the first empty field, else the first field.
	EXPECT_EQ(env->getFocus(), m->getElementFromId(258));
}

TEST_F(FormLayoutTest, LegacyOrderFollowsTheVersion)
{
	struct Case
	{
		const char *form;
		const char *prepend;
		std::vector<std::string> order;
	};
	const Case cases[] = {
		{"size[5,5]label[0,0;L]box[0,0;1,1;red]", "", {"bg", "box", "L"}},
		{"formspec_version[3]size[5,5]label[0,0;L]box[0,0;1,1;red]", "", {"bg", "L", "box"}},
		{"size[5,5]label[0,0;L]box[0,0;1,1;red]", "formspec_version[3]label[0,0;P]box[0,0;1,1;red]",
				{"bg", "P", "box", "box", "L"}},
		{"formspec_version[3]size[5,5]label[0,0;L]box[0,0;1,1;red]", "label[0,0;P]box[0,0;1,1;red]",
				{"bg", "P", "box", "L", "box"}},
		{"no_prepend[]size[5,5]label[0,0;L]", "label[0,0;P]", {"bg", "L"}},
		{"size[5,5]label[0,0;L]field[1,1;1,1;f;;]label[0,1;M]box[0,0;1,1;red]", "",
				{"bg", "box", "f", "L", "M"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		TestFormMenu *m = menu(c.form, "test", c.prepend);
		m->build({1280, 720});
		EXPECT_EQ(m->childKinds(), c.order);
	}
}

TEST_F(FormLayoutTest, ResizeKeepsTableStateAndFocusedField)
{
	TestFormMenu *m = menu("formspec_version[3]size[10,8]table[1,1;3,3;t;0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39]field[1,3;3,1;f;F;]");
	m->build({1280, 720});
	GUITable::DynamicData state;
	state.selected = 7;
	state.scrollpos = 30;
	m->getTable("t")->setDynamicData(state);
	env->setFocus(m->getElementFromId(259));

	m->regenerateGui({1024, 768});
	EXPECT_EQ(m->getTable("t")->getDynamicData().selected, 7);
	EXPECT_EQ(m->getTable("t")->getDynamicData().scrollpos, 30);
	EXPECT_EQ(m->getFocusedElementName(), std::optional<std::string>("f"));
	EXPECT_EQ(env->getFocus(), m->getElementFromId(259));

	// Another form in the same window: neither survives.
	m->setFormName("other");
	m->regenerateGui({1280, 720});
	EXPECT_EQ(m->getTable("t")->getDynamicData().selected, 0);
	EXPECT_EQ(m->getFocusedElementName(), std::nullopt);
}

TEST_F(FormLayoutTest, HeldPointerButtonDropsTheFocusedField)
{
	TestFormMenu *m = menu("formspec_version[3]size[10,8]field[1,3;3,1;f;F;]");
	m->build({1280, 720});
	env->setFocus(m->getElementFromId(258));
	m->holdMouseButton(0);
	m->regenerateGui({1024, 768});
	EXPECT_EQ(m->getFocusedElementName(), std::nullopt);
	EXPECT_EQ(env->getFocus(), m);
}

TEST_F(FormLayoutTest, ScreenWithAZeroSideChangesNothing)
{
	TestFormMenu *m = menu("size[5,5]label[0,0;L]");
	m->build({1280, 720});
	const std::list<gui::IGUIElement *> before = m->getChildren();
	const core::rect<s32> where = m->desiredRect();
	m->regenerateGui({0, 720});
	m->regenerateGui({1280, 0});
	EXPECT_EQ(m->getChildren(), before);
	EXPECT_EQ(m->desiredRect(), where);
}

TEST_F(FormLayoutTest, UnclosedContainerIsReportedOncePerRebuildAndNotCarriedOver)
{
	LogCapture errors(LL_ERROR);
	TestFormMenu *m = menu("size[5,5]container[1,1]container[2,2]label[0,0;L]container_end[]");
	m->build({1280, 720});
	m->regenerateGui({1024, 768});
	EXPECT_EQ(errors.lines(), std::vector<std::string>(2, "Invalid formspec string: container was never closed!"));

	// A new form starts from an empty stack: the old form's open container
	// is not there to be closed, so the second end has nothing to match.
	errors.clear();
	m->setForm("size[5,5]container[1,1]container_end[]container_end[]");
	m->build({1280, 720});
	EXPECT_EQ(errors.lines(),
			std::vector<std::string>{"Invalid container end element, no matching container start element"});
	EXPECT_EQ(m->posOffset(), v2f(0.0f, 0.0f));
}

TEST_F(FormLayoutTest, FormWithoutSizeKeepsThePreviousMetrics)
{
	TestFormMenu *m = menu("size[10,8]");
	m->build({1280, 720});
	m->setForm("label[0,0;x]");
	m->build({1280, 720});
	EXPECT_EQ(m->getImgsize(), v2s32(53, 53));
	EXPECT_EQ(m->desiredRect(), rect(640 - 290, 360 - 150, 640 + 290, 360 + 150));
}

} // namespace
