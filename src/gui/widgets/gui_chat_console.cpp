#include "gui/widgets/gui_chat_console.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <stdexcept>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/ITimer.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_scroll_bar.h"

namespace
{

// The scroll bar counts in these units per chat row, so that the wheel and
// dragging move smoothly between rows.
constexpr s32 k_scroll_units_per_row = 128;

std::string setting_or(const char *name, const char *fallback)
{
	return g_settings->exists(name) ? g_settings->get(name) : std::string(fallback);
}

bool is_control_key(EKEY_CODE key)
{
	return key == KEY_CONTROL || key == KEY_LCONTROL || key == KEY_RCONTROL;
}

u8 colour_component(f32 value)
{
	// NaN and the infinities of a hand-edited setting end at the clamp.
	if (!(value > 0.0f))
		return 0;
	return (u8)std::min(std::round(value), 255.0f);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s)
{
	size_t i = 0;
	const size_t n = s.size();
	while (i < n) {
		const u8 c = (u8)s[i];
		if (c < 0x80) {
			++i;
			continue;
		}
		size_t len;
		u32 min, cp;
		if ((c & 0xE0) == 0xC0) {
			len = 2, min = 0x80, cp = c & 0x1F;
		} else if ((c & 0xF0) == 0xE0) {
			len = 3, min = 0x800, cp = c & 0x0F;
		} else if ((c & 0xF8) == 0xF0) {
			len = 4, min = 0x10000, cp = c & 0x07;
		} else {
			return false;
		}
		if (n - i < len)
			return false;
		for (size_t k = 1; k < len; k++) {
			const u8 cc = (u8)s[i + k];
			if ((cc & 0xC0) != 0x80)
				return false;
			cp = (cp << 6) | (cc & 0x3F);
		}
		if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
			return false;
		i += len;
	}
	return true;
}

size_t utf16_units(wchar_t c)
{
	return (u32)c >= 0x10000 ? 2 : 1;
}

// Only web pages open from chat: a server must not make the player's
// system run another scheme's handler.
bool is_openable_weblink(const std::string &url)
{
	if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
		return false;
	for (unsigned char c : url)
		if (c < 0x20 || c == 0x7F)
			return false;
	return true;
}

// Edges included: the scroll bar's lower right corner is the console's.
bool corner_inside(const core::rect<s32> &r, s32 x, s32 y)
{
	return x >= r.UpperLeftCorner.X && x <= r.LowerRightCorner.X && y >= r.UpperLeftCorner.Y &&
			y <= r.LowerRightCorner.Y;
}

} // namespace

GUIChatConsole::GUIChatConsole(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		ChatBackend *backend, Client *client, IMenuManager *menumgr) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, core::rect<s32>(0, 0, 100, 100)),
		m_chat_backend(backend), m_client(client), m_menumgr(menumgr)
{
	m_animate_time_old = currentTimeMs();

	const int alpha = atoi(setting_or("console_alpha", "200").c_str());
	m_background_color.setAlpha((u32)std::clamp(alpha, 0, 255));

	ITextureSource *tsrc = m_client ? m_client->getTextureSource() : nullptr;
	if (tsrc && tsrc->isKnownSourceImage("background_chat.jpg")) {
		m_background = tsrc->getTexture("background_chat.jpg");
		m_background_color.setRed(255);
		m_background_color.setGreen(255);
		m_background_color.setBlue(255);
	} else {
		const v3f colour = str_to_v3f(setting_or("console_color", "(0,0,0)")).value_or(v3f(0, 0, 0));
		m_background_color.setRed(colour_component(colour.X));
		m_background_color.setGreen(colour_component(colour.Y));
		m_background_color.setBlue(colour_component(colour.Z));
	}

	const int chat_font_size = atoi(setting_or("chat_font_size", "0").c_str());
	const u32 font_size = chat_font_size <= 0 ? FONT_SIZE_UNSPECIFIED : (u32)std::clamp(chat_font_size, 5, 72);
	if (g_fontengine) {
		m_font = g_fontengine->getFont(FontSpec(font_size, FM_Mono, is_yes(setting_or("font_bold", "false")),
				is_yes(setting_or("font_italic", "false")), true), true);
	}
	if (!m_font) {
		errorstream << "GUIChatConsole: Unable to load mono font" << std::endl;
	} else {
		m_font->grab();
		const core::dimension2d<u32> dim = m_font->getDimension(L"M");
		m_fontsize = core::dimension2d<u32>(std::max(dim.Width, 1u), std::max(dim.Height, 1u));
	}

	m_cache_clickable_chat_weblinks = is_yes(setting_or("clickable_chat_weblinks", "true"));

	m_scrollbar = new GUIScrollBar(env, this, -1, core::rect<s32>(0, 0, 30, m_height), false, tsrc);
	m_scrollbar->setSubElement(true);
	m_scrollbar->setLargeStep(640);
	m_scrollbar->setSmallStep(384);
	// The console keeps the child even after something removes it.
	m_scrollbar->grab();
}

