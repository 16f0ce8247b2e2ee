// A styled button showing an item under its caption; the caption is drawn
// in white over the item whatever the style's text colour.
#pragma once

#include <string>

#include "gui/widgets/gui_button.h"

class GUIItemImage;
class IItemMeshClient;

class GUIButtonItemImage : public GUIButton
{
public:
	// item: an item string; client: not owned, may be null (no item drawn).
	GUIButtonItemImage(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id,
			core::rect<s32> rectangle, ISimpleTextureSource *tsrc, const std::string &item,
			IItemMeshClient *client, bool noclip = false);
	~GUIButtonItemImage() override;

	// Under the root when parent is null; the parent holds the only
	// reference when this returns. caption may be null.
	static GUIButtonItemImage *addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
			ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *caption,
			const std::string &item, IItemMeshClient *client);

	// The caption is the item image's label, always white, so a style's
	// text colour cannot hide it against the item; the element text
	// follows for getText.
	void setText(const wchar_t *text) override;

	GUIItemImage *getItemImage() const { return m_image; }

private:
	IItemMeshClient *m_client;
	GUIItemImage *m_image;
};
