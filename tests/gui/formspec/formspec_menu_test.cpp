// The window object: reuse through create while it is open, a new window
// once the user closed it, what it owns, and its two small queries.
#include <gtest/gtest.h>

#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "tests/gui/formspec/form_fixture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormSource;
using formtest::TestTextDest;

class FormMenuTest : public FormFixture
{
protected:
	void SetUp() override
	{
		FormFixture::SetUp();
		guiroot = env->getRootGUIElement();
	}
	void TearDown() override
	{
		if (current) {
			current->remove();
			current->drop();
		}
		guiroot = nullptr;
		FormFixture::TearDown();
	}

	GUIFormSpecMenu *current = nullptr;
};

TEST_F(FormMenuTest, CreateReusesAnOpenWindowAndReplacesAClosedOne)
{
	bool src1_deleted = false, dst1_deleted = false, src2_deleted = false, dst2_deleted = false;
	auto *src1 = new TestFormSource("size[4,4]", &src1_deleted);
	auto *dst1 = new TestTextDest("first", &dst1_deleted);
	GUIFormSpecMenu::create(current, nullptr, env, src1, dst1, "bgcolor[red]", nullptr);
	ASSERT_NE(current, nullptr);
	EXPECT_EQ(current->getParent(), env->getRootGUIElement());
	EXPECT_EQ(current->getReferenceCount(), 2);
	EXPECT_EQ(g_menumgr.topMenu(), current);
	EXPECT_FALSE(current->pausesGame());
	current->setPausesGame(true);
	EXPECT_TRUE(current->pausesGame());

	// Open: the same window with the new ends; the old ones are gone now.
	GUIFormSpecMenu *first = current;
	auto *src2 = new TestFormSource("size[5,5]", &src2_deleted);
	auto *dst2 = new TestTextDest("second", &dst2_deleted);
	GUIFormSpecMenu::create(current, nullptr, env, src2, dst2, "", nullptr);
	EXPECT_EQ(current, first);
	EXPECT_TRUE(src1_deleted);
	EXPECT_TRUE(dst1_deleted);
	EXPECT_EQ(current->getFormSource(), src2);
	EXPECT_EQ(current->getTextDest(), dst2);
	EXPECT_FALSE(current->pausesGame());

	// The same source handed again is kept, not deleted under the window.
	GUIFormSpecMenu::create(current, nullptr, env, src2, dst2, "", nullptr);
	EXPECT_FALSE(src2_deleted);
	EXPECT_FALSE(dst2_deleted);

	// Closed by the user: only our pointer holds it; create drops it (and
	// its source and destination with it) and makes a new window.
	current->quitMenu();
	EXPECT_EQ(current->getReferenceCount(), 1);
	bool src3_deleted = false;
	auto *src3 = new TestFormSource("size[6,6]", &src3_deleted);
	GUIFormSpecMenu::create(current, nullptr, env, src3, new TestTextDest("third"), "", nullptr);
	EXPECT_TRUE(src2_deleted);
	EXPECT_TRUE(dst2_deleted);
	EXPECT_EQ(current->getFormSource(), src3);
	EXPECT_EQ(current->getFormspecString(), "");
	EXPECT_EQ(current->getReferenceCount(), 2);
	EXPECT_FALSE(src3_deleted);

	// The last owner gone: the window and its source with it.
	current->remove();
	current->drop();
	current = nullptr;
	EXPECT_TRUE(src3_deleted);
}

TEST_F(FormMenuTest, FirstDrawBuildsTheSourcesTextAndRecordsTheFormName)
{
	formtest::TestFormMenu *m = menu("formspec_version[3]size[10,8]table[1,1;3,3;t;0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39]", "inventory");
	// Before the first layout there is no screen size: the text is taken,
	// the layout waits for the base's draw.
	m->drawMenu();
	EXPECT_EQ(m->getFormspecString(), "formspec_version[3]size[10,8]table[1,1;3,3;t;0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39]");
	EXPECT_EQ(m->getTable("t"), nullptr);
	m->regenerateGui({1280, 720});
	ASSERT_NE(m->getTable("t"), nullptr);
	// Same text, same form: the selection survives the next layout.
	m->getTable("t")->setSelected(3);
	m->drawMenu();
	m->regenerateGui({1024, 768});
	EXPECT_EQ(m->getTable("t")->getDynamicData().selected, 3);
}

TEST_F(FormMenuTest, GetTableAnswersTheFirstTableOfThatName)
{
	formtest::TestFormMenu *m = menu("formspec_version[3]size[10,8]table[1,1;3,1;t;x]table[1,3;3,1;t;y]table[1,5;3,1;u;z]");
	m->build({1280, 720});
	ASSERT_NE(m->getTable("t"), nullptr);
	EXPECT_EQ(m->getTable("t")->getID(), 258);
	EXPECT_EQ(m->getTable("u")->getID(), 260);
	EXPECT_EQ(m->getTable("T"), nullptr);
	EXPECT_EQ(m->getTable(""), nullptr);
}

TEST_F(FormMenuTest, FieldSpecDefaultTextLosesItsEscapes)
{
	// A translatable default text with a colour code inside: shown plain.
	const std::wstring text = L"\x1b(T@mod)Hello \x1b(c@#ff0000)World\x1b" L"E";
	const GUIFormSpecMenu::FieldSpec spec("name", L"Label", text, 258, 0, gui::ECI_IBEAM);
	EXPECT_EQ(spec.default_text, L"Hello World");
	EXPECT_EQ(spec.kind, FormspecFieldKind::Unknown);
	EXPECT_FALSE(spec.send);
	EXPECT_FALSE(spec.is_exit);
	EXPECT_EQ(spec.url, "");
	EXPECT_EQ(spec.scroll_position, 0.0f);
}

} // namespace