GUIChatConsole::~GUIChatConsole()
{
	if (m_font)
		m_font->drop();
	if (m_scrollbar)
		m_scrollbar->drop();
}

ChatPrompt &GUIChatConsole::getPrompt() const
{
	return m_chat_backend->getPrompt();
}

u64 GUIChatConsole::currentTimeMs() const
{
	if (RenderingEngine::exists()) {
		if (EngineDevice *device = RenderingEngine::get_raw_device())
			if (ITimer *timer = device->getTimer())
				return timer->getTime();
	}
	return porting::getTimeMs();
}

void GUIChatConsole::openConsole(f32 scale)
{
	if (m_open)
		return;
	m_open = true;
	// A fraction outside 0..1 (a hand-edited "console_height") would draw
	// past the screen or nothing at all.
	m_desired_height_fraction = std::isfinite(scale) ? std::clamp(scale, 0.0f, 1.0f) : 1.0f;
	m_desired_height = m_desired_height_fraction * m_screensize.Height;
	reformatConsole();
	m_animate_time_old = currentTimeMs();
	IGUIElement::setVisible(true);
	if (m_menumgr)
		m_menumgr->createdMenu(this);
}

void GUIChatConsole::closeConsoleAtOnce()
{
	m_open = false;
	if (m_menumgr)
		m_menumgr->deletingMenu(this);
	m_scrollbar->setVisible(false);
	m_height = 0;
	setRelativePosition(core::rect<s32>(0, 0, m_screensize.Width, 0));
}

void GUIChatConsole::replaceAndAddToHistory(const std::wstring &line)
{
	ChatPrompt &prompt = getPrompt();
	prompt.addToHistory(prompt.getLine());
	prompt.replace(line);
}

void GUIChatConsole::setVisible(bool visible)
{
	m_open = visible;
	IGUIElement::setVisible(visible);
	if (!visible) {
		m_height = 0;
		setRelativePosition(core::rect<s32>(0, 0, m_screensize.Width, 0));
	}
	m_scrollbar->setVisible(visible);
}

void GUIChatConsole::reformatConsole()
{
	const s32 cols = (s32)(m_screensize.Width / m_fontsize.Width);
	const s32 rows = (s32)(m_desired_height / (f32)m_fontsize.Height - 1.0f);
	updateScrollbar(true);
	setRelativePosition(core::rect<s32>(0, 0, m_screensize.Width, m_height));
	if (cols - 2 <= 0 || rows <= 0)
		m_chat_backend->reformat(0, 0);
	else
		m_chat_backend->reformat(cols - 2, rows);
}

void GUIChatConsole::updateScrollbar(bool update_size)
{
	ChatBuffer &buf = m_chat_backend->getConsoleBuffer();
	const s32 top = buf.getTopScrollPos(), bottom = buf.getBottomScrollPos();
	m_scrollbar->setMin(top * k_scroll_units_per_row);
	m_scrollbar->setMax(bottom * k_scroll_units_per_row);
	m_scrollbar->setPageSize((s32)std::min<u64>((u64)buf.getLineCount() * m_fontsize.Height, 0x7FFFFFFF));
	if (buf.getScrollPos() != m_scroll_pos_from_bar)
		m_scrollbar->setPos(buf.getScrollPos() * k_scroll_units_per_row);
	m_scrollbar->setVisible(m_scrollbar->getMin() != m_scrollbar->getMax());
	if (update_size) {
		const s32 width = Environment->getSkin()->getSize(gui::EGDS_SCROLLBAR_SIZE);
		m_scrollbar->setRelativePosition(core::rect<s32>(
				(s32)m_screensize.Width - width, 0, (s32)m_screensize.Width, m_height));
		m_scrollbar->updateAbsolutePosition();
	}
}

