#include "gui/widgets/gui_open_url.h"

#include <algorithm>
#include <stdexcept>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_edit_box_with_scroll_bar.h"
#include "gui/widgets/static_text.h"
#include "gui/widgets/style_spec.h"
#include "net/http/colorize_url.h"

GUIOpenURLMenu::GUIOpenURLMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		IMenuManager *menumgr, ISimpleTextureSource *tsrc, const std::string &url) :
		GUIModalMenu(env, parent, id, menumgr, true), m_tsrc(tsrc), m_url(url)
{
}

GUIOpenURLMenu::Check GUIOpenURLMenu::checkAddress(const std::string &url)
{
	std::string error;
	std::string text;
	if (url.find('\x1b') != std::string::npos) {
		// Escape codes would let the address recolour or hide its own parts.
		error = "URL contains escape codes";
	} else if (url.find('\0') != std::string::npos) {
		// The browser would get the address cut at the NUL: another
		// address than the one shown.
		error = "URL contains NUL bytes";
	} else {
		try {
			text = colorize_url(url);
		} catch (const std::exception &e) {
			error = e.what();
		}
	}
	if (error.empty())
		return {true, text};
	return {false, error + " (url = " + url + ")"};
}

void GUIOpenURLMenu::regenerateGui(core::vector2d<u32> screensize)
{
	removeAllChildren();

	const ScalingInfo info = getScalingInfo(screensize, {580, 250});
	const f32 s = info.scale;
	setRelativePosition(info.rect);
	recalculateAbsolutePosition(false);
	const s32 width = info.rect.getWidth();
	auto scaled = [s](f32 v) { return static_cast<s32>(v * s); };

	const Check check = checkAddress(m_url);

	// Fonts sent by a server must not be able to disguise the address.
	StyleSpec::StateStyles styles;
	for (StyleSpec &style : styles)
		style.set(StyleSpec::FONT, "_no_server_media");
	gui::IGUIFont *title_font = styles[0].getFont();

	{
		const s32 left = scaled(20) + scaled(40);
		const core::rect<s32> r(left, scaled(40), left + scaled(500), scaled(20) + scaled(40));
		const std::wstring title = wstrgettext(check.valid ? "Open URL?" : "Unable to open URL");
		widgets::StaticText *text = widgets::StaticText::add(Environment, title, r, false, true, this, -1);
		text->setOverrideFont(title_font);
	}

	gui::IGUIFont *box_font = check.valid
			? g_fontengine->getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Mono, false, false, false))
			: title_font;

	const s32 box_width = scaled(440);
	std::string shown = check.text;
	if (box_font) {
		gui::IGUISkin *skin = Environment->getSkin();
		const s32 bar = skin ? skin->getSize(gui::EGDS_SCROLLBAR_SIZE) : 0;
		const s32 room = box_width - bar - 10;
		const u32 x_width = box_font->getDimension(L"x").Width;
		// A box narrower than one character still wraps, one per row.
		const u32 columns = (room > 0 && x_width > 0) ? std::max<u32>(1, static_cast<u32>(room) / x_width) : 1;
		shown = wrap_rows(check.text, columns, true);
	}

	const s32 box_left = scaled(20) + scaled(40);
	const s32 box_top = static_cast<s32>(scaled(40) + 50 * s);
	{
		const core::rect<s32> r(box_left, box_top, box_left + box_width, box_top + scaled(60));
		const std::wstring wide = utf8_to_wide(shown);
		auto *box = new GUIEditBoxWithScrollBar(wide.c_str(), true, Environment, this, ID_ADDRESS, r, m_tsrc,
				false, true);
		box->setMultiLine(true);
		box->setWordWrap(true);
		box->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
		box->setDrawBorder(true);
		box->setDrawBackground(true);
		box->setOverrideFont(box_font);
		box->drop();
	}

	const s32 top = static_cast<s32>(box_top + 80 * s);
	const s32 bottom = top + scaled(40);
	auto add_button = [&](s32 left, s32 id, const char *caption) {
		const std::wstring text = wstrgettext(caption);
		GUIButton *button = GUIButton::addButton(Environment,
				core::rect<s32>(left, top, left + scaled(100), bottom), m_tsrc, this, id, text.c_str(), L"");
		button->setStyles(styles);
	};
	if (check.valid)
		add_button(static_cast<s32>(50 * s + width / 2), ID_OPEN, "Open");
	add_button(static_cast<s32>(-150 * s + width / 2), ID_CANCEL, "Cancel");
}

void GUIOpenURLMenu::drawMenu()
{
	if (!Environment->getSkin())
		return;
	Environment->getVideoDriver()->draw2DRectangle(video::SColor(0x8C000000), AbsoluteRect, &AbsoluteClippingRect);
	if (IsVisible)
		gui::IGUIElement::draw();
}

void GUIOpenURLMenu::openAndQuit()
{
	// Its refusals (other schemes, a missing browser) are logged there;
	// the dialog closes either way.
	porting::open_url(m_url);
	quitMenu();
}

bool GUIOpenURLMenu::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		if (event.KeyInput.PressedDown) {
			if (event.KeyInput.Key == KEY_ESCAPE) {
				quitMenu();
				return true;
			}
			if (event.KeyInput.Key == KEY_RETURN) {
				// Enter confirms only what the dialog offers to open: on
				// the error dialog it is Cancel.
				if (checkAddress(m_url).valid)
					openAndQuit();
				else
					quitMenu();
				return true;
			}
		}
	} else if (event.EventType == EET_GUI_EVENT) {
		const gui::IGUIElement *caller = event.GUIEvent.Caller;
		const s32 caller_id = caller ? caller->getID() : -1;
		switch (event.GUIEvent.EventType) {
		case gui::EGET_ELEMENT_FOCUS_LOST:
			if (IsVisible && !canTakeFocus(event.GUIEvent.Element)) {
				infostream << "GUIOpenURLMenu: Not allowing focus change." << std::endl;
				return true;
			}
			break;
		case gui::EGET_BUTTON_CLICKED:
			if (caller_id == ID_CANCEL) {
				quitMenu();
				return true;
			}
			if (caller_id == ID_OPEN) {
				openAndQuit();
				return true;
			}
			break;
		default:
			break;
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}
