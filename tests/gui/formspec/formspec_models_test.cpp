// The model element over a real client: the OBJ and B3D files that
// tests/tools/form_assets.py writes are handed to the client as received
// media, and the form asks the client's getMesh for them, as in a game.
// On the recording driver the scene records are checked, not pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "gui/widgets/gui_scene.h"
#include "tests/gui/formspec/form_client.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace
{
using formtest::TestFormMenu;
using vxtest::LogCapture;

std::string joined(const LogCapture &log)
{
	std::string all;
	for (const std::string &line : log.lines())
		all += line + "\n";
	return all;
}

class ModelMenu : public TestFormMenu
{
public:
	ModelMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form, ISimpleTextureSource *tsrc,
			Client *client) :
			TestFormMenu(env, mgr, form)
	{
		m_tsrc = tsrc;
		m_client = client;
	}
	GUIScene *scene(const std::string &name) const { return dynamic_cast<GUIScene *>(widget(name)); }
};

class FormModelsTest : public formtest::FormFixture
{
protected:
	void SetUp() override
	{
		FormFixture::SetUp();
		const vxtest::ProcessResult written = vxtest::run_process(vxtest::python3_path(),
				{std::string(VX_SOURCE_DIR) + "/tests/tools/form_assets.py", assets.path()});
		ASSERT_TRUE(written.exited && written.exit_status == 0) << written.err;
		smgr = scene::createSceneManager(driver, nullptr);
		ClientParts parts;
		parts.scene_manager = smgr;
		client = clients.makeClient(std::move(parts));
		// As the media downloader hands over received files.
		for (const char *name : {"form_cube.obj", "form_wave.b3d"})
			ASSERT_TRUE(client->loadMedia(assets.read(name), name, false)) << name;
		ASSERT_TRUE(client->loadMedia("not a model at all", "broken.b3d", false));
	}
	void TearDown() override
	{
		for (ModelMenu *m : m_made) {
			m->remove();
			m->drop();
		}
		client->Stop();
		client.reset();
		smgr->drop();
		FormFixture::TearDown();
	}
	ModelMenu *built(const std::string &form)
	{
		auto *m = new ModelMenu(env, &menus, form, tsrc, client.get());
		m_made.push_back(m);
		m->build({1280, 720});
		return m;
	}
	static const scene::TrackAnimSpec &track(GUIScene *s) { return s->getMeshNode()->getTracks().at(0); }

	vxtest::TempDir assets;
	formtest::FormClients clients;
	std::unique_ptr<Client> client;
	scene::ISceneManager *smgr = nullptr;

private:
	std::vector<ModelMenu *> m_made;
};

