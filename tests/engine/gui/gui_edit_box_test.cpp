// The edit box through the environment's routing, with the built-in font
// and the default skin: line breaking, layout, the cursor's blinking, the
// scroll bar a subclass attaches, and tables of key, mouse and text input
// sequences with the events the parent sees. The X clipboard and real
// typing are in tests/engine/display.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using EditRect = core::rect<s32>;

// Writes down the edit box events as "enter", "changed" and "marking",
// and "key passed up" for keys the box left alone.
class EditBoxEventLog : public IGUIElement
{
public:
	explicit EditBoxEventLog(IGUIEnvironment *env) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 99, EditRect(0, 0, 320, 200))
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			switch (event.GUIEvent.EventType) {
			case EGET_EDITBOX_ENTER:
				Events.push_back("enter");
				return true;
			case EGET_EDITBOX_CHANGED:
				Events.push_back("changed");
				return true;
			case EGET_EDITBOX_MARKING_CHANGED:
				Events.push_back("marking");
				return true;
			default:
				break;
			}
		} else if (event.EventType == EET_KEY_INPUT_EVENT) {
			Events.push_back("key passed up");
		}
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
};

// Measures with the built-in font and writes down every text drawn.
class TextRecordingFont : public IGUIFont
{
public:
	explicit TextRecordingFont(IGUIFont *metrics) : Metrics(metrics) { Metrics->grab(); }
	~TextRecordingFont() override { Metrics->drop(); }
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor color, bool hcenter,
			bool vcenter, const core::rect<s32> *clip) override
	{
		Drawn.push_back(text.str());
		Places.push_back(position);
		if (Forward)
			Metrics->draw(text, position, color, hcenter, vcenter, clip);
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override { return Metrics->getDimension(text); }
	s32 getCharacterFromPos(const wchar_t *text, s32 pixel_x) const override
	{
		return Metrics->getCharacterFromPos(text, pixel_x);
	}
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t a, wchar_t b) const override { return Metrics->getKerning(a, b); }
	void setInvisibleCharacters(const wchar_t *) override {}

	IGUIFont *Metrics;
	// Also draw through the real font, onto the recording driver.
	bool Forward = false;
	std::vector<std::wstring> Drawn;
	std::vector<core::rect<s32>> Places;
};

// A stopped engine clock that the test sets.
struct EditBoxClock
{
	explicit EditBoxClock(u32 start)
	{
		os::Timer::stopTimer();
		os::Timer::setTime(start);
	}
	~EditBoxClock() { os::Timer::startTimer(); }
	void at(u32 t) { os::Timer::setTime(t); }
};

struct EditBoxFixture : guitest::RecordingGui
{
	EditBoxFixture()
	{
		// Word classes of characters beyond ASCII need a UTF-8 locale, as
		// the program sets at start-up.
		std::setlocale(LC_CTYPE, "C.UTF-8");
		Parent = new EditBoxEventLog(Env);
	}
	CGUIEditBox *addBox(const wchar_t *text, EditRect r = EditRect(10, 10, 210, 40))
	{
		auto *box = static_cast<CGUIEditBox *>(Env->addEditBox(text, r, true, Parent, 1));
		Env->setFocus(box);
		return box;
	}
	bool key(EKEY_CODE code, bool shift = false, bool control = false, wchar_t ch = 0)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.Char = ch;
		e.KeyInput.PressedDown = true;
		e.KeyInput.Shift = shift;
		e.KeyInput.Control = control;
		return Env->postEventFromUser(e);
	}
	bool type(const std::wstring &text)
	{
		core::stringw s{text};
		SEvent e(EET_STRING_INPUT_EVENT);
		e.StringInput.Str = &s;
		return Env->postEventFromUser(e);
	}
	bool mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_PRESSED_DOWN ? 1 : 0;
		return Env->postEventFromUser(e);
	}
	IGUIFont *font() const { return Env->getBuiltInFont(); }
	s32 width(const wchar_t *text) const { return static_cast<s32>(font()->getDimension(text).Width); }

	EditBoxEventLog *Parent;
};

// A vertical scroll bar that remembers the page size it was last given.
class PageSizeScrollBar : public CGUIScrollBar
{
public:
	PageSizeScrollBar(IGUIEnvironment *env, IGUIElement *parent, const EditRect &r) :
		CGUIScrollBar(env, parent, -1, r, false)
	{}
	void setPageSize(s32 size) override
	{
		LastPageSize = size;
		CGUIScrollBar::setPageSize(size);
	}
	s32 LastPageSize = -1;
};

