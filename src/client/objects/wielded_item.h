// The real item in the player's hand: the camera drives a wield mesh node
// through its wielded-item view, and item meshes reach the client session
// through the item-mesh interface. The game makes one of each.
#pragma once

#include <memory>

#include "client/objects/camera.h"
#include "client/textures/extrusion_mesh.h"

class Client;
class WieldMeshSceneNode;

// The session parts item meshes need, gathered from the client and the
// game's node shaders; the item visuals cache joins when the game has one.
class ClientItemMeshSource final : public IItemMeshClient
{
public:
	ClientItemMeshSource(Client &client, INodeShaderSource *node_shaders);

	void setItemVisuals(IItemVisualsSource *visuals) { m_visuals = visuals; }

	ITextureSource *getTextureSource() override;
	INodeShaderSource *getNodeShaderSource() override { return m_node_shaders; }
	const NodeDefManager *getNodeDefManager() override;
	const IItemDefManager *getItemDefManager() override;
	IItemVisualsSource *getItemVisuals() override { return m_visuals; }
	f32 getAnimationTime() override;

private:
	Client &m_client;
	INodeShaderSource *m_node_shaders;
	IItemVisualsSource *m_visuals = nullptr;
};

// A wield mesh node in the camera's wield scene. The view keeps its own
// reference, so the node stays valid until the view goes, and takes the
// node out of the scene then.
class WieldMeshItemView final : public WieldedItemView
{
public:
	// items: not null.
	WieldMeshItemView(scene::ISceneManager *wield_scene, IItemMeshClient *items);
	~WieldMeshItemView() override;
	WieldMeshItemView(const WieldMeshItemView &) = delete;
	WieldMeshItemView &operator=(const WieldMeshItemView &) = delete;

	// The camera hands its client; the node needs the item-mesh view of it.
	void setItem(const ItemStack &item, Client *, bool check_wield_image) override;
	void setLightColorAndAnimation(video::SColor color, f32 animation_time) override;
	void setPosition(v3f position) override;
	void setRotation(v3f rotation) override;

	WieldMeshSceneNode *node() const { return m_node; }

private:
	WieldMeshSceneNode *m_node;
	IItemMeshClient *m_items;
};

// The camera's factory for real wield nodes (none without items); items
// must outlive the camera.
WieldedItemFactory makeWieldMeshFactory(IItemMeshClient *items);
