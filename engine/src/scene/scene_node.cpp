// The scene node base: the tree, the transforms and the per-frame walks.
#include "engine/scene/ISceneNode.h"

#include <cmath>
#include <vector>

#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

ISceneNode::ISceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
		const core::vector3d<f32> &position, const core::vector3d<f32> &rotation,
		const core::vector3d<f32> &scale) :
	RelativeTranslation(position),
	RelativeRotation(rotation), RelativeScale(scale), SceneManager(mgr), ID(id)
{
	if (parent)
		parent->addChild(this);
	updateAbsolutePosition();
}

ISceneNode::~ISceneNode()
{
	ISceneNode::removeAll();
}

void ISceneNode::OnRegisterSceneNode()
{
	if (!IsVisible)
		return;
	for (ChildList::iterator it = Children.begin(); it != Children.end();) {
		ISceneNode *child = *it;
		++it;
		child->OnRegisterSceneNode();
	}
}

namespace
{
// The children being animated, for every level of the walk at once: each
// level appends its own and cuts them off again, so a frame allocates
// nothing once the deepest level has been seen.
thread_local std::vector<ISceneNode *> t_animated_children;
} // namespace

void ISceneNode::OnAnimate(u32 timeMs)
{
	if (!IsVisible && Children.empty())
		return;
	updateAbsolutePosition();
	if (Children.empty())
		return;

	std::vector<ISceneNode *> &walk = t_animated_children;
	const size_t first = walk.size();
	for (ISceneNode *child : Children) {
		child->grab();
		walk.push_back(child);
	}
	const size_t end = walk.size();
	for (size_t i = first; i < end; ++i) {
		ISceneNode *child = t_animated_children[i];
		// A child removed by an earlier sibling is no longer ours.
		if (child->Parent == this)
			child->OnAnimate(timeMs);
	}
	for (size_t i = first; i < end; ++i)
		t_animated_children[i]->drop();
	t_animated_children.resize(first);
}

core::aabbox3d<f32> ISceneNode::getTransformedBoundingBox() const
{
	core::aabbox3d<f32> box = getBoundingBox();
	AbsoluteTransformation.transformBoxEx(box);
	return box;
}

void ISceneNode::getTransformedBoundingBoxEdges(std::array<core::vector3d<f32>, 8> &edges) const
{
	const core::aabbox3d<f32> &box = getBoundingBox();
	const core::vector3d<f32> middle = (box.MinEdge + box.MaxEdge) * 0.5f;
	const core::vector3d<f32> diagonal = middle - box.MaxEdge;
	const core::vector3d<f32> low = middle + diagonal;
	const core::vector3d<f32> high = middle - diagonal;
	for (u32 k = 0; k < 8; ++k) {
		const core::vector3d<f32> corner((k & 4) ? high.X : low.X, (k & 1) ? high.Y : low.Y,
				(k & 2) ? high.Z : low.Z);
		AbsoluteTransformation.transformVect(edges[k], corner);
	}
}

core::matrix4 ISceneNode::getRelativeTransformation() const
{
	constexpr f32 k_degrees_to_radians = 0.017453292f;
	const f32 rx = RelativeRotation.X * k_degrees_to_radians;
	const f32 ry = RelativeRotation.Y * k_degrees_to_radians;
	const f32 rz = RelativeRotation.Z * k_degrees_to_radians;
	const f32 sx = std::sin(rx), cx = std::cos(rx);
	const f32 sy = std::sin(ry), cy = std::cos(ry);
	const f32 sz = std::sin(rz), cz = std::cos(rz);
	// The four mixed products are summed in double precision and rounded
	// once, which keeps a quarter turn's zeros exact.
	const f64 sxsy = static_cast<f64>(sx) * sy;
	const f64 cxsy = static_cast<f64>(cx) * sy;

	core::matrix4 m;
	m[0] = cy * cz;
	m[1] = cy * sz;
	m[2] = -sy;
	m[3] = 0;
	m[4] = static_cast<f32>(sxsy * cz - static_cast<f64>(cx) * sz);
	m[5] = static_cast<f32>(sxsy * sz + static_cast<f64>(cx) * cz);
	m[6] = sx * cy;
	m[7] = 0;
	m[8] = static_cast<f32>(cxsy * cz + static_cast<f64>(sx) * sz);
	m[9] = static_cast<f32>(cxsy * sz - static_cast<f64>(sx) * cz);
	m[10] = cx * cy;
	m[11] = 0;
	m[12] = RelativeTranslation.X;
	m[13] = RelativeTranslation.Y;
	m[14] = RelativeTranslation.Z;
	m[15] = 1;

	if (RelativeScale != core::vector3d<f32>(1, 1, 1)) {
		core::matrix4 scale;
		scale[0] = RelativeScale.X;
		scale[5] = RelativeScale.Y;
		scale[10] = RelativeScale.Z;
		return m * scale;
	}
	return m;
}

