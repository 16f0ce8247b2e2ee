// Lets the main-menu scripts ask for a file or a folder: a full-screen,
// invisible menu hosting the engine's file open dialog, whose one outcome
// goes to a text destination as "<form>_accepted" (the path) or
// "<form>_canceled" (the form name).
#pragma once

#include <string>

#include "gui/widgets/modal_menu.h"

namespace engine::gui
{
class IGUIFileOpenDialog;
}
class TextDest;

class GUIFileSelectMenu : public GUIModalMenu
{
public:
	// file_select: the user picks a file; else a folder.
	GUIFileSelectMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			const std::string &title, const std::string &formname, bool file_select);
	~GUIFileSelectMenu() override;

	// Not owned; may stay unset, and then nothing is reported.
	void setTextDest(TextDest *dest) { m_text_dst = dest; }

	void regenerateGui(core::vector2d<u32> screensize) override;
	void drawMenu() override;
	// Escape cancels the dialog, wherever the focus lies within it.
	bool OnEvent(const SEvent &event) override;
	bool preprocessEvent(const SEvent &event) override;
	std::wstring getLabelByID(s32 id) override { return L""; }
	std::string getNameByID(s32 id) override { return ""; }

	// Reports the outcome and closes the menu.
	void acceptInput();

	gui::IGUIFileOpenDialog *dialog() const { return m_fileOpenDialog; }

private:
	// True for Escape, down or up; a press reports the cancel once.
	bool cancelOnEscape(const SEvent &event);

	std::wstring m_title;
	bool m_accepted = false;
	gui::IGUIFileOpenDialog *m_fileOpenDialog = nullptr;
	TextDest *m_text_dst = nullptr;
	std::string m_formname;
	bool m_file_select_dialog;
	bool m_reported = false;
};
