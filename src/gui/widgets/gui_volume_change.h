// The in-game sound volume dialog: a percentage label, a 0..100 bar and a
// mute check box. Every change lands in the settings at once; the sound
// system reads them each frame, so the dialog never talks to it.
#pragma once

#include <string>

#include "gui/widgets/modal_menu.h"

class ISimpleTextureSource;

class GUIVolumeChange : public GUIModalMenu
{
public:
	static constexpr s32 ID_LABEL = 263;
	static constexpr s32 ID_BACK = 264;
	static constexpr s32 ID_BAR = 265;
	static constexpr s32 ID_MUTE = 266;

	GUIVolumeChange(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			ISimpleTextureSource *tsrc);
	~GUIVolumeChange() override = default;

	void regenerateGui(core::vector2d<u32> screensize) override;
	void drawMenu() override;
	bool OnEvent(const SEvent &event) override;
	bool pausesGame() override { return true; }
	std::wstring getLabelByID(s32 id) override { return L""; }
	std::string getNameByID(s32 id) override { return ""; }

	// The label's text for a volume in percent.
	static std::wstring volumeText(s32 percent);

private:
	ISimpleTextureSource *m_tsrc;
};
