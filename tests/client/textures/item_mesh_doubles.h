// A client for the item mesh, wield node and item drawing tests: real node
// and item definitions with their node visuals filled by the real pass,
// any texture source, an optional shader table, a settable animation
// clock, and the game's item visuals cache.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_visuals_manager.h"
#include "client/textures/node_visuals_fill.h"
#include "client/textures/tile_attribs.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

class NoMeshVisualsClient : public INodeVisualsClient
{
public:
	scene::IAnimatedMesh *getMesh(const std::string &, bool *found) override
	{
		if (found)
			*found = false;
		return nullptr;
	}
	scene::IMeshManipulator *getMeshManipulator() override { return nullptr; }
	void showUpdateProgressTexture(void *, float) override {}
};

class ItemMeshTestClient : public IItemMeshClient
{
public:
	explicit ItemMeshTestClient(ITextureSource *textures, INodeShaderSource *shaders = nullptr) :
		m_textures(textures), m_shaders(shaders), m_items(createItemDefManager())
	{}

	// A node and its node item.
	void addNode(ContentFeatures &&f, ItemDefinition item = ItemDefinition())
	{
		item.name = f.name;
		item.type = ITEM_NODE;
		m_items->registerItem(item);
		const std::string name = f.name;
		ndef.set(name, std::move(f));
	}
	void addItem(const ItemDefinition &item) { m_items->registerItem(item); }
	// Runs the node visuals pass over every node added so far.
	void fillVisuals()
	{
		NoMeshVisualsClient meshes;
		NodeVisualsSources sources;
		sources.tsrc = m_textures;
		sources.shdsrc = m_shaders;
		fillNodeVisuals(&ndef, &meshes, sources, TextureSettings(), 0, nullptr);
	}

	ITextureSource *getTextureSource() override { return m_textures; }
	INodeShaderSource *getNodeShaderSource() override { return m_shaders; }
	const NodeDefManager *getNodeDefManager() override { return &ndef; }
	const IItemDefManager *getItemDefManager() override { return m_items.get(); }
	IItemVisualsSource *getItemVisuals() override { return &m_visuals; }
	f32 getAnimationTime() override { return animation_time; }
	ItemVisualsManager &visuals() { return m_visuals; }

	NodeDefManager ndef;
	f32 animation_time = 0;

private:
	ITextureSource *m_textures;
	INodeShaderSource *m_shaders;
	std::unique_ptr<IWritableItemDefManager> m_items;
	// The game's own cache of item looks.
	ItemVisualsManager m_visuals;
};

} // namespace vxtest
