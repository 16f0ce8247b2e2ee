// What the client session calls on the drawing side, which lives above it
// (mesh cache, item visuals, scaled GUI images, shadow map). The game hands
// in its own; until drawing exists the silent one below stands in, which is
// what a client without a window needs anyway.
#pragma once

// The drawing side's caches and the shadow map, as the client reaches them.
class ClientDrawingHooks
{
public:
	virtual ~ClientDrawingHooks() = default;
	// The scene manager's cached meshes (models loaded for this server).
	virtual void clearMeshCache() {}
	// The per-item visuals built from this server's definitions.
	virtual void clearItemVisuals() {}
	// Scaled copies of GUI images.
	virtual void clearGuiScalingCache() {}
	// The shadow map is redrawn on the next frame.
	virtual void forceShadowMapUpdate() {}
};
