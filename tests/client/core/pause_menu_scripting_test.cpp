// The in-game menus' Lua state on a real client over a copy of the
// built-in folder: what it may read, that it writes nowhere, its two
// functions, and the settings page the built-in layer shows and saves.
#include <gtest/gtest.h>


#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_game_requests.h"
#include "client/core/pause_menu_scripting.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"

using namespace vxtest;

namespace
{

// Stands for the main menu's side: one function that names itself.
class MarkerMenuCommon : public MenuCommonApi
{
public:
	void registerFunctions(lua_State *L, int top) override
	{
		lua_pushcfunction(L, [](lua_State *L) {
			lua_pushliteral(L, "menu common");
			return 1;
		});
		lua_setfield(L, top, "gettext");
	}
};

class RecordingRequests : public ClientGameRequests
{
public:
	void disconnect() override { ++disconnects; }
	void touchscreenLayout() override { ++layouts; }
	int disconnects = 0, layouts = 0;
};

// share/builtin (a copy of ours), share/builtin_extra and share/Builtin
// beside it, and the user's configuration file.
class PauseMenuFixture
{
public:
	PauseMenuFixture()
	{
		share = f.user.path() + "/share";
		fs::CreateAllDirs(share);
		fs::CopyDir(std::string(VX_SOURCE_DIR) + "/builtin", share + "/builtin");
		for (const char *dir : {"builtin_extra", "Builtin"}) {
			fs::CreateAllDirs(share + "/" + dir);
			write_file(share + "/" + dir + "/x.lua", "return 1\n");
		}
		saved_share = porting::path_share;
		saved_conf = g_settings_path;
		porting::path_share = share;
		g_settings_path = f.user.path() + "/pelldorn.conf";
		write_file(g_settings_path, "name = tester\n");
		// As the program starts: the user's settings read from the file.
		g_settings->readConfigFile(g_settings_path.c_str());
		ClientParts parts;
		parts.game_requests = &requests;
		client = f.makeClient(std::move(parts));
		script = std::make_unique<PauseMenuScripting>(client.get(), menu_common);
		script->loadBuiltin();
	}
	~PauseMenuFixture()
	{
		script.reset();
		porting::path_share = saved_share;
		g_settings_path = saved_conf;
	}

	std::string eval(const std::string &expr) { return eval_code(*script, "(" + expr + ")"); }

	// The last form event the state queued.
	std::unique_ptr<ClientEvent> lastFormEvent()
	{
		std::unique_ptr<ClientEvent> last;
		while (client->hasClientEvents()) {
			auto e = client->getClientEvent();
			if (e->type == ClientEventType::ShowCSMFormSpec ||
					e->type == ClientEventType::ShowPauseMenuFormSpec)
				last = std::move(e);
		}
		return last;
	}

	ClientFixture f;
	MarkerMenuCommon menu_common;
	RecordingRequests requests;
	std::string share, saved_share, saved_conf;
	std::unique_ptr<Client> client;
	std::unique_ptr<PauseMenuScripting> script;
};

} // namespace

TEST(PauseMenuScripting, ReadsOnlyTheBuiltinFolderAndWritesNothing)
{
	PauseMenuFixture m;
	struct Row
	{
		const char *path;
		const char *mode;
		bool allowed;
	} rows[] = {
		{"builtin/init.lua", "r", true},
		{"builtin/pause_menu/init.lua", "rb", true},
		{"builtin_extra/x.lua", "r", false},
		{"Builtin/x.lua", "r", false},
		{"builtin/../builtin_extra/x.lua", "r", false},
		{"builtin/new.txt", "w", false},
		{"builtin/init.lua", "a", false},
		{"builtin/init.lua", "r+", false},
		{"../pelldorn.conf", "r", false},
	};
	for (const Row &row : rows) {
		const std::string path = m.share + "/" + row.path;
		SCOPED_TRACE(path + " " + row.mode);
		const std::string err = error_of_code(*m.script,
				"local f = assert(io.open('" + path + "', '" + row.mode + "')) f:close()");
		if (row.allowed)
			EXPECT_EQ(err, "");
		else
			EXPECT_NE(err.find("Mod security: Blocked attempted"), std::string::npos) << err;
	}
	EXPECT_FALSE(fs::PathExists(m.share + "/builtin/new.txt"));
	EXPECT_EQ(read_file(g_settings_path), "name = tester\n");
}

