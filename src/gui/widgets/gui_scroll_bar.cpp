#include "gui/widgets/gui_scroll_bar.h"

#include "gui/widgets/gui_button.h"

GUIScrollBar::GUIScrollBar(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id,
		core::rect<s32> rectangle, bool horizontal, ISimpleTextureSource *tsrc) :
		gui::CGUIScrollBar(environment, parent, id, rectangle, horizontal, false)
{
	auto replace = [&](gui::IGUIButton *&button) {
		if (button) {
			button->remove();
			button->drop();
		}
		// The bar keeps the creation reference, as it did for its own.
		GUIButton *arrow = new GUIButton(Environment, this, -1, core::rect<s32>(0, 0, 0, 0), tsrc, NoClip);
		arrow->setSubElement(true);
		arrow->setTabStop(false);
		button = arrow;
	};
	replace(UpButton);
	replace(DownButton);
	refreshControls();
	// The engine bar enables its arrows by the range; new ones follow it.
	const bool enable = Max != Min;
	UpButton->setEnabled(enable);
	DownButton->setEnabled(enable);
}
