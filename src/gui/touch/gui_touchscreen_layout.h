// The touch layout editor: a full-screen menu in which the player moves,
// removes and adds touch buttons and saves the result to "touch_layout".
// Opened from the pause menu and from the main menu; it lives as a child of
// its parent until it quits (Escape drops the changes, "Done" stores them).
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/touch/touch_layout.h"
#include "gui/widgets/modal_menu.h"

namespace engine
{
namespace gui
{
class IGUIButton;
class IGUIImage;
class IGUIStaticText;
}
}

class ISimpleTextureSource;

class GUITouchscreenLayout : public GUIModalMenu
{
public:
	enum Mode : u32
	{
		Default = 0,
		Dragging = 1,
		Add = 2,
	};

	GUITouchscreenLayout(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			ISimpleTextureSource *tsrc);
	~GUITouchscreenLayout() override;

	bool OnEvent(const SEvent &event) override;
	void regenerateGui(core::vector2d<u32> screensize) override;
	void drawMenu() override;
	std::wstring getLabelByID(s32 id) override { return L""; }
	std::string getNameByID(s32 id) override { return ""; }

	// What tests and the menu's owners may look at.
	const ButtonLayout &layout() const { return m_layout; }
	Mode mode() const { return m_mode; }
	touch_gui_button_id selected() const { return m_selected_btn; }
	const std::vector<core::rect<s32>> &errorRects() const { return m_error_rects; }
	// The image of a button on screen (a layout button, or a grid button
	// in add mode); null when there is none.
	gui::IGUIImage *imageOf(touch_gui_button_id id) const;
	gui::IGUIStaticText *helpText() const { return m_gui_help_text.get(); }
	gui::IGUIButton *addCommand() const { return m_gui_add_btn.get(); }
	gui::IGUIButton *resetCommand() const { return m_gui_reset_btn.get(); }
	gui::IGUIButton *doneCommand() const { return m_gui_done_btn.get(); }
	gui::IGUIButton *removeCommand() const { return m_gui_remove_btn.get(); }

private:
	void regenerateGUIImagesAddMode(core::vector2d<u32> screensize);
	void regenerateGUIImagesRegular(core::vector2d<u32> screensize);
	void regenerateMenu(core::vector2d<u32> screensize);
	void updateDragState(core::vector2d<u32> screensize, core::vector2d<s32> dir);
	// Ends a drag as a release does: a drop onto another button is undone.
	void finishDrag();
	void clearGUIImages();
	gui::IGUIImage *makeButtonImage(touch_gui_button_id id, const core::rect<s32> &rect);
	core::vector2d<u32> screenSize() const;
	bool passOn(const SEvent &event);

	ISimpleTextureSource *m_tsrc;
	ButtonLayout m_layout;
	core::vector2d<u32> m_last_screensize{0, 0};
	s32 m_button_size = 0;
	Mode m_mode = Default;

	std::unordered_map<touch_gui_button_id, std::shared_ptr<gui::IGUIImage>> m_gui_images;
	std::unordered_map<touch_gui_button_id, core::vector2d<s32>> m_gui_images_target_pos;

	bool m_mouse_down = false;
	core::vector2d<s32> m_last_mouse_pos{0, 0};
	touch_gui_button_id m_selected_btn = touch_gui_button_id_END;

	ButtonLayout m_last_good_layout;
	std::vector<core::rect<s32>> m_error_rects;

	ButtonLayout m_add_layout;
	std::vector<std::shared_ptr<gui::IGUIStaticText>> m_add_button_titles;

	std::shared_ptr<gui::IGUIStaticText> m_gui_help_text;
	std::shared_ptr<gui::IGUIButton> m_gui_add_btn;
	std::shared_ptr<gui::IGUIButton> m_gui_reset_btn;
	std::shared_ptr<gui::IGUIButton> m_gui_done_btn;
	std::shared_ptr<gui::IGUIButton> m_gui_remove_btn;
};

// Places a row of command buttons, all as wide as 1.5 times the widest
// caption of all and centred: at the top, or at the bottom when asked.
void layout_menu_row(core::vector2d<u32> screensize, const std::vector<gui::IGUIButton *> &buttons,
		const std::vector<gui::IGUIButton *> &all, bool bottom);
