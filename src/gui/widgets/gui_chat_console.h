// The drop-down chat console of a running game: slides open from the top of
// the screen to a fraction of its height, shows the console chat buffer in
// colour with clickable web links, and edits the chat prompt from the
// keyboard (history, name completion, word-wise movement and deletion,
// clipboard and primary selection). While open it counts as a menu, so game
// input does not reach the world.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine::gui
{
class IGUIFont;
}
namespace engine::video
{
class ITexture;
}
class ChatBackend;
class ChatPrompt;
class Client;
class GUIScrollBar;
class IMenuManager;

class GUIChatConsole : public gui::IGUIElement
{
public:
	// The longest line the prompt takes, in UTF-16 units: what one chat
	// message can carry. Typed, pasted or IME text beyond it is cut off.
	static constexpr size_t k_prompt_line_limit = 65535;
	// Clicks on web links closer together than this open nothing.
	static constexpr u64 k_weblink_click_interval_ms = 600;
	// How long the console key's own press blocks reopening.
	static constexpr s32 k_close_key_inhibit_ms = 50;

	// The client may be null (no sending, no player names, no textures).
	GUIChatConsole(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, ChatBackend *backend,
			Client *client, IMenuManager *menumgr);
	~GUIChatConsole() override;
	GUIChatConsole(const GUIChatConsole &) = delete;
	GUIChatConsole &operator=(const GUIChatConsole &) = delete;

	// Opens to this fraction of the screen height; the height grows in draw.
	void openConsole(f32 scale);
	bool isOpen() const { return m_open; }
	// While true the game must not reopen the console: the key press that
	// closed it would otherwise open it again.
	bool isOpenInhibited() const { return m_open_inhibited > 0; }
	void closeConsoleAtOnce();
	// The game sets it when it opens the console with an initial line.
	void setCloseOnEnter(bool close) { m_close_on_enter = close; }
	// The prompt's line goes to the history and the prompt shows line.
	void replaceAndAddToHistory(const std::wstring &line);

	bool OnEvent(const SEvent &event) override;
	void draw() override;
	void setVisible(bool visible) override;
	bool acceptsIME() override { return true; }

	s32 getHeight() const { return m_height; }
	f32 getDesiredHeight() const { return m_desired_height; }
	f32 getDesiredHeightFraction() const { return m_desired_height_fraction; }
	video::SColor getBackgroundColor() const { return m_background_color; }
	gui::IGUIFont *getFont() const { return m_font; }
	core::dimension2d<u32> getFontSize() const { return m_fontsize; }
	GUIScrollBar *getScrollBar() const { return m_scrollbar; }
	ChatPrompt &getPrompt() const;

protected:
	// Milliseconds: the engine clock when the rendering engine exists, else
	// the program's monotonic clock.
	virtual u64 currentTimeMs() const;

private:
	void reformatConsole();
	void updateScrollbar(bool update_size);
	void drawText();
	void drawPrompt();
	bool handleKeyPress(const SEvent::SKeyInput &key);
	bool isConsoleKey(const SEvent::SKeyInput &key) const;
	bool weblinkClick(s32 col, s32 row);
	void openWeblink(const std::string &url);
	void updatePrimarySelection();
	void copySelectionToClipboard();
	// Into the prompt at the cursor, cut to the line limit; lone
	// surrogates are dropped.
	void insertText(std::wstring text);
	// UTF-8 text from the system; invalid UTF-8 inserts nothing.
	void insertSystemText(const char *utf8);
	bool passOn(const SEvent &event);

	ChatBackend *m_chat_backend;
	Client *m_client;
	IMenuManager *m_menumgr;
	GUIScrollBar *m_scrollbar = nullptr;
	// The buffer's scroll position at the last scroll-bar event.
	s32 m_scroll_pos_from_bar = -1;
	core::dimension2d<u32> m_screensize{0, 0};
	u64 m_animate_time_old = 0;
	bool m_open = false;
	bool m_close_on_enter = false;
	s32 m_height = 0;
	f32 m_desired_height = 0.0f;
	f32 m_desired_height_fraction = 0.0f;
	f32 m_height_speed = 5.0f;
	s32 m_open_inhibited = 0;
	u16 m_cursor_blink = 0;
	f32 m_cursor_blink_speed = 2.0f;
	f32 m_cursor_height = 0.1f;
	video::ITexture *m_background = nullptr;
	video::SColor m_background_color{255, 0, 0, 0};
	gui::IGUIFont *m_font = nullptr;
	core::dimension2d<u32> m_fontsize{1, 1};
	bool m_cache_clickable_chat_weblinks = true;
	bool m_is_ctrl_down = false;
	// Per console rather than per process: two consoles never share a
	// click, and a new console's first click is never refused.
	u64 m_last_weblink_click = 0;
	bool m_any_weblink_click = false;
};
