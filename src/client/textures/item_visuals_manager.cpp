#include "client/textures/item_visuals_manager.h"

#include <algorithm>
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "client/textures/tile_attribs.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{

// Frames of one image into its animation record; an image that makes no
// frame leaves a record that draws nothing.
void make_frames(ITextureSource *tsrc, const ItemImageDef &image, AnimationInfo &info)
{
	int length_ms = 0;
	auto frames = std::make_shared<std::vector<FrameSpec>>(
			createAnimationFrames(tsrc, image.name, image.animation, length_ms));
	info.frame_length_ms = (u16)std::clamp(length_ms, 0, 65535);
	info.frame_count = (u16)std::min<size_t>(frames->size(), 65535);
	info.frames = std::move(frames);
}

std::string look_key(const std::string &name, const ItemImageDef &image,
		const ItemImageDef &overlay)
{
	std::string key = name;
	if (!image.name.empty())
		key.append("/").append(image.name);
	if (!overlay.name.empty())
		key.append(":").append(overlay.name);
	return key;
}

const AnimationInfo *animated_or_null(const AnimationInfo &info)
{
	return info.frames && info.frame_count > 1 ? &info : nullptr;
}

} // namespace

u8 parsePaletteIndex(const std::string &text)
{
	size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
		++i;
	bool negative = false;
	if (i < text.size() && (text[i] == '-' || text[i] == '+'))
		negative = text[i++] == '-';
	// Saturates instead of overflowing: a server may send any digits.
	int value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
		value = std::min(value * 10 + (text[i] - '0'), 256);
	if (negative)
		return 0;
	return (u8)std::min(value, 255);
}

ItemVisualsManager::ItemVisualsManager() : m_main_thread(std::this_thread::get_id())
{
	m_cache.max_load_factor(1.0f);
	// Item meshes are cut from the shared slabs. The hotbar may draw before
	// any wield node exists, so the cache keeps them alive itself.
	holdExtrusionMeshCache();
}

ItemVisualsManager::~ItemVisualsManager()
{
	// Entries hold meshes cut from the slabs: they go first.
	m_cache.clear();
	releaseExtrusionMeshCache();
}

std::string ItemVisualsManager::cacheKey(const ItemStack &item, const IItemDefManager *idef)
{
	return look_key(item.getDefinition(idef).name, item.getInventoryImage(idef),
			item.getInventoryOverlay(idef));
}

ItemVisualsManager::ItemVisuals *ItemVisualsManager::createItemVisuals(const ItemStack &item,
		IItemMeshClient *client)
{
	sanity_check(std::this_thread::get_id() == m_main_thread);

	// Most stacks carry no image of their own; their look is found by
	// name alone, which saves the definition and image lookups.
	std::string place;
	const bool plain = item.metadata.getString("inventory_image", &place).empty() &&
			item.metadata.getString("inventory_overlay", &place).empty();
	if (plain) {
		auto known = m_plain_by_name.find(item.name);
		if (known != m_plain_by_name.end())
			return known->second;
	}

	const IItemDefManager *idef = client->getItemDefManager();
	const ItemDefinition &def = item.getDefinition(idef);
	const ItemImageDef image = item.getInventoryImage(idef);
	const ItemImageDef overlay = item.getInventoryOverlay(idef);

	const std::string key = look_key(def.name, image, overlay);
	auto found = m_cache.find(key);
	if (found != m_cache.end()) {
		if (plain)
			m_plain_by_name.emplace(item.name, found->second.get());
		return found->second.get();
	}

	infostream << "Lazily creating item texture and mesh for \"" << key << "\"" << std::endl;

	ITextureSource *tsrc = client->getTextureSource();
	auto visuals = std::make_unique<ItemVisuals>();
	make_frames(tsrc, image, visuals->inventory_normal);
	make_frames(tsrc, overlay, visuals->inventory_overlay);
	createItemMesh(client, def, visuals->inventory_normal, visuals->inventory_overlay,
			&visuals->item_mesh);
	visuals->palette = tsrc->getPalette(def.palette_image);

	std::unique_ptr<ItemVisuals> &slot = m_cache[key];
	slot = std::move(visuals);
	if (plain)
		m_plain_by_name[item.name] = slot.get();
	return slot.get();
}

video::ITexture *ItemVisualsManager::getInventoryTexture(const ItemStack &item,
		IItemMeshClient *client)
{
	return createItemVisuals(item, client)->inventory_normal.getTexture(client->getAnimationTime());
}

video::ITexture *ItemVisualsManager::getInventoryOverlayTexture(const ItemStack &item,
		IItemMeshClient *client)
{
	return createItemVisuals(item, client)->inventory_overlay.getTexture(client->getAnimationTime());
}

ItemMesh *ItemVisualsManager::getItemMesh(const ItemStack &item, IItemMeshClient *client)
{
	return &createItemVisuals(item, client)->item_mesh;
}

const AnimationInfo *ItemVisualsManager::getInventoryAnimation(const ItemStack &item,
		IItemMeshClient *client)
{
	return animated_or_null(createItemVisuals(item, client)->inventory_normal);
}

const AnimationInfo *ItemVisualsManager::getInventoryOverlayAnimation(const ItemStack &item,
		IItemMeshClient *client)
{
	return animated_or_null(createItemVisuals(item, client)->inventory_overlay);
}

video::SColor ItemVisualsManager::getItemstackColor(const ItemStack &item,
		IItemMeshClient *client)
{
	std::string place;
	const std::string &color_text = item.metadata.getString("color", &place);
	if (!color_text.empty()) {
		video::SColor color;
		if (parseColorString(color_text, color, true, 0xFF))
			return color;
	}

	// Only now is the look needed: a stack coloured by metadata makes no
	// entry.
	ItemVisuals *visuals = createItemVisuals(item, client);
	const std::string &index_text = item.metadata.getString("palette_index", &place);
	if (visuals->palette && !index_text.empty() && !visuals->palette->empty()) {
		const size_t index = parsePaletteIndex(index_text);
		const Palette &palette = *visuals->palette;
		// Palettes from the texture source have 256 colours; a shorter one
		// must not be read past its end.
		return palette[std::min(index, palette.size() - 1)];
	}
	return item.getDefinition(client->getItemDefManager()).color;
}

void ItemVisualsManager::clear()
{
	if (m_cache.empty())
		return;
	// clear() keeps the bucket array, as the next game's items refill it.
	m_plain_by_name.clear();
	m_cache.clear();
}
