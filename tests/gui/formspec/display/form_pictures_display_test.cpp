// Pictures, boxes, the background colour, models, tables, text lists and
// hypertext of a form in the program's real window: one reference form per
// family compared with a committed image, drawn from the PNG, OBJ and B3D
// files that tests/tools/form_assets.py writes; and the player's clicks on
// table rows and on a hypertext link as SDL delivers them, read back from
// the form's destination.
#include "tests/gui/formspec/display/form_display_fixture.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/render/shader_source.h"
#include "gui/widgets/gui_hypertext.h"
#include "gui/widgets/gui_table.h"
#include "tests/gui/formspec/form_client.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;
using formdisplay::FixedSource;
using formdisplay::FormDisplayFixture;
using Submission = std::map<std::string, std::string>;

// Textures read from the generated files by their names.
class FileTextures : public ISimpleTextureSource
{
public:
	FileTextures(video::IVideoDriver *driver, std::string dir) : m_driver(driver), m_dir(std::move(dir)) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (name.empty())
			return nullptr;
		return m_driver->getTexture((m_dir + "/" + name).c_str());
	}

private:
	video::IVideoDriver *m_driver;
	std::string m_dir;
};

class RecordingDest : public TextDest
{
public:
	explicit RecordingDest(std::vector<Submission> *out) : m_out(out) {}
	void gotText(const std::unordered_map<std::string, std::string> &fields) override
	{
		m_out->emplace_back(fields.begin(), fields.end());
	}

private:
	std::vector<Submission> *m_out;
};

class PictureForm : public GUIFormSpecMenu
{
public:
	PictureForm(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc, Client *client,
			const std::string &form, std::vector<Submission> *sent) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new FixedSource(form),
					new RecordingDest(sent), "", false)
	{
		m_client = client;
	}
	gui::IGUIElement *widget(const std::string &name) const
	{
		for (const FieldSpec &spec : m_fields) {
			if (spec.name == name)
				return getElementFromId(spec.id, true);
		}
		return nullptr;
	}
};

const char *const k_images_form = "formspec_version[3]size[10,6]"
								  "image[0.5,0.5;form_checker.png]"
								  "image[0.5,2;4,1.5;form_checker.png]"
								  "image[5,0.5;4,3;form_frame9.png;8]"
								  "image[5,4;4,1.5;form_frame9.png;8,8,-8,24]"
								  "animated_image[0.5,4;1.5,1.5;anim;form_strip.png;4;100000;3]"
								  "image[2.5,4;1.5,1.5;missing.png]";

// Two boxes of a colour (the second half transparent), then two that take
// their colours, border colours and widths from the box style.
const char *const k_boxes_form = "formspec_version[3]size[10,6]"
								 "box[0.5,0.5;4,2;#40a0ff]"
								 "box[5.5,0.5;4,2;#ff404080]"
								 "style_type[box;colors=#203050,#205030,#503020,#505050;"
								 "bordercolors=#ff0000,#00ff00,#0000ff,#ffff00;borderwidths=4,8,12,16]"
								 "box[0.5,3;4,2.5;]"
								 "style_type[box;colors=#802080;borderwidths=-6;bordercolors=#ffffff]"
								 "box[5.5,3;4,2.5;]";

const char *const k_bgcolor_form = "formspec_version[3]size[6,4]"
								   "bgcolor[#304070;true;#80203080]"
								   "box[0.5,0.5;5,3;#ffd040]";

// The wave is held at frame 1, its quad lifted half its height by its bone.
const char *const k_model_form = "formspec_version[3]size[10,6]"
								 "model[0.5,0.5;4,5;cube;form_cube.obj;form_checker.png,form_blue.png;30,45;false;false]"
								 "model[5.5,0.5;4,5;wave;form_wave.b3d;form_red.png;0,0;false;false;1,1;0]";

// Our game's player model and a cube, neither with joints or weights.
const char *const k_player_model_form =
		"formspec_version[3]size[10,6]"
		"model[0.5,0.5;4,5;player;sf_player_character.obj;sf_player_character.png;0,200;false;false]"
		"model[5.5,0.5;4,5;cube;form_cube.obj;form_checker.png,form_blue.png;30,45;false;false]";

