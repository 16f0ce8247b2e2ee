// The chat console over a real chat backend and a real client (its wire
// scripted), drawn on a recording driver with a clock of the test's: its
// settings, the opening and closing animation, the key table on the real
// prompt, sending, name completion, link clicks and hostile chat and input.
#include "gui/widgets/gui_chat_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>
#include <string>
#include <vector>

#include "base/chat/chat_backend.h"
#include "client/core/client.h"
#include "client/game/menu_manager.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "net/protocol/toserver.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/client_fixture.h"

namespace
{
using namespace engine;

// The console with the test's clock.
class ClockedConsole : public GUIChatConsole
{
public:
	using GUIChatConsole::GUIChatConsole;
	u64 now_ms = 100000;

protected:
	u64 currentTimeMs() const override { return now_ms; }
};

// Records what menus announce.
class RecordingMenus : public IMenuManager
{
public:
	void createdMenu(gui::IGUIElement *) override { ++created; }
	void deletingMenu(gui::IGUIElement *) override { ++deleted; }
	void inhibitKeyPress(EKEY_CODE key) override { inhibited = key; }
	int created = 0;
	int deleted = 0;
	EKEY_CODE inhibited = EKEY_CODE(0);
};

struct ConsoleKey
{
	EKEY_CODE code;
	wchar_t ch = 0;
	bool shift = false;
	bool ctrl = false;
};

class ChatConsoleTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		widgettest::useDejaVuFonts();
		driver = new widgettest::WidgetTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
	}
	void TearDown() override
	{
		if (console) {
			console->remove();
			console->drop();
		}
		g_gamecallback = nullptr;
		env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		env->drop();
		driver->drop();
	}

	ClockedConsole *make(Client *with_client = nullptr)
	{
		console = new ClockedConsole(env, env->getRootGUIElement(), -1, &backend, with_client, &menus);
		return console;
	}
	// Opens to the fraction and draws frames 40 ms apart until fully open.
	void openFully(f32 fraction = 1.0f)
	{
		console->openConsole(fraction);
		frame(0);
		for (int i = 0; i < 100 && console->getHeight() != (s32)console->getDesiredHeight(); ++i)
			frame(40);
		ASSERT_EQ(console->getHeight(), (s32)console->getDesiredHeight());
	}
	void frame(u64 advance_ms)
	{
		console->now_ms += advance_ms;
		driver->clearRecords();
		console->draw();
	}
	bool press(const ConsoleKey &k)
	{
		if (k.ctrl)
			keyEvent(KEY_LCONTROL, 0, true, false, true);
		const bool absorbed = keyEvent(k.code, k.ch, true, k.shift, k.ctrl);
		keyEvent(k.code, k.ch, false, k.shift, k.ctrl);
		if (k.ctrl)
			keyEvent(KEY_LCONTROL, 0, false, false, false);
		return absorbed;
	}
	bool keyEvent(EKEY_CODE code, wchar_t ch, bool down, bool shift, bool ctrl, u32 scancode = 0)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.Char = ch;
		e.KeyInput.PressedDown = down;
		e.KeyInput.Shift = shift;
		e.KeyInput.Control = ctrl;
		e.KeyInput.SystemKeyCode = scancode;
		return console->OnEvent(e);
	}
	void type(const std::wstring &text)
	{
		for (wchar_t c : text)
			press({EKEY_CODE(0), c});
	}
	bool textInput(const std::wstring &text)
	{
		core::stringw str(text.c_str(), (u32)text.size());
		SEvent e(EET_STRING_INPUT_EVENT);
		e.StringInput.Str = &str;
		return console->OnEvent(e);
	}
	void click(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		console->OnEvent(e);
	}
	// The view row and column of the first link fragment, -1 without one.
	std::pair<s32, s32> findLink()
	{
		ChatBuffer &buf = backend.getConsoleBuffer();
		for (u32 r = 0; r < buf.getRows(); ++r)
			for (const ChatFormattedFragment &f : buf.getFormattedLine(r).fragments)
				if (!f.weblink.empty())
					return {(s32)r, (s32)f.column};
		return {-1, -1};
	}
	// Control held, then a left click in the middle of the cell.
	void ctrlClickCell(s32 row, s32 column)
	{
		const core::dimension2d<u32> fs = console->getFontSize();
		keyEvent(KEY_LCONTROL, 0, true, false, true);
		click(EMIE_LMOUSE_PRESSED_DOWN, (column + 1) * (s32)fs.Width + (s32)fs.Width / 2,
				row * (s32)fs.Height + (s32)fs.Height / 2);
		keyEvent(KEY_LCONTROL, 0, false, false, false);
	}
	std::wstring line() { return backend.getPrompt().getLine(); }

	vxtest::ClientFixture client_fixture; // the global settings too
	widgettest::WidgetTestDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	ChatBackend backend;
	RecordingMenus menus;
	ClockedConsole *console = nullptr;
};

