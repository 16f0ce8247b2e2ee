// HTTP requests from Lua against the capture server on 127.0.0.1: which
// mods get the API, what a request table puts on the wire, handles and
// their one result, time-outs, and synchronous requests on worker threads
// only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/settings/settings.h"
#include "base/threads/thread.h"
#include "net/http/httpfetch.h"
#include "script/api/mod_api_http.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/http_capture_server.h"

using namespace vxtest;
using namespace std::chrono_literals;

namespace
{

class ModApiHttpTest : public testing::Test
{
protected:
	ModApiHttpTest() : tree(dir.path()), script(&tree.gamedef)
	{
		Settings::createLayer(SL_GLOBAL);
		set_loopback_fetch_settings(g_settings);
		httpfetch_init(8);

		lua_State *L = script.getStack();
		lua_getglobal(L, "core");
		ModApiHttp::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		script.run("results = {} "
			   "core.set_http_api_lua(function(raw) raw.wrapped = true return raw end) "
			   "base = '" + server.url("") + "'");
	}
	~ModApiHttpTest() override
	{
		httpfetch_cleanup();
		delete Settings::getLayer(SL_GLOBAL);
	}

	// Loads moda, whose main chunk keeps the API as the global api.
	void loadTrustedMod()
	{
		g_settings->set("secure.http_mods", "moda");
		tree.write("mods/moda/init.lua", "api = core.request_http_api()\n");
		script.loadMod(tree.file("mods/moda/init.lua"), "moda");
		ASSERT_EQ(script.eval("api ~= nil"), "true");
	}

	// Polls the handle (a Lua expression) until its result arrives.
	void waitFor(const std::string &handle, std::chrono::seconds limit = 15s)
	{
		const auto deadline = std::chrono::steady_clock::now() + limit;
		while (std::chrono::steady_clock::now() < deadline) {
			script.run("r = api.fetch_async_get(" + handle + ")");
			if (script.eval("r.completed") == "true")
				return;
			std::this_thread::sleep_for(10ms);
		}
		FAIL() << "no result for " << handle;
	}

	std::string errorOf(const std::string &code)
	{
		script.run("local ok, e = pcall(function() " + code + " end) "
			   "err = ok and '' or tostring(e)");
		return script.eval("err");
	}

	TempDir dir;
	SandboxTree tree;
	SandboxScript script;
	HttpCaptureServer server{{source_dir() + "/tests/tools/http_capture_server.py",
			dir.file("requests.jsonl"), "", ""}};
};

} // namespace

TEST_F(ModApiHttpTest, OnlyListedModsGetTheApiWhileTheirChunkRuns)
{
	tree.write("mods/moda/init.lua",
			"results.main = core.request_http_api()\n"
			"results.nested = (function() local a = core.request_http_api() return a end)()\n"
			"later = core.request_http_api\n");
	const struct
	{
		const char *http_mods;
		const char *trusted_mods;
		bool allowed;
	} cases[] = {
		{"", "", false},
		{"modb", "modb", false},
		{"moda", "", true},
		{"", "moda", true},
		{"modb, moda", "", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.http_mods) + " / " + c.trusted_mods);
		g_settings->set("secure.http_mods", c.http_mods);
		g_settings->set("secure.trusted_mods", c.trusted_mods);
		script.run("results = {}");
		script.loadMod(tree.file("mods/moda/init.lua"), "moda");
		if (c.allowed) {
			// The built-in layer's function got the raw table: the two
			// asynchronous functions, never the synchronous one.
			EXPECT_EQ(script.eval("results.main.wrapped"), "true");
			EXPECT_EQ(script.eval("type(results.main.fetch_async) .. "
					      "type(results.main.fetch_async_get) .. "
					      "type(results.main.fetch_sync)"),
					"functionfunctionnil");
		} else {
			EXPECT_EQ(script.eval("results.main"), "nil");
		}
		EXPECT_EQ(script.eval("results.nested"), "nil");
		EXPECT_EQ(script.eval("later()"), "nil");
	}

	// Without the built-in layer's function the call fails loudly.
	SandboxScript bare(&tree.gamedef);
	lua_State *L = bare.getStack();
	lua_getglobal(L, "core");
	ModApiHttp::Initialize(L, lua_gettop(L));
	lua_pop(L, 1);
	g_settings->set("secure.http_mods", "moda");
	tree.write("mods/moda/init.lua", "core.request_http_api()\n");
	EXPECT_THROW(bare.loadMod(tree.file("mods/moda/init.lua"), "moda"), ModError);
	EXPECT_NE(errorOf("core.set_http_api_lua('not a function')"), "");
}