void GUIChatConsole::draw()
{
	if (!IsVisible)
		return;

	video::IVideoDriver *driver = Environment->getVideoDriver();
	const core::dimension2d<u32> screensize = driver->getScreenSize();
	if (screensize != m_screensize) {
		if (m_screensize.Height != 0)
			m_height = (s32)((u64)(u32)m_height * screensize.Height / m_screensize.Height);
		m_screensize = screensize;
		m_desired_height = m_desired_height_fraction * m_screensize.Height;
		reformatConsole();
	} else if (!corner_inside(m_scrollbar->getAbsolutePosition(), (s32)m_screensize.Width, m_height)) {
		updateScrollbar(true);
	}

	const u64 now = currentTimeMs();
	const s32 target = m_open ? (s32)m_desired_height : 0;
	if (!m_open && m_height == 0 && m_open_inhibited == 0)
		IGUIElement::setVisible(false);

	const u32 elapsed = (u32)(now - m_animate_time_old);
	if (m_height != target) {
		// In double and capped: after a long stall the product passes the
		// range of an int.
		const double wanted = m_height_speed / 1000.0 * ((double)m_screensize.Height * (double)elapsed);
		const s32 step = wanted < 1.0 ? 1 : (s32)std::min(wanted, (double)0x7FFFFFFF);
		if (m_height < target)
			m_height = std::min(m_height + step, target);
		else
			m_height = std::max(m_height - step, target);
		setRelativePosition(core::rect<s32>(0, 0, m_screensize.Width, m_height));
	}
	if (m_cursor_blink_speed != 0.0f) {
		// The phase wraps at 16 bits; only the advance modulo that counts,
		// and a long stall must not overflow the conversion.
		const double advance = std::fabs(m_cursor_blink_speed) / 1000.0 * ((double)elapsed * 65536.0);
		const u64 step = advance < 1.0 ? 1 : (u64)std::fmod(advance, 65536.0);
		m_cursor_blink = (u16)(m_cursor_blink + step);
	}
	m_open_inhibited = (s32)std::max<s64>((s64)m_open_inhibited - elapsed, 0);
	m_animate_time_old = now;

	if (m_height > 0) {
		const core::rect<s32> area(0, 0, m_screensize.Width, m_height);
		if (m_background) {
			driver->draw2DImage(m_background, core::vector2d<s32>(0, 0),
					core::rect<s32>(0, -m_height, m_screensize.Width, 0), &AbsoluteClippingRect,
					m_background_color, false);
		} else {
			driver->draw2DRectangle(m_background_color, area, &AbsoluteClippingRect);
		}
		if (m_font) {
			drawText();
			updateScrollbar(false);
			drawPrompt();
		}
	}

	if (IsVisible)
		IGUIElement::draw();
}

void GUIChatConsole::drawText()
{
	ChatBuffer &buf = m_chat_backend->getConsoleBuffer();
	core::rect<s32> clip = AbsoluteClippingRect;
	if (m_scrollbar->isVisible())
		clip.LowerRightCorner.X = std::min<s32>(clip.LowerRightCorner.X,
				(s32)m_screensize.Width - Environment->getSkin()->getSize(gui::EGDS_SCROLLBAR_SIZE));
	auto *ttfont = m_font->getType() == gui::EGFT_CUSTOM ? dynamic_cast<fonts::FreeTypeFont *>(m_font) : nullptr;
	const s32 fw = (s32)m_fontsize.Width, fh = (s32)m_fontsize.Height;

	for (u32 row = 0; row < buf.getRows(); ++row) {
		const ChatFormattedLine &line = buf.getFormattedLine(row);
		const s32 y = (s32)((f32)(row * fh) + (f32)m_height - m_desired_height);
		if (y + fh < 0)
			continue;
		for (const ChatFormattedFragment &fragment : line.fragments) {
			const s32 x = ((s32)fragment.column + 1) * fw;
			const core::rect<s32> dest(x, y, x + (s32)fragment.text.size() * fw, y + fh);
			if (ttfont)
				ttfont->draw(fragment.text, dest, false, false, &clip);
			else
				m_font->draw(fragment.text.getString().c_str(), dest, video::SColor(255, 255, 255, 255), false, false, &clip);
		}
	}
}