// The program's own edit box in small: a subclass that attaches a
// vertical scroll bar and lays itself out with the protected members.
class ScrollingEditBox : public CGUIEditBox
{
public:
	ScrollingEditBox(const wchar_t *text, IGUIEnvironment *env, IGUIElement *parent, const EditRect &r) :
		CGUIEditBox(text, true, env, parent, 2, r)
	{
		constexpr s32 k_bar_width = 16;
		Bar = new PageSizeScrollBar(env, this, EditRect(r.getWidth() - k_bar_width, 0, r.getWidth(), r.getHeight()));
		Bar->setSubElement(true);
		VScrollBar = Bar;
		ScrollBarWidth = k_bar_width;
		setMultiLine(true);
		setTextAlignment(EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
		calculateFrameRect();
		breakText();
		calculateScrollPos();
		setWritable(true);
	}
	void draw() override
	{
		BgColor = video::SColor(0xFF102030);
		CGUIEditBox::draw();
	}
	PageSizeScrollBar *Bar;
};

TEST(GUIEditBox, CarriageReturnLineFeedBecomesOneLineBreak)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"ab\r\ncd");
	f.key(KEY_END, false, true);
	ASSERT_EQ(box->getCursorIndex(), 6);
	box->setMultiLine(true);
	EXPECT_EQ(std::wstring(box->getText()), L"ab\ncd");
	EXPECT_EQ(box->getBrokenText(), (std::vector<core::stringw>{L"ab", L"cd"}));
	EXPECT_EQ(box->getBrokenTextPositions(), (std::vector<s32>{0, 3}));
	EXPECT_EQ(box->getCursorIndex(), 5);
}

struct LineBreakCase
{
	const char *name;
	const wchar_t *text;
	bool multiLine;
	bool wordWrap;
	std::vector<core::stringw> lines;
	std::vector<s32> starts;
};

// Each case's text in a box of that width: its display lines and where
// they start; the text itself stays as it was.
template <size_t N>
void expect_line_breaks(const LineBreakCase (&cases)[N], s32 wrapWidth)
{
	for (const LineBreakCase &c : cases) {
		EditBoxFixture f;
		CGUIEditBox *box = f.addBox(c.text, EditRect(0, 0, wrapWidth, 100));
		box->setWordWrap(c.wordWrap);
		box->setMultiLine(c.multiLine);
		EXPECT_EQ(box->getBrokenText(), c.lines) << c.name;
		EXPECT_EQ(box->getBrokenTextPositions(), c.starts) << c.name;
		EXPECT_EQ(std::wstring(box->getText()), c.text) << c.name;
	}
}

TEST(GUIEditBox, LineBreakingTable)
{
	EditBoxFixture probe;
	// A width limit (box width less 10) that fits "hello" but not
	// "hello world".
	const s32 wrapWidth = probe.width(L"hello ") + 10;
	ASSERT_LT(probe.width(L"hello "), probe.width(L"hello world"));
	const LineBreakCase cases[] = {
			{"line feed in a single-line box", L"ab\ncd", false, false, {}, {}},
			{"line feed only ends a word without multi-line", L"ab\ncd", false, true, {L"ab\ncd"}, {0}},
			{"hello world wraps; the space belongs to neither line", L"hello world", false, true,
					{L"hello", L"world"}, {0, 6}},
			{"empty lines keep their starts", L"a\n\nb", true, false, {L"a", L"", L"b"}, {0, 2, 3}},
			{"a trailing line feed opens an empty last line", L"ab\n", true, false, {L"ab", L""}, {0, 3}},
			{"empty text is one empty line", L"", true, true, {L""}, {0}},
	};
	expect_line_breaks(cases, wrapWidth);
}

