// A styled button with a foreground image under its caption, taken from
// the style's "fgimg" (and "fgimg_middle" for nine slices) in each state.
#pragma once

#include "gui/widgets/gui_button.h"

class GUIAnimatedImage;

class GUIButtonImage : public GUIButton
{
public:
	GUIButtonImage(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			ISimpleTextureSource *tsrc, bool noclip = false);
	~GUIButtonImage() override;

	// Under the root when parent is null; the parent holds the only
	// reference when this returns. text and tooltiptext may be null.
	static GUIButtonImage *addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
			ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
			const wchar_t *tooltiptext = nullptr);

	void setFromStyle(const StyleSpec &style) override;

	video::ITexture *getForegroundTexture() const { return m_foreground_image; }
	GUIAnimatedImage *getImage() const { return m_image; }

private:
	ISimpleTextureSource *m_tsrc;
	video::ITexture *m_foreground_image = nullptr;
	GUIAnimatedImage *m_image;
};
