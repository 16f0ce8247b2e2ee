// The hypertext element's layout read from its elements' rectangles (real
// DejaVu fonts, a recording driver), its scroll bar and layout cache, item
// strings a server's item definitions refuse, and the links it will hand
// to the game.
#include "gui/widgets/gui_hypertext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/text/string.h"
#include "client/game/menu_manager.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

const video::SColor k_background(0xFF202020);
const video::SColor k_text(0xFFEEEEEE);

// "wide.png" is 160 x 80, names starting with "missing" have no texture,
// every other name a 16 x 16 one.
class SizedTextureSource : public ISimpleTextureSource
{
public:
	SizedTextureSource(video::IVideoDriver *driver, ISimpleTextureSource *others) :
			m_driver(driver), m_others(others)
	{
	}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (name != "wide.png")
			return m_others->getTexture(name, id);
		if (id)
			*id = 0;
		if (!m_wide) {
			video::IImage *image =
					m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(160, 80));
			m_wide = m_driver->addTexture("wide.png", image);
			image->drop();
		}
		return m_wide;
	}

private:
	video::IVideoDriver *m_driver;
	ISimpleTextureSource *m_others;
	video::ITexture *m_wide = nullptr;
};

// The element's parent in a form: counts button-clicked events.
class ClickRecorder : public gui::IGUIElement
{
public:
	explicit ClickRecorder(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
					core::rect<s32>(0, 0, 640, 480))
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED) {
			++clicks;
			texts.push_back(wide_to_utf8(event.GUIEvent.Caller->getText()));
		}
		return false;
	}
	int clicks = 0;
	std::vector<std::string> texts;
};

class HypertextLayoutTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		driver->setScreenSize(640, 480);
		sized = std::make_unique<SizedTextureSource>(driver, tsrc);
	}
	void TearDown() override
	{
		sized.reset();
		WidgetFixture::TearDown();
	}
	std::unique_ptr<TextDrawer> placed(const std::wstring &markup, s32 width, s32 height = 600)
	{
		auto drawer = std::make_unique<TextDrawer>(markup, nullptr, env, sized.get(), k_background, k_text);
		drawer->place(core::rect<s32>(0, 0, width, height));
		return drawer;
	}
	static std::vector<const ParsedText::Element *> words(const TextDrawer &d)
	{
		std::vector<const ParsedText::Element *> out;
		for (const auto &p : d.getText().m_paragraphs)
			for (const auto &e : p.elements)
				if (e.type == ParsedText::ELEMENT_TEXT)
					out.push_back(&e);
		return out;
	}
	// Placed text lines: y → the words on it, left to right.
	static std::map<s32, std::vector<const ParsedText::Element *>> lines(const TextDrawer &d)
	{
		std::map<s32, std::vector<const ParsedText::Element *>> out;
		for (const ParsedText::Element *e : words(d))
			out[e->pos.Y].push_back(e);
		return out;
	}

	std::unique_ptr<SizedTextureSource> sized;
};

std::wstring manyWords(int n)
{
	const wchar_t *pool[] = {L"stone", L"river", L"a", L"lantern", L"of", L"quiet", L"hills", L"mm"};
	std::wstring out;
	for (int i = 0; i < n; ++i) {
		out += pool[i % 8];
		out += L" ";
	}
	out.pop_back();
	return out;
}

TEST_F(HypertextLayoutTest, TextFlowsBesideAFloatingImage)
{
	auto d = placed(L"<img name=a.png float=right width=100 height=100>" + manyWords(120), 400);
	const ParsedText::Element &img = d->getText().m_paragraphs[0].elements[0];
	EXPECT_EQ(img.pos, core::vector2d<s32>(297, 3));
	ASSERT_EQ(d->getFloating().size(), 1u);

	bool beside = false, below_wider = false;
	for (const auto &e : d->getText().m_paragraphs[0].elements) {
		if (e.type != ParsedText::ELEMENT_TEXT)
			continue;
		const s32 right = e.pos.X + e.drawwidth;
		if (e.pos.Y <= 100 + 10) {
			beside = true;
			EXPECT_LE(right, 287) << wide_to_utf8(e.text) << " at y " << e.pos.Y;
		} else if (right > 297) {
			below_wider = true;
		}
	}
	EXPECT_TRUE(beside);
	EXPECT_TRUE(below_wider);
}