// A word wider than the whole line (a long path in an error text) is cut
// into pieces as wide as the line instead of running out of sight; the
// text itself is kept, and the cursor walks the pieces as lines.
TEST(GUIEditBox, WordWiderThanTheLineIsCutIntoLines)
{
	EditBoxFixture probe;
	// The limit (box width less 10) fits four "a" but not five.
	const s32 wrapWidth = probe.width(L"aaaa") + 10;
	ASSERT_GT(probe.width(L"aaaaa"), probe.width(L"aaaa"));
	const LineBreakCase cases[] = {
			{"alone", L"aaaaaaaaaa", false, true, {L"aaaa", L"aaaa", L"aa"}, {0, 4, 8}},
			{"after a short word, on a line of its own", L"x aaaaaaaaaa", false, true,
					{L"x", L"aaaa", L"aaaa", L"aa"}, {0, 2, 6, 10}},
			{"exactly two lines wide", L"aaaaaaaa\nb", true, true, {L"aaaa", L"aaaa", L"b"}, {0, 4, 9}},
			{"without word wrap the line stays whole", L"aaaaaaaaaa", true, false, {L"aaaaaaaaaa"}, {0}},
	};
	expect_line_breaks(cases, wrapWidth);

	// A long word of narrow and wide letters: the pieces make up the word,
	// each as long as fits and no longer.
	{
		std::wstring mixed;
		for (int i = 0; i < 300; ++i)
			mixed += (i % 7 < 3) ? L'W' : (i % 5 == 0 ? L'm' : L'i');
		const s32 width = probe.width(L"WWWWWWWWWW") + 10;
		EditBoxFixture f;
		CGUIEditBox *box = f.addBox(mixed.c_str(), EditRect(0, 0, width, 100));
		box->setWordWrap(true);
		std::wstring joined;
		const std::vector<core::stringw> &lines = box->getBrokenText();
		ASSERT_GT(lines.size(), 2u);
		for (size_t i = 0; i < lines.size(); ++i) {
			const std::wstring line = lines[i].str();
			EXPECT_LE(f.width(line.c_str()), width - 10) << i;
			if (i + 1 < lines.size())
				EXPECT_GT(f.width((line + lines[i + 1].str()[0]).c_str()), width - 10) << i;
			EXPECT_EQ(box->getBrokenTextPositions()[i], static_cast<s32>(joined.size())) << i;
			joined += line;
		}
		EXPECT_EQ(joined, mixed);
	}

	// The cursor steps down the pieces as down display lines.
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"aaaaaaaaaa", EditRect(0, 0, wrapWidth, 100));
	box->setWordWrap(true);
	box->setMultiLine(true);
	f.key(KEY_HOME, false, true);
	std::vector<s32> starts;
	for (int i = 0; i < 2; ++i) {
		f.key(KEY_DOWN);
		starts.push_back(box->getCursorIndex());
	}
	EXPECT_EQ(starts, (std::vector<s32>{4, 8}));
}

TEST(GUIEditBox, PasswordBoxDrawsOneMaskedLineAndLeavesLineModes)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"se cret\nline");
	box->setMultiLine(true);
	box->setWordWrap(true);
	ASSERT_EQ(box->getBrokenText().size(), 2u);
	box->setPasswordBox(true, L'#');
	EXPECT_TRUE(box->getBrokenText().empty());
	EXPECT_FALSE(box->isMultiLineEnabled());
	EXPECT_FALSE(box->isWordWrapEnabled());

	TextRecordingFont *font = new TextRecordingFont(f.font());
	box->setOverrideFont(font);
	font->drop();
	box->setCursorBlinkTime(0);
	f.key(KEY_END);
	f.Env->drawAll();
	EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"############", L"_"}));
	// The cursor stands after the masked text, where the user sees it end.
	EXPECT_EQ(font->Places[1].UpperLeftCorner.X - font->Places[0].UpperLeftCorner.X,
			f.width(L"############") + f.font()->getKerning(L'_', L'#').X);

	// Line modes switched on after the password mode find no lines: the
	// text counts as one line, for keys and drawing alike.
	box->setMultiLine(true);
	box->setWordWrap(true);
	for (EKEY_CODE k : {KEY_HOME, KEY_END, KEY_UP, KEY_DOWN, KEY_PRIOR, KEY_NEXT})
		f.key(k);
	EXPECT_EQ(box->getCursorIndex(), 12);
	f.key(KEY_HOME);
	EXPECT_EQ(box->getCursorIndex(), 0);
	f.Env->drawAll();
	EXPECT_EQ(std::wstring(box->getText()), L"se cret\nline");
}

TEST(GUIEditBox, SingleLineBoxCentresItsLineOnTheFrame)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"Abc", EditRect(10, 10, 210, 50));
	TextRecordingFont *font = new TextRecordingFont(f.font());
	box->setOverrideFont(font);
	font->drop();
	f.Env->setFocus(nullptr);
	f.Env->drawAll();
	ASSERT_EQ(font->Drawn, (std::vector<std::wstring>{L"Abc"}));
	const EditRect &frame = box->getFrameRect();
	const EditRect &line = font->Places[0];
	const s32 pitch = 40 + f.font()->getKerning(L'A', 0).Y;
	EXPECT_EQ(line.getHeight(), pitch);
	EXPECT_EQ(line.UpperLeftCorner.Y, frame.UpperLeftCorner.Y - pitch / 2 + frame.getHeight() / 2);
	EXPECT_EQ(line.UpperLeftCorner.X, frame.UpperLeftCorner.X);
}

