// The base of every GUI element: a node of the element tree with its
// rectangles, visibility, enabled state, texts, ids, tab navigation data and
// the rules by which its edges follow the parent. Widgets, the environment
// (the root) and the program's own GUI classes all derive from it.
#pragma once

#include <list>

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/core/string.h"
#include "engine/core/vector2d.h"
#include "engine/event.h"
#include "engine/gui/gui_element_types.h"

namespace engine
{
namespace gui
{

class IGUIEnvironment;

class IGUIElement : public IEventReceiver, public virtual IReferenceCounted
{
public:
	// With a parent, the element appends itself to the parent's children
	// and the parent holds a reference of its own (count 2 until the creator
	// drops).
	IGUIElement(EGUI_ELEMENT_TYPE type, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
			const core::rect<s32> &rectangle);
	// Detaches and drops the children; the element itself is never still
	// in a parent here, as the parent would hold a reference.
	~IGUIElement() override;

	// Unabsorbed events climb to the parent.
	bool OnEvent(const SEvent &event) override;
	virtual void updateAbsolutePosition();
	// The topmost visible element under an absolute point, children first.
	virtual IGUIElement *getElementFromPoint(const core::vector2d<s32> &point);
	// Edges included on every side.
	virtual bool isPointInside(const core::vector2d<s32> &point) const;
	virtual void addChild(IGUIElement *child);
	// The child must be one of ours; remove() is the safe form.
	virtual void removeChild(IGUIElement *child);
	virtual void removeAllChildren();
	virtual void remove();
	virtual void draw();
	// Milliseconds of the engine clock.
	virtual void OnPostRender(u32 timeMs);
	virtual void move(core::vector2d<s32> absoluteMovement);
	virtual bool isVisible() const { return IsVisible; }
	virtual bool isTrulyVisible() const;
	virtual void setVisible(bool visible) { IsVisible = visible; }
	virtual bool isSubElement() const { return IsSubElement; }
	virtual void setSubElement(bool subElement) { IsSubElement = subElement; }
	// A sub-element is only as enabled as the widget it belongs to.
	virtual bool isEnabled() const;
	virtual void setEnabled(bool enabled) { IsEnabled = enabled; }
	virtual void setText(const wchar_t *text) { Text = text; }
	virtual const wchar_t *getText() const { return Text.c_str(); }
	virtual void setToolTipText(const wchar_t *text) { ToolTipText = text; }
	virtual const core::string<wchar_t> &getToolTipText() const { return ToolTipText; }
	virtual s32 getID() const { return ID; }
	virtual void setID(s32 id) { ID = id; }
	// Last drawn, first hit. False for an element that is not our child.
	virtual bool bringToFront(IGUIElement *child);
	virtual bool sendToBack(IGUIElement *child);
	virtual const std::list<IGUIElement *> &getChildren() const { return Children; }
	// Depth first when searching children; never this element itself.
	virtual IGUIElement *getElementFromId(s32 id, bool searchChildren = false) const;
	virtual bool hasType(EGUI_ELEMENT_TYPE type) const { return Type == type; }
	virtual const char *getName() const { return Name.c_str(); }
	virtual void setName(const char *name) { Name = name; }
	virtual void setName(const core::string<char> &name)
	{
		if (&name != &Name)
			Name = name;
	}
	// True for an enabled, writable edit box: the device then turns text
	// input on and places the input method's window at AbsoluteRect.
	virtual bool acceptsIME() { return false; }

	void recalculateAbsolutePosition(bool recursive);
	// Tab-order search among the descendants: true when an element with
	// exactly the order after (or before) startOrder was found, in closest;
	// first receives the element that starts (or ends) the cycle.
	bool getNextElement(s32 startOrder, bool reverse, bool group, IGUIElement *&first,
			IGUIElement *&closest, bool includeInvisible = false, bool includeDisabled = false) const;
	void setRelativePosition(const core::vector2d<s32> &position);
	void setRelativePosition(const core::rect<s32> &r);
	const core::rect<s32> &getRelativePosition() const { return RelativeRect; }
	// Screen pixels.
	const core::rect<s32> &getAbsolutePosition() const { return AbsoluteRect; }
	const core::rect<s32> &getAbsoluteClippingRect() const { return AbsoluteClippingRect; }
	IGUIElement *getParent() const { return Parent; }
	EGUI_ELEMENT_TYPE getType() const { return Type; }
	void setNotClipped(bool noClip);
	bool isNotClipped() const { return NoClip; }
	void setAlignment(EGUI_ALIGNMENT left, EGUI_ALIGNMENT right, EGUI_ALIGNMENT top, EGUI_ALIGNMENT bottom);
	// 0 in a dimension lifts the limit; a maximum below the minimum wins.
	void setMaxSize(core::dimension2d<u32> size);
	void setMinSize(core::dimension2d<u32> size);
	core::dimension2d<u32> getMaxSize() const { return MaxSize; }
	core::dimension2d<u32> getMinSize() const { return MinSize; }
	void setTabStop(bool enable) { IsTabStop = enable; }
	bool isTabStop() const { return IsTabStop; }
	void setTabGroup(bool isGroup) { IsTabGroup = isGroup; }
	bool isTabGroup() const { return IsTabGroup; }
	// This element or the nearest ancestor that is a tab group.
	IGUIElement *getTabGroup();
	// A negative index takes the next free number of the tab group.
	void setTabOrder(s32 index);
	s32 getTabOrder() const { return TabOrder; }

protected:
	IGUIElement *topmostAncestor();
	void unlinkChild(IGUIElement *child);

	std::list<IGUIElement *> Children;
	IGUIElement *Parent = nullptr;
	std::list<IGUIElement *>::iterator ParentPos;
	core::rect<s32> RelativeRect;
	core::rect<s32> AbsoluteRect;
	core::rect<s32> AbsoluteClippingRect;
	core::rect<s32> DesiredRect;
	core::rect<s32> LastParentRect;
	core::rect<f32> ScaleRect;
	core::dimension2d<u32> MaxSize{0, 0};
	core::dimension2d<u32> MinSize{1, 1};
	bool IsVisible = true;
	bool IsEnabled = true;
	bool IsSubElement = false;
	bool NoClip = false;
	core::string<wchar_t> Text;
	core::string<wchar_t> ToolTipText;
	core::string<char> Name;
	s32 ID;
	bool IsTabStop = false;
	s32 TabOrder = -1;
	bool IsTabGroup = false;
	// Above every tab order given in this tab group, and on the topmost
	// element above every order given to a tab group: the next free number
	// without walking the group (a form of thousands of buttons was
	// quadratic). Numbers taken start at 1.
	s32 NextTabOrder = 1;
	s32 NextGroupTabOrder = 1;
	EGUI_ALIGNMENT AlignLeft = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT AlignRight = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT AlignTop = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT AlignBottom = EGUIA_UPPERLEFT;
	IGUIEnvironment *Environment;
	EGUI_ELEMENT_TYPE Type;
};

} // namespace gui
} // namespace engine
