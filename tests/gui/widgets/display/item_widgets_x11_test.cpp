// Inventory lists, boxes and the image, item image and key buttons in a
// real SDL window under Xvfb with llvmpipe: screenshots against committed
// references and probed pixels, the hovered slot following the X pointer,
// key capture from real X key presses and mouse clicks sent by xdotool,
// and gamepad input from an SDL virtual controller.
#include <gtest/gtest.h>

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "client/game/key_press.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_box.h"
#include "gui/widgets/gui_button_image.h"
#include "gui/widgets/gui_button_item_image.h"
#include "gui/widgets/gui_button_key.h"
#include "gui/widgets/gui_inventory_list.h"
#include "gui/widgets/inventory_list_menu.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "world/items/inventory.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

// Plain-coloured textures of the window's driver, by name.
class ColouredGlTextures : public vxtest::TileTextureTable
{
public:
	ColouredGlTextures(video::IVideoDriver *driver, std::map<std::string, video::SColor> colours) :
			m_driver(driver), m_colours(std::move(colours))
	{
		for (const auto &[name, colour] : m_colours)
			images[name] = core::dimension2d<u32>(16, 16);
	}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		auto colour = m_colours.find(name);
		if (colour == m_colours.end())
			return nullptr;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		image->fill(colour->second);
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		return m_made[name] = texture;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::SColor> m_colours;
	std::map<std::string, video::ITexture *> m_made;
};

class SimpleTextures : public ISimpleTextureSource
{
public:
	explicit SimpleTextures(ColouredGlTextures *textures) : m_textures(textures) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		return m_textures->getTexture(name, id);
	}

private:
	ColouredGlTextures *m_textures;
};

class OneInventory : public InventoryManager
{
public:
	explicit OneInventory(Inventory *inv) : m_inv(inv) {}
	Inventory *getInventory(const InventoryLocation &loc) override
	{
		return loc.type == InventoryLocation::CURRENT_PLAYER ? m_inv : nullptr;
	}

private:
	Inventory *m_inv;
};

class FormStandIn : public IInventoryListMenu
{
public:
	IItemMeshClient *getItemClient() override { return client; }
	const SelectedItem *getSelectedItem() const override { return nullptr; }
	u16 getSelectedAmount() const override { return 0; }
	bool doTooltipAppendItemname() const override { return false; }
	void addHoveredItemTooltip(const std::string &text) override { tooltips.push_back(text); }
	IItemMeshClient *client = nullptr;
	std::vector<std::string> tooltips;
};

class ClickSink : public gui::IGUIElement
{
public:
	explicit ClickSink(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 320, 240))
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED)
			++clicks;
		return false;
	}
	int clicks = 0;
};

class ItemWidgetsX11 : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		sdl = dynamic_cast<CEngineDeviceSDL *>(gl.device);
		ASSERT_NE(sdl, nullptr);
		setKeyDevice(gl.device);
		env = gl.device->getGUIEnvironment();
		face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		ASSERT_NE(face, nullptr);
		font = fonts::FreeTypeFont::createTTFont(gl.driver, face, 14, true, true, 0);
		ASSERT_NE(font, nullptr);
		env->getSkin()->setFont(font);
		holdExtrusionMeshCache();
		resetItemRotationTimes();

		textures = std::make_unique<ColouredGlTextures>(gl.driver,
				std::map<std::string, video::SColor>{{"apple.png", 0xFFD02020}, {"pick.png", 0xFF2040D0},
						{"fg.png", 0xFF20A020}, {"no_texture.png", 0xFFFF00FF}});
		simple = std::make_unique<SimpleTextures>(textures.get());
		client = std::make_unique<vxtest::ItemMeshTestClient>(textures.get());
		ItemDefinition apple;
		apple.name = "t:apple";
		apple.type = ITEM_CRAFT;
		apple.description = "Red Apple";
		apple.inventory_image.name = "apple.png";
		client->addItem(apple);
		ItemDefinition pick;
		pick.name = "t:pick";
		pick.type = ITEM_TOOL;
		pick.description = "Pick";
		pick.inventory_image.name = "pick.png";
		client->addItem(pick);
		form.client = client.get();

		window_id = vxtest::x11WindowId(sdl->getWindow());
		ASSERT_FALSE(window_id.empty());
		ASSERT_TRUE(vxtest::focus_window(window_id, sdl->getWindow(), [this](auto &&holds) { return pump(holds); }));
		sink = new ClickSink(env);
		sink->drop();
	}
	void TearDown() override
	{
		if (env)
			env->clear();
		setKeyDevice(nullptr);
		releaseExtrusionMeshCache();
		if (font)
			font->drop();
		if (face)
			face->drop();
	}
	void drawFrame()
	{
		gl.device->run();
		gl.begin(video::SColor(255, 20, 20, 30));
		env->drawAll();
		gl.driver->endScene();
	}
	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			drawFrame();
			return holds();
		});
	}
	// A few frames, for what must not happen.
	void settle()
	{
		for (int i = 0; i < 10; ++i) {
			drawFrame();
			SDL_Delay(10);
		}
	}
	void shoot()
	{
		gl.device->run();
		gl.begin(video::SColor(255, 20, 20, 30));
		env->drawAll();
		gl.shoot();
	}
	void moveTo(s32 x, s32 y) { xdotool({"mousemove", "--window", window_id, std::to_string(x), std::to_string(y)}); }

	vxtest::GlobalSettings settings;
	vxtest::GlFrame gl{320, 240};
	CEngineDeviceSDL *sdl = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	fonts::FontFace *face = nullptr;
	fonts::FreeTypeFont *font = nullptr;
	std::unique_ptr<ColouredGlTextures> textures;
	std::unique_ptr<SimpleTextures> simple;
	std::unique_ptr<vxtest::ItemMeshTestClient> client;
	FormStandIn form;
	ClickSink *sink = nullptr;
	std::string window_id;
};