TEST(GUIEditBox, CursorBlinksOnTheEngineClock)
{
	EditBoxFixture f;
	EditBoxClock clock(1000);
	CGUIEditBox *box = f.addBox(L"");
	f.type(L"a");
	struct BlinkStep
	{
		u32 time;
		bool shown;
	};
	const BlinkStep steps[] = {{1000, true}, {1349, true}, {1350, false}, {1699, false}, {1700, true}, {2050, false}};
	for (const BlinkStep &s : steps) {
		clock.at(s.time);
		EXPECT_EQ(box->isCursorBlinkOn(), s.shown) << s.time;
	}
	// A key restarts the phase: shown again at once.
	f.key(KEY_LEFT);
	EXPECT_TRUE(box->isCursorBlinkOn());
	clock.at(2050 + 350);
	EXPECT_FALSE(box->isCursorBlinkOn());

	// Drawn only while shown; with 0 it never blinks.
	TextRecordingFont *font = new TextRecordingFont(f.font());
	box->setOverrideFont(font);
	font->drop();
	f.Env->drawAll();
	EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"a"}));
	box->setCursorBlinkTime(0);
	for (u32 t : {2400u, 2401u, 9999u}) {
		clock.at(t);
		font->Drawn.clear();
		f.Env->drawAll();
		EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"a", L"_"})) << t;
	}
}

TEST(GUIEditBox, ScrollBarOfASubclassFollowsTheTextHeight)
{
	EditBoxFixture f;
	ScrollingEditBox *box = new ScrollingEditBox(L"", f.Env, f.Parent, EditRect(10, 10, 210, 70));
	box->drop();
	f.Env->drawAll();
	EXPECT_FALSE(box->Bar->isVisible());
	const s32 fullFrameWidth = box->getFrameRect().getWidth();

	box->setText(L"1\n2\n3\n4\n5\n6\n7\n8");
	f.Env->drawAll();
	const s32 lineHeight = static_cast<s32>(f.font()->getDimension(L"1").Height) + f.font()->getKerning(L'A', 0).Y;
	const s32 textHeight = 8 * lineHeight;
	ASSERT_GT(textHeight, box->getFrameRect().getHeight());
	EXPECT_TRUE(box->Bar->isVisible());
	EXPECT_EQ(box->Bar->getMax(), textHeight - box->getFrameRect().getHeight());
	EXPECT_EQ(box->Bar->LastPageSize, textHeight);
	EXPECT_EQ(box->getFrameRect().getWidth(), fullFrameWidth - 16);

	// The cursor at the end scrolls the last line into view; the bar shows it.
	f.Env->setFocus(box);
	f.key(KEY_END, false, true);
	EXPECT_EQ(box->Bar->getPos(), box->getVScrollPos());
	EXPECT_EQ(box->getVScrollPos(), box->Bar->getMax());

	box->setText(L"short");
	f.key(KEY_END, false, true);
	f.Env->drawAll();
	EXPECT_FALSE(box->Bar->isVisible());
	EXPECT_EQ(box->Bar->getPos(), 0);
	EXPECT_EQ(box->Bar->getMax(), 1);
	EXPECT_EQ(box->getVScrollPos(), 0);
}

// One user input of a sequence.
struct EditInput
{
	enum Kind
	{
		Key,
		Text,
		DoubleClick,
		TripleClick,
		Release,
	} kind;
	EKEY_CODE key = KEY_KEY_A;
	bool shift = false;
	bool control = false;
	std::wstring text = {};
	// Whether the environment reported the input absorbed.
	bool absorbed = true;
};

EditInput press(EKEY_CODE k, bool shift = false, bool control = false, bool absorbed = true)
{
	return EditInput{EditInput::Key, k, shift, control, {}, absorbed};
}
EditInput typed(const std::wstring &t)
{
	return EditInput{EditInput::Text, KEY_KEY_A, false, false, t};
}
EditInput mouseInput(EditInput::Kind kind, bool absorbed = true)
{
	return EditInput{kind, KEY_KEY_A, false, false, {}, absorbed};
}

struct EditSequenceCase
{
	const char *name;
	const wchar_t *text;
	bool multiLine;
	u32 max;
	// Where the cursor starts (moved there with Ctrl+Home and Right).
	s32 cursor;
	std::vector<EditInput> inputs;
	std::wstring textAfter;
	s32 cursorAfter;
	s32 markBegin, markEnd;
	std::vector<std::string> events;
};

