#include "gui/menus/gui_file_select_menu.h"

#include <algorithm>
#include <clocale>
#include <unordered_map>

#include "base/text/string.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFileOpenDialog.h"
#include "gui/menus/gui_engine.h"

namespace
{
// The window-closed notice; the engine's event list has no name for it.
constexpr s32 k_element_closed = 4;
}

GUIFileSelectMenu::GUIFileSelectMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		IMenuManager *menumgr, const std::string &title, const std::string &formname, bool file_select) :
		GUIModalMenu(env, parent, id, menumgr, true),
		m_title(utf8_to_wide(title)),
		m_formname(formname),
		m_file_select_dialog(file_select)
{
}

GUIFileSelectMenu::~GUIFileSelectMenu()
{
	// Browsing may have let a library switch the number format; the
	// program parses and prints numbers in the "C" form.
	std::setlocale(LC_NUMERIC, "C");
}

void GUIFileSelectMenu::regenerateGui(core::vector2d<u32> screensize)
{
	removeAllChildren();
	m_fileOpenDialog = nullptr;

	const f32 s = m_gui_scale;
	const u32 width = static_cast<u32>(600 * s);
	const u32 height = static_cast<u32>(400 * s);

	setRelativePosition(core::rect<s32>(0, 0, screensize.X, screensize.Y));
	recalculateAbsolutePosition(false);

	m_fileOpenDialog = Environment->addFileOpenDialog(m_title.c_str(), false, this, -1, false, nullptr);

	const core::rect<s32> &r = m_fileOpenDialog->getRelativePosition();
	const core::vector2d<s32> corner(static_cast<s32>(screensize.X / 2 - width / 2),
			static_cast<s32>(screensize.Y / 2 - height / 2));
	m_fileOpenDialog->setRelativePosition(
			core::rect<s32>(corner.X, corner.Y, corner.X + r.getWidth(), corner.Y + r.getHeight()));
	m_fileOpenDialog->updateAbsolutePosition();
	m_fileOpenDialog->setMinSize(core::dimension2d<u32>(std::max<u32>(width, 1), std::max<u32>(height, 1)));
	m_fileOpenDialog->updateAbsolutePosition();
}

void GUIFileSelectMenu::drawMenu()
{
	if (!Environment->getSkin())
		return;
	if (IsVisible)
		gui::IGUIElement::draw();
}

void GUIFileSelectMenu::acceptInput()
{
	// One outcome per menu, even if something still holds the menu and the
	// dialog sends a second result.
	if (m_reported)
		return;
	m_reported = true;
	if (m_text_dst && !m_formname.empty()) {
		std::unordered_map<std::string, std::string> fields;
		if (m_accepted) {
			std::string path;
			if (m_fileOpenDialog) {
				path = m_file_select_dialog ? wide_to_utf8(m_fileOpenDialog->getFileName())
						: std::string(m_fileOpenDialog->getDirectoryName().c_str());
			}
			fields[m_formname + "_accepted"] = path;
		} else {
			fields[m_formname + "_canceled"] = m_formname;
		}
		m_text_dst->gotText(fields);
	}
	quitMenu();
}

bool GUIFileSelectMenu::OnEvent(const SEvent &event)
{
	if (cancelOnEscape(event))
		return true;
	if (event.EventType == EET_GUI_EVENT) {
		bool result = true;
		switch (static_cast<s32>(event.GUIEvent.EventType)) {
		case k_element_closed:
		case gui::EGET_FILE_CHOOSE_DIALOG_CANCELLED:
			result = false;
			break;
		case gui::EGET_FILE_SELECTED:
			result = m_file_select_dialog;
			break;
		case gui::EGET_DIRECTORY_SELECTED:
			result = !m_file_select_dialog;
			break;
		default:
			return Parent ? Parent->OnEvent(event) : false;
		}
		// The dialog sends its result from inside its own event handling
		// and carries on afterwards (it reads its fields, then removes
		// itself), while closing this menu would free it with the menu.
		// The environment keeps it alive until the end of the next frame.
		if (m_fileOpenDialog)
			Environment->addToDeletionQueue(m_fileOpenDialog);
		m_accepted = result;
		acceptInput();
		return true;
	}
	return Parent ? Parent->OnEvent(event) : false;
}

bool GUIFileSelectMenu::preprocessEvent(const SEvent &event)
{
	// Seen before any element of the dialog: a focused list would take
	// Escape as a letter to search for.
	if (cancelOnEscape(event))
		return true;
	return GUIModalMenu::preprocessEvent(event);
}

bool GUIFileSelectMenu::cancelOnEscape(const SEvent &event)
{
	if (event.EventType != EET_KEY_INPUT_EVENT || event.KeyInput.Key != KEY_ESCAPE)
		return false;
	if (event.KeyInput.PressedDown && !m_reported) {
		// Reporting closes this menu: held until the report is done.
		grab();
		if (m_fileOpenDialog)
			Environment->addToDeletionQueue(m_fileOpenDialog);
		m_accepted = false;
		acceptInput();
		drop();
	}
	return true;
}
