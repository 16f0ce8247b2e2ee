// Picture and key buttons of a form: image_button and image_button_exit,
// item_image_button over a real client's item definitions, and button_key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/gui_button_image.h"
#include "gui/widgets/gui_button_item_image.h"
#include "gui/widgets/gui_button_key.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/gui/formspec/form_client.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

// The fixture's window with a texture source and, where given, a client.
class PictureButtonMenu : public TestFormMenu
{
public:
	PictureButtonMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form, ISimpleTextureSource *tsrc,
			Client *client) :
			TestFormMenu(env, mgr, form)
	{
		m_tsrc = tsrc;
		m_client = client;
	}
};

class FormPictureButtonsTest : public FormFixture
{
protected:
	void TearDown() override
	{
		for (PictureButtonMenu *m : m_own) {
			m->remove();
			m->drop();
		}
		m_own.clear();
		if (client)
			client->Stop();
		client.reset();
		FormFixture::TearDown();
	}

	PictureButtonMenu *built(const std::string &form, bool with_client = false)
	{
		if (with_client && !client)
			client = clients.makeClient();
		auto *m = new PictureButtonMenu(env, &menus, form, tsrc, with_client ? client.get() : nullptr);
		m_own.push_back(m);
		m->build({1280, 720});
		return m;
	}

	formtest::FormClients clients;
	std::unique_ptr<Client> client;

private:
	std::vector<PictureButtonMenu *> m_own;
};

TEST_F(FormPictureButtonsTest, ImageButtonParameterCountsAndOverrides)
{
	struct Case
	{
		std::string element;
		bool made;
		const char *error;
		bool border;
		bool noclip;
	};
	// The widget's defaults: a border, clipped.
	const Case cases[] = {
		{"image_button[0,0;1,1;a.png;n;L]", true, nullptr, true, false},
		{"image_button[0,0;1,1;a.png;n;L;x]", false, "Invalid image_button element(6): '0,0;1,1;a.png;n;L;x'", false, false},
		{"image_button[0,0;1,1;a.png;n;L;true;false]", true, nullptr, false, true},
		{"image_button[0,0;1,1;a.png;n;L;false;false;b.png]", true, nullptr, false, false},
		{"image_button_exit[0,0;1,1;a.png;n;L;false;true;b.png]", true, nullptr, true, false},
		{"image_button[0,0;1,1;a.png;n]", false, "Invalid image_button element(4): '0,0;1,1;a.png;n'", false, false},
		{"image_button[0,0;1,1;a.png;n;L;1;2;3;4]", false,
				"Invalid image_button element(9): '0,0;1,1;a.png;n;L;1;2;3;4'", false, false},
		{"formspec_version[13]size[4,4]image_button[0,0;1,1;a.png;n;L;1;0;3;4]", true, nullptr, false, true},
		{"image_button[0;1,1;a.png;n;L]", false, "Invalid pos for element image_button specified: \"0\"", false, false},
		{"image_button_exit[0,0;1;a.png;n;L]", false, "Invalid geometry for element image_button specified: \"1\"", false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.element);
		LogCapture errors(LL_ERROR);
		const std::string form = c.element.rfind("formspec_version", 0) == 0 ? c.element : "size[4,4]" + c.element;
		PictureButtonMenu *m = built(form);
		auto *button = dynamic_cast<GUIButtonImage *>(m->widget("n"));
		EXPECT_EQ(button != nullptr, c.made);
		if (c.error) {
			EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
			continue;
		}
		ASSERT_NE(button, nullptr);
		EXPECT_TRUE(errors.lines().empty());
		const GUIFormSpecMenu::FieldSpec *spec = m->field("n");
		EXPECT_EQ(spec->kind, FormspecFieldKind::Button);
		EXPECT_EQ(spec->is_exit, c.element.rfind("image_button_exit", 0) == 0);
		EXPECT_EQ(spec->default_text, L"a.png");
		EXPECT_EQ(spec->label, L"L");
		EXPECT_EQ(button->isDrawingBorder(), c.border);
		EXPECT_EQ(button->isNotClipped(), c.noclip);
		ASSERT_NE(button->getForegroundTexture(), nullptr);
		EXPECT_EQ(std::string(button->getForegroundTexture()->getName().getPath().c_str()), "a.png");
		if (c.element.find("b.png") != std::string::npos) {
			button->setPressed(true);
			EXPECT_EQ(std::string(button->getForegroundTexture()->getName().getPath().c_str()), "b.png");
		}
	}
}