TEST(GUIEditBox, KeyMouseAndTextInputSequences)
{
	const auto ctrl = [](EKEY_CODE k, bool shift = false) { return press(k, shift, true); };
	const EditInput insert = press(KEY_INSERT);
	const std::vector<std::string> none;
	const std::vector<std::string> changed = {"changed"};
	const EditSequenceCase cases[] = {
			{"Max 3 refuses a fourth character and still reports a change", L"abc", false, 3, 3, {typed(L"d")},
					L"abc", 3, 0, 0, changed},
			{"Max 3 takes the one of two typed characters that fits", L"ab", false, 3, 1, {typed(L"xy")},
					L"axb", 2, 0, 0, changed},
			{"overwrite one character", L"ab\ncd", true, 0, 0, {insert, typed(L"x")}, L"xb\ncd", 1, 0, 0, changed},
			{"overwrite three across a line feed", L"ab\ncd", true, 0, 0, {insert, typed(L"xyz")}, L"xyz\ncd", 3, 0,
					0, changed},
			{"overwrite three with Max 8", L"ab\ncd", true, 8, 0, {insert, typed(L"xyz")}, L"xyz\ncd", 3, 0, 0,
					changed},
			{"overwrite three with Max 5 keeps what fits", L"ab\ncd", true, 5, 0, {insert, typed(L"xyz")}, L"xy\ncd",
					2, 0, 0, changed},
			{"overwrite at the end grows only to Max", L"ab", false, 3, 1, {insert, typed(L"xyz")}, L"axy", 3, 0, 0,
					changed},
			{"Ctrl+A then typing replaces everything", L"hello", false, 0, 2, {ctrl(KEY_KEY_A), typed(L"q")}, L"q", 1,
					0, 0, {"marking", "marking", "changed"}},
			{"typing over a selection is cut to Max", L"abcde", false, 5, 1,
					{press(KEY_RIGHT, true), press(KEY_RIGHT, true), typed(L"xyz")}, L"axyde", 3, 0, 0,
					{"marking", "marking", "marking", "changed"}},
			{"Ctrl+A and a long text stay within Max", L"abcde", false, 5, 0, {ctrl(KEY_KEY_A), typed(L"123456")},
					L"12345", 5, 0, 0, {"marking", "marking", "changed"}},
			{"Ctrl+Shift+End selects to the end", L"hello", false, 0, 2, {ctrl(KEY_END, true)}, L"hello", 5, 2, 5,
					{"marking"}},
			{"Ctrl+Shift+Home selects to the start", L"hello", false, 0, 2, {ctrl(KEY_HOME, true)}, L"hello", 0, 0, 2,
					{"marking"}},
			{"Ctrl+Right jumps over a word", L"hello world", false, 0, 0, {ctrl(KEY_RIGHT)}, L"hello world", 5, 0, 0,
					none},
			{"Ctrl+Left jumps back to a word's start", L"hello world", false, 0, 11, {ctrl(KEY_LEFT)},
					L"hello world", 6, 0, 0, none},
			{"Ctrl+Backspace removes a word", L"hello world", false, 0, 11, {ctrl(KEY_BACK)}, L"hello ", 6, 0, 0,
					changed},
			{"Shift+Left twice selects two", L"hello", false, 0, 5, {press(KEY_LEFT, true), press(KEY_LEFT, true)},
					L"hello", 3, 5, 3, {"marking", "marking"}},
			{"Left without Shift drops the selection", L"hello", false, 0, 5, {press(KEY_LEFT, true), press(KEY_LEFT)},
					L"hello", 3, 0, 0, {"marking", "marking"}},
			{"Up in a single-line box goes to the parent", L"ab", false, 0, 1, {press(KEY_UP, false, false, false)},
					L"ab", 1, 0, 0, {"key passed up"}},
			{"Up on the first line goes to 0", L"ab\ncd", true, 0, 1, {press(KEY_UP)}, L"ab\ncd", 0, 0, 0, none},
			{"Down on the last line goes to the end", L"ab\ncd", true, 0, 4, {press(KEY_DOWN)}, L"ab\ncd", 5, 0, 0,
					none},
			{"Down keeps the column", L"abc\nde\nfgh", true, 0, 2, {press(KEY_DOWN), press(KEY_DOWN)}, L"abc\nde\nfgh",
					9, 0, 0, none},
			{"Shift+Down selects a line", L"ab\ncd", true, 0, 1, {press(KEY_DOWN, true)}, L"ab\ncd", 4, 1, 4,
					{"marking"}},
			{"Home and End on a line", L"ab\ncd", true, 0, 4, {press(KEY_HOME), press(KEY_END)}, L"ab\ncd", 5, 0, 0,
					none},
			{"End on an empty line stays there", L"ab\n\ncd", true, 0, 3, {press(KEY_END)}, L"ab\n\ncd", 3, 0, 0, none},
			{"Enter in a single-line box", L"ab", false, 0, 1, {press(KEY_RETURN)}, L"ab", 1, 0, 0, {"enter"}},
			{"Enter in a multi-line box", L"ab", true, 0, 1, {press(KEY_RETURN)}, L"a\nb", 2, 0, 0, changed},
			{"double click on foo bar", L"foo bar", false, 0, 1,
					{mouseInput(EditInput::DoubleClick), mouseInput(EditInput::Release, false)}, L"foo bar", 1, 0, 3,
					{"marking"}},
			{"double click on the space", L"foo  bar", false, 0, 4, {mouseInput(EditInput::DoubleClick)}, L"foo  bar",
					4, 3, 5, {"marking"}},
			{"triple click selects the line", L"ab\ncd\nef", true, 0, 4, {mouseInput(EditInput::TripleClick)},
					L"ab\ncd\nef", 4, 3, 5, {"marking"}},
			{"triple click on empty text", L"", true, 0, 0, {mouseInput(EditInput::TripleClick, false)}, L"", 0, 0, 0,
					none},
			{"Backspace at 0 changes nothing but reports", L"abc", false, 0, 0, {press(KEY_BACK)}, L"abc", 0, 0, 0,
					changed},
			{"Backspace on empty text is not handled", L"", false, 0, 0, {press(KEY_BACK)}, L"", 0, 0, 0, none},
			// The cursor steps back with the character it removed: typing
			// after it goes where the removed one stood.
			{"Backspace in the middle, then typing", L"abc", false, 0, 2, {press(KEY_BACK), typed(L"x")}, L"axc", 2,
					0, 0, {"changed", "changed"}},
			{"Backspace in the middle of a second line", L"ab\ncd", true, 0, 4, {press(KEY_BACK), press(KEY_BACK),
					typed(L"x")}, L"abxd", 3, 0, 0, {"changed", "changed", "changed"}},
			{"Delete removes the selection", L"abcd", false, 0, 1, {press(KEY_RIGHT, true), press(KEY_DELETE)}, L"acd",
					1, 0, 0, {"marking", "marking", "changed"}},
			{"Tab, Escape and function keys reach the parent", L"ab", false, 0, 1,
					{press(KEY_TAB, false, false, false), press(KEY_ESCAPE, false, false, false),
							press(KEY_F5, false, false, false), press(KEY_F24, false, false, false)},
					L"ab", 1, 0, 0, {"key passed up", "key passed up", "key passed up", "key passed up"}},
			{"Ctrl with another key reaches the parent", L"ab", false, 0, 1,
					{press(KEY_KEY_B, false, true, false)}, L"ab", 1, 0, 0,
					{"key passed up"}},
			{"NULs are dropped, characters beyond the basic plane kept", L"", false, 0, 0,
					{typed(std::wstring(L"a\0b", 3) + L"\U0001F332")}, L"ab\U0001F332", 3, 0, 0, changed},
			{"Ctrl+C, X and V without an OS operator change nothing", L"abc", false, 0, 0,
					{ctrl(KEY_KEY_A), ctrl(KEY_KEY_C), ctrl(KEY_KEY_X), ctrl(KEY_KEY_V)}, L"abc", 0, 0, 3,
					{"marking"}},
	};
	for (const EditSequenceCase &c : cases) {
		SCOPED_TRACE(c.name);
		EditBoxFixture f;
		CGUIEditBox *box = f.addBox(c.text, EditRect(10, 10, 310, 100));
		box->setMultiLine(c.multiLine);
		box->setMax(c.max);
		f.key(KEY_HOME, false, true);
		for (s32 i = 0; i < c.cursor; ++i)
			f.key(KEY_RIGHT);
		ASSERT_EQ(box->getCursorIndex(), c.cursor);
		f.Parent->Events.clear();
		for (const EditInput &in : c.inputs) {
			bool absorbed = false;
			switch (in.kind) {
			case EditInput::Key:
				absorbed = f.key(in.key, in.shift, in.control);
				break;
			case EditInput::Text:
				absorbed = f.type(in.text);
				break;
			case EditInput::DoubleClick:
				absorbed = f.mouse(EMIE_LMOUSE_DOUBLE_CLICK, 20, 20);
				break;
			case EditInput::TripleClick:
				absorbed = f.mouse(EMIE_LMOUSE_TRIPLE_CLICK, 20, 20);
				break;
			case EditInput::Release:
				absorbed = f.mouse(EMIE_LMOUSE_LEFT_UP, 300, 20);
				break;
			}
			EXPECT_EQ(absorbed, in.absorbed);
		}
		EXPECT_EQ(std::wstring(box->getText()), c.textAfter);
		EXPECT_EQ(box->getCursorIndex(), c.cursorAfter);
		EXPECT_EQ(box->getMarkBegin(), c.markBegin);
		EXPECT_EQ(box->getMarkEnd(), c.markEnd);
		EXPECT_EQ(f.Parent->Events, c.events);
	}
}