const char *const k_table_form = "formspec_version[3]size[10,6]"
								 "tableoptions[background=#202830;highlight=#4060a0;border=true]"
								 "tablecolumns[color;text;text,align=right;image,0=form_red.png,1=form_blue.png]"
								 "table[0.5,0.5;9,5;t;#ffffff,Name,Count,0,#ff8080,Apple,12,1,#80ff80,Pear,7,0,"
								 "#8080ff,Plum,150,1;2]";

const char *const k_textlist_form = "formspec_version[3]size[10,6]"
									"textlist[0.5,0.5;4,5;l;First,#ff8080Red item,#80ff80Green item,Plain;3]"
									"tableoptions[color=#e0e0e0]"
									"textlist[5.5,0.5;4,5;m;Clear,Background,List;1;true]";

const char *const k_hypertext_form =
		"formspec_version[3]size[10,6]"
		"hypertext[0.5,0.5;9,5;h;<big>Heading</big>\n<b>Bold</b> and <i>italic</i> text, "
		"<style color=#ff8040>coloured</style>, and a <action name=go>link to follow</action>.]";

class FormPicturesDisplay : public FormDisplayFixture
{
protected:
	FormPicturesDisplay() : FormDisplayFixture(800, 600) {}

	void SetUp() override
	{
		FormDisplayFixture::SetUp();
		if (HasFatalFailure())
			return;
		const vxtest::ProcessResult written = vxtest::run_process(vxtest::python3_path(),
				{std::string(VX_SOURCE_DIR) + "/tests/tools/form_assets.py", assets.path()});
		ASSERT_TRUE(written.exited && written.exit_status == 0) << written.err;
		files = std::make_unique<FileTextures>(device->getVideoDriver(), assets.path());
		const std::string player = std::string(VX_SOURCE_DIR) + "/games/stonefield/mods/sf_player/";
		for (const char *file : {"models/sf_player_character.obj", "textures/sf_player_character.png"})
			std::filesystem::copy_file(player + file,
					assets.path() + "/" + std::filesystem::path(file).filename().string());
		// The program's own shaders, as the game gives its forms.
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		shaders.reset(createShaderSource());
	}
	// The program's input handler lets its top menu look at every event
	// before the GUI environment does; so does this window's.
	class MenuFirst : public IEventReceiver
	{
	public:
		bool OnEvent(const SEvent &event) override { return menu && menu->preprocessEvent(event); }
		GUIFormSpecMenu *menu = nullptr;
	};
	void TearDown() override
	{
		if (device && device->getEventReceiver() == &m_menu_first)
			device->setEventReceiver(m_previous_receiver);
		// As in the game: the form that shows the client's media goes
		// first, then the client, whose map holds objects of the window's
		// driver, and the window last.
		if (menu) {
			menu->remove();
			menu->drop();
			menu = nullptr;
			m_menu_first.menu = nullptr;
		}
		if (client) {
			client->Stop();
			client.reset();
		}
		FormDisplayFixture::TearDown();
		shaders.reset();
	}

	PictureForm *show(const std::string &form, bool with_client = false)
	{
		if (with_client && !client) {
			ClientParts parts;
			parts.scene_manager = device->getSceneManager();
			parts.shader_source = shaders.get();
			client = clients.makeClient(std::move(parts));
			for (const char *name : {"form_cube.obj", "form_wave.b3d", "sf_player_character.obj"})
				EXPECT_TRUE(client->loadMedia(assets.read(name), name, false)) << name;
		}
		auto *shown = new PictureForm(env, &menus, files.get(), client.get(), form, &sent);
		menu = shown;
		m_menu_first.menu = shown;
		if (device->getEventReceiver() != &m_menu_first) {
			m_previous_receiver = device->getEventReceiver();
			device->setEventReceiver(&m_menu_first);
		}
		if (!waitForScreen(800, 600))
			ADD_FAILURE() << "the window never reached 800 x 600";
		frame(false);
		return shown;
	}

