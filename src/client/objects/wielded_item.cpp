#include "client/objects/wielded_item.h"

#include "client/core/client.h"
#include "client/textures/wield_mesh.h"

ClientItemMeshSource::ClientItemMeshSource(Client &client, INodeShaderSource *node_shaders) :
	m_client(client), m_node_shaders(node_shaders)
{
}

ITextureSource *ClientItemMeshSource::getTextureSource()
{
	return m_client.getTextureSource();
}

const NodeDefManager *ClientItemMeshSource::getNodeDefManager()
{
	return m_client.getNodeDefManager();
}

const IItemDefManager *ClientItemMeshSource::getItemDefManager()
{
	return m_client.getItemDefManager();
}

f32 ClientItemMeshSource::getAnimationTime()
{
	return m_client.animationTime();
}

WieldMeshItemView::WieldMeshItemView(scene::ISceneManager *wield_scene, IItemMeshClient *items) :
	m_node(new WieldMeshSceneNode(wield_scene)), m_items(items)
{
}

WieldMeshItemView::~WieldMeshItemView()
{
	m_node->remove();
	m_node->drop();
}

void WieldMeshItemView::setItem(const ItemStack &item, Client *, bool check_wield_image)
{
	m_node->setItem(item, m_items, check_wield_image);
}

void WieldMeshItemView::setLightColorAndAnimation(video::SColor color, f32 animation_time)
{
	m_node->setLightColorAndAnimation(color, animation_time);
}

void WieldMeshItemView::setPosition(v3f position)
{
	m_node->setPosition(position);
}

void WieldMeshItemView::setRotation(v3f rotation)
{
	m_node->setRotation(rotation);
}

WieldedItemFactory makeWieldMeshFactory(IItemMeshClient *items)
{
	return [items](scene::ISceneManager *wield_scene) -> std::unique_ptr<WieldedItemView> {
		// Without the session's parts there is nothing to show an item with.
		if (!wield_scene || !items)
			return nullptr;
		return std::make_unique<WieldMeshItemView>(wield_scene, items);
	};
}