TEST(GUIEditBox, MouseSelectionAndPositionsFarOutside)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"hello world", EditRect(10, 10, 310, 40));
	const EditRect frame = box->getFrameRect();
	const s32 y = (frame.UpperLeftCorner.Y + frame.LowerRightCorner.Y) / 2;
	// Press before the text, drag past "hello", release far outside.
	f.mouse(EMIE_LMOUSE_PRESSED_DOWN, frame.UpperLeftCorner.X, y);
	EXPECT_EQ(box->getCursorIndex(), 0);
	f.mouse(EMIE_MOUSE_MOVED, frame.UpperLeftCorner.X + f.width(L"hello") - 1, y);
	EXPECT_EQ(box->getMarkBegin(), 0);
	EXPECT_EQ(box->getMarkEnd(), 5);
	f.mouse(EMIE_LMOUSE_LEFT_UP, 100000, -100000);
	EXPECT_EQ(box->getCursorIndex(), 11);
	EXPECT_EQ(box->getMarkEnd(), 11);
	// Moves after the release select nothing more.
	f.mouse(EMIE_MOUSE_MOVED, -100000, 100000);
	EXPECT_EQ(box->getCursorIndex(), 11);

	// In a multi-line box a drag far above reaches the first line, far
	// below the last.
	box->setText(L"ab\ncd\nef");
	box->setMultiLine(true);
	f.mouse(EMIE_LMOUSE_PRESSED_DOWN, frame.UpperLeftCorner.X + 1, y);
	f.mouse(EMIE_MOUSE_MOVED, -50000, -50000);
	EXPECT_EQ(box->getCursorIndex(), 0);
	f.mouse(EMIE_MOUSE_MOVED, 50000, 50000);
	EXPECT_EQ(box->getCursorIndex(), 8);
	f.mouse(EMIE_LMOUSE_LEFT_UP, 50000, -50000);
	EXPECT_EQ(box->getCursorIndex(), 2);
	// A middle click outside the box is not its own.
	EXPECT_FALSE(f.mouse(EMIE_MMOUSE_PRESSED_DOWN, 5000, 5000));
}