TEST_F(ChatConsoleTest, BackgroundColourSettings)
{
	struct Case
	{
		const char *alpha;
		const char *colour;
		u32 expected;
	} cases[] = {
		{nullptr, nullptr, 0xC8000000},          // the defaults: black at 200
		{"255", "(300,-5,127.5)", 0xFFFF0080},   // rounded, clamped
		{"-4", "not a colour", 0x00000000},      // malformed: black
		{"900", "(1.5, 2.49, 254.5)", 0xFF0202FF}, // half away from zero
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.colour ? c.colour : "defaults");
		if (c.alpha)
			g_settings->set("console_alpha", c.alpha);
		if (c.colour)
			g_settings->set("console_color", c.colour);
		auto *probe = new ClockedConsole(env, nullptr, -1, &backend, nullptr, &menus);
		EXPECT_EQ(probe->getBackgroundColor().color, c.expected);
		// The background is what the open console draws first.
		probe->openConsole(0.5f);
		probe->draw();
		probe->now_ms += 1000;
		driver->clearRecords();
		probe->draw();
		EXPECT_FALSE(driver->rects.empty());
		if (!driver->rects.empty()) {
			EXPECT_EQ(driver->rects[0].second.color, c.expected);
			EXPECT_EQ(driver->rects[0].first, core::rect<s32>(0, 0, 640, 240));
		}
		probe->closeConsoleAtOnce();
		probe->drop();
	}
}

TEST_F(ChatConsoleTest, FontSizeSetting)
{
	struct Case
	{
		const char *size;
		u32 spec_size;
	} cases[] = {{"3", 5}, {"100", 72}, {"0", FONT_SIZE_UNSPECIFIED}, {"-7", FONT_SIZE_UNSPECIFIED}, {"20", 20}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		g_settings->set("chat_font_size", c.size);
		auto *probe = new ClockedConsole(env, nullptr, -1, &backend, nullptr, &menus);
		EXPECT_EQ(probe->getFont(), g_fontengine->getFont(FontSpec(c.spec_size, FM_Mono)));
		probe->drop();
	}
}

TEST_F(ChatConsoleTest, NoFontStillOpensWithBackground)
{
	delete g_fontengine;
	g_fontengine = nullptr;
	make();
	EXPECT_EQ(console->getFont(), nullptr);
	EXPECT_EQ(console->getFontSize(), core::dimension2d<u32>(1, 1));
	backend.addMessage(L"", L"text");
	openFully(0.5f);
	EXPECT_EQ(driver->rects.size(), 1u);
	EXPECT_TRUE(driver->calls.empty());
}

