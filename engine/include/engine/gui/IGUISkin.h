// The look of the standard widgets: colours, sizes, texts, fonts, icons and
// the drawing of 3D panes. Widgets ask the environment's current skin at
// every draw, so a change shows at the next frame.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/gui/gui_element_types.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUIElement;
class IGUIFont;
class IGUISpriteBank;

enum EGUI_DEFAULT_COLOR : s32
{
	EGDC_3D_DARK_SHADOW = 0,
	EGDC_3D_SHADOW,
	EGDC_3D_FACE,
	EGDC_3D_HIGH_LIGHT,
	EGDC_3D_LIGHT,
	EGDC_ACTIVE_BORDER,
	EGDC_ACTIVE_CAPTION,
	EGDC_APP_WORKSPACE,
	EGDC_BUTTON_TEXT,
	EGDC_GRAY_TEXT,
	EGDC_HIGH_LIGHT,
	EGDC_HIGH_LIGHT_TEXT,
	EGDC_INACTIVE_BORDER,
	EGDC_INACTIVE_CAPTION,
	EGDC_TOOLTIP,
	EGDC_TOOLTIP_BACKGROUND,
	EGDC_SCROLLBAR,
	EGDC_WINDOW,
	EGDC_WINDOW_SYMBOL,
	EGDC_ICON,
	EGDC_ICON_HIGH_LIGHT,
	EGDC_GRAY_WINDOW_SYMBOL,
	EGDC_EDITABLE,
	EGDC_GRAY_EDITABLE,
	EGDC_FOCUSED_EDITABLE,
	EGDC_COUNT
};

enum EGUI_DEFAULT_SIZE : s32
{
	EGDS_SCROLLBAR_SIZE = 0,
	EGDS_MENU_HEIGHT,
	EGDS_WINDOW_BUTTON_WIDTH,
	EGDS_CHECK_BOX_WIDTH,
	EGDS_MESSAGE_BOX_WIDTH,
	EGDS_MESSAGE_BOX_HEIGHT,
	EGDS_BUTTON_WIDTH,
	EGDS_BUTTON_HEIGHT,
	EGDS_TEXT_DISTANCE_X,
	EGDS_TEXT_DISTANCE_Y,
	EGDS_TITLEBARTEXT_DISTANCE_X,
	EGDS_TITLEBARTEXT_DISTANCE_Y,
	EGDS_MESSAGE_BOX_GAP_SPACE,
	EGDS_MESSAGE_BOX_MIN_TEXT_WIDTH,
	EGDS_MESSAGE_BOX_MAX_TEXT_WIDTH,
	EGDS_MESSAGE_BOX_MIN_TEXT_HEIGHT,
	EGDS_MESSAGE_BOX_MAX_TEXT_HEIGHT,
	EGDS_BUTTON_PRESSED_IMAGE_OFFSET_X,
	EGDS_BUTTON_PRESSED_IMAGE_OFFSET_Y,
	EGDS_BUTTON_PRESSED_TEXT_OFFSET_X,
	EGDS_BUTTON_PRESSED_TEXT_OFFSET_Y,
	EGDS_BUTTON_PRESSED_SPRITE_OFFSET_X,
	EGDS_BUTTON_PRESSED_SPRITE_OFFSET_Y,
	EGDS_COUNT
};

enum EGUI_DEFAULT_TEXT : s32
{
	EGDT_MSG_BOX_OK = 0,
	EGDT_MSG_BOX_CANCEL,
	EGDT_MSG_BOX_YES,
	EGDT_MSG_BOX_NO,
	EGDT_WINDOW_CLOSE,
	EGDT_WINDOW_MAXIMIZE,
	EGDT_WINDOW_MINIMIZE,
	EGDT_WINDOW_RESTORE,
	EGDT_COUNT
};

enum EGUI_DEFAULT_ICON : s32
{
	EGDI_WINDOW_MAXIMIZE = 0,
	EGDI_WINDOW_RESTORE,
	EGDI_WINDOW_CLOSE,
	EGDI_WINDOW_MINIMIZE,
	EGDI_WINDOW_RESIZE,
	EGDI_CURSOR_UP,
	EGDI_CURSOR_DOWN,
	EGDI_CURSOR_LEFT,
	EGDI_CURSOR_RIGHT,
	EGDI_MENU_MORE,
	EGDI_CHECK_BOX_CHECKED,
	EGDI_DROP_DOWN,
	EGDI_SMALL_CURSOR_UP,
	EGDI_SMALL_CURSOR_DOWN,
	EGDI_RADIO_BUTTON_CHECKED,
	EGDI_MORE_LEFT,
	EGDI_MORE_RIGHT,
	EGDI_MORE_UP,
	EGDI_MORE_DOWN,
	EGDI_EXPAND,
	EGDI_COLLAPSE,
	EGDI_FILE,
	EGDI_DIRECTORY,
	EGDI_COUNT
};

