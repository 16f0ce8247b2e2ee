// What the client session calls on parts that live above or beside it: the
// sound manager and the drawing side (mesh cache, item visuals, scaled GUI
// images, shadow map). The game hands in its own; until sound and drawing
// exist the silent ones below stand in, which is what a client without a
// window or sound device needs anyway.
#pragma once

#include <vector>

#include "base/system/types.h"

class ISoundManager
{
public:
	virtual ~ISoundManager() = default;
	virtual void step(float dtime) = 0;
	virtual void updateSoundPosVel(int id, const v3f &pos, const v3f &vel) = 0;
	// Gives back num_owners claims on a local sound id.
	virtual void freeId(int id, unsigned int num_owners) = 0;
	// The local ids of sounds that stopped since the last call.
	virtual std::vector<int> takeRemovedSounds() = 0;
};

// No sound device: nothing plays, so nothing ever stops either.
class NullSoundManager : public ISoundManager
{
public:
	void step(float dtime) override {}
	void updateSoundPosVel(int id, const v3f &pos, const v3f &vel) override {}
	void freeId(int id, unsigned int num_owners) override {}
	std::vector<int> takeRemovedSounds() override { return {}; }
};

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
