// The scene node base: the tree, the transforms and the per-frame walks.
#include "engine/scene/ISceneNode.h"

#include <algorithm>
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
// How many nodes ahead a walk asks for the memory of the nodes it will
// animate, and how much of each: enough to cover a fetch from main memory
// with the work of the nodes between, and the base node's members with
// the first of the derived class's.
constexpr size_t k_prefetch_distance = 8;
constexpr size_t k_prefetched_node_bytes = 320;
// How many of the children of the node that starts a walk are walked
// together, each with its whole subtree, before the next ones. Enough
// independent nodes in every level to ask for memory ahead; few enough
// that the memory of the chains under them stays within what the
// processor keeps of page translations and lines, where walking all of a
// big scene's chains level by level would cross the whole heap once per
// level.
constexpr size_t k_subtrees_per_batch = 64;

// A node waiting in a walk, with the parent it had when it joined: one
// that has left that parent meanwhile is no longer the walk's to animate.
struct PendingAnimation
{
	ISceneNode *node;
	const ISceneNode *parent;
};

// What the walks running on this thread share. The walks hold no
// reference on the nodes they will reach; instead, while one runs, the
// references a parent lets go of (a node removed from the tree, or the
// children of a node being destroyed) are kept until the outermost walk
// ends, so no node the walk has listed can be destroyed under it.
struct AnimationWalks
{
	// The nodes still to be animated; nested walks use the tail beyond
	// their outer walk's entries and cut it off again.
	std::vector<PendingAnimation> pending;
	// The node a walk is animating at this moment: when its OnAnimate comes
	// to the base, its children join that walk instead of starting one.
	const ISceneNode *joining = nullptr;
	u32 running = 0;
	std::vector<ISceneNode *> released;
	// The children of the nodes that started a walk, whose subtrees wait
	// their turn; nested walks use the tail as with pending.
	std::vector<PendingAnimation> subtrees;
};
thread_local AnimationWalks t_walks;

// The tree's reference on a node it no longer lists.
void release_from_tree(ISceneNode *node)
{
	if (t_walks.running > 0)
		t_walks.released.push_back(node);
	else
		node->drop();
}

// The lines of a node that its animation reads, asked for ahead of time.
void prefetch_node(const ISceneNode *node)
{
#if defined(__GNUC__) || defined(__clang__)
	const char *bytes = reinterpret_cast<const char *>(node);
	for (size_t offset = 0; offset < k_prefetched_node_bytes; offset += 64)
		__builtin_prefetch(bytes + offset);
#else
	(void)node;
#endif
}

void prefetch_first_child_entry(const ISceneNode *node)
{
#if defined(__GNUC__) || defined(__clang__)
	const ISceneNode::ChildList &children = node->getChildren();
	if (!children.empty())
		__builtin_prefetch(&*children.begin());
#else
	(void)node;
#endif
}
} // namespace

// A walk takes the tree level by level rather than branch by branch: each
// node's children wait at the end of one list while the nodes before them
// are animated. Every node still follows its parent, but the nodes handled
// one after another no longer depend on each other, and the list says
// which nodes come next, so their memory is asked for ahead: a long chain
// of nodes (objects riding objects) costs what a wide, flat tree does,
// instead of one memory fetch after the other down the chain. The subtrees
// of the starting node's children go level by level in groups (see
// k_subtrees_per_batch).
void ISceneNode::OnAnimate(u32 timeMs)
{
	AnimationWalks &walks = t_walks;
	const bool joins = walks.joining == this;
	if (joins)
		walks.joining = nullptr;
	if (!IsVisible && Children.empty())
		return;
	updateAbsolutePosition();
	if (Children.empty())
		return;

	std::vector<PendingAnimation> &pending = walks.pending;
	if (joins) {
		for (ISceneNode *child : Children)
			pending.push_back({child, this});
		return;
	}
	const size_t first = pending.size();
	const size_t first_subtree = walks.subtrees.size();
	for (ISceneNode *child : Children)
		walks.subtrees.push_back({child, this});

	// Even when a node's animation throws, the walk leaves no node joining
	// a walk that has ended, and the last walk lets go of what it kept.
	struct WalkEnd
	{
		AnimationWalks &walks;
		const size_t first;
		const size_t first_subtree;
		const ISceneNode *const outer_joining;
		~WalkEnd()
		{
			walks.joining = outer_joining;
			walks.pending.resize(first);
			walks.subtrees.resize(first_subtree);
			if (--walks.running > 0)
				return;
			// Dropping may destroy nodes whose destructors release more.
			while (!walks.released.empty()) {
				ISceneNode *node = walks.released.back();
				walks.released.pop_back();
				node->drop();
			}
		}
	} end{walks, first, first_subtree, walks.joining};
	++walks.running;

	const size_t subtree_end = walks.subtrees.size();
	for (size_t batch = first_subtree; batch < subtree_end; batch += k_subtrees_per_batch) {
		const size_t batch_end = std::min(subtree_end, batch + k_subtrees_per_batch);
		for (size_t k = batch; k < batch_end; ++k)
			pending.push_back(walks.subtrees[k]);
		for (size_t i = first; i < pending.size(); ++i) {
			// Two stages ahead: a node's memory, then (once that has
			// arrived) the list entry that leads to its first child.
			if (i + 2 * k_prefetch_distance < pending.size())
				prefetch_node(pending[i + 2 * k_prefetch_distance].node);
			if (i + k_prefetch_distance < pending.size())
				prefetch_first_child_entry(pending[i + k_prefetch_distance].node);
			// Copied: the children of this node grow the list.
			const PendingAnimation next = pending[i];
			// A node removed by an earlier one is no longer ours.
			if (next.node->Parent != next.parent)
				continue;
			walks.joining = next.node;
			next.node->OnAnimate(timeMs);
		}
		pending.resize(first);
	}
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
	release_from_tree(child);
	return true;
}

void ISceneNode::removeAll()
{
	ChildList children;
	children.swap(Children);
	for (ISceneNode *child : children) {
		child->Parent = nullptr;
		child->ThisIterator.reset();
		release_from_tree(child);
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
	// Staying keeps the node's place among its siblings.
	if (newParent == Parent)
		return;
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
