// The base of every object in the scene graph. A node carries a transform
// relative to its parent (position, rotation in degrees, scale), caches the
// absolute one, holds one reference on each child, and takes part in the
// scene manager's frame: animate, register for a render pass, render.
//
// A node's pointers to its parent and to its scene manager are not counted:
// the parent's list keeps the child alive, never the other way round.
#pragma once

#include <array>
#include <list>
#include <new>
#include <optional>
#include <string>

#include "engine/IReferenceCounted.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/matrix4.h"
#include "engine/core/vector3d.h"
#include "engine/core/packed_memory.h"
#include "engine/scene/scene_node_enums.h"

namespace engine
{
namespace video
{
class SMaterial;
}

namespace scene
{

class ISceneManager;

class ISceneNode : public virtual IReferenceCounted
{
public:
	// Nodes of every class and their lists' entries are packed together,
	// away from what is allocated between them (see packed_memory.h).
	using ChildList = std::list<ISceneNode *, core::PackedAllocator<ISceneNode *>>;

	static void *operator new(std::size_t bytes) { return core::allocatePackedMemory(bytes); }
	static void operator delete(void *block, std::size_t bytes) noexcept
	{
		core::releasePackedMemory(block, bytes);
	}
	// Packed blocks are aligned to 16 bytes only. For a node class that
	// needs more the compiler asks for this form, with the alignment: the
	// class is refused here rather than given a misaligned block. (A
	// template that cannot be instantiated, as gcc passes over a deleted
	// form and takes the one above.)
	template <typename Alignment>
	static void *operator new(std::size_t bytes, Alignment)
	{
		static_assert(sizeof(Alignment) == 0,
				"scene nodes are packed, aligned to 16 bytes: no node class may need more");
		return core::allocatePackedMemory(bytes);
	}

	// Attaches itself to parent (when given) and computes its absolute
	// transform from the relative one.
	ISceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id = -1,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1));
	~ISceneNode() override;

	// Registers the children of a visible node; nodes that draw override it
	// to register themselves first.
	virtual void OnRegisterSceneNode();
	// A visible node, or one with children, refreshes its absolute
	// transform and animates its children. A child may remove itself or a
	// sibling meanwhile: the walk skips those that left, and a node the
	// tree lets go of during a walk lives until the outermost walk ends.
	// The walk goes level by level, through the subtrees of a number of
	// this node's children at a time: every node is animated after its
	// parent, but an override that calls this base from inside a walk
	// finds its children still waiting when it returns (the outermost call
	// returns with the whole tree done).
	virtual void OnAnimate(u32 timeMs);
	virtual void render() = 0;

	virtual const std::optional<std::string> &getName() const { return Name; }
	virtual void setName(const std::optional<std::string> &name) { Name = name; }

	// In node space.
	virtual const core::aabbox3d<f32> &getBoundingBox() const = 0;
	virtual core::aabbox3d<f32> getTransformedBoundingBox() const;
	// Corner k takes the high X when bit 2 of k is set, the high Y for bit
	// 0 and the high Z for bit 1; each corner transformed as a point.
	virtual void getTransformedBoundingBoxEdges(std::array<core::vector3d<f32>, 8> &edges) const;

	virtual const core::matrix4 &getAbsoluteTransformation() const { return AbsoluteTransformation; }
	// Rotation about X first, then Y, then Z; scale before both.
	virtual core::matrix4 getRelativeTransformation() const;

	virtual bool isVisible() const { return IsVisible; }
	// Visible itself and through every ancestor.
	virtual bool isTrulyVisible() const;
	virtual void setVisible(bool visible) { IsVisible = visible; }

	virtual s32 getID() const { return ID; }
	virtual void setID(s32 id) { ID = id; }

	// Null or the node itself is ignored; a child of another node moves
	// here, taking this node's scene manager.
	virtual void addChild(ISceneNode *child);
	// False, nothing changed, when child is not a child of this node.
	virtual bool removeChild(ISceneNode *child);
	virtual void removeAll();
	// Leaves the parent; a parentless node stays as it is.
	virtual void remove();

	// Nodes without materials answer the shared identity material.
	virtual video::SMaterial &getMaterial(u32 num);
	virtual u32 getMaterialCount() const { return 0; }

	virtual const core::vector3d<f32> &getScale() const { return RelativeScale; }
	virtual void setScale(const core::vector3d<f32> &scale) { RelativeScale = scale; }
	// Degrees.
	virtual core::vector3d<f32> getRotation() const { return RelativeRotation; }
	virtual void setRotation(const core::vector3d<f32> &rotation) { RelativeRotation = rotation; }
	virtual const core::vector3d<f32> &getPosition() const { return RelativeTranslation; }
	virtual void setPosition(const core::vector3d<f32> &position) { RelativeTranslation = position; }
	// As of the last updateAbsolutePosition.
	virtual core::vector3d<f32> getAbsolutePosition() const { return AbsoluteTransformation.getTranslation(); }

	virtual void setDebugDataVisible(u16 state) { DebugDataVisible = state; }

	// Null detaches. The node survives the moment no parent holds it.
	virtual void setParent(ISceneNode *newParent);

	// Uses the parent's stored absolute transform as it stands.
	virtual void updateAbsolutePosition();

	virtual ESCENE_NODE_TYPE getType() const { return NODE_TYPE_UNKNOWN; }

	// A copy under newParent (null: this node's parent) for newManager
	// (null: this node's manager). A copy with a parent belongs to the
	// parent; one without belongs to the caller. Null when the class
	// cannot be cloned.
	virtual ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr)
	{
		return nullptr;
	}

	virtual ISceneManager *getSceneManager() const { return SceneManager; }

	// Sets the manager on the whole subtree.
	void setSceneManager(ISceneManager *newManager);

	u16 getAutomaticCulling() const { return AutomaticCullingState; }
	void setAutomaticCulling(u16 state) { AutomaticCullingState = state; }
	u16 isDebugDataVisible() const { return DebugDataVisible; }
	bool isDebugObject() const { return IsDebugObject; }
	void setIsDebugObject(bool debugObject) { IsDebugObject = debugObject; }
	ISceneNode *getParent() const { return Parent; }
	const ChildList &getChildren() const { return Children; }

protected:
	// Copies name, transforms, id, culling, debug flags and visibility,
	// then clones every child of toCopyFrom under this node.
	void cloneMembers(ISceneNode *toCopyFrom, ISceneManager *newManager);

	std::optional<std::string> Name;
	core::matrix4 AbsoluteTransformation;
	core::vector3d<f32> RelativeTranslation;
	core::vector3d<f32> RelativeRotation;
	core::vector3d<f32> RelativeScale;
	ChildList Children;
	// Where this node stands in its parent's list, so leaving it needs no
	// search; present exactly while there is a parent.
	std::optional<ChildList::iterator> ThisIterator;
	ISceneNode *Parent = nullptr;
	ISceneManager *SceneManager;
	s32 ID;
	u16 AutomaticCullingState = CULL_BOX;
	u16 DebugDataVisible = 0;
	bool IsVisible = true;
	bool IsDebugObject = false;
};

} // namespace scene
} // namespace engine