TEST_F(ChatConsoleTest, OpensAndClosesAtFiveScreenHeightsPerSecond)
{
	make();
	console->openConsole(1.0f);
	EXPECT_EQ(menus.created, 1);
	EXPECT_TRUE(console->isOpen());
	// The first frame learns the screen size and, with no time passed,
	// moves the least step of one pixel: 479 to go, in 200 ms.
	frame(0);
	EXPECT_EQ(console->getHeight(), 1);
	std::vector<s32> heights;
	for (int i = 0; i < 5; ++i) {
		frame(40);
		heights.push_back(console->getHeight());
	}
	EXPECT_EQ(heights, (std::vector<s32>{97, 193, 289, 385, 480}));
	EXPECT_EQ(console->getAbsolutePosition(), core::rect<s32>(0, 0, 640, 480));

	// A second open while open changes nothing.
	console->openConsole(0.25f);
	EXPECT_EQ(console->getDesiredHeightFraction(), 1.0f);

	// The console key closes with the animation and blocks reopening for
	// 50 ms; the default binding is scancode 67.
	EXPECT_TRUE(keyEvent(KEY_F10, 0, true, false, false, 67));
	EXPECT_FALSE(console->isOpen());
	EXPECT_EQ(menus.deleted, 1);
	EXPECT_TRUE(console->isOpenInhibited());
	frame(30);
	EXPECT_EQ(console->getHeight(), 480 - 72);
	EXPECT_TRUE(console->isOpenInhibited());
	frame(20);
	EXPECT_FALSE(console->isOpenInhibited());
	EXPECT_EQ(console->getHeight(), 480 - 72 - 48);
	for (int i = 0; i < 10; ++i)
		frame(40);
	EXPECT_EQ(console->getHeight(), 0);
	EXPECT_FALSE(console->isVisible());

	// Escape closes at once, and only for the next frame.
	openFully(1.0f);
	EXPECT_TRUE(press({KEY_ESCAPE}));
	EXPECT_EQ(console->getHeight(), 0);
	EXPECT_FALSE(console->isOpen());
	EXPECT_TRUE(console->isOpenInhibited());
	frame(1);
	EXPECT_FALSE(console->isOpenInhibited());

	// An hour-long stall between two frames: straight to the full height.
	console->openConsole(1.0f);
	frame(3600000);
	EXPECT_EQ(console->getHeight(), 480);
}

TEST_F(ChatConsoleTest, ResizeKeepsTheFraction)
{
	make();
	openFully(0.5f);
	EXPECT_EQ(console->getHeight(), 240);
	driver->setScreenSize(800, 960);
	frame(0);
	EXPECT_EQ(console->getHeight(), 480);
	EXPECT_EQ(console->getDesiredHeight(), 480.0f);
	EXPECT_EQ(console->getAbsolutePosition(), core::rect<s32>(0, 0, 800, 480));
	// The chat is formatted for the new width: 800 pixels of columns less
	// the two margin columns.
	EXPECT_EQ(backend.getConsoleBuffer().getColumns(), 800 / console->getFontSize().Width - 2);

	// A screen too small for a row leaves the chat unformatted.
	driver->setScreenSize(10, 10);
	frame(0);
	EXPECT_EQ(backend.getConsoleBuffer().getColumns(), 0u);
	EXPECT_EQ(backend.getConsoleBuffer().getRows(), 0u);
}

