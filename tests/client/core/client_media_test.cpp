// Received media routed by file name: images decoded by the real codecs,
// sounds with their groups, models kept as bytes until asked for,
// translations at join only, fonts by their bare name.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "base/text/translation.h"
#include "client/core/client.h"
#include "client/core/client_services.h"
#include "client/core/sscsm_events.h"
#include "client/sound/sound_manager.h"
#include "engine/io/write_files.h"
#include "script/lua/lua_headers.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/SMesh.h"
#include "engine/video/image.h"
#include "engine/video/image_codecs.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

class RecordingMediaSinks : public ClientMediaSinks
{
public:
	bool insertSourceImage(const std::string &name, engine::video::IImage *image) override
	{
		images[name] = image->getDimension().Width;
		return true;
	}
	void setMediaFont(const std::string &name, std::string_view data) override
	{
		fonts[name] = std::string(data);
	}
	std::map<std::string, u32> images; // name -> width
	std::map<std::string, std::string> fonts;
};

class RecordingMediaSound : public DummySoundManager
{
public:
	bool loadSoundData(const std::string &name, std::string &&filedata) override
	{
		if (name.rfind("refused", 0) == 0)
			return false;
		loaded.push_back(name);
		return true;
	}
	void addSoundToGroup(const std::string &sound_name, const std::string &group_name) override
	{
		groups[sound_name] = group_name;
	}
	std::vector<std::string> loaded;
	std::map<std::string, std::string> groups;
};

// A real PNG of the given width, made by the engine's own writer.
std::string media_test_png(u32 width)
{
	using namespace engine;
	video::CImage image(video::ECF_A8R8G8B8, core::dimension2d<u32>(width, 1));
	std::string buffer(4096, '\0');
	io::IWriteFile *file = io::createMemoryWriteFile(buffer.data(), (long)buffer.size(), "t.png", false);
	video::IImageWriter *writer = video::createImageWriterPNG();
	EXPECT_TRUE(writer->writeImage(file, &image));
	buffer.resize(file->getPos());
	writer->drop();
	file->drop();
	return buffer;
}

struct MediaClient
{
	MediaClient()
	{
		ClientParts parts;
		parts.media = &sinks;
		parts.sound = &sound;
		parts.scene_manager = scene;
		client = fixture.makeClient(std::move(parts));
	}
	~MediaClient()
	{
		client.reset();
		scene->drop();
	}
	RecordingMediaSinks sinks;
	RecordingMediaSound sound;
	engine::scene::CSceneManager *scene = new engine::scene::CSceneManager(nullptr, nullptr);
	ClientFixture fixture;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientMedia, RoutesByExactEnding)
{
	MediaClient m;
	const std::string png = media_test_png(3);
	struct MediaRouteCase
	{
		const char *name;
		std::string data;
		bool pushed;
		bool taken;
		const char *error_line; // expected in the error log, or null
	};
	const MediaRouteCase cases[] = {
		{"dirt.png", png, false, true, nullptr},
		{"pushed_dirt.png", png, true, true, nullptr},
		{"dirt.PNG", png, false, false, "Client: Don't know how to load file \"dirt.PNG\""},
		{".png", png, false, false, "Client: Don't know how to load file \".png\""},
		{"broken.png", "not an image at all", false, false,
				"Client: Cannot create image from data of file \"broken.png\""},
		{"footstep.3.ogg", "ogg", false, true, nullptr},
		{"a.ogg", "ogg", false, true, nullptr},
		{"x.10.ogg", "ogg", false, true, nullptr},
		{"refused.ogg", "ogg", false, false, nullptr},
		{"tree.gltf", "{}", false, true, nullptr},
		{"tree.glb", "glTF", false, true, nullptr},
		{"mono.ttf", "font bytes", false, true, nullptr},
		{"sans.woff", "woff bytes", true, true, nullptr},
		{"readme.txt", "text", false, false, "Client: Don't know how to load file \"readme.txt\""},
	};
	for (const MediaRouteCase &c : cases) {
		SCOPED_TRACE(c.name);
		LogCapture errors(LL_ERROR);
		EXPECT_EQ(m.client->loadMedia(c.data, c.name, c.pushed), c.taken);
		if (c.error_line)
			EXPECT_TRUE(errors.contains(c.error_line));
		else
			EXPECT_TRUE(errors.lines().empty());
	}
	EXPECT_EQ(m.sinks.images, (std::map<std::string, u32>{{"dirt.png", 3}, {"pushed_dirt.png", 3}}));
	EXPECT_EQ(m.sound.loaded, (std::vector<std::string>{"footstep.3.ogg", "a.ogg", "x.10.ogg"}));
	EXPECT_EQ(m.sound.groups, (std::map<std::string, std::string>{
			{"footstep.3.ogg", "footstep"}, {"a.ogg", "a"}, {"x.10.ogg", "x.10"}}));
	EXPECT_EQ(m.sinks.fonts, (std::map<std::string, std::string>{
			{"mono", "font bytes"}, {"sans", "woff bytes"}}));
	bool found = false;
	EXPECT_EQ(m.client->getMesh("tree.glb", &found), nullptr);
	EXPECT_TRUE(found);
}

