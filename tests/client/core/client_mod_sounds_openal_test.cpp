// core.sound_play of a client mod through the real sound manager: the proxy
// and its sound thread over OpenAL Soft's null backend, so what a play asked
// for is read back from the sound thread's own sources (gain, pitch, loop,
// position in OpenAL's frame). And the manager a client has without a sound
// device: every play ends at once, and the handle's share still comes back.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "tests/support/inspectable_sounds.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "world/common/sound_spec.h"

namespace sound
{
// The sound thread's table of playing sounds, read here only while the
// thread has no message to handle (after a sync below).
struct ProxySoundManagerTestAccess
{
	static OpenALSoundManager &thread(ProxySoundManager &p) { return p.m_sound_manager; }
	static u32 owners(ProxySoundManager &p, s32 id)
	{
		auto it = p.m_occupied_ids.find(id);
		return it == p.m_occupied_ids.end() ? 0 : it->second;
	}
};
struct OpenALSoundManagerTestAccess
{
	// The OpenAL source of the sound playing under id, 0 when none is.
	static ALuint source(OpenALSoundManager &m, s32 id)
	{
		auto found = m.m_playing_sounds.find(id);
		return found == m.m_playing_sounds.end() ? 0 : found->second->getSourceId();
	}
	static std::vector<s32> ids(OpenALSoundManager &m)
	{
		std::vector<s32> out;
		for (const auto &[id, sound] : m.m_playing_sounds)
			out.push_back(id);
		return out;
	}
};
} // namespace sound

using namespace vxtest;
using sound::OpenALSoundManagerTestAccess;
using sound::ProxySoundManagerTestAccess;

namespace
{

// A client with client mods on, whose sound manager the test hands in.
class SoundingClient
{
public:
	SoundingClient(ClientFixture &fixture, ISoundManager *sound) : f(fixture)
	{
		m_saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods + "/hum");
		write_file(mods + "/hum/mod.conf", "name = hum\n");
		write_file(mods + "/hum/init.lua", "hum = {}\n");
		write_file(mods + "/mods.conf", "load_mod_hum = true\n");
		ClientParts parts;
		parts.sound = sound;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30123), "localhost");
		client->loadMods();
	}
	~SoundingClient()
	{
		client.reset();
		porting::path_share = m_saved_share;
	}

	void run(const std::string &code) { run_code(*client->getScript(), code); }
	std::string eval(const std::string &expr) { return eval_code(*client->getScript(), "(" + expr + ")"); }
	std::string error(const std::string &code) { return error_of_code(*client->getScript(), code); }
	void collect()
	{
		lua_State *L = client->getScript()->getStack();
		lua_gc(L, LUA_GCCOLLECT, 0);
		lua_gc(L, LUA_GCCOLLECT, 0);
	}

	ClientFixture &f;
	std::unique_ptr<Client> client;

private:
	std::string m_saved_share;
};

class ClientModSoundsOpenAL : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	void SetUp() override
	{
		m_device = createSoundManagerSingleton();
		ASSERT_TRUE(m_device) << "no device on the null backend";
		m_proxy = std::make_unique<sound::ProxySoundManager>(m_device.get(),
				std::make_unique<SoundFallbackPathProvider>());
		// Decoded whole (a stream loops by itself, not through OpenAL), and
		// long enough that no sweep ends it while a row looks at it.
		ASSERT_TRUE(m_proxy->loadSoundFile("probe_hum", SoundFixtures::get().make(22050, 1, "3")));
		m_proxy->addSoundToGroup("probe_hum", "probe_hum");
	}
	void TearDown() override { m_proxy.reset(); }

	// Returns once the sound thread has handled everything sent so far: a
	// play of no name is reported at once, in order.
	void sync()
	{
		const s32 marker = m_proxy->allocateId(1);
		m_proxy->playSound(marker, SoundSpec(""));
		ASSERT_TRUE(wait_until([&] {
			m_proxy->step(0.016f);
			bool seen = false;
			for (s32 id : m_proxy->takeRemovedSounds()) {
				if (id == marker)
					seen = true;
				else
					m_removed.push_back(id);
			}
			return seen;
		}));
	}
	// The one id playing now that did not before.
	s32 newId()
	{
		const std::vector<s32> now = OpenALSoundManagerTestAccess::ids(ProxySoundManagerTestAccess::thread(*m_proxy));
		s32 found = 0;
		for (s32 id : now)
			if (std::find(m_known.begin(), m_known.end(), id) == m_known.end()) {
				EXPECT_EQ(found, 0) << "more than one new sound";
				found = id;
			}
		m_known = now;
		return found;
	}
	ALuint sourceOf(s32 id)
	{
		return OpenALSoundManagerTestAccess::source(ProxySoundManagerTestAccess::thread(*m_proxy), id);
	}

	// First: the settings the sound thread reads when it is made.
	ClientFixture m_fixture;
	std::shared_ptr<sound::SoundManagerSingleton> m_device;
	std::unique_ptr<sound::ProxySoundManager> m_proxy;
	std::vector<s32> m_removed;
	std::vector<s32> m_known;
};

ALfloat source_float(ALuint source, ALenum what)
{
	ALfloat v = -1.0f;
	alGetSourcef(source, what, &v);
	return v;
}

