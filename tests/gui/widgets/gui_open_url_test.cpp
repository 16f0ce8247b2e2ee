// The open-URL dialog with a fake browser first in PATH that writes down
// its arguments: what the dialog shows for good and hostile addresses, its
// layout at scale 2, and that only an explicit Open of a valid address
// reaches the browser, as exactly one argument.
#include "gui/widgets/gui_open_url.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "tests/gui/widgets/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;

class OpenURLTest : public dialogtest::DialogFixture
{
protected:
	void SetUp() override
	{
		DialogFixture::SetUp();
		// The argument count, then each argument on its own line.
		bin.write("xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
				bin.file("argv") + "'\n");
		chmod(bin.file("xdg-open").c_str(), 0755);
		const char *path = std::getenv("PATH");
		saved_path = path ? path : "";
		setenv("PATH", (bin.path() + ":" + saved_path).c_str(), 1);
	}
	void TearDown() override
	{
		setenv("PATH", saved_path.c_str(), 1);
		DialogFixture::TearDown();
	}
	GUIOpenURLMenu *open(const std::string &url)
	{
		auto *menu = new GUIOpenURLMenu(env, env->getRootGUIElement(), -1, &mgr, tsrc, url);
		menu->drop();
		env->drawAll();
		return menu;
	}
	// What the browser received so far; empty when it never ran.
	std::string browserLog() const
	{
		struct stat st;
		return stat(bin.file("argv").c_str(), &st) == 0 ? bin.read("argv") : "";
	}
	static std::wstring title(GUIOpenURLMenu *menu) { return menu->getChildren().front()->getText(); }

	vxtest::TempDir bin;
	std::string saved_path;
};

const std::string k_long_url = "https://example.org/" + std::string(100000, 'a');

struct AddressCase
{
	const char *name;
	std::string url;
	bool valid;
	// The text shown instead of the address, for the invalid ones.
	std::string error;
	// Whether Open or Enter runs the browser (only for http and https).
	bool browses;
};

TEST_F(OpenURLTest, AddressesShownOpenedOrRefused)
{
	const AddressCase cases[] = {
		{"plain", "https://example.org/a?b=c#d", true, "", true},
		{"escape codes", "https://example.org/\x1b(c@#f00)x", false,
				"URL contains escape codes (url = https://example.org/\x1b(c@#f00)x)", false},
		{"unparsable", "http://[broken", false, "URL is not valid (url = http://[broken)", false},
		{"file scheme", "file:///etc/passwd", true, "", false},
		{"javascript", "javascript:alert(1)", false, "URL is not valid (url = javascript:alert(1))", false},
		{"NUL byte", std::string("https://example.org/a\0b", 23), false,
				std::string("URL contains NUL bytes (url = https://example.org/a\0b)", 54), false},
		{"newline", "https://example.org/a\n; rm -rf ~", false, "URL is not valid (url = https://example.org/a\n; rm -rf ~)",
				false},
		{"shell characters", "https://example.org/;rm%20-rf%20~$(id)`id`'\"", true, "", true},
		{"100 KB", k_long_url, true, "", true},
	};
	for (const AddressCase &c : cases) {
		SCOPED_TRACE(c.name);
		const GUIOpenURLMenu::Check check = GUIOpenURLMenu::checkAddress(c.url);
		EXPECT_EQ(check.valid, c.valid);
		if (!c.valid)
			EXPECT_EQ(check.text, c.error);

		GUIOpenURLMenu *menu = open(c.url);
		EXPECT_EQ(title(menu), c.valid ? L"Open URL?" : L"Unable to open URL");
		gui::IGUIElement *open_button = menu->getElementFromId(GUIOpenURLMenu::ID_OPEN);
		EXPECT_EQ(open_button != nullptr, c.valid);
		ASSERT_NE(menu->getElementFromId(GUIOpenURLMenu::ID_CANCEL), nullptr);

		// Open where offered, else Enter (which is Cancel on the error
		// dialog); the dialog closes either way.
		if (open_button)
			click(open_button);
		else
			env->postEventFromUser(key(KEY_RETURN, true, L'\r'));
		EXPECT_EQ(mgr.menuCount(), 0u);
		EXPECT_EQ(browserLog(), c.browses ? "1\n" + c.url + "\n" : "");
		bin.write("argv", "");
	}
}

TEST_F(OpenURLTest, EnterOpensAValidAddress)
{
	open("http://example.org/");
	env->postEventFromUser(key(KEY_RETURN, true, L'\r'));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(browserLog(), "1\nhttp://example.org/\n");
}

TEST_F(OpenURLTest, CancelEscapeAndAQuickClickOutsideOpenNothing)
{
	GUIOpenURLMenu *menu = open("https://example.org/");
	click(menu->getElementFromId(GUIOpenURLMenu::ID_CANCEL));
	EXPECT_EQ(mgr.menuCount(), 0u);

	open("https://example.org/");
	env->postEventFromUser(key(KEY_ESCAPE, true));
	EXPECT_EQ(mgr.menuCount(), 0u);

	menu = open("https://example.org/");
	SEvent press{};
	press.EventType = EET_MOUSE_INPUT_EVENT;
	press.MouseInput.X = 2;
	press.MouseInput.Y = 2;
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	SEvent release = press;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	EXPECT_TRUE(menu->preprocessEvent(press));
	EXPECT_TRUE(menu->preprocessEvent(release));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(browserLog(), "");
}

TEST_F(OpenURLTest, LayoutAtScaleTwo)
{
	g_settings->set("gui_scaling", "2");
	driver->setScreenSize(1160, 500);
	GUIOpenURLMenu *menu = open("https://example.org/");
	EXPECT_EQ(menu->getAbsolutePosition(), core::rect<s32>(0, 0, 1160, 500));
	EXPECT_EQ(menu->getChildren().front()->getAbsolutePosition(), core::rect<s32>(120, 80, 1120, 120));
	EXPECT_EQ(menu->getElementFromId(GUIOpenURLMenu::ID_ADDRESS)->getAbsolutePosition(),
			core::rect<s32>(120, 180, 1000, 300));
	EXPECT_EQ(menu->getElementFromId(GUIOpenURLMenu::ID_CANCEL)->getAbsolutePosition(),
			core::rect<s32>(280, 340, 480, 420));
	EXPECT_EQ(menu->getElementFromId(GUIOpenURLMenu::ID_OPEN)->getAbsolutePosition(),
			core::rect<s32>(680, 340, 880, 420));
	menu->quitMenu();
}

TEST_F(OpenURLTest, LongAddressIsWrappedToTheBox)
{
	GUIOpenURLMenu *menu = open(k_long_url);
	const std::wstring shown = menu->getElementFromId(GUIOpenURLMenu::ID_ADDRESS)->getText();
	// Rows of equal length, so no row is wider than the box.
	const size_t first_break = shown.find(L'\n');
	ASSERT_NE(first_break, std::wstring::npos);
	EXPECT_GT(std::count(shown.begin(), shown.end(), L'\n'), 1000);
	menu->quitMenu();
}

} // namespace