TEST(PauseMenuScripting, StateAndItsFunctions)
{
	PauseMenuFixture m;
	EXPECT_EQ(m.eval("INIT"), "pause_menu");
	EXPECT_EQ(m.eval("type(Settings)"), "function");
	EXPECT_EQ(m.eval("core.is_internal_server()"), "false");
	m.client->setInternalServer(true);
	EXPECT_EQ(m.eval("core.is_internal_server()"), "true");
	// The menu functions are the ones the state was given.
	EXPECT_EQ(m.eval("core.gettext('x')"), "menu common");
	// The layout editor is the game's: asked for, not opened here.
	EXPECT_EQ(m.eval("core.show_touchscreen_layout()"), "nil");
	EXPECT_EQ(m.requests.layouts, 1);
	EXPECT_EQ(m.requests.disconnects, 0);

	EXPECT_EQ(m.eval("core.show_formspec('a', 'size[1,1]')"), "true");
	auto event = m.lastFormEvent();
	ASSERT_TRUE(event);
	EXPECT_EQ(event->type, ClientEventType::ShowPauseMenuFormSpec);
	EXPECT_EQ(event->show_formspec.formname, "a");
}

TEST(PauseMenuScripting, SettingsPageShowsAndSaves)
{
	PauseMenuFixture m;
	m.script->open_settings();
	auto event = m.lastFormEvent();
	ASSERT_TRUE(event);
	EXPECT_EQ(event->type, ClientEventType::ShowPauseMenuFormSpec);
	const std::string &form = event->show_formspec.formspec;
	for (const char *name : {"enable_fog", "viewing_range", "fov"})
		EXPECT_NE(form.find(name), std::string::npos) << form;

	struct Row
	{
		const char *what;
		std::unordered_map<std::string, std::string> fields;
		const char *expect_in_file;
		const char *expect_absent;
	} rows[] = {
		{"a new viewing range", {{"viewing_range", "300"}}, "viewing_range = 300", nullptr},
		{"fog off", {{"enable_fog", "false"}}, "enable_fog = false", nullptr},
		{"a field of view out of range is kept out", {{"fov", "1000"}}, nullptr, "fov"},
		{"not a number", {{"fov", "wide"}}, nullptr, "fov"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		EXPECT_TRUE(m.script->on_formspec_input("__builtin:settings", row.fields));
		const std::string conf = read_file(g_settings_path);
		if (row.expect_in_file)
			EXPECT_NE(conf.find(row.expect_in_file), std::string::npos) << conf;
		if (row.expect_absent)
			EXPECT_EQ(conf.find(row.expect_absent), std::string::npos) << conf;
		EXPECT_NE(conf.find("name = tester"), std::string::npos) << conf;
	}
	EXPECT_EQ(g_settings->get("viewing_range"), "300");
	// Its "Touch layout" asks the game for the editor.
	EXPECT_NE(form.find("touch_layout"), std::string::npos) << form;
	EXPECT_EQ(m.requests.layouts, 0);
	EXPECT_TRUE(m.script->on_formspec_input("__builtin:settings", {{"touch_layout", "Touch layout"}}));
	EXPECT_EQ(m.requests.layouts, 1);
	// Another form's fields are not the page's.
	EXPECT_FALSE(m.script->on_formspec_input("other", {{"fov", "90"}}));
	EXPECT_FALSE(m.client->accessDenied());
}

TEST(PauseMenuScripting, AFailingSettingsPageRaises)
{
	PauseMenuFixture m;
	run_code(*m.script, "core.open_settings = function() error('broken page') end");
	try {
		m.script->open_settings();
		FAIL() << "no error";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("broken page"), std::string::npos) << e.what();
		EXPECT_NE(std::string(e.what()).find("open_settings"), std::string::npos) << e.what();
	}
}
