// Asks before a web address goes to the system's browser. The address is
// shown coloured by its parts (so a look-alike host stands out); one that
// does not parse or carries escape codes is shown as an error and cannot
// be opened from here.
#pragma once

#include <string>

#include "gui/widgets/modal_menu.h"

class ISimpleTextureSource;

class GUIOpenURLMenu : public GUIModalMenu
{
public:
	static constexpr s32 ID_ADDRESS = 256;
	static constexpr s32 ID_OPEN = 259;
	static constexpr s32 ID_CANCEL = 261;

	GUIOpenURLMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			ISimpleTextureSource *tsrc, const std::string &url);
	~GUIOpenURLMenu() override = default;

	void regenerateGui(core::vector2d<u32> screensize) override;
	void drawMenu() override;
	bool OnEvent(const SEvent &event) override;
	std::wstring getLabelByID(s32 id) override { return L""; }
	std::string getNameByID(s32 id) override { return ""; }

	// Whether the address may be opened, and the text the box shows: the
	// coloured address, or the error with the raw address.
	struct Check
	{
		bool valid;
		std::string text;
	};
	static Check checkAddress(const std::string &url);

private:
	void openAndQuit();

	ISimpleTextureSource *m_tsrc;
	std::string m_url;
};