TEST_F(ItemWidgetsX11, InventoryListDrawnAndHoveredUnderThePointer)
{
	Inventory inv(const_cast<IItemDefManager *>(client->getItemDefManager()));
	InventoryList *list = inv.addList("main", 5);
	list->addItem(0, ItemStack("t:apple", 3, 0, client->getItemDefManager()));
	list->addItem(4, ItemStack("t:pick", 1, 0, client->getItemDefManager()));
	OneInventory invmgr(&inv);
	InventoryLocation player;
	player.setCurrentPlayer();
	GUIInventoryList::Options options;
	options.slotborder = true;
	options.slotbordercolor = video::SColor(255, 255, 255, 0);
	// 3 x 2 slots of 40 pixels, 50 apart, at (20, 30); the sixth slot is
	// past the list's end.
	auto *el = new GUIInventoryList(env, sink, -1, core::rect<s32>(20, 30, 300, 200), &invmgr, player, "main",
			v2s32(3, 2), 0, v2s32(40, 40), v2f(50, 50), &form, options, font);
	el->drop();

	moveTo(85, 95); // slot 4: (70, 80)-(110, 120)
	ASSERT_TRUE(pump([&] { return el->getHoveredIndex() == 4; }));
	ASSERT_FALSE(form.tooltips.empty());
	EXPECT_EQ(form.tooltips.back(), "Pick");
	moveTo(30, 100); // slot 3, empty
	ASSERT_TRUE(pump([&] { return el->getHoveredIndex() == 3; }));
	moveTo(65, 50); // the gap between slots 0 and 1
	ASSERT_TRUE(pump([&] { return el->getHoveredIndex() == -1; }));
	moveTo(40, 100);
	ASSERT_TRUE(pump([&] { return el->getHoveredIndex() == 3; }));

	shoot();
	// Empty slot 1 in the normal colour, hovered empty slot 3 in the hover
	// colour, the border's top line above slot 1, nothing at slot 5.
	EXPECT_EQ(gl.probe(90, 50, video::SColor(255, 128, 128, 128)), "");
	EXPECT_EQ(gl.probe(30, 115, video::SColor(255, 192, 192, 192)), "");
	EXPECT_EQ(gl.probe(90, 29, video::SColor(255, 255, 255, 0)), "");
	EXPECT_EQ(gl.probe(140, 100, video::SColor(255, 20, 20, 30)), "");
	// The apple's red fills slot 0.
	EXPECT_EQ(gl.probe(25, 40, video::SColor(255, 0xD0, 0x20, 0x20), 8), "");
	if (vxtest::GlFrame::haveCompare())
		EXPECT_EQ(gl.compareWithReference("tests/gui/widgets/display/references/inventory_list.png"), "");
}