TEST(ClientMedia, ModelStoredTwiceKeepsTheSecond)
{
	MediaClient m;
	ASSERT_TRUE(m.client->loadMedia("first", "tree.b3d", false));
	LogCapture errors(LL_ERROR);
	ASSERT_TRUE(m.client->loadMedia("second", "tree.b3d", false));
	EXPECT_TRUE(errors.contains("Multiple models with name \"tree.b3d\" found; replacing previous model"));

	// The cache answers first; what is there under the name is what getMesh
	// gives, with a reference of the caller's own.
	auto *mesh = new engine::scene::SMesh();
	m.scene->getMeshCache()->addMesh("tree.b3d", mesh);
	bool found = false;
	EXPECT_EQ(m.client->getMesh("tree.b3d", &found), mesh);
	EXPECT_TRUE(found);
	EXPECT_EQ(mesh->getReferenceCount(), 3);
	mesh->drop();
	mesh->drop();
}

TEST(ClientMedia, GetMeshOfMissingAndBrokenModels)
{
	MediaClient m;
	bool found = false;
	EXPECT_EQ(m.client->getMesh("nothing.obj", &found), nullptr);
	EXPECT_FALSE(found);
	EXPECT_EQ(m.client->getMesh("nothing.obj", nullptr), nullptr);

	ASSERT_TRUE(m.client->loadMedia("these bytes are no model", "bad.obj", false));
	EXPECT_EQ(m.client->getMesh("bad.obj", &found), nullptr);
	EXPECT_TRUE(found);
}

// Models as a server sends them reach the scene manager's loaders by their
// file name's ending; the second request is the cached mesh.
TEST(ClientMedia, ModelsOfEveryFormatLoadThroughTheSceneManager)
{
	MediaClient m;
	struct ServerModelCase
	{
		const char *name;
		const char *corpusFile; // under tests/data/fuzz
		u32 buffers;
		size_t selectorBytes = 0; // the glTF seeds' first byte picks a name

	};
	const ServerModelCase cases[] = {
		{"arm.b3d", "b3d_model/two_bones_b3d", 1},
		{"quad.obj", "obj_model/full_corners_obj", 1},
		{"frames.x", "x_mesh/frame_mesh_bin32", 1},
		{"skin.glb", "gltf_mesh_loader/skin_animation_glb", 1, 1},
		{"matrix.gltf", "gltf_mesh_loader/triangle_matrix_gltf", 1, 1},
	};
	for (const ServerModelCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::ifstream in(source_dir() + "/tests/data/fuzz/" + c.corpusFile, std::ios::binary);
		const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ASSERT_GT(seed.size(), c.selectorBytes);
		const std::string bytes = seed.substr(c.selectorBytes);
		ASSERT_TRUE(m.client->loadMedia(bytes, c.name, false));
		engine::scene::IAnimatedMesh *mesh = m.client->getMesh(c.name);
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(mesh->getMeshBufferCount(), c.buffers);
		engine::scene::IAnimatedMesh *again = m.client->getMesh(c.name);
		EXPECT_EQ(again, mesh);
		again->drop();
		mesh->drop();
	}
}

TEST(ClientMedia, TranslationOnlyAtJoin)
{
	MediaClient m;
	client_translations.clear();
	const std::string tr = "# textdomain: mediamod\nHello=Hallo\n";
	EXPECT_FALSE(m.client->loadMedia(tr, "mediamod.de.tr", true));
	EXPECT_EQ(client_translations.getTranslation(L"mediamod", L"Hello"), L"Hello");
	EXPECT_TRUE(m.client->loadMedia(tr, "mediamod.de.tr", false));
	EXPECT_EQ(client_translations.getTranslation(L"mediamod", L"Hello"), L"Hallo");
	client_translations.clear();
}