TEST_F(ChatConsoleTest, KeyTableOnThePrompt)
{
	struct Case
	{
		const char *name;
		std::vector<ConsoleKey> keys;
		std::wstring line;
		s32 cursor;
		s32 selection;
	} cases[] = {
		{"left", {{KEY_LEFT}}, L"hello big world", 14, 0},
		{"ctrl left", {{KEY_LEFT, 0, false, true}}, L"hello big world", 10, 0},
		{"home", {{KEY_HOME}}, L"hello big world", 0, 0},
		{"home end", {{KEY_HOME}, {KEY_END}}, L"hello big world", 15, 0},
		{"home right", {{KEY_HOME}, {KEY_RIGHT}}, L"hello big world", 1, 0},
		{"ctrl right", {{KEY_HOME}, {KEY_RIGHT, 0, false, true}}, L"hello big world", 6, 0},
		{"backspace", {{KEY_BACK}}, L"hello big worl", 14, 0},
		{"ctrl backspace", {{KEY_BACK, 0, false, true}}, L"hello big ", 10, 0},
		{"delete", {{KEY_HOME}, {KEY_DELETE}}, L"ello big world", 0, 0},
		{"ctrl delete", {{KEY_HOME}, {KEY_DELETE, 0, false, true}}, L"big world", 0, 0},
		{"shift right", {{KEY_HOME}, {KEY_RIGHT, 0, true}}, L"hello big world", 0, 1},
		{"ctrl shift right", {{KEY_HOME}, {KEY_RIGHT, 0, true, true}}, L"hello big world", 0, 6},
		{"shift left", {{KEY_LEFT, 0, true}, {KEY_LEFT, 0, true}}, L"hello big world", 13, 2},
		{"ctrl a", {{KEY_KEY_A, L'a', false, true}}, L"hello big world", 0, 15},
		{"ctrl a backspace", {{KEY_KEY_A, L'a', false, true}, {KEY_BACK}}, L"", 0, 0},
		{"ctrl k", {{KEY_HOME}, {KEY_RIGHT, 0, false, true}, {KEY_KEY_K, L'k', false, true}}, L"hello ", 6, 0},
		{"ctrl u", {{KEY_LEFT, 0, false, true}, {KEY_KEY_U, L'u', false, true}}, L"world", 0, 0},
		{"typed", {{KEY_KEY_X, L'x'}}, L"hello big worldx", 16, 0},
		{"typed over selection key", {{KEY_KEY_K, L'k'}}, L"hello big worldk", 16, 0},
		// Characters that are not text insert nothing.
		{"private use", {{EKEY_CODE(0), L'\uE001'}}, L"hello big world", 15, 0},
		{"control char", {{EKEY_CODE(0), L'\x07'}}, L"hello big world", 15, 0},
		{"ctrl letter", {{KEY_KEY_Q, L'q', false, true}}, L"hello big world", 15, 0},
	};
	make();
	openFully();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		backend.getPrompt().replace(L"hello big world");
		backend.getPrompt().cursorOperation(
				ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_RIGHT, ChatPrompt::CURSOROP_SCOPE_LINE);
		for (const ConsoleKey &k : c.keys)
			press(k);
		EXPECT_EQ(line(), c.line);
		EXPECT_EQ(backend.getPrompt().getCursorPos(), c.cursor);
		EXPECT_EQ(backend.getPrompt().getSelectionLength(), c.selection);
	}
	// Keys that are not the console's go on to the parent.
	EXPECT_FALSE(press({KEY_F5}));
	EXPECT_FALSE(press({KEY_KEY_Q, L'q', false, true}));
}

TEST_F(ChatConsoleTest, HistoryAndPaging)
{
	make();
	openFully(0.5f);
	for (int i = 0; i < 100; ++i)
		backend.addMessage(L"", L"line " + std::to_wstring(i));
	ChatBuffer &buf = backend.getConsoleBuffer();
	const s32 bottom = buf.getBottomScrollPos();
	ASSERT_GT(bottom, 0);
	EXPECT_EQ(buf.getScrollPos(), bottom);
	press({KEY_PRIOR});
	EXPECT_EQ(buf.getScrollPos(), bottom - (s32)buf.getRows());
	press({KEY_NEXT});
	EXPECT_EQ(buf.getScrollPos(), bottom);

	// The mouse wheel: three rows a notch, up is towards older lines.
	SEvent wheel(EET_MOUSE_INPUT_EVENT);
	wheel.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
	wheel.MouseInput.Wheel = 1.0f;
	console->OnEvent(wheel);
	EXPECT_EQ(buf.getScrollPos(), bottom - 3);
	wheel.MouseInput.Wheel = -100000.0f;
	console->OnEvent(wheel);
	EXPECT_EQ(buf.getScrollPos(), bottom);

	type(L"first");
	press({KEY_RETURN});
	type(L"second");
	press({KEY_RETURN});
	type(L"draft");
	press({KEY_UP});
	EXPECT_EQ(line(), L"second");
	press({KEY_UP});
	EXPECT_EQ(line(), L"first");
	press({KEY_DOWN});
	press({KEY_DOWN});
	EXPECT_EQ(line(), L"draft");

	console->replaceAndAddToHistory(L"/help");
	EXPECT_EQ(line(), L"/help");
	press({KEY_UP});
	EXPECT_EQ(line(), L"draft");
}