TEST_F(ItemWidgetsX11, BoxBordersOutsideAndInside)
{
	const std::array<video::SColor, 4> fill{0xFF406080, 0xFF406080, 0xFF406080, 0xFF406080};
	const std::array<video::SColor, 4> borders{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
	auto *box = new GUIBox(env, sink, -1, core::rect<s32>(40, 40, 100, 100), fill, borders, {2, 0, 0, -2});
	box->drop();
	shoot();
	struct Probe
	{
		u32 x, y;
		video::SColor colour;
	};
	const Probe probes[] = {
		{60, 37, 0xFF14141E},               // above the top border: the clear colour
		{60, 38, 0xFFFF0000},               // top border, outside the rectangle
		{60, 39, 0xFFFF0000},
		{40, 60, 0xFFFFFF00},               // left border, inside
		{41, 60, 0xFFFFFF00},
		{42, 60, 0xFF406080},               // the fill starts after it
		{39, 60, 0xFF14141E},
		{99, 99, 0xFF406080},
	};
	for (const Probe &p : probes)
		EXPECT_EQ(gl.probe(p.x, p.y, p.colour), "");
}

TEST_F(ItemWidgetsX11, ImageAndItemButtons)
{
	GUIButtonImage *image = GUIButtonImage::addButton(env, core::rect<s32>(20, 20, 100, 60), simple.get(), sink, -1,
			L"Image");
	StyleSpec fg;
	fg.set(StyleSpec::FGIMG, "fg.png");
	image->setStyles({fg, fg, fg, fg, fg, fg, fg, fg});
	GUIButtonItemImage *item = GUIButtonItemImage::addButton(env, core::rect<s32>(120, 20, 184, 84), simple.get(),
			sink, -1, L"Buy", "t:apple 2", client.get());
	StyleSpec red;
	red.set(StyleSpec::TEXTCOLOR, "#FF0000");
	item->setStyles({red, red, red, red, red, red, red, red});
	GUIButtonKey::addButton(env, core::rect<s32>(20, 100, 180, 140), simple.get(), sink, -1, L"MOUSE_BUTTON_3");
	shoot();
	EXPECT_EQ(gl.probe(25, 25, video::SColor(255, 0x20, 0xA0, 0x20), 8), "");
	EXPECT_EQ(gl.probe(125, 25, video::SColor(255, 0xD0, 0x20, 0x20), 8), "");
	// The caption is white over the apple's (208, 32, 32): no pixel of the
	// style's pure red anywhere over the item button, and some white.
	int white = 0;
	for (u32 y = 20; y < 84; ++y)
		for (u32 x = 120; x < 184; ++x) {
			const video::SColor c = gl.at(x, y);
			EXPECT_FALSE(c.getRed() >= 245 && c.getGreen() < 30 && c.getBlue() < 30) << x << "," << y;
			white += c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240;
		}
	EXPECT_GT(white, 10);
	if (vxtest::GlFrame::haveCompare())
		EXPECT_EQ(gl.compareWithReference("tests/gui/widgets/display/references/image_buttons.png"), "");
}

class KeyCaptureX11 : public ItemWidgetsX11
{
protected:
	void SetUp() override
	{
		ItemWidgetsX11::SetUp();
		if (HasFatalFailure())
			return;
		button = GUIButtonKey::addButton(env, core::rect<s32>(40, 40, 200, 80), simple.get(), sink, -1,
				L"MOUSE_BUTTON_1");
	}
	std::wstring caption() const { return button->getCaption()->getText(); }
	void startCapture()
	{
		moveTo(120, 60);
		xdotool({"click", "1"});
		ASSERT_TRUE(pump([&] { return button->isCapturing(); }));
		EXPECT_EQ(caption(), L"Press Button");
	}
	GUIButtonKey *button = nullptr;
};

TEST_F(KeyCaptureX11, QBecomesTheKeyAndItsReleaseClicksOnce)
{
	startCapture();
	xdotool({"keydown", "q"});
	ASSERT_TRUE(pump([&] { return button->getKey().kind() == KeyPress::SCANCODE; }));
	EXPECT_EQ(button->getKey().value(), u32(SDL_SCANCODE_Q));
	EXPECT_EQ(caption(), L"Q");
	EXPECT_EQ(sink->clicks, 0);
	xdotool({"keyup", "q"});
	ASSERT_TRUE(pump([&] { return sink->clicks == 1; }));
	EXPECT_FALSE(button->isCapturing());
	EXPECT_EQ(std::wstring(button->getText()), L"SYSTEM_SCANCODE_" + std::to_wstring(SDL_SCANCODE_Q));
	settle();
	EXPECT_EQ(sink->clicks, 1);
}

TEST_F(KeyCaptureX11, EscapeEndsTheCaptureOnReleaseWithoutAClick)
{
	startCapture();
	xdotool({"keydown", "Escape"});
	settle();
	EXPECT_TRUE(button->isCapturing());
	EXPECT_EQ(caption(), L"Press Button");
	xdotool({"keyup", "Escape"});
	ASSERT_TRUE(pump([&] { return !button->isCapturing(); }));
	EXPECT_EQ(caption(), L"Left Click");
	EXPECT_EQ(button->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 1));
	settle();
	EXPECT_EQ(sink->clicks, 0);
}

TEST_F(KeyCaptureX11, RightMouseButtonBecomesTheKey)
{
	startCapture();
	xdotool({"click", "3"});
	ASSERT_TRUE(pump([&] { return sink->clicks == 1; }));
	EXPECT_EQ(button->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 3));
	EXPECT_EQ(caption(), L"Right Click");
	EXPECT_EQ(std::wstring(button->getText()), L"MOUSE_BUTTON_3");
}

TEST_F(KeyCaptureX11, VirtualGamepadButtonBecomesTheKey)
{
	const int pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
			SDL_CONTROLLER_BUTTON_MAX, 0);
	ASSERT_GE(pad, 0) << SDL_GetError();
	settle();
	SDL_Joystick *stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad));
	ASSERT_NE(stick, nullptr);
	startCapture();
	SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
	ASSERT_TRUE(pump([&] { return button->getKey().kind() == KeyPress::GAMEPAD_BUTTON; }));
	EXPECT_EQ(button->getKey().value(), u32(SDL_CONTROLLER_BUTTON_B));
	SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 0);
	ASSERT_TRUE(pump([&] { return sink->clicks == 1; }));
	EXPECT_FALSE(button->isCapturing());
	SDL_JoystickDetachVirtual(pad);
	settle();
}

} // namespace