	Uint32 window() { return SDL_GetWindowID(device->getWindow()); }
	void push(SDL_Event e)
	{
		SDL_PushEvent(&e);
		device->run();
		frame(false);
	}
	void button(Uint32 type, v2s32 p)
	{
		SDL_Event e{};
		e.type = type;
		e.button.windowID = window();
		e.button.button = SDL_BUTTON_LEFT;
		e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
		e.button.clicks = 1;
		e.button.x = p.X;
		e.button.y = p.Y;
		push(e);
	}
	void clickAt(v2s32 p)
	{
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = window();
		motion.motion.x = p.X;
		motion.motion.y = p.Y;
		push(motion);
		button(SDL_MOUSEBUTTONDOWN, p);
		button(SDL_MOUSEBUTTONUP, p);
	}
	void key(SDL_Keycode sym, SDL_Scancode scancode)
	{
		for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
			SDL_Event e{};
			e.type = type;
			e.key.windowID = window();
			e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.sym = sym;
			e.key.keysym.scancode = scancode;
			push(e);
		}
	}

	vxtest::TempDir assets;
	std::unique_ptr<FileTextures> files;
	std::unique_ptr<IWritableShaderSource> shaders;
	formtest::FormClients clients;
	std::unique_ptr<Client> client;
	std::vector<Submission> sent;

private:
	MenuFirst m_menu_first;
	IEventReceiver *m_previous_receiver = nullptr;
};

TEST_F(FormPicturesDisplay, ImagesAndNineSlices)
{
	show(k_images_form);
	EXPECT_EQ(shotMatches("pictures_images"), "");
}

TEST_F(FormPicturesDisplay, BoxesWithColoursAndStyledBorders)
{
	show(k_boxes_form);
	EXPECT_EQ(shotMatches("pictures_boxes"), "");
}

TEST_F(FormPicturesDisplay, FullscreenBackgroundColour)
{
	show(k_bgcolor_form);
	EXPECT_EQ(shotMatches("pictures_bgcolor"), "");
}

// The legacy driver draws these as it always has; the OpenGL 3 driver with
// the model shader must show the same.
class FormModelsOnEachDriver : public FormPicturesDisplay,
							   public ::testing::WithParamInterface<video::E_DRIVER_TYPE>
{
protected:
	void SetUp() override
	{
		m_driver = GetParam();
		FormPicturesDisplay::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_EQ(device->getVideoDriver()->getDriverType(), GetParam());
	}
};

TEST_P(FormModelsOnEachDriver, ModelsAtAFixedRotationAndFrame)
{
	show(k_model_form, true);
	ASSERT_NE(dynamic_cast<PictureForm *>(menu)->widget("cube"), nullptr);
	ASSERT_NE(dynamic_cast<PictureForm *>(menu)->widget("wave"), nullptr);
	EXPECT_EQ(shotMatches("pictures_models"), "");
}

TEST_P(FormModelsOnEachDriver, PlayerModelAndCubeMatchTheirReference)
{
	show(k_player_model_form, true);
	ASSERT_NE(dynamic_cast<PictureForm *>(menu)->widget("player"), nullptr);
	EXPECT_EQ(shotMatches("pictures_player_models"), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, FormModelsOnEachDriver, ::testing::Values(video::EDT_OPENGL, video::EDT_OPENGL3),
		[](const ::testing::TestParamInfo<video::E_DRIVER_TYPE> &info) {
			return std::string(RenderingEngine::getVideoDriverInfo(info.param).name);
		});

TEST_F(FormPicturesDisplay, TableWithColumnsAndColours)
{
	show(k_table_form);
	EXPECT_EQ(shotMatches("pictures_table"), "");
}

TEST_F(FormPicturesDisplay, TextLists)
{
	show(k_textlist_form);
	EXPECT_EQ(shotMatches("pictures_textlist"), "");
}

TEST_F(FormPicturesDisplay, HypertextWithALink)
{
	show(k_hypertext_form);
	EXPECT_EQ(shotMatches("pictures_hypertext"), "");
}

TEST_F(FormPicturesDisplay, RowClicksKeysAndLinksReachTheDestination)
{
	PictureForm *form = show("formspec_version[3]size[10,6]"
							 "tablecolumns[text;text]"
							 "table[0.5,0.5;9,2.5;t;a,b,c,d,e,f]"
							 "hypertext[0.5,3.5;9,2;h;<action name=go>follow me</action>]");
	auto *table = dynamic_cast<GUITable *>(form->widget("t"));
	ASSERT_NE(table, nullptr);
	const core::rect<s32> abs = table->getAbsolutePosition();
	// On the first cell of the second row (the column is the cell's).
	const GUITable::Cell &cell = table->getRows()[1].cells[0];
	const v2s32 row2(abs.UpperLeftCorner.X + (cell.xmin + cell.xmax) / 2,
			abs.UpperLeftCorner.Y + table->getRowHeight() * 3 / 2);
	clickAt(row2);
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), (Submission{{"t", "CHG:2:1"}}));
	// The second click in the same place is a double click.
	sent.clear();
	clickAt(row2);
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), (Submission{{"t", "DCL:2:1"}}));
	// Down in the focused table moves the selection and reports it; a key
	// names no column.
	sent.clear();
	key(SDLK_DOWN, SDL_SCANCODE_DOWN);
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), (Submission{{"t", "CHG:3:0"}}));

	// The link: its text starts at the block's corner.
	sent.clear();
	auto *text = dynamic_cast<GUIHyperText *>(form->widget("h"));
	ASSERT_NE(text, nullptr);
	const core::rect<s32> h = text->getAbsolutePosition();
	clickAt(v2s32(h.UpperLeftCorner.X + 12, h.UpperLeftCorner.Y + 8));
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), (Submission{{"h", "action:go"}}));
}