TEST(GUIEditBox, ShorterTextsClampTheCursorAndTheSelection)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"a long text");
	f.key(KEY_END, false, true);
	f.key(KEY_HOME, true);
	ASSERT_EQ(box->getMarkBegin(), 11);
	box->setText(L"ab");
	EXPECT_EQ(box->getCursorIndex(), 0);
	EXPECT_EQ(box->getMarkBegin(), 2);
	f.key(KEY_END);
	box->setText(nullptr);
	EXPECT_EQ(box->getCursorIndex(), 0);
	EXPECT_EQ(box->getMarkEnd(), 0);
	for (EKEY_CODE k : {KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, KEY_DELETE, KEY_BACK})
		f.key(k, true, true);
	f.type(L"x");
	EXPECT_EQ(std::wstring(box->getText()), L"x");

	box->setText(L"abcdef");
	f.key(KEY_END, false, true);
	box->setMax(3);
	EXPECT_EQ(std::wstring(box->getText()), L"abc");
	EXPECT_EQ(box->getCursorIndex(), 3);
}

TEST(GUIEditBox, ReadOnlyAndDisabledBoxesKeepTheirText)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"fixed");
	box->setWritable(false);
	EXPECT_FALSE(box->isTabStop());
	EXPECT_FALSE(box->acceptsIME());
	f.Parent->Events.clear();
	f.type(L"x");
	f.key(KEY_BACK);
	f.key(KEY_DELETE, false, true);
	f.key(KEY_INSERT);
	EXPECT_EQ(std::wstring(box->getText()), L"fixed");
	EXPECT_FALSE(box->isOverwriteMode());
	// The cursor still moves and selects.
	f.key(KEY_LEFT, true);
	EXPECT_EQ(box->getCursorIndex(), 0);
	f.key(KEY_END, true);
	EXPECT_EQ(box->getMarkEnd(), 5);
	EXPECT_EQ(std::count(f.Parent->Events.begin(), f.Parent->Events.end(), "changed"), 0);

	box->setWritable(true);
	box->setEnabled(false);
	f.Parent->Events.clear();
	EXPECT_FALSE(f.type(L"x"));
	EXPECT_FALSE(f.key(KEY_LEFT));
	EXPECT_EQ(std::wstring(box->getText()), L"fixed");
}

TEST(GUIEditBox, LargeInputsStayWithinMax)
{
	EditBoxFixture f;
	const std::wstring mebibyte(1 << 20, L'x');
	CGUIEditBox *box = f.addBox(L"");
	f.type(mebibyte);
	EXPECT_EQ(std::wcslen(box->getText()), mebibyte.size());
	EXPECT_EQ(box->getCursorIndex(), 1 << 20);

	CGUIEditBox *limited = f.addBox(L"");
	limited->setMax(10);
	f.type(mebibyte);
	EXPECT_EQ(std::wstring(limited->getText()), mebibyte.substr(0, 10));
	f.key(KEY_KEY_A, false, true);
	f.type(mebibyte);
	EXPECT_EQ(std::wstring(limited->getText()), mebibyte.substr(0, 10));
	EXPECT_EQ(limited->getCursorIndex(), 10);

	// A word-wrapped multi-line box breaks a long pasted text into lines.
	CGUIEditBox *wrapped = f.addBox(L"");
	wrapped->setMultiLine(true);
	wrapped->setWordWrap(true);
	std::wstring words;
	for (int i = 0; i < 2000; ++i)
		words += L"word\r\n ";
	f.type(words);
	EXPECT_EQ(std::wcslen(wrapped->getText()), words.size() - 2000);
	EXPECT_EQ(wrapped->getCursorIndex(), static_cast<s32>(words.size() - 2000));
	EXPECT_EQ(wrapped->getBrokenText().size(), 2001u);
	f.Env->drawAll();
}

