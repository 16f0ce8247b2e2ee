#include "gui/widgets/gui_password_change.h"

#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/static_text.h"

GUIPasswordChange::GUIPasswordChange(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		IMenuManager *menumgr, Client *client, ISimpleTextureSource *tsrc) :
		GUIModalMenu(env, parent, id, menumgr, true), m_client(client), m_tsrc(tsrc)
{
}

std::string GUIPasswordChange::getNameByID(s32 id)
{
	switch (id) {
	case ID_OLD:
		return "old_password";
	case ID_NEW:
		return "new_password_1";
	case ID_CONFIRM:
		return "new_password_2";
	default:
		return "";
	}
}

void GUIPasswordChange::acceptInput()
{
	if (gui::IGUIElement *e = getElementFromId(ID_OLD))
		m_oldpass = e->getText();
	if (gui::IGUIElement *e = getElementFromId(ID_NEW))
		m_newpass = e->getText();
	if (gui::IGUIElement *e = getElementFromId(ID_CONFIRM))
		m_newpass_confirm = e->getText();
}

void GUIPasswordChange::regenerateGui(core::vector2d<u32> screensize)
{
	// Typed text survives a resize.
	acceptInput();
	removeAllChildren();

	const ScalingInfo info = getScalingInfo(screensize, {580, 300});
	const f32 s = info.scale;
	setRelativePosition(info.rect);
	recalculateAbsolutePosition(false);
	const s32 width = info.rect.getWidth();

	auto scaled = [s](f32 v) { return static_cast<s32>(v * s); };
	s32 rows[5];
	rows[0] = scaled(50);
	for (int i = 1; i < 5; ++i)
		rows[i] = static_cast<s32>(rows[i - 1] + 50 * s);
	const s32 margin = scaled(40);

	struct Row
	{
		const char *label;
		s32 id;
		const std::wstring *text;
	};
	const Row fields[] = {
		{"Old Password", ID_OLD, &m_oldpass},
		{"New Password", ID_NEW, &m_newpass},
		{"Confirm Password", ID_CONFIRM, &m_newpass_confirm},
	};
	for (int i = 0; i < 3; ++i) {
		const s32 y = rows[i];
		{
			const s32 l = margin + scaled(25);
			const s32 t = static_cast<s32>(y + 6 * s);
			widgets::StaticText::add(Environment, wstrgettext(fields[i].label),
					core::rect<s32>(l, t, l + scaled(150), t + scaled(20)), false, true, this, -1);
		}
		{
			const s32 l = margin + scaled(160);
			gui::IGUIEditBox *box = Environment->addEditBox(fields[i].text->c_str(),
					core::rect<s32>(l, y, l + scaled(230), y + scaled(30)), true, this, fields[i].id);
			box->setPasswordBox(true, L'*');
			if (i == 0)
				Environment->setFocus(box);
		}
	}
	{
		const s32 y = rows[3];
		const s32 change_left = static_cast<s32>(width / 4 + 56 * s);
		const s32 cancel_left = static_cast<s32>(width / 4 + 185 * s);
		const std::wstring change = wstrgettext("Change");
		const std::wstring cancel = wstrgettext("Cancel");
		GUIButton::addButton(Environment,
				core::rect<s32>(change_left, y, change_left + scaled(100), y + scaled(30)), m_tsrc, this,
				ID_CHANGE, change.c_str(), L"");
		GUIButton::addButton(Environment,
				core::rect<s32>(cancel_left, y, cancel_left + scaled(100), y + scaled(30)), m_tsrc, this,
				ID_CANCEL, cancel.c_str(), L"");
	}
	{
		const s32 y = rows[4];
		const s32 l = margin + scaled(35);
		gui::IGUIElement *e = widgets::StaticText::add(Environment, wstrgettext("Passwords do not match!"),
				core::rect<s32>(l, y, l + scaled(300), y + scaled(20)), false, true, this, ID_MISMATCH);
		e->setVisible(false);
	}
}

void GUIPasswordChange::drawMenu()
{
	if (!Environment->getSkin())
		return;
	Environment->getVideoDriver()->draw2DRectangle(video::SColor(0x8c000000), AbsoluteRect, &AbsoluteClippingRect);
	if (IsVisible)
		gui::IGUIElement::draw();
}

bool GUIPasswordChange::processInput()
{
	if (m_newpass != m_newpass_confirm) {
		if (gui::IGUIElement *e = getElementFromId(ID_MISMATCH))
			e->setVisible(true);
		return false;
	}
	// The client refuses what the login rules do not allow and says so on
	// its own channels; the dialog passes the text on whole.
	m_client->sendChangePassword(wide_to_utf8(m_oldpass), wide_to_utf8(m_newpass));
	return true;
}

bool GUIPasswordChange::accept()
{
	acceptInput();
	if (processInput())
		quitMenu();
	return true;
}

bool GUIPasswordChange::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		if (event.KeyInput.PressedDown) {
			if (event.KeyInput.Key == KEY_ESCAPE) {
				quitMenu();
				return true;
			}
			if (event.KeyInput.Key == KEY_RETURN)
				return accept();
		}
	} else if (event.EventType == EET_GUI_EVENT) {
		const gui::IGUIElement *caller = event.GUIEvent.Caller;
		const s32 caller_id = caller ? caller->getID() : -1;
		switch (event.GUIEvent.EventType) {
		case gui::EGET_ELEMENT_FOCUS_LOST:
			if (IsVisible && !canTakeFocus(event.GUIEvent.Element)) {
				infostream << "GUIPasswordChange: Not allowing focus change." << std::endl;
				return true;
			}
			break;
		case gui::EGET_BUTTON_CLICKED:
			if (caller_id == ID_CHANGE)
				return accept();
			if (caller_id == ID_CANCEL) {
				quitMenu();
				return true;
			}
			break;
		case gui::EGET_EDITBOX_ENTER:
			if (caller_id == ID_OLD || caller_id == ID_NEW || caller_id == ID_CONFIRM)
				return accept();
			break;
		default:
			break;
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}
