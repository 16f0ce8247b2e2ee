// The in-game dialog that changes the account password: old, new and
// confirmation boxes. It only checks that the two new entries agree; the
// client runs the exchange with the server and reports its outcome.
#pragma once

#include <string>

#include "gui/widgets/modal_menu.h"

class Client;
class ISimpleTextureSource;

class GUIPasswordChange : public GUIModalMenu
{
public:
	static constexpr s32 ID_OLD = 256;
	static constexpr s32 ID_NEW = 257;
	static constexpr s32 ID_CONFIRM = 258;
	static constexpr s32 ID_CHANGE = 259;
	static constexpr s32 ID_MISMATCH = 260;
	static constexpr s32 ID_CANCEL = 261;

	GUIPasswordChange(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			Client *client, ISimpleTextureSource *tsrc);
	~GUIPasswordChange() override = default;

	void regenerateGui(core::vector2d<u32> screensize) override;
	void drawMenu() override;
	bool OnEvent(const SEvent &event) override;
	std::wstring getLabelByID(s32 id) override { return L""; }
	std::string getNameByID(s32 id) override;

	// Copies what the boxes hold into the fields.
	void acceptInput();
	// Sends the change when the new entries agree, else shows the mismatch
	// line; true when sent.
	bool processInput();

private:
	// Enter, "Change", or Enter in a box.
	bool accept();

	Client *m_client;
	std::wstring m_oldpass;
	std::wstring m_newpass;
	std::wstring m_newpass_confirm;
	ISimpleTextureSource *m_tsrc;
};
