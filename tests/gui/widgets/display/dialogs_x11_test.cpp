// The volume and password dialogs in the program's real window under
// Xvfb: clicks and keys sent by xdotool reach them through the program's
// event receiver; the settings and a client on a scripted wire show what
// they did.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/os/ITimer.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_password_change.h"
#include "gui/widgets/gui_volume_change.h"
#include "net/protocol/toserver.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/x11_gui_test.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

class GreyTextureSource : public ISimpleTextureSource
{
public:
	explicit GreyTextureSource(video::IVideoDriver *driver) : m_driver(driver) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		image->fill(video::SColor(255, 128, 128, 128));
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		m_made[name] = texture;
		return texture;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

class DialogsX11Test : public vxtest::X11GuiTest
{
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(openWindow(&receiver, 640, 480, true));
		tsrc = new GreyTextureSource(device->getVideoDriver());
		moveTo(635, 475);
		ASSERT_TRUE(focused());
	}
	void TearDown() override
	{
		closeWindow();
		delete tsrc;
	}
	void clickAt(const gui::IGUIElement *e, s32 dx = -1)
	{
		const core::rect<s32> &r = e->getAbsolutePosition();
		const s32 x = dx >= 0 ? r.UpperLeftCorner.X + dx : (r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2;
		const s32 y = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2;
		xdotool({"mousemove", "--window", window_id, std::to_string(x), std::to_string(y)});
		xdotool({"click", "1"});
	}
	bool menuOpen() const { return g_menumgr.menuCount() > 0; }

	vxtest::ClientFixture client_fixture; // the global settings too
	MyEventReceiver receiver;
	GreyTextureSource *tsrc = nullptr;
};

TEST_F(DialogsX11Test, VolumeBarClickWritesAtOnceAndReturnCloses)
{
	g_settings->set("sound_volume", "0.8");
	auto *menu = new GUIVolumeChange(env, env->getRootGUIElement(), -1, &g_menumgr, tsrc);
	menu->drop();
	frame();
	auto *bar = static_cast<gui::IGUIScrollBar *>(menu->getElementFromId(GUIVolumeChange::ID_BAR));
	ASSERT_NE(bar, nullptr);
	EXPECT_EQ(bar->getPos(), 80);

	// Holding the button in the bar's left part moves it down; the setting
	// follows at once, before the dialog closes.
	const core::rect<s32> &r = bar->getAbsolutePosition();
	xdotool({"mousemove", "--window", window_id, std::to_string(r.UpperLeftCorner.X + 60),
			std::to_string((r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2)});
	xdotool({"mousedown", "1"});
	ASSERT_TRUE(pump([&] { return bar->getPos() != 80; }));
	xdotool({"mouseup", "1"});
	pump([&] { return true; });
	const s32 pos = bar->getPos();
	char expected[32];
	std::snprintf(expected, sizeof(expected), "%g", pos / 100.0);
	EXPECT_EQ(g_settings->get("sound_volume"), expected);
	EXPECT_EQ(std::wstring(menu->getElementFromId(GUIVolumeChange::ID_LABEL)->getText()),
			L"Sound Volume: " + std::to_wstring(pos) + L"%");

	const auto start = std::chrono::steady_clock::now();
	xdotool({"key", "Return"});
	ASSERT_TRUE(pump([&] { return !menuOpen(); }));
	const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
	std::printf("volume dialog: xdotool Return to closed: %lld ms\n", static_cast<long long>(ms.count()));
	EXPECT_EQ(g_settings->get("sound_volume"), expected);
}

TEST_F(DialogsX11Test, TypedPasswordsGoToTheClient)
{
	ClientParts parts;
	parts.command_table = client_fixture.table.entries;
	vxtest::ScriptedWire *wire = nullptr;
	parts.make_connection = [&wire](UDPSocket &&, con::PeerHandler *) {
		auto w = std::make_unique<vxtest::ScriptedWire>();
		wire = w.get();
		return std::unique_ptr<con::IConnection>(std::move(w));
	};
	auto client = std::make_unique<Client>("alice", "old", client_fixture.game.idef(),
			client_fixture.game.ndef(), std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setSudoAuthMethods(AUTH_MECHANISM_SRP);

	auto *menu = new GUIPasswordChange(env, env->getRootGUIElement(), -1, &g_menumgr, client.get(), tsrc);
	menu->drop();
	frame();
	auto typed = [&](s32 id, const char *text) {
		clickAt(menu->getElementFromId(id));
		xdotool({"type", "--delay", "20", text});
		const std::wstring want(text, text + std::string(text).size());
		return pump([&] { return std::wstring(menu->getElementFromId(id)->getText()) == want; });
	};
	// The old password box has the focus from the start.
	xdotool({"type", "--delay", "20", "old"});
	ASSERT_TRUE(pump([&] { return std::wstring(menu->getElementFromId(GUIPasswordChange::ID_OLD)->getText()) == L"old"; }));
	ASSERT_TRUE(typed(GUIPasswordChange::ID_NEW, "n3w"));
	ASSERT_TRUE(typed(GUIPasswordChange::ID_CONFIRM, "n3x"));
	xdotool({"key", "Return"});
	ASSERT_TRUE(pump([&] { return menu->getElementFromId(GUIPasswordChange::ID_MISMATCH)->isVisible(); }));
	EXPECT_TRUE(wire->sentOf(TOSERVER_SRP_BYTES_A).empty());

	xdotool({"key", "BackSpace"});
	xdotool({"type", "w"});
	ASSERT_TRUE(pump([&] { return std::wstring(menu->getElementFromId(GUIPasswordChange::ID_CONFIRM)->getText()) == L"n3w"; }));
	xdotool({"key", "Return"});
	ASSERT_TRUE(pump([&] { return !menuOpen(); }));
	EXPECT_EQ(client->getPassword(), "old");
	EXPECT_EQ(client->getNewPassword(), "n3w");
	EXPECT_EQ(wire->sentOf(TOSERVER_SRP_BYTES_A).size(), 1u);
	client->Stop();
}

} // namespace
