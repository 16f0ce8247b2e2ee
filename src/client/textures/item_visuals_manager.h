// The game's cache of how items look: per distinct look of an item (its
// name and the inventory image and overlay its stack shows) the animation
// frames of both images, the inventory mesh and the palette, made on first
// use and kept until clear(). Item drawing, the wield node and the hotbar
// reach it through IItemVisualsSource. Main thread only: entries make
// textures and meshes, and callers keep the returned pointers for the
// frame, so nothing here locks or evicts.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/mesh/mesh_sources.h"
#include "client/textures/extrusion_mesh.h"

class ItemVisualsManager final : public IItemVisualsSource
{
public:
	struct ItemVisuals
	{
		ItemMesh item_mesh;
		// Owned by the texture source; null when the item has none.
		Palette *palette = nullptr;
		AnimationInfo inventory_normal;
		AnimationInfo inventory_overlay;
	};

	// The constructing thread becomes the only one allowed to call.
	ItemVisualsManager();
	~ItemVisualsManager() override;
	ItemVisualsManager(const ItemVisualsManager &) = delete;
	ItemVisualsManager &operator=(const ItemVisualsManager &) = delete;

	// The entry of the stack's look, made on first use; never null. A call
	// from another thread ends the process.
	ItemVisuals *createItemVisuals(const ItemStack &item, IItemMeshClient *client);

	video::ITexture *getInventoryTexture(const ItemStack &item, IItemMeshClient *client) override;
	video::ITexture *getInventoryOverlayTexture(const ItemStack &item,
			IItemMeshClient *client) override;
	ItemMesh *getItemMesh(const ItemStack &item, IItemMeshClient *client) override;
	const AnimationInfo *getInventoryAnimation(const ItemStack &item,
			IItemMeshClient *client) override;
	const AnimationInfo *getInventoryOverlayAnimation(const ItemStack &item,
			IItemMeshClient *client) override;
	// The stack's "color" metadata when it parses, else the palette entry
	// its "palette_index" names, else the definition's colour.
	video::SColor getItemstackColor(const ItemStack &item, IItemMeshClient *client) override;

	// Drops every entry (new definitions or media arrived).
	void clear();
	size_t size() const { return m_cache.size(); }

	// The key of a look: the definition's name, "/" and the inventory
	// image when there is one, ":" and the overlay when there is one.
	static std::string cacheKey(const ItemStack &item, const IItemDefManager *idef);

private:
	std::thread::id m_main_thread;
	std::unordered_map<std::string, std::unique_ptr<ItemVisuals>> m_cache;
	// Stacks without image metadata look as their item name says: the
	// entry by that name, found without building the key. Emptied with
	// the cache (new definitions come with a clear()).
	std::unordered_map<std::string, ItemVisuals *> m_plain_by_name;
};

// The palette index of a "palette_index" text: the leading integer (0 when
// there is none), limited to 0..255.
u8 parsePaletteIndex(const std::string &text);