TEST(ClientMedia, WithoutSinksImagesAreRefusedAndSaidSo)
{
	ClientFixture f;
	auto client = f.makeClient();
	LogCapture errors(LL_ERROR);
	EXPECT_FALSE(client->loadMedia(media_test_png(2), "dirt.png", false));
	EXPECT_TRUE(errors.contains("no texture source is available yet"));
	ASSERT_TRUE(client->loadMedia("model", "m.obj", false));
	bool found = false;
	EXPECT_EQ(client->getMesh("m.obj", &found), nullptr);
	EXPECT_TRUE(found);
}

namespace
{

// The built-in Lua layer of the source tree, for the client's constructor
// to hand the server-sent mods.
struct SourceBuiltin
{
	SourceBuiltin() : saved(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~SourceBuiltin() { porting::path_share = saved; }
	std::string saved;
};

} // namespace

TEST(ClientSSCSM, TestModOnlyForSingleplayer)
{
	SourceBuiltin builtin;
	struct SSCSMSettingCase
	{
		const char *value;
		bool loads;
	};
	const SSCSMSettingCase cases[] = {
		{"singleplayer", true}, {"", false}, {"nowhere", false}, {"Singleplayer", false},
	};
	for (const SSCSMSettingCase &c : cases) {
		SCOPED_TRACE(c.value);
		RecordingSSCSMController sscsm;
		ClientFixture f; // settings of its own, gone with it
		g_settings->set("enable_sscsm", c.value);
		ClientParts parts;
		parts.sscsm = &sscsm;
		auto client = f.makeClient(std::move(parts));
		sscsm.events.clear(); // the built-in layer's files and load
		client->loadSSCSM();
		if (!c.loads) {
			EXPECT_TRUE(sscsm.events.empty());
			continue;
		}
		ASSERT_EQ(sscsm.events.size(), 2u);
		auto *files = dynamic_cast<SSCSMEventUpdateVFSFiles *>(sscsm.events[0].get());
		auto *mods = dynamic_cast<SSCSMEventLoadMods *>(sscsm.events[1].get());
		ASSERT_TRUE(files && mods);
		ASSERT_EQ(files->files.size(), 1u);
		EXPECT_EQ(files->files[0].first, "sscsm_test0:init.lua");
		EXPECT_EQ(files->files[0].second, sscsm_test_mod_script);
		// The mod's thread would refuse a script that does not compile.
		lua_State *L = luaL_newstate();
		EXPECT_EQ(luaL_loadstring(L, sscsm_test_mod_script), 0) << lua_tostring(L, -1);
		lua_close(L);
		EXPECT_EQ(mods->mods, (std::vector<std::pair<std::string, std::string>>{
				{"sscsm_test0", "sscsm_test0:init.lua"}}));
	}
}

TEST(ClientSSCSM, StepEventCarriesTheStepsDtime)
{
	SourceBuiltin builtin;
	RecordingSSCSMController sscsm;
	ClientFixture f;
	ClientParts parts;
	parts.sscsm = &sscsm;
	auto client = f.makeClient(std::move(parts));
	// The constructor hands over the built-in layer and loads it.
	ASSERT_EQ(sscsm.events.size(), 2u);
	auto *builtin_files = dynamic_cast<SSCSMEventUpdateVFSFiles *>(sscsm.events[0].get());
	auto *builtin_load = dynamic_cast<SSCSMEventLoadMods *>(sscsm.events[1].get());
	ASSERT_TRUE(builtin_files && builtin_load);
	EXPECT_EQ(builtin_load->mods, (std::vector<std::pair<std::string, std::string>>{
			{"*client_builtin*", "*client_builtin*:init.lua"}}));
	sscsm.events.clear();
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	// Before the handshake ends the mods hear nothing.
	client->step(0.1f);
	EXPECT_TRUE(sscsm.events.empty());

	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	client->step(0.25f);
	client->step(7.0f); // the client holds a step to 2.5 s; so do the mods
	ASSERT_EQ(sscsm.events.size(), 2u);
	auto *first = dynamic_cast<SSCSMEventOnStep *>(sscsm.events[0].get());
	auto *second = dynamic_cast<SSCSMEventOnStep *>(sscsm.events[1].get());
	ASSERT_TRUE(first && second);
	EXPECT_FLOAT_EQ(first->dtime, 0.25f);
	EXPECT_FLOAT_EQ(second->dtime, 2.5f);
}

TEST(ClientSSCSM, RealThreadRunsTheBuiltinLayerAndTheTestMod)
{
	SourceBuiltin builtin;
	// Twice: a client torn down in the middle of the join, then again.
	for (int round = 0; round < 2; ++round) {
		ClientFixture f;
		g_settings->set("enable_sscsm", "singleplayer");
		auto client = f.makeClient();
		EXPECT_FALSE(client->accessDenied()) << client->accessDeniedReason();
		client->loadSSCSM();
		EXPECT_FALSE(client->accessDenied()) << client->accessDeniedReason();
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		client->setState(LC_Init);
		// The test mod's globalstep reads the (unloaded) map each second.
		client->step(0.6f);
		client->step(0.6f);
		EXPECT_FALSE(client->accessDenied()) << client->accessDeniedReason();
	}
}

namespace
{

// Records the content stages as the client calls them, with what the
// client's state was at the final load screen.
class ContentStageRecorder : public ClientDrawingHooks
{
public:
	void rebuildImagesAndTextures() override { stages.push_back("textures"); }
	void rebuildShaders() override { stages.push_back("shaders"); }
	void fillNodeVisuals(NodeDefManager *, INodeVisualsClient *, void *progress) override
	{
		stages.push_back("node visuals");
		if (on_fill)
			on_fill(progress);
	}
	void drawLoadScreen(const std::wstring &text, float dtime, int percent) override
	{
		stages.push_back(wide_to_utf8(text) + " " + std::to_string(percent));
		if (on_draw)
			on_draw();
	}
	std::vector<std::string> stages;
	std::function<void(void *)> on_fill;
	std::function<void()> on_draw;
};

} // namespace

TEST(ClientContent, StagesInOrderAndReadyLast)
{
	ContentStageRecorder drawing;
	ClientFixture f;
	ClientParts parts;
	parts.drawing = &drawing;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);