TEST(GUIEditBox, FocusLossEndsTheSelection)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"hello");
	f.key(KEY_KEY_A, false, true);
	f.Parent->Events.clear();
	f.Env->setFocus(nullptr);
	EXPECT_EQ(box->getMarkBegin(), 0);
	EXPECT_EQ(box->getMarkEnd(), 0);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"marking"}));
	// Without a selection losing the focus says nothing.
	f.Env->setFocus(box);
	f.Parent->Events.clear();
	f.Env->setFocus(nullptr);
	EXPECT_TRUE(f.Parent->Events.empty());
}

TEST(GUIEditBox, DrawsTheSelectionHighlightAndTheOverwriteCursor)
{
	EditBoxFixture f;
	CGUIEditBox *box = f.addBox(L"abcd");
	TextRecordingFont *font = new TextRecordingFont(f.font());
	box->setOverrideFont(font);
	font->drop();
	box->setCursorBlinkTime(0);
	IGUISkin *skin = f.Env->getSkin();
	const std::string highlight = guitest::colorText(skin->getColor(EGDC_HIGH_LIGHT));

	f.key(KEY_HOME);
	f.key(KEY_RIGHT);
	f.key(KEY_RIGHT, true);
	f.key(KEY_RIGHT, true);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"abcd", L"bc", L"_"}));
	const s32 x0 = font->Places[0].UpperLeftCorner.X;
	EXPECT_EQ(font->Places[1].UpperLeftCorner.X - x0, f.width(L"a") + f.font()->getKerning(L'b', L'a').X);
	EXPECT_EQ(font->Places[1].LowerRightCorner.X - x0, f.width(L"abc"));
	EXPECT_EQ(std::count_if(f.Driver->Draws.begin(), f.Driver->Draws.end(),
					  [&](const std::string &d) { return d.find(highlight) != std::string::npos; }),
			1);

	// Overwrite mode: the character under the cursor on a highlight.
	f.key(KEY_LEFT);
	f.key(KEY_INSERT);
	font->Drawn.clear();
	f.Env->drawAll();
	EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"abcd", L"c"}));
	// Unfocused: no selection and no cursor.
	f.Env->setFocus(nullptr);
	font->Drawn.clear();
	f.Env->drawAll();
	EXPECT_EQ(font->Drawn, (std::vector<std::wstring>{L"abcd"}));
}

TEST(GUIEditBox, LongLinesDrawTheirVisiblePartInPlace)
{
	EditBoxFixture f;
	std::wstring text;
	for (int i = 0; i < 2000; ++i)
		text.push_back(static_cast<wchar_t>(L'a' + (i * 7) % 26));
	CGUIEditBox *box = f.addBox(text.c_str(), EditRect(10, 10, 210, 40));
	TextRecordingFont *font = new TextRecordingFont(f.font());
	box->setOverrideFont(font);
	font->drop();
	box->setCursorBlinkTime(0);
	f.key(KEY_HOME, false, true);
	for (int i = 0; i < 1000; ++i)
		f.key(KEY_RIGHT);
	f.Env->drawAll();
	ASSERT_EQ(font->Drawn.size(), 2u);
	const std::wstring &slice = font->Drawn[0];
	const EditRect &place = font->Places[0];
	EXPECT_LT(slice.size(), 100u);
	const EditRect &frame = box->getFrameRect();
	// The slice stands where it stands in the whole line, and covers the
	// frame from edge to edge.
	const s32 lineLeft = frame.UpperLeftCorner.X - box->getHScrollPos();
	bool inPlace = false;
	for (size_t k = 0; k + slice.size() <= text.size() && !inPlace; ++k)
		inPlace = text.compare(k, slice.size(), slice) == 0 &&
				lineLeft + f.width(text.substr(0, k).c_str()) == place.UpperLeftCorner.X;
	EXPECT_TRUE(inPlace);
	EXPECT_LE(place.UpperLeftCorner.X, frame.UpperLeftCorner.X);
	EXPECT_GE(place.UpperLeftCorner.X + f.width(slice.c_str()), frame.LowerRightCorner.X);
	// The cursor is inside the frame.
	EXPECT_GE(font->Places[1].UpperLeftCorner.X, frame.UpperLeftCorner.X);
	EXPECT_LE(font->Places[1].UpperLeftCorner.X, frame.LowerRightCorner.X);
}

} // namespace