enum EGUI_DEFAULT_FONT : s32
{
	EGDF_DEFAULT = 0,
	EGDF_BUTTON,
	EGDF_WINDOW,
	EGDF_MENU,
	EGDF_TOOLTIP,
	EGDF_COUNT
};

enum EGUI_DEFAULT_BEHAVIOR : s32
{
	// Scroll bars glide to a new position over a few frames.
	EGDB_SCROLL_BAR_SMOOTH = 0,
	// A click on a scroll bar's track moves the thumb there.
	EGDB_SCROLL_BAR_JUMP_TO_CLICK,
	EGDB_COUNT
};

class IGUISkin : public virtual IReferenceCounted
{
public:
	virtual f32 getScale() const = 0;
	virtual void setScale(f32 scale) = 0;
	// Out-of-range numbers read as transparent black, 0 or "OK" and are
	// ignored on write.
	virtual video::SColor getColor(EGUI_DEFAULT_COLOR color) const = 0;
	virtual void setColor(EGUI_DEFAULT_COLOR which, video::SColor newColor) = 0;
	virtual s32 getSize(EGUI_DEFAULT_SIZE size) const = 0;
	virtual const wchar_t *getDefaultText(EGUI_DEFAULT_TEXT text) const = 0;
	virtual void setDefaultText(EGUI_DEFAULT_TEXT which, const wchar_t *newText) = 0;
	virtual void setSize(EGUI_DEFAULT_SIZE which, s32 size) = 0;
	// An unset slot gives the default font (which may be null).
	virtual IGUIFont *getFont(EGUI_DEFAULT_FONT which = EGDF_DEFAULT) const = 0;
	// Null is ignored: a font slot cannot be cleared.
	virtual void setFont(IGUIFont *font, EGUI_DEFAULT_FONT which = EGDF_DEFAULT) = 0;
	virtual s32 getBehavior(EGUI_DEFAULT_BEHAVIOR which) const = 0;
	virtual void setBehavior(EGUI_DEFAULT_BEHAVIOR which, s32 value) = 0;
	virtual IGUISpriteBank *getSpriteBank() const = 0;
	virtual void setSpriteBank(IGUISpriteBank *bank) = 0;
	virtual u32 getIcon(EGUI_DEFAULT_ICON icon) const = 0;
	virtual void setIcon(EGUI_DEFAULT_ICON icon, u32 index) = 0;

	virtual void draw3DButtonPaneStandard(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) = 0;
	// colors is a table like the skin's 25 colours, or null for them.
	virtual void drawColored3DButtonPaneStandard(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr) = 0;
	virtual void draw3DButtonPanePressed(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) = 0;
	virtual void drawColored3DButtonPanePressed(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr) = 0;
	virtual void draw3DSunkenPane(IGUIElement *element, video::SColor bgcolor, bool flat, bool fillBackGround,
			const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr) = 0;
	// The title bar's rectangle. With checkClientArea nothing is drawn and
	// it receives the area inside the frame (and under the title bar).
	virtual core::rect<s32> draw3DWindowBackground(IGUIElement *element, bool drawTitleBar,
			video::SColor titleBarColor, const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr,
			core::rect<s32> *checkClientArea = nullptr) = 0;
	virtual void draw3DMenuPane(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) = 0;
	virtual void draw3DToolBar(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) = 0;
	virtual void draw3DTabButton(IGUIElement *element, bool active, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) = 0;
	// A tabHeight of -1 means the button height.
	virtual void draw3DTabBody(IGUIElement *element, bool border, bool background, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, s32 tabHeight = -1,
			EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) = 0;
	// Centred on position; greyed for a disabled element.
	virtual void drawIcon(IGUIElement *element, EGUI_DEFAULT_ICON icon, const core::vector2d<s32> position,
			u32 starttime = 0, u32 currenttime = 0, bool loop = false, const core::rect<s32> *clip = nullptr) = 0;
	virtual void draw2DRectangle(IGUIElement *element, const video::SColor &color, const core::rect<s32> &pos,
			const core::rect<s32> *clip = nullptr) = 0;
};

} // namespace gui
} // namespace engine
