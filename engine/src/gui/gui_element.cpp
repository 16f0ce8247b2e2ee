#include "engine/gui/IGUIElement.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace gui
{

namespace
{

// One edge of the desired rectangle after the parent's size changed by
// delta to size (both along the edge's axis).
s32 alignedEdge(EGUI_ALIGNMENT alignment, s32 edge, s32 delta, f32 ratio, f32 size)
{
	switch (alignment) {
	case EGUIA_LOWERRIGHT:
		return edge + delta;
	case EGUIA_CENTER:
		return edge + delta / 2;
	case EGUIA_SCALE:
		return static_cast<s32>(std::floor(ratio * size + 0.5f));
	case EGUIA_UPPERLEFT:
	default:
		return edge;
	}
}

} // namespace

IGUIElement::IGUIElement(EGUI_ELEMENT_TYPE type, IGUIEnvironment *environment, IGUIElement *parent,
		s32 id, const core::rect<s32> &rectangle) :
	RelativeRect(rectangle),
	AbsoluteRect(rectangle),
	AbsoluteClippingRect(rectangle),
	DesiredRect(rectangle),
	ID(id),
	Environment(environment),
	Type(type)
{
	if (parent) {
		grab();
		LastParentRect = parent->AbsoluteRect;
		Parent = parent;
		ParentPos = parent->Children.insert(parent->Children.end(), this);
		recalculateAbsolutePosition(true);
	}
}

IGUIElement::~IGUIElement()
{
	for (IGUIElement *child : Children) {
		child->Parent = nullptr;
		child->drop();
	}
}

bool IGUIElement::OnEvent(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

void IGUIElement::updateAbsolutePosition()
{
	recalculateAbsolutePosition(false);
	for (IGUIElement *child : Children)
		child->updateAbsolutePosition();
}

IGUIElement *IGUIElement::getElementFromPoint(const core::vector2d<s32> &point)
{
	if (!isVisible())
		return nullptr;
	for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
		if (IGUIElement *hit = (*it)->getElementFromPoint(point))
			return hit;
	}
	return isPointInside(point) ? this : nullptr;
}

bool IGUIElement::isPointInside(const core::vector2d<s32> &point) const
{
	const core::rect<s32> &r = AbsoluteClippingRect;
	// An element clipped away entirely (its clipping rectangle collapsed to
	// a line on the parent's edge) must not catch clicks on that edge.
	if (r.getWidth() <= 0 || r.getHeight() <= 0)
		return false;
	return r.UpperLeftCorner.X <= point.X && point.X <= r.LowerRightCorner.X &&
			r.UpperLeftCorner.Y <= point.Y && point.Y <= r.LowerRightCorner.Y;
}

void IGUIElement::addChild(IGUIElement *child)
{
	if (!child || child == this)
		return;
	child->grab();
	child->remove();
	child->LastParentRect = AbsoluteRect;
	child->Parent = this;
	child->ParentPos = Children.insert(Children.end(), child);
	child->updateAbsolutePosition();
}

void IGUIElement::unlinkChild(IGUIElement *child)
{
	Children.erase(child->ParentPos);
	child->Parent = nullptr;
}

void IGUIElement::removeChild(IGUIElement *child)
{
	// Callers promise a child of ours; a stranger is left alone rather than
	// unlinked from a list it is not in.
	if (!child || child->Parent != this)
		return;
	unlinkChild(child);
	child->drop();
}

void IGUIElement::removeAllChildren()
{
	while (!Children.empty())
		Children.back()->remove();
}

void IGUIElement::remove()
{
	if (Parent)
		Parent->removeChild(this);
}

void IGUIElement::draw()
{
	if (!isVisible())
		return;
	for (IGUIElement *child : Children)
		child->draw();
}

void IGUIElement::OnPostRender(u32 timeMs)
{
	if (!isVisible())
		return;
	for (IGUIElement *child : Children)
		child->OnPostRender(timeMs);
}

void IGUIElement::move(core::vector2d<s32> absoluteMovement)
{
	setRelativePosition(core::rect<s32>(DesiredRect.UpperLeftCorner + absoluteMovement,
			DesiredRect.LowerRightCorner + absoluteMovement));
}

bool IGUIElement::isTrulyVisible() const
{
	// Walked rather than recursed: trees may be deep.
	for (const IGUIElement *e = this; e; e = e->Parent) {
		if (!e->isVisible())
			return false;
	}
	return true;
}

bool IGUIElement::isEnabled() const
{
	if (isSubElement() && IsEnabled && Parent)
		return Parent->isEnabled();
	return IsEnabled;
}

bool IGUIElement::bringToFront(IGUIElement *child)
{
	if (!child || child->Parent != this)
		return false;
	Children.splice(Children.end(), Children, child->ParentPos);
	return true;
}

bool IGUIElement::sendToBack(IGUIElement *child)
{
	if (!child || child->Parent != this)
		return false;
	Children.splice(Children.begin(), Children, child->ParentPos);
	return true;
}

IGUIElement *IGUIElement::getElementFromId(s32 id, bool searchChildren) const
{
	for (IGUIElement *child : Children) {
		if (child->getID() == id)
			return child;
		if (searchChildren) {
			if (IGUIElement *found = child->getElementFromId(id, true))
				return found;
		}
	}
	return nullptr;
}

IGUIElement *IGUIElement::topmostAncestor()
{
	IGUIElement *top = this;
	while (top->Parent)
		top = top->Parent;
	return top;
}

void IGUIElement::recalculateAbsolutePosition(bool recursive)
{
	core::rect<s32> parentRect;
	core::rect<s32> clip;
	if (Parent) {
		parentRect = Parent->AbsoluteRect;
		clip = NoClip ? topmostAncestor()->AbsoluteClippingRect : Parent->AbsoluteClippingRect;
	}

	const s32 w = parentRect.getWidth();
	const s32 h = parentRect.getHeight();
	const s32 dw = w - LastParentRect.getWidth();
	const s32 dh = h - LastParentRect.getHeight();
	const f32 fw = static_cast<f32>(w);
	const f32 fh = static_cast<f32>(h);

	DesiredRect.UpperLeftCorner.X =
			alignedEdge(AlignLeft, DesiredRect.UpperLeftCorner.X, dw, ScaleRect.UpperLeftCorner.X, fw);
	DesiredRect.LowerRightCorner.X =
			alignedEdge(AlignRight, DesiredRect.LowerRightCorner.X, dw, ScaleRect.LowerRightCorner.X, fw);
	DesiredRect.UpperLeftCorner.Y =
			alignedEdge(AlignTop, DesiredRect.UpperLeftCorner.Y, dh, ScaleRect.UpperLeftCorner.Y, fh);
	DesiredRect.LowerRightCorner.Y =
			alignedEdge(AlignBottom, DesiredRect.LowerRightCorner.Y, dh, ScaleRect.LowerRightCorner.Y, fh);

	RelativeRect = DesiredRect;
	// Corners given the wrong way round are put right before the size
	// limits judge the width and height; otherwise a negative width would
	// be taken for a tiny one and the rectangle pinned to its left edge.
	if (RelativeRect.LowerRightCorner.X < RelativeRect.UpperLeftCorner.X)
		std::swap(RelativeRect.LowerRightCorner.X, RelativeRect.UpperLeftCorner.X);
	if (RelativeRect.LowerRightCorner.Y < RelativeRect.UpperLeftCorner.Y)
		std::swap(RelativeRect.LowerRightCorner.Y, RelativeRect.UpperLeftCorner.Y);
	// The maximum is applied last so that it wins over a larger minimum.
	if (RelativeRect.getWidth() < static_cast<s32>(MinSize.Width))
		RelativeRect.LowerRightCorner.X = RelativeRect.UpperLeftCorner.X + static_cast<s32>(MinSize.Width);
	if (RelativeRect.getHeight() < static_cast<s32>(MinSize.Height))
		RelativeRect.LowerRightCorner.Y = RelativeRect.UpperLeftCorner.Y + static_cast<s32>(MinSize.Height);
	if (MaxSize.Width && RelativeRect.getWidth() > static_cast<s32>(MaxSize.Width))
		RelativeRect.LowerRightCorner.X = RelativeRect.UpperLeftCorner.X + static_cast<s32>(MaxSize.Width);
	if (MaxSize.Height && RelativeRect.getHeight() > static_cast<s32>(MaxSize.Height))
		RelativeRect.LowerRightCorner.Y = RelativeRect.UpperLeftCorner.Y + static_cast<s32>(MaxSize.Height);

	AbsoluteRect = core::rect<s32>(RelativeRect.UpperLeftCorner + parentRect.UpperLeftCorner,
			RelativeRect.LowerRightCorner + parentRect.UpperLeftCorner);
	if (!Parent)
		clip = AbsoluteRect;

	// A rectangle outside the clip collapses onto the clip's nearest edge.
	core::rect<s32> &c = AbsoluteClippingRect;
	c = AbsoluteRect;
	c.LowerRightCorner.X = std::min(c.LowerRightCorner.X, clip.LowerRightCorner.X);
	c.LowerRightCorner.Y = std::min(c.LowerRightCorner.Y, clip.LowerRightCorner.Y);
	c.LowerRightCorner.X = std::max(c.LowerRightCorner.X, clip.UpperLeftCorner.X);
	c.LowerRightCorner.Y = std::max(c.LowerRightCorner.Y, clip.UpperLeftCorner.Y);
	c.UpperLeftCorner.X = std::min(c.UpperLeftCorner.X, clip.LowerRightCorner.X);
	c.UpperLeftCorner.Y = std::min(c.UpperLeftCorner.Y, clip.LowerRightCorner.Y);
	c.UpperLeftCorner.X = std::max(c.UpperLeftCorner.X, clip.UpperLeftCorner.X);
	c.UpperLeftCorner.Y = std::max(c.UpperLeftCorner.Y, clip.UpperLeftCorner.Y);

	LastParentRect = parentRect;

	if (recursive) {
		for (IGUIElement *child : Children)
			child->recalculateAbsolutePosition(true);
	}
}

bool IGUIElement::getNextElement(s32 startOrder, bool reverse, bool group, IGUIElement *&first,
		IGUIElement *&closest, bool includeInvisible, bool includeDisabled) const
{
	s32 wanted = startOrder + (reverse ? -1 : 1);
	if (wanted == -2)
		wanted = 0x40000000; // no element carries it

	for (IGUIElement *child : Children) {
		if ((!child->isVisible() && !includeInvisible) || (!group && child->IsTabGroup))
			continue;
		if ((child->isEnabled() || includeDisabled) && child->IsTabStop && child->IsTabGroup == group) {
			const s32 order = child->TabOrder;
			if (order == wanted) {
				closest = child;
				return true;
			}
			if (!closest) {
				if ((reverse && order < startOrder) || (!reverse && order > startOrder))
					closest = child;
			} else {
				const s32 c = closest->TabOrder;
				if ((reverse && order > c && order < startOrder) || (!reverse && order < c && order > startOrder))
					closest = child;
			}
			if (!first) {
				first = child;
			} else {
				const s32 f = first->TabOrder;
				if ((reverse && f < order) || (!reverse && f > order))
					first = child;
			}
		}
		if (child->getNextElement(startOrder, reverse, group, first, closest, includeInvisible, includeDisabled))
			return true;
	}
	return false;
}

void IGUIElement::setRelativePosition(const core::vector2d<s32> &position)
{
	const s32 w = RelativeRect.getWidth();
	const s32 h = RelativeRect.getHeight();
	setRelativePosition(core::rect<s32>(position.X, position.Y, position.X + w, position.Y + h));
}

void IGUIElement::setRelativePosition(const core::rect<s32> &r)
{
	if (Parent) {
		const f32 w = static_cast<f32>(Parent->AbsoluteRect.getWidth());
		const f32 h = static_cast<f32>(Parent->AbsoluteRect.getHeight());
		if (AlignLeft == EGUIA_SCALE)
			ScaleRect.UpperLeftCorner.X = static_cast<f32>(r.UpperLeftCorner.X) / w;
		if (AlignRight == EGUIA_SCALE)
			ScaleRect.LowerRightCorner.X = static_cast<f32>(r.LowerRightCorner.X) / w;
		if (AlignTop == EGUIA_SCALE)
			ScaleRect.UpperLeftCorner.Y = static_cast<f32>(r.UpperLeftCorner.Y) / h;
		if (AlignBottom == EGUIA_SCALE)
			ScaleRect.LowerRightCorner.Y = static_cast<f32>(r.LowerRightCorner.Y) / h;
	}
	DesiredRect = r;
	updateAbsolutePosition();
}

void IGUIElement::setNotClipped(bool noClip)
{
	NoClip = noClip;
	updateAbsolutePosition();
}

void IGUIElement::setAlignment(EGUI_ALIGNMENT left, EGUI_ALIGNMENT right, EGUI_ALIGNMENT top,
		EGUI_ALIGNMENT bottom)
{
	AlignLeft = left;
	AlignRight = right;
	AlignTop = top;
	AlignBottom = bottom;
	// Edges switched to scaling start from where they stand now, so the
	// next recalculation keeps them in place instead of jumping to a stale
	// (zero) ratio.
	if (Parent) {
		const f32 w = static_cast<f32>(Parent->AbsoluteRect.getWidth());
		const f32 h = static_cast<f32>(Parent->AbsoluteRect.getHeight());
		if (left == EGUIA_SCALE && w != 0.f)
			ScaleRect.UpperLeftCorner.X = static_cast<f32>(DesiredRect.UpperLeftCorner.X) / w;
		if (right == EGUIA_SCALE && w != 0.f)
			ScaleRect.LowerRightCorner.X = static_cast<f32>(DesiredRect.LowerRightCorner.X) / w;
		if (top == EGUIA_SCALE && h != 0.f)
			ScaleRect.UpperLeftCorner.Y = static_cast<f32>(DesiredRect.UpperLeftCorner.Y) / h;
		if (bottom == EGUIA_SCALE && h != 0.f)
			ScaleRect.LowerRightCorner.Y = static_cast<f32>(DesiredRect.LowerRightCorner.Y) / h;
	}
}

void IGUIElement::setMaxSize(core::dimension2d<u32> size)
{
	MaxSize = size;
	updateAbsolutePosition();
}

void IGUIElement::setMinSize(core::dimension2d<u32> size)
{
	MinSize = size;
	updateAbsolutePosition();
}

IGUIElement *IGUIElement::getTabGroup()
{
	for (IGUIElement *e = this; e; e = e->Parent) {
		if (e->IsTabGroup)
			return e;
	}
	return nullptr;
}

void IGUIElement::setTabOrder(s32 index)
{
	// Groups are numbered among the groups of the whole tree, other tab
	// stops within their group.
	s32 *next = nullptr;
	if (IsTabGroup)
		next = &topmostAncestor()->NextGroupTabOrder;
	else if (IGUIElement *group = getTabGroup())
		next = &group->NextTabOrder;

	if (index < 0)
		index = next ? *next : 0;
	TabOrder = index;
	if (next && index >= *next)
		*next = index < 0x3fffffff ? index + 1 : index;
}

} // namespace gui
} // namespace engine