// A tip written for a hypertext block, shown by moving the pointer over its
// tagged text as SDL reports it, and gone once the pointer leaves; and an
// area tip shown at its fixed place while the pointer is inside its area.
TEST_F(FormPicturesDisplay, HyperTipsFollowThePointer)
{
	// Resting starts the tip at once, so the frames do not wait on the clock.
	g_settings->set("tooltip_show_delay", "0");
	PictureForm *form = show("formspec_version[3]size[10,6]"
							 "hypertext[0.5,0.5;9,1.5;h;<big>Rest</big> the pointer on <b>this</b> text]"
							 "hypertip[h;;14;tip;<b>Tip:</b> <style color=#ffd040>shown</style> while resting]"
							 "box[0.5,3;4,2.5;#405060]"
							 "hypertip[0.5,3;4,2.5;6,3.5;8;area;An <i>area</i> tip]");
	auto *text = dynamic_cast<GUIHyperText *>(form->widget("h"));
	ASSERT_NE(text, nullptr);
	const core::rect<s32> h = text->getAbsolutePosition();
	const v2s32 over(h.UpperLeftCorner.X + 20, h.UpperLeftCorner.Y + 12);
	const v2s32 away(h.UpperLeftCorner.X + 8, h.LowerRightCorner.Y + 20);
	auto moveTo = [&](v2s32 p) {
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = window();
		motion.motion.x = p.X;
		motion.motion.y = p.Y;
		push(motion);
		// The first pass makes the tip, the next shows it, the third draws.
		frame(false);
		frame(false);
	};

	moveTo(over);
	EXPECT_EQ(shotMatches("pictures_hypertip_shown"), "");
	moveTo(away);
	EXPECT_EQ(shotMatches("pictures_hypertip_gone"), "");

	// The area tip sits at its static place (6, 3.5), right of the box,
	// drawn only in the frames whose pointer is inside the box.
	const v2s32 tip_corner = menu->getAbsolutePosition().UpperLeftCorner +
			v2s32(6 * form->getImgsize().X, static_cast<s32>(3.5f * form->getImgsize().Y));
	const v2s32 inside_tip = tip_corner + v2s32(4, 4);
	auto pixel = [&] {
		video::IImage *shot = frame(true);
		if (!shot)
			return video::SColor(0);
		const video::SColor c = shot->getPixel(inside_tip.X, inside_tip.Y);
		shot->drop();
		return c;
	};
	const video::SColor without = pixel();
	const core::rect<s32> box = menu->getAbsolutePosition();
	moveTo(box.UpperLeftCorner + v2s32(form->getImgsize().X, 4 * form->getImgsize().Y));
	EXPECT_NE(pixel().color, without.color);
	moveTo(away);
	EXPECT_EQ(pixel().color, without.color);
}

} // namespace