TEST_F(ModApiHttpTest, RequestTablesOnTheWire)
{
	loadTrustedMod();
	const struct
	{
		const char *path;
		std::string fields;
		const char *method;
		const char *body; // null: not checked
		const char *header; // "Name: value" expected, or null
	} cases[] = {
		{"/echo/form", "post_data = {a = 'x y', n = 2}, method = 'GET'", "POST", nullptr, nullptr},
		{"/echo/put", "method = 'PUT', data = 'raw\\0body'", "PUT", "raw\0body", nullptr},
		{"/echo/lower", "method = 'put', data = 'ignored'", "GET", nullptr, nullptr},
		{"/echo/delete", "method = 'DELETE'", "DELETE", "", nullptr},
		{"/echo/patch", "method = 'PATCH', data = 'p'", "PATCH", "p", nullptr},
		{"/echo/agent", "user_agent = 'agent/1'", "GET", "", "User-Agent: agent/1"},
		{"/echo/headers", "extra_headers = {'X-One: 1', 'X-Bad: a\\r\\nInjected: b', nil, 'X-After: 2'}",
			"GET", "", "X-One: 1"},
		{"/echo/wrongtypes", "method = {}, multipart = 'yes', timeout = {}, extra_headers = 5",
			"GET", "", nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		script.run(std::string("h = api.fetch_async({url = base .. '") + c.path + "', " +
				c.fields + "})");
		waitFor("h");
		EXPECT_EQ(script.eval("r.code"), "200");
		const auto got = server.requests(c.path);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0]["method"].asString(), c.method);
		if (c.body) {
			const std::string body = c.path == std::string("/echo/put")
					? std::string(c.body, 8) : std::string(c.body);
			EXPECT_EQ(got[0]["body"].asString(), body);
		}
		if (c.header) {
			const std::string h = c.header;
			std::string value;
			ASSERT_TRUE(HttpCaptureServer::header(got[0], h.substr(0, h.find(':')), &value));
			EXPECT_EQ(value, h.substr(h.find(':') + 2));
		}
	}
	const auto form = server.requests("/echo/form")[0]["body"].asString();
	EXPECT_TRUE(form == "a=x%20y&n=2" || form == "n=2&a=x%20y") << form;
	std::string value;
	const auto headers = server.requests("/echo/headers")[0];
	EXPECT_FALSE(HttpCaptureServer::header(headers, "Injected", &value));
	EXPECT_FALSE(HttpCaptureServer::header(headers, "X-After", &value));

	// Form fields of other types are argument errors; other schemes fail
	// as results.
	EXPECT_NE(errorOf("api.fetch_async({url = base, post_data = {a = {}}})"), "");
	EXPECT_NE(errorOf("api.fetch_async({url = base, data = {[true] = 'x'}})"), "");
	EXPECT_NE(errorOf("api.fetch_async('" + server.url("/echo") + "')"), "");
	script.run("h = api.fetch_async({url = 'file:///etc/passwd'})");
	waitFor("h");
	EXPECT_EQ(script.eval("r.succeeded"), "false");
}

TEST_F(ModApiHttpTest, EachResultIsHandedOutOnce)
{
	loadTrustedMod();
	script.run("h = api.fetch_async({url = base .. '/slow/300'})");
	EXPECT_EQ(script.eval("h:match('^%d+$') ~= nil"), "true");
	EXPECT_EQ(script.eval("api.fetch_async_get(h).completed"), "false");
	waitFor("h");
	EXPECT_EQ(script.eval("r.succeeded"), "true");
	EXPECT_EQ(script.eval("r.timeout"), "false");
	EXPECT_EQ(script.eval("r.code"), "200");
	EXPECT_EQ(script.eval("r.data"), "slow");
	EXPECT_EQ(script.eval("api.fetch_async_get(h).completed"), "false");

	for (const char *handle : {"'abc'", "''", "h .. 'x'", "' ' .. h", "'-' .. h", "'0'",
			     "'99999999999999999999999'"}) {
		SCOPED_TRACE(handle);
		EXPECT_EQ(script.eval(std::string("api.fetch_async_get(") + handle + ").completed"),
				"false");
	}
}