TEST_F(HypertextLayoutTest, AWordWiderThanTheLineIsAloneOnItsLine)
{
	auto d = placed(L"aa WWWWWWWWWWWWWWWWWWWWWWWW bb", 100);
	const auto ls = lines(*d);
	ASSERT_EQ(ls.size(), 3u);
	auto it = std::next(ls.begin());
	ASSERT_EQ(it->second.size(), 1u);
	EXPECT_EQ(it->second[0]->text, L"WWWWWWWWWWWWWWWWWWWWWWWW");
	EXPECT_EQ(it->second[0]->pos.X, 3);
	EXPECT_GT(it->second[0]->dim.Width, 100u);
}

TEST_F(HypertextLayoutTest, JustifiedLinesFillTheWidthButTheLast)
{
	const s32 width = 300, margin = 3;
	auto d = placed(L"<justify>" + manyWords(40), width);
	const auto ls = lines(*d);
	ASSERT_GE(ls.size(), 3u);
	size_t n = 0;
	for (const auto &[y, line] : ls) {
		const ParsedText::Element *last = line.back();
		const s32 right = last->pos.X + (s32)last->dim.Width;
		if (++n < ls.size()) {
			EXPECT_GE(right, width - margin - 1) << "line at " << y;
			EXPECT_LE(right, width - margin) << "line at " << y;
		} else {
			EXPECT_LT(right, width - margin - 10) << "the last line is ragged";
		}
	}
	// On the last line, separators keep their own width.
	const auto &els = d->getText().m_paragraphs[0].elements;
	const ParsedText::Element &last_sep = els[els.size() - 2];
	ASSERT_EQ(last_sep.type, ParsedText::ELEMENT_SEPARATOR);
	EXPECT_EQ(last_sep.drawwidth, (s32)last_sep.dim.Width);
}

TEST_F(HypertextLayoutTest, ImagesAndItemsTakeTheirSizeFromOneSide)
{
	struct Case
	{
		const wchar_t *markup;
		core::dimension2d<u32> size;
	};
	const Case cases[] = {
			{L"<img name=wide.png height=40>", {80, 40}},
			{L"<img name=wide.png width=40>", {40, 20}},
			{L"<img name=wide.png>", {160, 80}},
			{L"<img name=wide.png width=7 height=9>", {7, 9}},
			{L"<img name=missing.png width=40>", {40, 40}},
			{L"<img name=missing.png>", {80, 80}},
			{L"<item name=sf:stone height=20>", {20, 20}},
			// Clamped sizes scale without wrapping, and are clamped again.
			{L"<img name=wide.png height=99999999>",
					{ParsedText::k_max_element_size, ParsedText::k_max_element_size}},
			{L"<img name=wide.png width=99999999>",
					{ParsedText::k_max_element_size, ParsedText::k_max_element_size / 2}},
	};
	for (const Case &c : cases) {
		auto d = placed(c.markup, 400);
		EXPECT_EQ(d->getText().m_paragraphs.at(0).elements.at(0).dim, c.size) << wide_to_utf8(c.markup);
	}
}

TEST_F(HypertextLayoutTest, VerticalAlignmentShiftsAShortDocument)
{
	for (const wchar_t *valign : {L"middle", L"bottom", L"top"}) {
		auto d = placed(std::wstring(L"<global valign=") + valign + L">short", 400, 300);
		const s32 h = d->getHeight();
		ASSERT_GT(h, 10);
		ASSERT_LT(h, 100);
		const std::wstring v = valign;
		const s32 want = v == L"middle" ? (300 - h) / 2 : v == L"bottom" ? 300 - h : 0;
		EXPECT_EQ(d->getVoffset(), want) << wide_to_utf8(v);
	}
	// A document taller than the room is not shifted.
	auto tall = placed(L"<global valign=bottom>" + manyWords(400), 200, 100);
	EXPECT_EQ(tall->getVoffset(), 0);
}

class HypertextElementTest : public HypertextLayoutTest
{
protected:
	void SetUp() override
	{
		HypertextLayoutTest::SetUp();
		parent = new ClickRecorder(env);
	}
	void TearDown() override
	{
		g_gamecallback = nullptr;
		for (GUIHyperText *h : made)
			h->drop();
		parent->drop();
		HypertextLayoutTest::TearDown();
	}
	GUIHyperText *make(const std::wstring &markup, core::rect<s32> rect, IItemMeshClient *client = nullptr)
	{
		auto *h = new GUIHyperText(markup, env, parent, -1, rect, client, sized.get(), k_background, k_text);
		made.push_back(h);
		return h;
	}
	void click(GUIHyperText *h, core::vector2d<s32> at)
	{
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
		e.MouseInput.X = at.X;
		e.MouseInput.Y = at.Y;
		h->OnEvent(e);
	}
	// The screen point in the middle of the first element with this text.
	core::vector2d<s32> centreOf(GUIHyperText *h, const std::wstring &text)
	{
		for (const auto &p : h->getDrawer().getText().m_paragraphs)
			for (const auto &e : p.elements)
				if (e.text == text)
					return h->getAbsolutePosition().UpperLeftCorner + e.pos +
					       core::vector2d<s32>(e.dim.Width / 2, e.dim.Height / 2 + h->getDrawer().getVoffset());
		ADD_FAILURE() << "no element " << wide_to_utf8(text);
		return {};
	}