TEST_F(FormPictureButtonsTest, ImageButtonsAreStyledAsImageButtonsAndSendTheLabelAsWritten)
{
	const video::SColor red(255, 255, 0, 0);
	PictureButtonMenu *m = built("size[4,4]style_type[image_button_exit;bgcolor=#0000ff]"
			"style_type[image_button;bgcolor=#ff0000;sound=click]"
			"image_button_exit[0,0;1,1;a.png;x;T\\;ext]image_button[1,0;1,1;a.png;y;@2]");
	for (const char *name : {"x", "y"}) {
		SCOPED_TRACE(name);
		auto *button = dynamic_cast<GUIButton *>(m->widget(name));
		ASSERT_NE(button, nullptr);
		EXPECT_EQ(button->getBgColor().color & 0xFFFFFF, red.color & 0xFFFFFF);
		EXPECT_EQ(m->field(name)->sound, "click");
	}
	// Escapes go, no translation happens.
	EXPECT_EQ(m->fieldNamed("x").label, L"T;ext");
	EXPECT_EQ(m->fieldNamed("y").label, L"@2");
}

TEST_F(FormPictureButtonsTest, KeyButtonHoldsTheKeyAndItsSettingText)
{
	// Keyboard names need the SDL device; a mouse key reads without one.
	LogCapture errors(LL_ERROR);
	PictureButtonMenu *m = built("size[4,4]style_type[button;bgcolor=#ff0000]button_key[0,0;3,1;jump;MOUSE_BUTTON_3]");
	EXPECT_TRUE(errors.lines().empty());
	ASSERT_NE(m->field("jump"), nullptr);
	auto *button = dynamic_cast<GUIButtonKey *>(m->widget("jump"));
	ASSERT_NE(button, nullptr);
	EXPECT_EQ(button->getParent(), m);
	EXPECT_EQ(m->fieldNamed("jump").kind, FormspecFieldKind::Unknown);
	EXPECT_FALSE(m->fieldNamed("jump").is_exit);
	// What a submission sends for it: the setting text, not the caption.
	EXPECT_EQ(std::wstring(button->getText()), L"MOUSE_BUTTON_3");
	EXPECT_EQ(button->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 3));
	EXPECT_EQ(button->getBgColor().color & 0xFFFFFF, 0xFF0000u);
}

TEST_F(FormPictureButtonsTest, ItemImageButtonWithoutAClientMakesNothing)
{
	LogCapture errors(LL_ERROR);
	PictureButtonMenu *m = built("size[4,4]item_image_button[0,0;1,1;default:stone;s;L]button[0,1;1,1;after;A]");
	EXPECT_EQ(m->field("s"), nullptr);
	EXPECT_EQ(m->tooltips().count("s"), 0u);
	EXPECT_NE(m->field("after"), nullptr);
	EXPECT_EQ(errors.lines(),
			std::vector<std::string>{"Attempted to use element item_image_button with m_client == nullptr."});
}

TEST_F(FormPictureButtonsTest, ItemImageButtonWithAClient)
{
	LogCapture errors(LL_ERROR);
	PictureButtonMenu *m = built("size[4,4]item_image_button[0,0;2,2;unknown_thing 3;s;L\\;x]", true);
	auto *button = dynamic_cast<GUIButtonItemImage *>(m->widget("s"));
	ASSERT_NE(button, nullptr);
	const GUIFormSpecMenu::FieldSpec *spec = m->field("s");
	EXPECT_EQ(spec->label, L"L;x");
	EXPECT_EQ(spec->default_text, L"unknown_thing 3");
	EXPECT_EQ(spec->priority, 2);
	EXPECT_EQ(spec->kind, FormspecFieldKind::Button);
	// An unknown item still gets its button and the unknown item's text.
	ASSERT_EQ(m->tooltips().count("s"), 1u);
	EXPECT_EQ(m->tooltips().at("s").bgcolor, m->defaultTooltip().bgcolor);
	EXPECT_TRUE(errors.lines().empty());
}

TEST_F(FormPictureButtonsTest, ItemStringsTheReaderRefusesSkipOnlyThatElement)
{
	const char *bad[] = {"", "a b c d e", "default:stone 1099511627776", "default:stone 1 -1",
			"default:stone 1 0 \"\\u0001broken"};
	for (const char *item : bad) {
		SCOPED_TRACE(item);
		LogCapture errors(LL_ERROR);
		PictureButtonMenu *m = built(std::string("size[4,4]item_image_button[0,0;1,1;") + item +
						";s;L]button[0,1;1,1;after;A]",
				true);
		EXPECT_NE(m->field("after"), nullptr);
		if (m->field("s") == nullptr) {
			ASSERT_EQ(errors.lines().size(), 1u);
			EXPECT_NE(errors.lines()[0].find("item_image_button"), std::string::npos);
			EXPECT_EQ(m->tooltips().count("s"), 0u);
		} else {
			EXPECT_TRUE(errors.lines().empty());
		}
	}
}

} // namespace
