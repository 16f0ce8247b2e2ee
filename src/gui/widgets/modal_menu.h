// The base of every modal window of the program (form menus, the small
// dialogs, the touch layout editor). It registers with the menu stack while
// it lives, scales its contents by "gui_scaling" and the display density,
// asks its concrete class to lay itself out again whenever the screen size
// changes, and sees the device's raw input before the GUI does: touches
// become left-button mouse events (a quick second tap a double click, a
// second finger's release goes to the focused element) and a quick click
// outside the menu becomes Escape.
#pragma once

#include <optional>
#include <string>

#include "base/system/types.h"
#include "client/game/input_handler.h"
#include "engine/gui/IGUIElement.h"

class IMenuManager;

// One press: where and when (milliseconds of the engine clock).
struct PointerAction
{
	core::vector2d<s32> pos;
	u64 time = 0;

	// Mouse and touch events only: anything else is a programming error
	// and stops the program.
	static PointerAction fromEvent(const SEvent &event);
	// Under 400 ms and under 30 pixels apart.
	bool isRelated(const PointerAction &other) const;
	// The engine clock when the rendering engine exists, else the
	// program's monotonic clock.
	static u64 now();
};

struct ScalingInfo
{
	f32 scale;
	core::rect<s32> rect;
};

class GUIModalMenu : public gui::IGUIElement, public MenuInputFilter
{
public:
	// remap_click_outside: a quick click outside the menu's elements closes
	// it as Escape would.
	GUIModalMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
			bool remap_click_outside = true);
	~GUIModalMenu() override;

	// Concrete menus handle their own keys and clicks.
	bool OnEvent(const SEvent &event) override { return false; }
	// Lays the menu out again on the first draw and after every resize.
	void draw() override;

	virtual void regenerateGui(core::vector2d<u32> screensize) = 0;
	virtual void drawMenu() = 0;
	bool preprocessEvent(const SEvent &event) override;
	virtual bool pausesGame() { return false; }
	virtual std::wstring getLabelByID(s32 id) = 0;
	virtual std::string getNameByID(s32 id) = 0;
	virtual bool remapClickOutside(const SEvent &event);

	// This menu or an element below it; any element once the menu quits.
	bool canTakeFocus(gui::IGUIElement *e);
	// Unregisters and removes the menu from its parent, which normally
	// destroys it. A menu with work in flight ends it first.
	virtual void quitMenu();
	// kind: a touch kind, or k_double_tap; false for any other value.
	bool simulateMouseEvent(ETOUCH_INPUT_EVENT kind, bool second_try = false);
	// The menu's size and scale for a layout of base_size on screensize:
	// aspect kept, never above the screen or the scale factor, centred.
	ScalingInfo getScalingInfo(core::vector2d<u32> screensize, core::vector2d<u32> base_size) const;

	f32 getScaleFactor() const { return m_gui_scale; }
	// The scale factor for a "gui_scaling" text and a display density.
	static f32 scaleFactorFor(const std::string &gui_scaling, f32 density);

	// One past the last touch kind: the second of two quick taps.
	static constexpr ETOUCH_INPUT_EVENT k_double_tap = static_cast<ETOUCH_INPUT_EVENT>(3);

protected:
	core::vector2d<s32> m_pointer;
	core::vector2d<s32> m_old_pointer;
	core::vector2d<u32> m_screensize_old;
	f32 m_gui_scale;
	IMenuManager *m_menumgr;
	bool m_window_has_focus = false;

private:
	// Set while a two-finger release is handed to the focused element, so
	// that what it sends back does not come through here again. Private: a
	// subclass flag of the same name once swallowed every event of a
	// fixed-size form.
	bool m_relaying_touch = false;

	void setTouchHovered(gui::IGUIElement *element);
	void sendHoverEvent(gui::IGUIElement *element, gui::EGUI_EVENT_TYPE type);
	bool isThisOrBelow(const gui::IGUIElement *e) const;

	bool m_remap_click_outside;
	// Empty until the first press: a release or tap right after start-up
	// near the screen's corner is no second half of anything.
	std::optional<PointerAction> m_last_click_outside;
	bool m_allow_focus_removal = false;
	gui::IGUIElement *m_touch_hovered = nullptr;
	std::optional<PointerAction> m_last_touch;
};