TEST_F(ModApiHttpTest, TimeoutsEndTransfersThatNeverAnswer)
{
	loadTrustedMod();
	// With no usable time-out of its own a request keeps the default.
	g_settings->set("curl_timeout", "1500");
	const struct
	{
		const char *timeout;
		double seconds;
	} cases[] = {{"2.5", 2.5}, {"0", 1.5}, {"-3", 1.5}, {"0/0", 1.5}};
	const auto start = std::chrono::steady_clock::now();
	for (size_t i = 0; i < std::size(cases); i++) {
		script.run("h" + std::to_string(i) + " = api.fetch_async({url = base .. '/stall', "
				"timeout = " + cases[i].timeout + "})");
	}
	std::vector<double> ended(std::size(cases), 0);
	while (std::chrono::steady_clock::now() - start < 15s) {
		bool all = true;
		for (size_t i = 0; i < std::size(cases); i++) {
			if (ended[i] > 0)
				continue;
			script.run("r = api.fetch_async_get(h" + std::to_string(i) + ")");
			if (script.eval("r.completed") == "true") {
				ended[i] = std::chrono::duration<double>(
						std::chrono::steady_clock::now() - start).count();
				EXPECT_EQ(script.eval("r.timeout"), "true") << cases[i].timeout;
				EXPECT_EQ(script.eval("r.succeeded"), "false") << cases[i].timeout;
			} else {
				all = false;
			}
		}
		if (all)
			break;
		std::this_thread::sleep_for(20ms);
	}
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].timeout);
		EXPECT_GT(ended[i], cases[i].seconds - 0.2);
		EXPECT_LT(ended[i], cases[i].seconds + 1.5);
	}
}

namespace
{

// Runs one chunk in the state on a thread of its own.
class LuaThread : public Thread
{
public:
	LuaThread(SandboxScript &script, std::string code) :
		Thread("LuaHttpTest"), m_script(script), m_code(std::move(code))
	{}

	std::string error;

protected:
	void *run() override
	{
		try {
			m_script.run(m_code);
		} catch (const std::exception &e) {
			error = e.what();
		}
		return nullptr;
	}

private:
	SandboxScript &m_script;
	std::string m_code;
};

} // namespace

TEST_F(ModApiHttpTest, SynchronousRequestsOnWorkerThreadsOnly)
{
	lua_State *L = script.getStack();
	lua_getglobal(L, "core");
	ModApiHttp::InitializeAsync(L, lua_gettop(L));
	lua_pop(L, 1);
	script.run("api = core.get_http_api()");
	EXPECT_EQ(script.eval("type(api.fetch_sync)"), "function");

	const std::string main_error = errorOf("api.fetch_sync({url = base .. '/echo/main'})");
	EXPECT_NE(main_error.find("You have tried to execute a synchronous HTTP request on the main "
				  "thread! This offense shall be punished. (" + server.url("/echo/main") + ")"),
			std::string::npos) << main_error;
	EXPECT_TRUE(server.requests("/echo/main").empty());

	{
		LuaThread worker(script, "r = api.fetch_sync({url = base .. '/echo/sync', method = 'POST', "
					 "data = 'b'})");
		ASSERT_TRUE(worker.start());
		worker.wait();
		EXPECT_EQ(worker.error, "");
	}
	EXPECT_EQ(script.eval("r.completed"), "true");
	EXPECT_EQ(script.eval("r.succeeded"), "true");
	EXPECT_EQ(script.eval("r.code .. ' ' .. r.data"), "200 ok");
	EXPECT_EQ(server.requests("/echo/sync").size(), 1u);

	{
		LuaThread worker(script, "r = api.fetch_sync({url = base .. '/stall', timeout = 30})");
		ASSERT_TRUE(worker.start());
		server.waitForRequests("/stall", 1);
		const auto start = std::chrono::steady_clock::now();
		worker.stop();
		worker.wait();
		EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
		EXPECT_EQ(worker.error, "");
	}
	EXPECT_EQ(script.eval("r.completed"), "false");
	EXPECT_EQ(script.eval("r.succeeded"), "false");
}

// The menu's API fetches web addresses only: any other scheme is refused
// at the call, before anything is queued, whatever its case; http and
// https in any case still go out.
TEST_F(ModApiHttpTest, MenuApiRefusesOtherSchemes)
{
	lua_State *L = script.getStack();
	lua_getglobal(L, "core");
	ModApiHttp::InitializeAsync(L, lua_gettop(L));
	lua_pop(L, 1);
	script.run("api = core.get_http_api()");

	for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
			     "127.0.0.1/echo", "", "httpx://127.0.0.1/", "dict://127.0.0.1:11211/"}) {
		for (const std::string call : {"fetch_async", "fetch_sync"}) {
			const std::string error = errorOf("api." + call + "({url = '" + url + "'})");
			EXPECT_NE(error.find("only http:// and https:// addresses can be fetched"), std::string::npos)
					<< call << " " << url << ": " << error;
		}
	}

	const std::string upper = server.url("/echo/upper");
	ASSERT_EQ(upper.rfind("http://", 0), 0u) << upper;
	script.run("h = api.fetch_async({url = 'HTTP' .. '" + upper.substr(4) + "'})");
	waitFor("h");
	EXPECT_EQ(script.eval("r.succeeded"), "true");
	EXPECT_EQ(server.requests("/echo/upper").size(), 1u);
}