TEST_F(ChatConsoleTest, EnterSendsThroughTheClientAndNamesComplete)
{
	auto client = client_fixture.connectedClient(LC_Ready);
	client->getEnv().addPlayerName("Alexandra");
	client->getEnv().addPlayerName("Alexis");
	client->getEnv().addPlayerName("bob");
	make(client.get());
	openFully();

	type(L"b");
	press({KEY_TAB});
	EXPECT_EQ(line(), L"bob: ");
	type(L"hi alexa");
	press({KEY_TAB});
	EXPECT_EQ(line(), L"bob: hi Alexandra ");

	console->setCloseOnEnter(true);
	EXPECT_TRUE(press({KEY_RETURN}));
	EXPECT_EQ(menus.inhibited, KEY_RETURN);
	EXPECT_EQ(line(), L"");
	EXPECT_FALSE(console->isOpen());
	EXPECT_EQ(console->getHeight(), 0);
	const std::vector<vxtest::WireMessage> sent = client_fixture.wire->sentOf(TOSERVER_CHAT_MESSAGE);
	ASSERT_EQ(sent.size(), 1u);
	// A 16-bit count of UTF-16 units, then the units.
	const std::u16string expected = u"bob: hi Alexandra ";
	std::string wire;
	wire.push_back(0);
	wire.push_back((char)expected.size());
	for (char16_t u : expected) {
		wire.push_back((char)(u >> 8));
		wire.push_back((char)(u & 0xFF));
	}
	EXPECT_EQ(sent[0].payload, wire);
	EXPECT_EQ(backend.getPrompt().getHistory().back().line, L"bob: hi Alexandra ");
}

TEST_F(ChatConsoleTest, LinkClicksGoToTheConfirmationDialog)
{
	MainGameCallback callback;
	g_gamecallback = &callback;
	make();
	backend.addMessage(L"srv", L"see https://example.org/page now");
	backend.addMessage(L"srv", L"javascript:alert(1) and file:///etc/passwd");
	openFully();
	auto [row, column] = findLink();
	ASSERT_GE(row, 0);

	ctrlClickCell(row, column + 2);
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/page");
	// The notice is the newest console line; the view follows it.
	ChatBuffer &buf = backend.getConsoleBuffer();
	EXPECT_EQ(buf.getLine(buf.getLineCount() - 1).text.getString(),
			L" * Opening webpage 'https://example.org/page'");
	std::tie(row, column) = findLink();

	// A second click within 600 ms does nothing; after it, one more.
	callback.show_open_url_dialog.clear();
	console->now_ms += 599;
	ctrlClickCell(row, column + 2);
	EXPECT_EQ(callback.show_open_url_dialog, "");
	console->now_ms += 600;
	click(EMIE_MMOUSE_PRESSED_DOWN, (column + 3) * (s32)console->getFontSize().Width + 1,
			row * (s32)console->getFontSize().Height + 1);
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/page");
	std::tie(row, column) = findLink();

	// Schemes other than http and https are plain text.
	callback.show_open_url_dialog.clear();
	const u32 lines_before = buf.getLineCount();
	for (u32 r = 0; r < buf.getRows(); ++r) {
		console->now_ms += 1000;
		for (const ChatFormattedFragment &f : buf.getFormattedLine(r).fragments)
			if (f.text.getString().find(L"javascript") != std::wstring::npos)
				ctrlClickCell((s32)r, (s32)f.column + 1);
	}
	EXPECT_EQ(callback.show_open_url_dialog, "");
	EXPECT_EQ(buf.getLineCount(), lines_before);

	// Without control a left click is no link click.
	console->now_ms += 1000;
	click(EMIE_LMOUSE_PRESSED_DOWN, (column + 3) * (s32)console->getFontSize().Width + 1,
			row * (s32)console->getFontSize().Height + 1);
	EXPECT_EQ(callback.show_open_url_dialog, "");
}

