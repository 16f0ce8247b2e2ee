// One item, given by its item string, drawn the way inventory slots draw
// items, with an optional label centred over it. Form item_image elements
// and the item image button use it.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"

namespace engine::gui
{
class IGUIFont;
}
class IItemMeshClient;

class GUIItemImage : public gui::IGUIElement
{
public:
	// font and client are not owned; a null client draws no item and no
	// label, only the children.
	GUIItemImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
			const std::string &item_name, gui::IGUIFont *font, IItemMeshClient *client);

	void draw() override;
	// Sets the label; getText still gives the element's own text.
	void setText(const wchar_t *text) override { m_label = text ? text : L""; }
	const std::wstring &getLabel() const { return m_label; }

private:
	std::string m_item_name;
	gui::IGUIFont *m_font;
	IItemMeshClient *m_client;
	std::wstring m_label;
	// The item string is parsed at every frame; a string the parser refuses
	// is reported once, not once a frame.
	bool m_reported_bad_item = false;
};
