// One still particle of each blend mode (alpha, add, sub, screen, clip),
// drawn by the particle manager's buffers with the OpenGL 3 driver under
// Xvfb (Mesa's llvmpipe) over a grey background, with a filled orange
// texture of alpha 0.63 through the real texture source; the frame is
// compared with a committed reference.
#include <gtest/gtest.h>

#include <memory>

#include "base/system/porting.h"
#include "client/core/client_environment.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "client/objects/particle_manager.h"
#include "client/textures/texture_source.h"
#include "engine/scene/ISceneManager.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/light.h"
#include "base/settings/settings.h"

namespace
{

struct ParticleShareFolder
{
	ParticleShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ParticleShareFolder() { porting::path_share = old; }
	std::string old;
};

class DisplayHost : public ClientEnvironmentHost
{
public:
	ITextureSource *getTextureSource() override { return textures; }
	engine::scene::ISceneManager *getSceneManager() override { return smgr; }
	ITextureSource *textures = nullptr;
	engine::scene::ISceneManager *smgr = nullptr;
};

} // namespace

TEST(ParticleBlendDisplay, OneParticleOfEachBlendModeMatchesItsReference)
{
	if (!vxtest::GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	ParticleShareFolder share;
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	vxtest::GlFrame frame(200, 48);
	ASSERT_NE(frame.device, nullptr);
	engine::scene::ISceneManager *smgr = frame.device->getSceneManager();
	{
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(frame.driver));
		DisplayHost host;
		host.textures = tsrc.get();
		host.smgr = smgr;
		ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, &host);
		env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		env.setDayNightRatioOverride(true, 1000);
		// The program builds the light table once the media arrived.
		set_light_curve(g_settings->getFloat("display_gamma"));
		ParticleManager manager(&env);

		using ParticleParamTypes::BlendMode;
		const BlendMode modes[] = {BlendMode::alpha, BlendMode::add, BlendMode::sub,
				BlendMode::screen, BlendMode::clip};
		for (int i = 0; i < 5; i++) {
			auto e = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
			e->spawn_particle.parameters = std::make_unique<ParticleParameters>();
			ParticleParameters &p = *e->spawn_particle.parameters;
			p.texture.string = "[fill:16x16:#FF8040A0";
			p.texture.blendmode = modes[i];
			p.pos = v3f(-4.0f + 2.0f * i, 0, 0);
			p.size = 16;
			p.expirationtime = 10;
			manager.handleParticleEvent(e.get(), env.getLocalPlayer());
		}
		ASSERT_EQ(manager.particleCount(), 5u);
		manager.step(0.0f);
		smgr->addCameraSceneNode(nullptr, v3f(0, 0, -30), v3f(0, 0, 0));

		frame.begin(video::SColor(255, 100, 110, 120));
		smgr->drawAll();
		ASSERT_NE(frame.shoot(), nullptr) << frame.log.joined();
		EXPECT_EQ(frame.compareWithReference(
					  "tests/client/objects/display/references/particle_blend_modes.png", "3%"),
				"");
	}
}
