// A client for the item mesh, wield node and item drawing tests: real node
// and item definitions with their node visuals filled by the real pass,
// any texture source, an optional shader table, a settable animation
// clock, and a small stand-in for the game's item visuals cache that
// builds each item's frames and inventory mesh once, as the cache does.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "client/textures/extrusion_mesh.h"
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

class ItemMeshTestClient : public IItemMeshClient, public IItemVisualsSource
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
	IItemVisualsSource *getItemVisuals() override { return this; }
	f32 getAnimationTime() override { return animation_time; }

	struct Visuals
	{
		std::shared_ptr<std::vector<FrameSpec>> frames_normal, frames_overlay;
		AnimationInfo normal, overlay;
		ItemMesh mesh;
	};

	Visuals &visualsOf(const ItemStack &item)
	{
		auto it = m_cache.find(item.name);
		if (it != m_cache.end())
			return *it->second;
		auto v = std::make_unique<Visuals>();
		const ItemDefinition &def = item.getDefinition(m_items.get());
		auto frames = [&](const ItemImageDef &image, std::shared_ptr<std::vector<FrameSpec>> &list,
							  AnimationInfo &info) {
			int length = 0;
			list = std::make_shared<std::vector<FrameSpec>>(
					createAnimationFrames(m_textures, image.name, image.animation, length));
			info.frame_length_ms = (u16)length;
			info.frame_count = (u16)list->size();
			info.frames = list;
		};
		frames(item.getInventoryImage(m_items.get()), v->frames_normal, v->normal);
		frames(item.getInventoryOverlay(m_items.get()), v->frames_overlay, v->overlay);
		createItemMesh(this, def, v->normal, v->overlay, &v->mesh);
		return *(m_cache[item.name] = std::move(v));
	}

	video::ITexture *getInventoryTexture(const ItemStack &item, IItemMeshClient *) override
	{
		return visualsOf(item).normal.getTexture(animation_time);
	}
	video::ITexture *getInventoryOverlayTexture(const ItemStack &item, IItemMeshClient *) override
	{
		return visualsOf(item).overlay.getTexture(animation_time);
	}
	ItemMesh *getItemMesh(const ItemStack &item, IItemMeshClient *) override
	{
		return &visualsOf(item).mesh;
	}
	const AnimationInfo *getInventoryAnimation(const ItemStack &item, IItemMeshClient *) override
	{
		const AnimationInfo &a = visualsOf(item).normal;
		return a.frames && a.frames->size() > 1 ? &a : nullptr;
	}
	const AnimationInfo *getInventoryOverlayAnimation(const ItemStack &item,
			IItemMeshClient *) override
	{
		const AnimationInfo &a = visualsOf(item).overlay;
		return a.frames && a.frames->size() > 1 ? &a : nullptr;
	}
	video::SColor getItemstackColor(const ItemStack &item, IItemMeshClient *) override
	{
		std::string place;
		const std::string &text = item.metadata.getString("color", &place);
		if (text.size() == 7 && text[0] == '#')
			return video::SColor(0xFF000000 | std::stoul(text.substr(1), nullptr, 16));
		return item.getDefinition(m_items.get()).color;
	}

	NodeDefManager ndef;
	f32 animation_time = 0;

private:
	ITextureSource *m_textures;
	INodeShaderSource *m_shaders;
	std::unique_ptr<IWritableItemDefManager> m_items;
	std::map<std::string, std::unique_ptr<Visuals>> m_cache;
};

} // namespace vxtest