void GUIChatConsole::drawPrompt()
{
	video::IVideoDriver *driver = Environment->getVideoDriver();
	const ChatPrompt &prompt = getPrompt();
	const std::wstring text = prompt.getVisiblePortion();
	const core::dimension2d<u32> text_size = m_font->getDimension(text.c_str());
	const s32 fw = (s32)m_fontsize.Width;
	const s32 h = (s32)std::max(m_fontsize.Height, text_size.Height);
	const u32 rows = m_chat_backend->getConsoleBuffer().getRows();
	const s32 y = (s32)((f32)((s64)rows * h) + (f32)m_height - m_desired_height);

	m_font->draw(text.c_str(), core::rect<s32>(fw, y, fw + (s32)text_size.Width, y + h),
			video::SColor(255, 255, 255, 255), false, false, &AbsoluteClippingRect);

	if (!(m_cursor_blink & 0x8000))
		return;
	const s32 index = prompt.getVisibleCursorPosition();
	if (index < 0)
		return;
	const std::wstring before = text.substr(0, std::min<size_t>(index, text.size()));
	const s32 x = fw + (s32)m_font->getDimension(before.c_str()).Width;
	const s32 length = prompt.getSelectionLength();
	const core::rect<s32> cursor(x, (s32)(y + (1.0f - m_cursor_height) * h),
			x + fw * std::max(1, length), (s32)(y + h * (length != 0 ? 1.0f + m_cursor_height : 1.0f)));
	driver->draw2DRectangle(video::SColor(255, 255, 255, 255), cursor, &AbsoluteClippingRect);
}

bool GUIChatConsole::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

bool GUIChatConsole::isConsoleKey(const SEvent::SKeyInput &key) const
{
	try {
		const KeyPress pressed(key);
		if (!pressed)
			return false;
		for (const KeyPress &bound : getKeySetting("keymap_console"))
			if (bound.kind() == KeyPress::SCANCODE && bound == pressed)
				return true;
	} catch (SettingNotFoundException &) {
		// No console key bound: only Escape closes.
	} catch (std::logic_error &) {
		// No key device to turn the key into a scancode: not the console key.
	}
	return false;
}

bool GUIChatConsole::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT && !event.KeyInput.PressedDown) {
		if (is_control_key(event.KeyInput.Key))
			m_is_ctrl_down = false;
		return passOn(event);
	}
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		if (is_control_key(event.KeyInput.Key))
			m_is_ctrl_down = true;
		if (handleKeyPress(event.KeyInput))
			return true;
		return passOn(event);
	}
	if (event.EventType == EET_STRING_INPUT_EVENT) {
		if (event.StringInput.Str)
			insertText(std::wstring(event.StringInput.Str->c_str(), event.StringInput.Str->size()));
		return true;
	}
	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const SEvent::SMouseInput &mouse = event.MouseInput;
		if (mouse.EventKind == EMIE_MOUSE_WHEEL) {
			if (std::isfinite(mouse.Wheel)) {
				ChatBuffer &buf = m_chat_backend->getConsoleBuffer();
				const f32 lines = std::round(std::clamp(mouse.Wheel * -3.0f, -1e6f, 1e6f));
				buf.scrollAbsolute((s32)std::clamp<s64>((s64)buf.getScrollPos() + (s64)lines,
						buf.getTopScrollPos(), buf.getBottomScrollPos()));
			}
		} else if ((mouse.EventKind == EMIE_LMOUSE_PRESSED_DOWN && m_is_ctrl_down) ||
				mouse.EventKind == EMIE_MMOUSE_PRESSED_DOWN) {
			const s32 row = mouse.Y / (s32)m_fontsize.Height;
			if (mouse.Y >= 0 && row < m_height / (s32)m_fontsize.Height - 1) {
				const bool opened = m_cache_clickable_chat_weblinks &&
						weblinkClick(mouse.X / (s32)m_fontsize.Width, row);
				if (!opened && mouse.EventKind == EMIE_MMOUSE_PRESSED_DOWN) {
					if (IOSOperator *op = Environment->getOSOperator())
						insertSystemText(op->getTextFromPrimarySelection());
				}
			}
		}
		return passOn(event);
	}
	if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_SCROLL_BAR_CHANGED &&
			event.GUIEvent.Caller == m_scrollbar) {
		ChatBuffer &buf = m_chat_backend->getConsoleBuffer();
		const s32 row = std::clamp<s32>((m_scrollbar->getPos() + k_scroll_units_per_row / 2) / k_scroll_units_per_row,
				buf.getTopScrollPos(), buf.getBottomScrollPos());
		buf.scrollAbsolute(row);
		m_scroll_pos_from_bar = row;
		return passOn(event);
	}
	return passOn(event);
}