	ClickRecorder *parent = nullptr;
	std::vector<GUIHyperText *> made;
};

TEST_F(HypertextElementTest, ATallDocumentShowsTheBarAndIsLaidOutNarrower)
{
	GUIHyperText *h = make(manyWords(300), core::rect<s32>(10, 10, 210, 110));
	h->draw();
	GUIScrollBar *bar = h->getScrollBar();
	ASSERT_TRUE(bar->isVisible());
	const s32 bar_width = env->getSkin()->getSize(gui::EGDS_SCROLLBAR_SIZE);
	for (const auto *e : words(h->getDrawer()))
		EXPECT_LE(e->pos.X + e->drawwidth, 200 - bar_width - 3) << wide_to_utf8(e->text);
	EXPECT_EQ(bar->getMax(), h->getDrawer().getHeight() - 100);
	EXPECT_EQ(bar->getSmallStep(), 10);
	EXPECT_EQ(bar->getLargeStep(), 50);

	// A short one keeps the bar hidden.
	GUIHyperText *s = make(L"short", core::rect<s32>(10, 200, 210, 300));
	s->draw();
	EXPECT_FALSE(s->getScrollBar()->isVisible());
}

TEST_F(HypertextElementTest, LayoutIsKeptUntilTheSizeOrStyleChanges)
{
	GUIHyperText *h = make(manyWords(300), core::rect<s32>(10, 10, 210, 110));
	for (int i = 0; i < 3; ++i)
		h->draw();
	EXPECT_EQ(h->getLayoutCount(), 1u);
	// Moving keeps the layout; a new width reflows it.
	h->setRelativePosition(core::rect<s32>(20, 20, 220, 120));
	h->draw();
	EXPECT_EQ(h->getLayoutCount(), 1u);
	const s32 tall = h->getDrawer().getHeight();
	h->setRelativePosition(core::rect<s32>(20, 20, 420, 120));
	h->draw();
	EXPECT_EQ(h->getLayoutCount(), 2u);
	EXPECT_LT(h->getDrawer().getHeight(), tall);
	h->setStyles({});
	h->draw();
	EXPECT_EQ(h->getLayoutCount(), 3u);
}

TEST_F(HypertextElementTest, ClicksOnActionsSendTheNameAndHandOverWebLinksOnly)
{
	MainGameCallback callback;
	g_gamecallback = &callback;
	GUIHyperText *h = make(L"<action name=go>go</action> <action name=js url=javascript:alert(1)>js</action> "
						   L"<action name=ctl url=\"https://a.example/\x01x\">ctl</action> "
						   L"<action name=web url=https://a.example/page>web</action> plain",
			core::rect<s32>(10, 10, 410, 110));
	h->draw();

	click(h, centreOf(h, L"go"));
	EXPECT_EQ(wide_to_utf8(h->getText()), "action:go");
	EXPECT_EQ(parent->clicks, 1);
	EXPECT_EQ(callback.show_open_url_dialog, "");

	vxtest::LogCapture log(LL_WARNING);
	click(h, centreOf(h, L"js"));
	click(h, centreOf(h, L"ctl"));
	EXPECT_EQ(callback.show_open_url_dialog, "");
	EXPECT_EQ(log.count("link not opened"), 2u);
	click(h, centreOf(h, L"web"));
	EXPECT_EQ(callback.show_open_url_dialog, "https://a.example/page");
	EXPECT_EQ(parent->texts, (std::vector<std::string>{"action:go", "action:js", "action:ctl", "action:web"}));

	// Outside any action nothing is sent.
	click(h, centreOf(h, L"plain"));
	EXPECT_EQ(parent->clicks, 4);
}

TEST_F(HypertextElementTest, AnItemStringTheDefinitionsRefuseIsSkippedWithOneWarning)
{
	vxtest::ItemMeshTestClient client(nullptr);
	GUIHyperText *h = make(L"before <item name=MBOItem width=32 height=32> after",
			core::rect<s32>(10, 10, 410, 110), &client);
	vxtest::LogCapture log(LL_WARNING);
	for (int i = 0; i < 3; ++i)
		ASSERT_NO_THROW(h->draw());
	EXPECT_EQ(log.count("item \"MBOItem\" not shown"), 1u);
}

} // namespace
