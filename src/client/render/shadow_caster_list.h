// The dynamic shadow renderer as the scene nodes that cast shadows see it
// (the wielded item, object visuals): nodes join its list when made and
// leave it before they go. The rendering core publishes its renderer here
// while it lives, so nodes in higher layers can find it.
#pragma once

namespace engine::scene
{
class ISceneNode;
}
using namespace engine;

class IShadowCasterList
{
public:
	virtual ~IShadowCasterList() = default;
	// mode 1: the node casts and receives; 0: it only receives.
	virtual void addNodeToShadowList(scene::ISceneNode *node, int mode) = 0;
	virtual void removeNodeFromShadowList(scene::ISceneNode *node) = 0;
};

// The list of the running rendering core, or null when shadows are off.
// Main thread only, like the scene graph it serves. Kept in the header so
// that layers which never link the renderer (the wield node's) can read it.
inline IShadowCasterList *&shadow_caster_list_slot()
{
	static IShadowCasterList *list = nullptr;
	return list;
}
inline void setShadowCasterList(IShadowCasterList *list)
{
	shadow_caster_list_slot() = list;
}
inline IShadowCasterList *getShadowCasterList()
{
	return shadow_caster_list_slot();
}