bool GUIChatConsole::handleKeyPress(const SEvent::SKeyInput &key)
{
	ChatPrompt &prompt = getPrompt();

	if (isConsoleKey(key)) {
		m_open = false;
		if (m_menumgr)
			m_menumgr->deletingMenu(this);
		m_scrollbar->setVisible(false);
		m_open_inhibited = k_close_key_inhibit_ms;
		m_close_on_enter = false;
		return true;
	}

	const wchar_t ch = key.Char;
	const bool typeable = ch != 0 && !m_is_ctrl_down && !std::iswcntrl((wint_t)ch) &&
			!(ch >= 0xE000 && ch <= 0xF8FF) && !(ch >= 0xD800 && ch <= 0xDFFF);
	const ChatPrompt::CursorOpScope scope =
			m_is_ctrl_down ? ChatPrompt::CURSOROP_SCOPE_WORD : ChatPrompt::CURSOROP_SCOPE_CHARACTER;
	const auto type_or = [&](auto &&action) {
		if (typeable)
			insertText(std::wstring(1, ch));
		else
			action();
		return true;
	};

	switch (key.Key) {
	case KEY_BACK:
		prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_LEFT, scope);
		return true;
	case KEY_TAB:
		if (m_client) {
			const std::set<std::string> names = m_client->getEnv().getPlayerNames();
			prompt.nickCompletion(names);
		}
		return true;
	case KEY_RETURN: {
		if (m_menumgr)
			m_menumgr->inhibitKeyPress(KEY_RETURN);
		prompt.addToHistory(prompt.getLine());
		const std::wstring line = prompt.replace(L"");
		if (m_client)
			m_client->typeChatMessage(line);
		if (m_close_on_enter) {
			closeConsoleAtOnce();
			m_close_on_enter = false;
		}
		return true;
	}
	case KEY_ESCAPE:
		closeConsoleAtOnce();
		m_close_on_enter = false;
		// Blocks reopening until the next frame: the Escape press itself
		// must not reach the game as a fresh console request.
		m_open_inhibited = 1;
		return true;
	case KEY_PRIOR:
		return type_or([&] { m_chat_backend->scrollPageUp(); });
	case KEY_NEXT:
		return type_or([&] { m_chat_backend->scrollPageDown(); });
	case KEY_END:
		return type_or([&] {
			prompt.cursorOperation(ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_RIGHT,
					ChatPrompt::CURSOROP_SCOPE_LINE);
		});
	case KEY_HOME:
		return type_or([&] {
			prompt.cursorOperation(ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_LEFT,
					ChatPrompt::CURSOROP_SCOPE_LINE);
		});
	case KEY_LEFT:
	case KEY_RIGHT:
		return type_or([&] {
			const auto dir = key.Key == KEY_LEFT ? ChatPrompt::CURSOROP_DIR_LEFT : ChatPrompt::CURSOROP_DIR_RIGHT;
			prompt.cursorOperation(key.Shift ? ChatPrompt::CURSOROP_SELECT : ChatPrompt::CURSOROP_MOVE, dir, scope);
			if (key.Shift)
				updatePrimarySelection();
		});
	case KEY_UP:
		return type_or([&] { prompt.historyPrev(); });
	case KEY_DOWN:
		return type_or([&] { prompt.historyNext(); });
	case KEY_DELETE:
		return type_or([&] {
			prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_RIGHT, scope);
		});
	default:
		break;
	}

	if (m_is_ctrl_down) {
		switch (key.Key) {
		case KEY_KEY_A:
			prompt.cursorOperation(ChatPrompt::CURSOROP_SELECT, ChatPrompt::CURSOROP_DIR_LEFT,
					ChatPrompt::CURSOROP_SCOPE_LINE);
			updatePrimarySelection();
			return true;
		case KEY_KEY_C:
			if (prompt.getSelectionLength() > 0)
				copySelectionToClipboard();
			return true;
		case KEY_KEY_K:
			prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_RIGHT,
					ChatPrompt::CURSOROP_SCOPE_LINE);
			return true;
		case KEY_KEY_U:
			prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_LEFT,
					ChatPrompt::CURSOROP_SCOPE_LINE);
			return true;
		case KEY_KEY_V:
			if (prompt.getSelectionLength() > 0)
				prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_LEFT,
						ChatPrompt::CURSOROP_SCOPE_SELECTION);
			if (IOSOperator *op = Environment->getOSOperator())
				insertSystemText(op->getTextFromClipboard());
			return true;
		case KEY_KEY_X:
			if (prompt.getSelectionLength() > 0) {
				copySelectionToClipboard();
				prompt.cursorOperation(ChatPrompt::CURSOROP_DELETE, ChatPrompt::CURSOROP_DIR_LEFT,
						ChatPrompt::CURSOROP_SCOPE_SELECTION);
			}
			return true;
		default:
			break;
		}
	}

	if (typeable) {
		insertText(std::wstring(1, ch));
		return true;
	}
	return false;
}