bool ISceneNode::isTrulyVisible() const
{
	if (!IsVisible)
		return false;
	if (!Parent)
		return true;
	return Parent->isTrulyVisible();
}

void ISceneNode::addChild(ISceneNode *child)
{
	if (!child || child == this)
		return;
	if (child->SceneManager != SceneManager)
		child->setSceneManager(SceneManager);
	child->grab();
	child->remove();
	child->ThisIterator = Children.insert(Children.end(), child);
	child->Parent = this;
}

bool ISceneNode::removeChild(ISceneNode *child)
{
	if (!child || child->Parent != this)
		return false;
	const ChildList::iterator position = *child->ThisIterator;
	child->ThisIterator.reset();
	child->Parent = nullptr;
	// Unlink before the drop: the last drop runs the child's destructor,
	// which must not find itself still listed here.
	Children.erase(position);
	child->drop();
	return true;
}

void ISceneNode::removeAll()
{
	ChildList children;
	children.swap(Children);
	for (ISceneNode *child : children) {
		child->Parent = nullptr;
		child->ThisIterator.reset();
		child->drop();
	}
}

void ISceneNode::remove()
{
	if (Parent)
		Parent->removeChild(this);
}

video::SMaterial &ISceneNode::getMaterial(u32)
{
	// One shared default for every node without materials of its own.
	static video::SMaterial s_no_material;
	return s_no_material;
}

void ISceneNode::setParent(ISceneNode *newParent)
{
	grab();
	remove();
	if (newParent)
		newParent->addChild(this);
	drop();
}

void ISceneNode::updateAbsolutePosition()
{
	if (Parent)
		AbsoluteTransformation = Parent->getAbsoluteTransformation() * getRelativeTransformation();
	else
		AbsoluteTransformation = getRelativeTransformation();
}

void ISceneNode::setSceneManager(ISceneManager *newManager)
{
	SceneManager = newManager;
	for (ISceneNode *child : Children)
		child->setSceneManager(newManager);
}

void ISceneNode::cloneMembers(ISceneNode *toCopyFrom, ISceneManager *newManager)
{
	Name = toCopyFrom->Name;
	AbsoluteTransformation = toCopyFrom->AbsoluteTransformation;
	RelativeTranslation = toCopyFrom->RelativeTranslation;
	RelativeRotation = toCopyFrom->RelativeRotation;
	RelativeScale = toCopyFrom->RelativeScale;
	ID = toCopyFrom->ID;
	AutomaticCullingState = toCopyFrom->AutomaticCullingState;
	DebugDataVisible = toCopyFrom->DebugDataVisible;
	IsVisible = toCopyFrom->IsVisible;
	IsDebugObject = toCopyFrom->IsDebugObject;
	SceneManager = newManager ? newManager : toCopyFrom->SceneManager;

	// Cloning a node under one of its own descendants would grow the list
	// being walked: take the children as they were before.
	const std::vector<ISceneNode *> children(toCopyFrom->Children.begin(), toCopyFrom->Children.end());
	for (ISceneNode *child : children)
		child->clone(this, newManager);
}

} // namespace scene
} // namespace engine
