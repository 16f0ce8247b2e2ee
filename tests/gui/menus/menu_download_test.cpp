// Main menu downloads from a worker thread against the capture server on
// 127.0.0.1: bodies written whole, failures leaving the target as it was.
#include <functional>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/threads/thread.h"
#include "gui/menus/menu_download.h"
#include "net/http/httpfetch.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/http_capture_server.h"

namespace
{

// Runs one download on a thread of the program, as the menu's async
// workers do.
class MenuDownloadThread : public Thread
{
public:
	MenuDownloadThread(std::string url, std::string target) :
		Thread("MenuDownload"), m_url(std::move(url)), m_target(std::move(target))
	{}
	bool result = false;

protected:
	void *run() override
	{
		result = menuDownloadFile(m_url, m_target);
		return nullptr;
	}

private:
	std::string m_url;
	std::string m_target;
};

class MenuDownload : public ::testing::Test
{
protected:
	void SetUp() override
	{
		vxtest::set_loopback_fetch_settings(g_settings);
		httpfetch_init(2);
		files.write("package.zip", std::string("PK\x03\x04 some package bytes \x00\xff", 26));
		files.write("empty", "");
		server = std::make_unique<vxtest::HttpCaptureServer>(vxtest::HttpCaptureServer::Options{
				vxtest::source_dir() + "/tests/tools/http_capture_server.py", logs.file("log.jsonl"), "", "",
				files.path()});
	}
	void TearDown() override
	{
		server.reset();
		httpfetch_cleanup();
	}

	bool download(const std::string &url, const std::string &target)
	{
		MenuDownloadThread worker(url, target);
		worker.start();
		worker.wait();
		return worker.result;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir files;
	vxtest::TempDir logs;
	vxtest::TempDir out;
	std::unique_ptr<vxtest::HttpCaptureServer> server;
};

TEST_F(MenuDownload, BodiesAndFailures)
{
	struct DownloadCase
	{
		std::string url;
		bool ok;
		std::string body; // for ok cases
	};
	const DownloadCase cases[] = {
		{server->url("/files/package.zip"), true, vxtest::read_file(files.file("package.zip"))},
		{server->url("/files/empty"), true, ""},
		{server->url("/files/absent"), false, ""},
		{server->url("/status/404"), false, ""},
		{server->url("/status/500"), false, ""},
		{"http://name.invalid/file", false, ""},
		{server->url("/files/package.zip") + std::string(10 * 1024, 'a'), false, ""},
		{server->url("/files/package.zip\r\nX-Injected: 1"), false, ""},
		{"", false, ""},
	};
	int n = 0;
	for (const DownloadCase &c : cases) {
		// A fresh target, and one that already holds a file.
		const std::string fresh = out.file("fresh" + std::to_string(n));
		const std::string existing = out.file("existing" + std::to_string(n));
		++n;
		vxtest::write_file(existing, "the old file");
		EXPECT_EQ(download(c.url, fresh), c.ok) << c.url.substr(0, 80);
		EXPECT_EQ(download(c.url, existing), c.ok) << c.url.substr(0, 80);
		if (c.ok) {
			EXPECT_EQ(vxtest::read_file(fresh), c.body);
			EXPECT_EQ(vxtest::read_file(existing), c.body);
		} else {
			EXPECT_FALSE(fs::PathExists(fresh)) << c.url.substr(0, 80);
			EXPECT_EQ(vxtest::read_file(existing), "the old file");
		}
		EXPECT_FALSE(fs::PathExists(fresh + ".~zm"));
		EXPECT_FALSE(fs::PathExists(existing + ".~zm"));
	}
	// Nothing with a control character or over the length limit was sent.
	for (const Json::Value &request : server->requests())
		EXPECT_EQ(request["path"].asString().find('\r'), std::string::npos);
}

TEST_F(MenuDownload, TargetsThatAreNotFiles)
{
	EXPECT_FALSE(download(server->url("/files/package.zip"), out.path()));
	EXPECT_FALSE(download(server->url("/files/package.zip"), out.file("no/such/folder/file")));
	EXPECT_FALSE(download(server->url("/files/package.zip"), ""));
	EXPECT_TRUE(fs::IsDir(out.path()));
}

TEST_F(MenuDownload, EndlessBodyFails)
{
	// The endless body ends with the download's time-out (or its size
	// limit), never as a file.
	const std::string target = out.file("endless");
	vxtest::write_file(target, "kept");
	g_settings->set("curl_file_download_timeout", "5000");
	EXPECT_FALSE(download(server->url("/endless"), target));
	EXPECT_EQ(vxtest::read_file(target), "kept");
	EXPECT_FALSE(fs::PathExists(target + ".~zm"));
}

TEST_F(MenuDownload, MainThreadIsRefused)
{
	const std::string target = out.file("main");
	try {
		menuDownloadFile(server->url("/files/package.zip"), target);
		ADD_FAILURE() << "no error on the main thread";
	} catch (const ModError &e) {
		EXPECT_EQ(std::string(e.what()).rfind("You have tried to execute a synchronous HTTP request on the main "
				"thread! This offense shall be punished. (", 0), 0u) << e.what();
	}
	EXPECT_FALSE(fs::PathExists(target));
	EXPECT_FALSE(fs::PathExists(target + ".~zm"));
}

} // namespace