ALint source_int(ALuint source, ALenum what)
{
	ALint v = -1;
	alGetSourcei(source, what, &v);
	return v;
}

} // namespace

TEST_F(ClientModSoundsOpenAL, PlaysReachTheSoundThreadAsAsked)
{
	struct Row
	{
		const char *what;
		const char *call;
		// What the sound thread's source holds: positional sounds play 3
		// times louder, in OpenAL's frame with X the other way round.
		f32 al_gain;
		f32 al_pitch;
		bool loop;
		bool positional;
		v3f al_pos;
	} rows[] = {
		{"defaults", "core.sound_play('probe_hum')", 1.0f, 1.0f, false, false, {}},
		{"gain times gain", "core.sound_play({name = 'probe_hum', gain = 0.5}, {gain = 0.5})", 0.25f,
				1.0f, false, false, {}},
		{"pitch override", "core.sound_play({name = 'probe_hum', pitch = 3}, {pitch = 2})", 1.0f, 2.0f,
				false, false, {}},
		{"positional and looped", "core.sound_play('probe_hum', {pos = {x = 1.25, y = -2, z = 300}, loop = true})",
				3.0f, 1.0f, true, true, {-1.25f, -2.0f, 300.0f}},
		{"NaN gain kept at the default", "core.sound_play('probe_hum', {gain = 0 / 0})", 1.0f, 1.0f, false,
				false, {}},
		{"NaN position plays where the listener is",
				"core.sound_play('probe_hum', {pos = {x = 0 / 0, y = 0, z = 0}})", 1.0f, 1.0f, false, false, {}},
		{"infinite pitch kept at the default", "core.sound_play('probe_hum', {pitch = 1 / 0})", 1.0f, 1.0f,
				false, false, {}},
	};
	SoundingClient c(m_fixture, m_proxy.get());
	int n = 0;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		const std::string handle = "h" + std::to_string(++n);
		c.run(handle + " = " + row.call);
		sync();
		const s32 id = newId();
		ASSERT_GT(id, 0);
		const ALuint source = sourceOf(id);
		ASSERT_NE(source, 0u) << "no sound playing under id " << id;
		EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
		EXPECT_NEAR(source_float(source, AL_GAIN), row.al_gain, 1e-5);
		EXPECT_NEAR(source_float(source, AL_PITCH), row.al_pitch, 1e-5);
		EXPECT_EQ(source_int(source, AL_LOOPING), row.loop ? AL_TRUE : AL_FALSE);
		EXPECT_EQ(source_int(source, AL_SOURCE_RELATIVE), row.positional ? AL_FALSE : AL_TRUE);
		ALfloat pos[3] = {NAN, NAN, NAN};
		alGetSourcefv(source, AL_POSITION, pos);
		for (ALfloat p : pos)
			EXPECT_TRUE(std::isfinite(p)) << "the sound thread was handed a position that is no number";
		if (row.positional)
			EXPECT_EQ(v3f(pos[0], pos[1], pos[2]), row.al_pos);
		// Two owners: the playing sound and the handle.
		EXPECT_EQ(m_proxy->takeRemovedSounds(), std::vector<s32>{});
		c.run(handle + ":stop()");
		sync();
		EXPECT_EQ(sourceOf(id), 0u);
		m_known.clear();
	}
	// Each sound reported once, when its handle stopped it.
	EXPECT_EQ(m_removed.size(), std::size(rows));
}

TEST_F(ClientModSoundsOpenAL, ADroppedHandleLeavesTheLoopPlayingAndStopEndsIt)
{
	SoundingClient c(m_fixture, m_proxy.get());
	c.run("h = core.sound_play('probe_hum', {loop = true})");
	sync();
	const s32 dropped = newId();
	ASSERT_NE(sourceOf(dropped), 0u);
	// The handle is collected: its share comes back, the sound plays on.
	c.run("h = nil");
	c.collect();
	EXPECT_EQ(ProxySoundManagerTestAccess::owners(*m_proxy, dropped), 1u);

	c.run("g = core.sound_play('probe_hum', {loop = true})");
	sync();
	const s32 stopped = newId();
	ASSERT_NE(sourceOf(stopped), 0u);
	c.run("g:stop() g:stop()");
	sync();
	// Stopped by its handle and reported once, however often stop is
	// called; the dropped one still plays.
	EXPECT_EQ(sourceOf(stopped), 0u);
	EXPECT_EQ(m_removed, std::vector<s32>{stopped});
	EXPECT_EQ(source_int(sourceOf(dropped), AL_SOURCE_STATE), AL_PLAYING);
	EXPECT_NE(c.error("g:fade(0 / 0, 1)").find("Invalid number value (NaN or infinity)"), std::string::npos);
}

// Without a sound device the client holds the manager that plays nothing:
// a play still gives a handle, and every id is free again.
TEST(ClientModSoundsWithoutDevice, PlaysEndAtOnceAndFreeTheirIds)
{
	ClientFixture fixture;
	InspectableSounds none;
	SoundingClient c(fixture, &none);
	c.run("h = core.sound_play('probe_hum', {loop = true, gain = 0.5})");
	EXPECT_EQ(c.eval("type(h)"), "userdata");
	c.run("h:stop() h:fade(1, 0)");
	c.run("h = nil");
	c.collect();
	EXPECT_EQ(none.liveIds(), 0u);
}
