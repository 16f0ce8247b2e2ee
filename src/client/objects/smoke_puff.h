// The short puff of smoke shown where an object's HP reached 0: one
// camera-facing billboard for one second, lit once by the node it is in.
#pragma once

#include "base/system/types.h"
#include "client/core/client_environment.h"

class ITextureSource;
namespace engine::scene
{
class IBillboardSceneNode;
class ISceneManager;
} // namespace engine::scene

class SmokePuffCSO : public ClientSimpleObject
{
public:
	// Position and size in world units. Without a scene manager the puff
	// only counts down (a client without a window).
	SmokePuffCSO(engine::scene::ISceneManager *smgr, ClientEnvironment *env, v3f position,
			v2f size, ITextureSource *tsrc);
	~SmokePuffCSO() override;

	void step(float dtime) override;

	// The colour the puff gets at position: the light of the node there,
	// grey where the map has no block.
	static video::SColor lightAt(ClientEnvironment *env, v3f position);

	// The seconds a puff is shown.
	static constexpr f32 LIFETIME = 1.0f;

private:
	f32 m_age = 0.0f;
	engine::scene::IBillboardSceneNode *m_sprite_node = nullptr;
};