TEST_F(ChatConsoleTest, ThePromptRowOpensNothing)
{
	MainGameCallback callback;
	g_gamecallback = &callback;
	make();
	// Enough link lines that the row above the prompt holds one too.
	for (int i = 0; i < 200; ++i)
		backend.addMessage(L"", L"https://example.org/" + std::to_wstring(i));
	openFully();
	const s32 fh = (s32)console->getFontSize().Height;
	const s32 prompt_row = console->getHeight() / fh - 1;
	for (s32 row = prompt_row; row <= prompt_row + 1; ++row) {
		console->now_ms += 1000;
		click(EMIE_MMOUSE_PRESSED_DOWN, 3 * (s32)console->getFontSize().Width, row * fh + 1);
		EXPECT_EQ(callback.show_open_url_dialog, "");
	}
	EXPECT_EQ(line(), L"");
	// The row above it is a link row.
	console->now_ms += 1000;
	click(EMIE_MMOUSE_PRESSED_DOWN, 3 * (s32)console->getFontSize().Width, (prompt_row - 1) * fh + 1);
	EXPECT_NE(callback.show_open_url_dialog, "");
}

TEST_F(ChatConsoleTest, HostileChatIsWrappedAndDrawnInBoundedTime)
{
	make();
	openFully();
	// An escape sequence cut short, a megabyte line, a link with control
	// characters.
	backend.addUnparsedMessage(L"cut short \x1b(c@#ff");
	backend.addUnparsedMessage(L"http://x.org/\x01\x02evil");
	backend.addUnparsedMessage(std::wstring(1 << 20, L'w'));
	for (int i = 0; i < 100000; ++i)
		backend.addUnparsedMessage(L"\x1b(c@#00ff00)green " + std::to_wstring(i));
	const auto start = std::chrono::steady_clock::now();
	frame(40);
	frame(40);
	const auto took = std::chrono::steady_clock::now() - start;
	// Only the visible rows are drawn, however long the chat is.
	EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 250);
	EXPECT_FALSE(driver->calls.empty());
	EXPECT_LE(driver->calls.size(), 4 * backend.getConsoleBuffer().getRows() + 8);
}

TEST_F(ChatConsoleTest, TextInputIsCutAtTheLineLimit)
{
	make();
	openFully();
	// Lone surrogates are dropped; the rest goes in.
	EXPECT_TRUE(textInput(std::wstring(L"a") + (wchar_t)0xD800 + L"b" + (wchar_t)0xDC00));
	EXPECT_EQ(line(), L"ab");

	// Ten megabytes of text: the line takes what one chat message carries.
	backend.getPrompt().replace(L"");
	textInput(std::wstring(10 << 20, L'x'));
	EXPECT_EQ(line().size(), GUIChatConsole::k_prompt_line_limit);
	textInput(L"more");
	EXPECT_EQ(line().size(), GUIChatConsole::k_prompt_line_limit);

	// Characters outside the basic plane take two units of the limit.
	backend.getPrompt().replace(L"");
	textInput(std::wstring(40000, (wchar_t)0x1F600));
	EXPECT_EQ(line().size(), GUIChatConsole::k_prompt_line_limit / 2);
}

} // namespace