	bool ready_sent_early = false;
	bool workers_running_at_ready = false;
	drawing.on_draw = [&] {
		if (!f.wire)
			return;
		const bool sent = !f.wire->sentOf(TOSERVER_CLIENT_READY).empty();
		if (sent && client->getState() != LC_Ready)
			ready_sent_early = true;
		if (sent)
			workers_running_at_ready = client->getMeshUpdateManager().isRunning();
	};
	client->afterContentReceived();

	EXPECT_EQ(drawing.stages, (std::vector<std::string>{"Loading textures... 66", "textures",
			"Rebuilding shaders... 68", "shaders", "Initializing nodes... 70", "node visuals",
			"Done! 100"}));
	EXPECT_EQ(client->getState(), LC_Ready);
	ASSERT_TRUE(f.wire);
	EXPECT_EQ(f.wire->sentOf(TOSERVER_CLIENT_READY).size(), 1u);
	EXPECT_FALSE(ready_sent_early);
	EXPECT_TRUE(workers_running_at_ready);
}

TEST(ClientContent, NodeVisualProgressRedrawsEvery50ms)
{
	ContentStageRecorder drawing;
	ClientFixture f;
	ClientParts parts;
	parts.drawing = &drawing;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	f.clock_ms = 1000;

	struct ProgressStep
	{
		u64 at_ms;
		float fraction;
		const char *drawn; // null: nothing drawn
	};
	const ProgressStep steps[] = {
		{1050, 0.0f, nullptr}, // within 50 ms of the filling's start
		{1051, 0.0f, "Initializing nodes 0%... 70"},
		{1100, 0.3f, nullptr},
		{1102, 0.5f, "Initializing nodes 50%... 85"},
		{1200, 1.0f, "Initializing nodes 100%... 99"},
	};
	drawing.on_fill = [&](void *progress) {
		for (const ProgressStep &s : steps) {
			SCOPED_TRACE(s.at_ms);
			drawing.stages.clear();
			f.clock_ms = s.at_ms;
			client->showUpdateProgressTexture(progress, s.fraction);
			if (s.drawn)
				EXPECT_EQ(drawing.stages, std::vector<std::string>{s.drawn});
			else
				EXPECT_TRUE(drawing.stages.empty());
		}
	};
	client->afterContentReceived();
}
