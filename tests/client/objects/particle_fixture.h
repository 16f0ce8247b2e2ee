// A small client world for particle tests: a driver that records the
// materials and draws of every frame, a scene manager over it, a texture
// source whose "missing..." names make nothing, a client environment with
// a real map and a local player, and helpers for a floor and time of day.
#pragma once

#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/math/numeric.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/objects/particles.h"

namespace vxtest
{

// The whole message a server sends for a spawner (protocol 46).
inline std::string spawner_message(const ParticleSpawnerParameters &p, u32 id)
{
	std::ostringstream os(std::ios::binary);
	writeU16(os, p.amount);
	writeF32(os, p.time);
	p.pos.serialize(os);
	p.vel.serialize(os);
	p.acc.serialize(os);
	p.exptime.serialize(os);
	p.size.serialize(os);
	writeU8(os, 0);
	os << serializeString32(p.texture.string);
	writeU32(os, id);
	writeU8(os, 0);
	writeU8(os, 0);
	writeU16(os, 0);
	p.animation.serialize(os, 46);
	writeU8(os, 0);
	writeU8(os, 0);
	writeU16(os, CONTENT_IGNORE);
	writeU8(os, 0);
	writeU8(os, 0);
	p.texture.serialize(os, 46, true);
	p.drag.serialize(os);
	p.jitter.serialize(os);
	p.bounce.serialize(os);
	writeU8(os, 0); // no attractor
	p.radius.serialize(os);
	writeU16(os, 0);
	return os.str();
}

class ParticleRecordingDriver : public video::CNullDriver
{
public:
	ParticleRecordingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	void setMaterial(const video::SMaterial &material) override { current = material; }
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override
	{
		drawn.push_back(current);
		passes.push_back(scene_manager ? scene_manager->getCurrentRenderPass()
					       : engine::scene::RENDER_PASS_NONE);
	}

	video::SMaterial current;
	// The material and the scene pass of every draw, in order.
	std::vector<video::SMaterial> drawn;
	std::vector<engine::scene::E_SCENE_NODE_RENDER_PASS> passes;
	engine::scene::ISceneManager *scene_manager = nullptr;
};

// One texture per name: 16 x 16, or 16 x 64 for names starting with
// "tall"; names starting with "missing" make none.
class ParticleTextures : public RecordingObjectTextures
{
public:
	using RecordingObjectTextures::RecordingObjectTextures;

protected:
	core::dimension2d<u32> sizeFor(const std::string &name) const override
	{
		if (name.empty() || name.rfind("missing", 0) == 0)
			return {0, 0};
		return {16, name.rfind("tall", 0) == 0 ? 64u : 16u};
	}
};

class ParticleHost : public ClientEnvironmentHost
{
public:
	ITextureSource *getTextureSource() override { return textures; }
	engine::scene::ISceneManager *getSceneManager() override { return smgr; }
	ZmEventManager *getEventManager() override { return events; }
	ITextureSource *textures = nullptr;
	engine::scene::ISceneManager *smgr = nullptr;
	ZmEventManager *events = nullptr;
};

struct ParticleWorld
{
	ParticleWorld() : game(TestGameDef::CLIENT)
	{
		for (u8 i = 0; i < 16; i++)
			light_LUT[i] = (u8)(i * 17);
		driver = new ParticleRecordingDriver();
		smgr = engine::scene::createSceneManager(driver, nullptr);
		driver->scene_manager = smgr;
		textures = std::make_unique<ParticleTextures>(driver);
		host.textures = textures.get();
		host.smgr = smgr;
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, &host);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		g_pcgrand.seed(81);
	}
	~ParticleWorld()
	{
		env.reset();
		smgr->drop();
		driver->drop();
	}

	// Block (0, 0, 0) loaded: a walkable floor at y = 0, air above it.
	content_t floor()
	{
		ContentFeatures f;
		f.name = "test:floor";
		f.walkable = true;
		const content_t id = game.node(std::move(f));
		MapBlock *block = env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++) {
				block->setNode(v3s16(x, 0, z), MapNode(id));
				for (s16 y = 1; y < 16; y++)
					block->setNode(v3s16(x, y, z), MapNode(CONTENT_AIR));
			}
		return id;
	}

	GlobalSettings settings;
	TestGameDef game;
	ParticleRecordingDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<ParticleTextures> textures;
	ParticleHost host;
	std::unique_ptr<ClientEnvironment> env;
};

} // namespace vxtest