TEST_F(FormModelsTest, MeshesComeFromTheClient)
{
	struct Case
	{
		const char *what;
		const char *model;
		bool made;
		bool errors;
	};
	const Case cases[] = {
			{"OBJ", "model[0,0;3,3;m;form_cube.obj;form_red.png,form_blue.png]", true, false},
			{"animated B3D", "model[0,0;3,3;m;form_wave.b3d;form_red.png]", true, false},
			{"a model no server sent", "model[0,0;3,3;m;nowhere.obj;form_red.png]", false, true},
			{"a file that fails to load", "model[0,0;3,3;m;broken.b3d;form_red.png]", false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture errors(LL_ERROR);
		ModelMenu *m = built(std::string("formspec_version[3]size[5,5]") + c.model);
		EXPECT_EQ(m->scene("m") != nullptr, c.made);
		EXPECT_EQ(m->field("m") != nullptr, c.made);
		EXPECT_EQ(errors.count("Invalid model element: Unable to load mesh:"), c.errors ? 1u : 0u)
				<< joined(errors);
		if (c.made) {
			GUIScene *s = m->scene("m");
			ASSERT_NE(s->getMeshNode(), nullptr);
			// The window's pixel rectangle: 3 units of the form's image size.
			EXPECT_GT(s->getRelativePosition().getWidth(), 0);
		}
	}
}

TEST_F(FormModelsTest, MissingMeshLogsTheNameOnItsOwnLine)
{
	LogCapture errors(LL_ERROR);
	ModelMenu *m = built("formspec_version[3]size[5,5]model[0,0;3,3;m;nowhere.obj;a.png]");
	EXPECT_EQ(m->scene("m"), nullptr);
	EXPECT_EQ(errors.count("Invalid model element: Unable to load mesh:"), 1u);
	EXPECT_EQ(errors.count("\tnowhere.obj"), 1u) << joined(errors);
}

TEST_F(FormModelsTest, TexturesFollowTheMaterialSlots)
{
	// The cube's two materials use slots 0 and 1.
	struct Case
	{
		const char *textures;
		size_t warnings;
		const char *first, *second;
	};
	const Case cases[] = {
			{"form_red.png,form_blue.png", 0, "form_red.png", "form_blue.png"},
			{"form_red.png", 1, "form_red.png", nullptr},
			{"", 1, "", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.textures);
		LogCapture warnings(LL_WARNING);
		ModelMenu *m = built(std::string("formspec_version[3]size[5,5]model[0,0;3,3;m;form_cube.obj;") +
				c.textures + "]");
		scene::AnimatedMeshSceneNode *node = m->scene("m")->getMeshNode();
		ASSERT_EQ(node->getMaterialCount(), 2u);
		EXPECT_EQ(warnings.count("Invalid model element: Not enough textures"), c.warnings);
		EXPECT_EQ(node->getMaterial(0).getTexture(0), tsrc->getTexture(c.first));
		if (c.second)
			EXPECT_EQ(node->getMaterial(1).getTexture(0), tsrc->getTexture(c.second));
		else
			EXPECT_EQ(node->getMaterial(1).getTexture(0), nullptr);
		// This client has no shaders: the material keeps a type the driver
		// knows instead of the missing shader's -1.
		EXPECT_GE(static_cast<s32>(node->getMaterial(0).MaterialType), 0);
		// Set textures are drawn from both sides, unfogged.
		EXPECT_FALSE(node->getMaterial(0).BackfaceCulling);
		EXPECT_FALSE(node->getMaterial(0).FogEnable);
	}
	// More textures than slots: the rest are not asked for, nothing is said.
	std::string many;
	for (int i = 0; i < 1000; ++i)
		many += (i ? "," : "") + std::string("t") + std::to_string(i) + ".png";
	LogCapture warnings(LL_WARNING);
	ModelMenu *m = built("formspec_version[3]size[5,5]model[0,0;3,3;m;form_cube.obj;" + many + "]");
	EXPECT_EQ(m->scene("m")->getMeshNode()->getMaterial(1).getTexture(0), tsrc->getTexture("t1.png"));
	EXPECT_EQ(warnings.count("Not enough textures"), 0u);
}

TEST_F(FormModelsTest, FrameLoopAndSpeed)
{
	constexpr f32 inf = std::numeric_limits<f32>::infinity();
	struct Case
	{
		const char *params; // after the textures
		f32 min, max, frame, speed;
	};
	const Case cases[] = {
			// No frame loop: 0 to infinity at speed 0, standing still.
			{"", 0, inf, 0, 0},
			{";;;;;3", 0, inf, 0, 3},
			// "10,5" plays 5 to 10 from 10.
			{";;;;10,5;2", 5, 10, 10, 2},
			{";;;;1,4;-1", 1, 4, 1, -1},
			// One number is no loop; negative ends are held at 0.
			{";;;;7", 0, inf, 0, 0},
			{";;;;-3,-8", 0, 0, -3, 0},
			// Numbers that name nothing finite read as 0.
			{";;;;nan,nan;nan", 0, 0, 0, 0},
			{";;;;1e30,inf;1e40", 0, 1e30f, 1e30f, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.params);
		ModelMenu *m = built(std::string("formspec_version[3]size[5,5]model[0,0;3,3;m;form_wave.b3d;form_red.png") +
				c.params + "]");
		const scene::TrackAnimSpec &t = track(m->scene("m"));
		EXPECT_EQ(t.min_frame, c.min);
		EXPECT_EQ(t.max_frame, c.max);
		EXPECT_EQ(t.frame, c.frame);
		EXPECT_EQ(t.speed, c.speed);
	}
	// Standing still: time passes, the frame does not move; with a speed
	// it plays inside its loop.
	ModelMenu *still = built("formspec_version[3]size[5,5]model[0,0;3,3;m;form_wave.b3d;form_red.png]");
	scene::AnimatedMeshSceneNode *node = still->scene("m")->getMeshNode();
	node->getTracks().advance(0.5f);
	EXPECT_EQ(track(still->scene("m")).frame, 0.0f);
	ModelMenu *playing =
			built("formspec_version[3]size[5,5]model[0,0;3,3;m;form_wave.b3d;form_red.png;;;;1,5;4]");
	playing->scene("m")->getMeshNode()->getTracks().advance(0.5f);
	EXPECT_EQ(track(playing->scene("m")).frame, 3.0f);
}

TEST_F(FormModelsTest, MouseControlAndRotation)
{
	const auto drag = [](GUIScene *s) {
		const core::vector3d<f32> before = s->getCameraRotation();
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
		e.MouseInput.X = 10;
		e.MouseInput.Y = 10;
		e.MouseInput.ButtonStates = 1;
		s->OnEvent(e);
		e.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		e.MouseInput.X = 40;
		s->OnEvent(e);
		return s->getCameraRotation() != before;
	};
	struct Case
	{
		const char *params;
		bool turns;
	};
	// The mouse-control parameter: empty is on, "false" is off.
	const Case cases[] = {
			{"", true},
			{";;;", true},
			{";;;false", false},
			{";;;true", true},
			{";nan,nan;true;false", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.params);
		ModelMenu *m = built(std::string("formspec_version[3]size[5,5]model[0,0;3,3;m;form_cube.obj;a,b") + c.params +
				"]");
		GUIScene *s = m->scene("m");
		EXPECT_EQ(drag(s), c.turns);
		const core::vector3d<f32> r = s->getCameraRotation();
		EXPECT_TRUE(std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Z));
	}
}

} // namespace