void GUIChatConsole::insertText(std::wstring text)
{
	text.erase(std::remove_if(text.begin(), text.end(),
					   [](wchar_t c) { return (u32)c >= 0xD800 && (u32)c <= 0xDFFF; }),
			text.end());
	if (text.empty())
		return;
	ChatPrompt &prompt = getPrompt();
	const std::wstring &line = prompt.getLineRef();
	// What a paste replaces is gone already; the rest of the line stays.
	size_t used = 0;
	for (wchar_t c : line)
		used += utf16_units(c);
	size_t keep = 0;
	while (keep < text.size() && used + utf16_units(text[keep]) <= k_prompt_line_limit)
		used += utf16_units(text[keep++]);
	if (keep < text.size())
		verbosestream << "GUIChatConsole: " << (text.size() - keep)
			      << " characters beyond the prompt's limit were not inserted" << std::endl;
	if (keep == 0)
		return;
	text.resize(keep);
	prompt.input(text);
}

void GUIChatConsole::insertSystemText(const char *utf8)
{
	if (!utf8 || !*utf8)
		return;
	const std::string_view text(utf8);
	if (!is_valid_utf8(text)) {
		verbosestream << "GUIChatConsole: refused to paste text that is not valid UTF-8" << std::endl;
		return;
	}
	// Never convert more than the line can hold: a pasted 10 MB text would
	// otherwise be widened in full to be cut right after. Four bytes per
	// UTF-16 unit cover every character.
	std::string_view head = text.substr(0, std::min(text.size(), k_prompt_line_limit * 4));
	head.remove_suffix(utf8_truncate_count(head));
	insertText(utf8_to_wide(head));
}

void GUIChatConsole::copySelectionToClipboard()
{
	const std::string selected = wide_to_utf8(getPrompt().getSelection());
	if (IOSOperator *op = Environment->getOSOperator())
		op->copyToClipboard(selected.c_str());
	else
		verbosestream << "GUIChatConsole: no clipboard to copy to" << std::endl;
}

void GUIChatConsole::updatePrimarySelection()
{
	const ChatPrompt &prompt = getPrompt();
	const std::wstring &line = prompt.getLineRef();
	const size_t start = std::min<size_t>(std::max(prompt.getCursorPos(), 0), line.size());
	const size_t length = std::min<size_t>(std::max(prompt.getSelectionLength(), 0), line.size() - start);
	const std::string selected = wide_to_utf8(std::wstring_view(line).substr(start, length));
	if (IOSOperator *op = Environment->getOSOperator())
		op->copyToPrimarySelection(selected.c_str());
	else
		verbosestream << "GUIChatConsole: no primary selection to copy to" << std::endl;
}

bool GUIChatConsole::weblinkClick(s32 col, s32 row)
{
	const u64 now = currentTimeMs();
	if (m_any_weblink_click && now - m_last_weblink_click < k_weblink_click_interval_ms)
		return false;
	m_any_weblink_click = true;
	m_last_weblink_click = now;

	const ChatFormattedLine &line = m_chat_backend->getConsoleBuffer().getFormattedLine((u32)std::max(row, 0));
	std::string weblink;
	for (auto it = line.fragments.rbegin(); it != line.fragments.rend(); ++it) {
		if ((s64)it->column + 1 <= col) {
			weblink = it->weblink;
			break;
		}
	}
	if (weblink.empty())
		return false;
	openWeblink(weblink);
	return true;
}

void GUIChatConsole::openWeblink(const std::string &url)
{
	bool handed_on = false;
	if (!is_openable_weblink(url)) {
		warningstream << "GUIChatConsole: refused to open a link that is not an http or https address"
			      << std::endl;
	} else if (g_gamecallback) {
		// A link from server chat is outside input: the player confirms it
		// in the dialog before anything opens.
		g_gamecallback->showOpenURLDialog(url);
		handed_on = true;
	} else {
		handed_on = porting::open_url(url);
	}
	const std::wstring notice = std::wstring(L" * ") +
			(handed_on ? wstrgettext("Opening webpage") : wstrgettext("Failed to open webpage")) + L" '" +
			utf8_to_wide(url) + L"'";
	m_chat_backend->addUnparsedMessage(notice);
}
