// Fetching the server's media: the cache folder, the digest gate, the
// join-time downloader against real HTTP media servers (the capture server
// on 127.0.0.1) and over the scripted connection, the single-file
// downloader of pushed files, and the three media message handlers.
// Expected digests come from Python's hashlib, compressed payloads from the
// zstd command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>

#include "base/encoding/base64.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/server_data_limits.h"
#include "client/core/client_services.h"
#include "client/core/file_cache.h"
#include "net/http/httpfetch.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/tools/http_capture_server.h"

using namespace vxtest;
using namespace std::chrono_literals;

namespace
{

/*
	Fixtures shared by the suites below
*/

struct MediaFile
{
	std::string name;
	std::string data;
	std::string sha1; // raw
	std::string hex;
};

// Digests by an implementation other than ours.
std::vector<std::string> hashlib_sha1_hex(const std::vector<std::string> &datas)
{
	TempDir dir;
	std::vector<std::string> args = {"-c",
			"import hashlib, sys\n"
			"for p in sys.argv[1:]:\n"
			"    print(hashlib.sha1(open(p, 'rb').read()).hexdigest())\n"};
	for (size_t i = 0; i < datas.size(); i++) {
		dir.write("f" + std::to_string(i), datas[i]);
		args.push_back(dir.file("f" + std::to_string(i)));
	}
	const ProcessResult r = run_process("/usr/bin/python3", args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<std::string> out;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
		out.push_back(line);
	return out;
}

// Model files: the client keeps their bytes without parsing, so every
// well-formed one loads.
std::vector<MediaFile> media_files(const std::vector<std::string> &names)
{
	std::vector<std::string> datas;
	for (const std::string &name : names)
		datas.push_back("o " + name + "\n" + std::string(name.size() * 37, 'v'));
	const std::vector<std::string> hex = hashlib_sha1_hex(datas);
	std::vector<MediaFile> files;
	for (size_t i = 0; i < names.size(); i++)
		files.push_back({names[i], datas[i], from_hex(hex[i]), hex[i]});
	return files;
}

std::string zstd_command(const std::string &data)
{
	TempDir dir;
	dir.write("in", data);
	const ProcessResult r = run_process("/usr/bin/zstd", {"-q", "-c", dir.file("in")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

bool media_loaded(Client &client, const std::string &name)
{
	bool found = false;
	client.getMesh(name, &found);
	return found;
}

std::string media_cache_file(const std::string &hex)
{
	try {
		return read_file(porting::path_cache + "/media/" + hex);
	} catch (std::exception &) {
		return "<none>";
	}
}

// The names of one TOSERVER_REQUEST_MEDIA: a u16 count, then string16s.
std::vector<std::string> requested_names(const WireMessage &m)
{
	const std::string &p = m.payload;
	std::vector<std::string> names;
	const size_t count = ((u8)p[0] << 8) | (u8)p[1];
	size_t at = 2;
	for (size_t i = 0; i < count; i++) {
		const size_t len = ((u8)p[at] << 8) | (u8)p[at + 1];
		names.push_back(p.substr(at + 2, len));
		at += 2 + len;
	}
	return names;
}

std::vector<std::vector<std::string>> media_requests(ClientFixture &f)
{
	std::vector<std::vector<std::string>> out;
	for (const WireMessage &m : f.wire->sentOf(TOSERVER_REQUEST_MEDIA))
		out.push_back(requested_names(m));
	return out;
}

std::string be16(size_t v)
{
	return {(char)(v >> 8), (char)(v & 0xff)};
}

std::string be32(u32 v)
{
	return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string media_str16(const std::string &s)
{
	return be16(s.size()) + s;
}

std::string str32(const std::string &s)
{
	return be32((u32)s.size()) + s;
}

std::string hash_set_of(const std::vector<const MediaFile *> &files)
{
	std::string body = std::string("ZMHS") + be16(1);
	for (const MediaFile *f : files)
		body += f->sha1;
	return body;
}

// A packet as the transport hands it over: read from the start.
std::unique_ptr<NetworkPacket> packet_of(u16 command, const std::string &payload)
{
	std::string raw = be16(command) + payload;
	auto pkt = std::make_unique<NetworkPacket>();
	pkt->putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	return pkt;
}

// A remote media server: the capture server answering /files/<name> from a
// folder of its own.
class MediaServer
{
public:
	MediaServer() :
		m_http({source_dir() + "/tests/tools/http_capture_server.py", m_root.file("requests.log"),
				"", "", m_root.path()})
	{}

	std::string baseurl() const { return m_http.url("/files/"); }
	void hold(const MediaFile &f) const { m_root.write(f.hex, f.data); }
	void holdBytes(const MediaFile &f, const std::string &data) const { m_root.write(f.hex, data); }
	void list(const std::vector<const MediaFile *> &files) const
	{
		m_root.write("index.zmh", hash_set_of(files));
	}
	void listRaw(const std::string &body) const { m_root.write("index.zmh", body); }
	void delay(const std::string &name, int ms) const
	{
		m_root.write(name + ".delay", std::to_string(ms));
	}
	// Requested names below /files/, in arrival order.
	std::vector<std::string> requested() const
	{
		std::vector<std::string> names;
		for (const Json::Value &r : m_http.requests("/files/"))
			names.push_back(r["path"].asString().substr(7));
		return names;
	}
	const HttpCaptureServer &http() const { return m_http; }

private:
	TempDir m_root;
	HttpCaptureServer m_http;
};

} // namespace

/*
	The cache folder
*/

struct FileCacheWriteCase
{
	const char *what;
	std::string before; // "" with no file
	std::string data;
};

TEST(FileCache, WritesReadBackExactlyAndReplaceInPlace)
{
	const FileCacheWriteCase cases[] = {
		{"new file", "", "abc"},
		{"shorter data truncates", std::string(100, 'x'), "yz"},
		{"zero bytes", "old", ""},
		{"over one read chunk", "", std::string(5 * 1024, '\x07') + "end"},
	};
	for (const FileCacheWriteCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir;
		// Two missing levels: the first write makes them.
		FileCache cache(dir.file("user/cache/media"));
		if (!c.before.empty()) {
			ASSERT_TRUE(cache.update("f", c.before));
		}
		ASSERT_TRUE(cache.update("f", c.data));
		EXPECT_EQ(read_file(dir.file("user/cache/media/f")), c.data);
		std::ostringstream os;
		os << "kept:";
		EXPECT_TRUE(cache.load("f", os));
		EXPECT_EQ(os.str(), "kept:" + c.data);
		EXPECT_TRUE(cache.exists("f"));
	}
}

TEST(FileCache, MissingNamesFoldersAndBlockedFolders)
{
	TempDir dir;
	LogCapture errors(LL_ERROR);
	FileCache cache(dir.path());

	std::ostringstream os;
	EXPECT_FALSE(cache.load("missing", os));
	EXPECT_FALSE(cache.exists("missing"));
	EXPECT_TRUE(errors.lines().empty());

	mkdir(dir.file("folder").c_str(), 0755);
	EXPECT_TRUE(cache.exists("folder"));
	EXPECT_FALSE(cache.load("folder", os));

	dir.write("plain", "x");
	FileCache below_file(dir.file("plain/media"));
	errors.clear();
	below_file.createDir();
	EXPECT_EQ(errors.count("Could not create cache directory: " + dir.file("plain/media")), 1u);
	EXPECT_FALSE(below_file.update("f", "data"));

	const std::string copy_source = dir.file("source");
	write_file(copy_source, "copied");
	EXPECT_TRUE(cache.updateCopyFile("c", copy_source));
	EXPECT_EQ(read_file(dir.file("c")), "copied");
}

TEST(ClientMediaCache, FreeWritersKeepTheFirstCopy)
{
	ClientFixture f;
	const auto files = media_files({"a.obj"});
	EXPECT_TRUE(clientMediaUpdateCache(files[0].sha1, files[0].data));
	EXPECT_FALSE(clientMediaUpdateCache(files[0].sha1, "other"));
	EXPECT_EQ(media_cache_file(files[0].hex), files[0].data);

	f.user.write("copy_src", "copied");
	const std::string other_sha1(20, '\x11');
	EXPECT_TRUE(clientMediaUpdateCacheCopy(other_sha1, f.user.file("copy_src")));
	EXPECT_FALSE(clientMediaUpdateCacheCopy(other_sha1, f.user.file("copy_src")));
	EXPECT_EQ(media_cache_file(to_hex(other_sha1)), "copied");
}

/*
	The join-time downloader without remote servers
*/

TEST(ClientMediaDownloaderLocal, AnnouncementsAreCheckedByNameAndDigest)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"ok.obj", "ok2.obj"});
	LogCapture errors(LL_ERROR);
	ClientMediaDownloader d;
	d.addFile("ok.obj", files[0].sha1);
	d.addFile("ok.obj", files[1].sha1);
	d.addFile("", files[0].sha1);
	d.addFile("a/b.obj", files[0].sha1);
	d.addFile("a b.obj", files[0].sha1);
	d.addFile("short.obj", std::string(19, 'x'));
	d.addFile("long.obj", std::string(21, 'x'));
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
		"Client: ignoring duplicate media announcement sent by server: \"ok.obj\"",
		"Client: ignoring illegal file name sent by server: \"\"",
		"Client: ignoring illegal file name sent by server: \"a/b.obj\"",
		"Client: ignoring illegal file name sent by server: \"a b.obj\"",
		"Client: ignoring illegal SHA1 sent by server: " + to_hex(std::string(19, 'x')) +
				" \"short.obj\"",
		"Client: ignoring illegal SHA1 sent by server: " + to_hex(std::string(21, 'x')) +
				" \"long.obj\"",
	}));
	d.step(client.get());
	EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"ok.obj"}}));
	// The first digest was kept: the first file's bytes are accepted.
	EXPECT_TRUE(d.conventionalTransferDone("ok.obj", files[0].data, client.get()));
	EXPECT_TRUE(d.isDone());
}

TEST(ClientMediaDownloaderLocal, CachedFilesNeedNoTransferUnlessTheyFailTheGate)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"a.obj", "b.obj", "c.obj"});
	FileCache cache(porting::path_cache + "/media");
	cache.update(files[0].hex, files[0].data);
	cache.update(files[1].hex, files[1].data);
	{
		ClientMediaDownloader d;
		d.addFile("a.obj", files[0].sha1);
		d.addFile("b.obj", files[1].sha1);
		d.step(client.get());
		EXPECT_TRUE(d.isDone());
		EXPECT_TRUE(f.wire->sent.empty());
		EXPECT_TRUE(media_loaded(*client, "a.obj") && media_loaded(*client, "b.obj"));
	}
	// A cache file changed from outside is refused and fetched anew.
	cache.update(files[2].hex, "tampered");
	LogCapture info(LL_INFO);
	ClientMediaDownloader d;
	d.addFile("c.obj", files[2].sha1);
	d.step(client.get());
	EXPECT_FALSE(d.isDone());
	EXPECT_TRUE(info.contains("Client: Cached media file " + files[2].hex +
			" \"c.obj\" mismatches actual checksum "));
	EXPECT_FALSE(media_loaded(*client, "c.obj"));
	EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"c.obj"}}));
	EXPECT_TRUE(d.conventionalTransferDone("c.obj", files[2].data, client.get()));
	EXPECT_EQ(media_cache_file(files[2].hex), files[2].data);
}

TEST(ClientMediaDownloaderLocal, ConventionalStageTakesEveryFileOnceAndChecksIt)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	// e.png is no image: it arrives intact but does not load.
	const auto files = media_files({"a.obj", "b.obj", "c.obj", "d.obj", "e.png"});
	FileCache(porting::path_cache + "/media").update(files[1].hex, files[1].data);
	ClientMediaDownloader d;
	for (const MediaFile &m : files)
		d.addFile(m.name, m.sha1);
	EXPECT_FALSE(d.isStarted());
	d.step(client.get());
	EXPECT_EQ(media_requests(f),
			(std::vector<std::vector<std::string>>{{"a.obj", "c.obj", "d.obj", "e.png"}}));
	EXPECT_EQ(d.getUncachedCount(), 4);

	LogCapture errors(LL_ERROR);
	EXPECT_FALSE(d.conventionalTransferDone("x.obj", "?", client.get()));
	EXPECT_TRUE(errors.contains("Client: server sent media file that was not announced, "
			"ignoring it: \"x.obj\""));
	EXPECT_TRUE(d.conventionalTransferDone("a.obj", files[0].data, client.get()));
	EXPECT_TRUE(d.conventionalTransferDone("a.obj", files[0].data, client.get()));
	EXPECT_TRUE(errors.contains("Client: server sent media file that we already received, "
			"ignoring it: \"a.obj\""));
	EXPECT_EQ(d.getUncachedReceivedCount(), 1);

	// A copy that fails the gate does not count; the server is asked once
	// more, and never a third time.
	errors.clear();
	EXPECT_TRUE(d.conventionalTransferDone("c.obj", "wrong", client.get()));
	EXPECT_EQ(errors.count("\"c.obj\" from the server did not pass its check"), 1u);
	EXPECT_EQ(d.getUncachedReceivedCount(), 1);
	d.step(client.get());
	EXPECT_EQ(media_requests(f).back(), std::vector<std::string>{"c.obj"});
	EXPECT_TRUE(d.conventionalTransferDone("c.obj", "wrong again", client.get()));
	d.step(client.get());
	EXPECT_EQ(media_requests(f).size(), 2u);
	EXPECT_EQ(media_cache_file(files[2].hex), "<none>");
	EXPECT_TRUE(d.conventionalTransferDone("c.obj", files[2].data, client.get()));
	EXPECT_FALSE(d.isDone());
	EXPECT_TRUE(d.conventionalTransferDone("d.obj", files[3].data, client.get()));
	EXPECT_FALSE(d.isDone());
	// A file that does not load still lets the join go on.
	EXPECT_TRUE(d.conventionalTransferDone("e.png", files[4].data, client.get()));
	EXPECT_TRUE(d.isDone());
	for (size_t i = 0; i < 4; i++) {
		EXPECT_TRUE(media_loaded(*client, files[i].name)) << files[i].name;
		EXPECT_EQ(media_cache_file(files[i].hex), files[i].data) << files[i].name;
	}
	EXPECT_EQ(media_cache_file(files[4].hex), "<none>");
}

TEST(ClientMediaDownloaderLocal, ProgressFollowsTheClientsDownloader)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"a.obj", "b.obj"});
	FileCache(porting::path_cache + "/media").update(files[0].hex, files[0].data);
	int received = -1, total = -1;
	u64 bytes = 7;
	EXPECT_FALSE(client->mediaReceiveProgress(received, total, bytes));
	ClientMediaDownloader *d = client->getMediaDownloader();
	ASSERT_NE(d, nullptr);
	d->addFile("a.obj", files[0].sha1);
	d->addFile("b.obj", files[1].sha1);
	d->step(client.get());
	ASSERT_TRUE(client->mediaReceiveProgress(received, total, bytes));
	EXPECT_EQ(received, 0);
	EXPECT_EQ(total, 1);
	EXPECT_EQ(bytes, 0u);
	d->conventionalTransferDone("b.obj", files[1].data, client.get());
	ASSERT_TRUE(client->mediaReceiveProgress(received, total, bytes));
	EXPECT_EQ(received, 1);
	// The client's step lets go of a finished downloader.
	client->step(0.01f);
	EXPECT_EQ(client->getMediaDownloader(), nullptr);
	EXPECT_FALSE(client->mediaReceiveProgress(received, total, bytes));
}

TEST(ClientMediaDownloaderLocal, CacheCheckRedrawsTheLoadScreenEvery33ms)
{
	struct LoadScreens : ClientDrawingHooks
	{
		void drawLoadScreen(const std::wstring &text, float dtime, int percent) override
		{
			draws.push_back({text, dtime, percent});
		}
		struct Draw
		{
			std::wstring text;
			float dtime;
			int percent;
		};
		std::vector<Draw> draws;
	} screens;
	ClientFixture f;
	ClientParts parts;
	parts.drawing = &screens;
	// Each clock read moves 10 ms: the cache check of 10 files reads it
	// once at the start and once per file.
	parts.clock_ms = [&f] { return f.clock_ms += 10; };
	auto client = f.makeClient(std::move(parts));
	const auto files = media_files({"a.obj", "b.obj", "c.obj", "d.obj", "e.obj", "f.obj",
			"g.obj", "h.obj", "i.obj", "j.obj"});
	ClientMediaDownloader d;
	for (const MediaFile &m : files) {
		FileCache(porting::path_cache + "/media").update(m.hex, m.data);
		d.addFile(m.name, m.sha1);
	}
	d.step(client.get());
	EXPECT_TRUE(d.isDone());
	// 40 and 80 ms after the start, the bar at 30 %.
	ASSERT_EQ(screens.draws.size(), 2u);
	for (const auto &draw : screens.draws) {
		EXPECT_EQ(draw.text, L"Media...");
		EXPECT_EQ(draw.percent, 30);
	}
	EXPECT_FLOAT_EQ(screens.draws[0].dtime, 0.04f);
	EXPECT_FLOAT_EQ(screens.draws[1].dtime, 0.08f);
}

TEST(ClientMediaDownloaderLocal, RemoteServersOffOrNotOnTheWebAreNotUsed)
{
	struct RemoteCase
	{
		const char *enabled;
		const char *baseurl;
		bool warned;
	};
	const RemoteCase cases[] = {
		{"false", "http://127.0.0.1:9/", false},
		{"true", "file:///etc/", true},
		{"true", "ftp://127.0.0.1:9/", true},
		{"true", "FILE://127.0.0.1/", true},
	};
	for (const RemoteCase &c : cases) {
		SCOPED_TRACE(c.baseurl);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		g_settings->set("enable_remote_media_server", c.enabled);
		LogCapture warnings(LL_WARNING);
		const auto files = media_files({"a.obj"});
		ClientMediaDownloader d;
		d.addFile("a.obj", files[0].sha1);
		d.addRemoteServer(c.baseurl);
		d.step(client.get());
		EXPECT_EQ(warnings.contains("ignoring remote media server"), c.warned);
		EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"a.obj"}}));
	}
	EXPECT_TRUE(isAcceptableRemoteMediaURL("HTTPS://example.org/media/"));
}

/*
	The join-time downloader against remote media servers
*/

// A connected client in the init state with the fetch thread running.
class ClientMediaDownloaderRemote : public testing::Test
{
protected:
	void SetUp() override
	{
		set_loopback_fetch_settings(g_settings);
		httpfetch_init(8);
		client = f.connectedClient(LC_Init);
	}
	void TearDown() override
	{
		client.reset();
		httpfetch_cleanup();
	}

	// Steps until the downloader has no HTTP work left: it then either is
	// done or has asked over the connection.
	bool stepUntil(IClientMediaDownloader &d, const std::function<bool()> &holds)
	{
		return wait_until([&] {
			d.step(client.get());
			client->sendQueuedMediaRequests();
			return holds();
		});
	}

	ClientFixture f;
	std::unique_ptr<Client> client;
};


// a: listed by both, missing on the first; b: on the first; c: a wrong body
// on the first; d: listed by neither; e: listed by the first only, missing.
TEST_F(ClientMediaDownloaderRemote, EachFileTriesItsServersThenTheConnection)
{
	const auto files = media_files({"a.obj", "b.obj", "c.obj", "d.obj", "e.obj"});
	const MediaFile &a = files[0], &b = files[1], &c = files[2], &e = files[4];
	MediaServer first, second;
	first.list({&a, &b, &c, &e});
	first.hold(b);
	first.holdBytes(c, "not c");
	second.list({&a, &c});
	second.hold(a);
	second.hold(c);
	// The second hash set arrives late, so the first server is asked first.
	second.delay("index.zmh", 500);

	LogCapture info(LL_INFO);
	ClientMediaDownloader d;
	for (const MediaFile &m : files)
		d.addFile(m.name, m.sha1);
	d.addRemoteServer(first.baseurl());
	d.addRemoteServer(second.baseurl());
	ASSERT_TRUE(stepUntil(d, [&] { return !media_requests(f).empty(); }));

	EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"d.obj", "e.obj"}}));
	EXPECT_EQ(info.count("Client: Failed to remote-fetch 2 files. Requesting them the usual way."),
			1u);
	auto sorted = [](std::vector<std::string> v) {
		std::sort(v.begin(), v.end());
		return v;
	};
	std::vector<std::string> first_expected = {"index.zmh", a.hex, b.hex, c.hex, e.hex};
	std::vector<std::string> second_expected = {"index.zmh", a.hex, c.hex};
	EXPECT_EQ(sorted(first.requested()), sorted(first_expected));
	EXPECT_EQ(sorted(second.requested()), sorted(second_expected));
	EXPECT_TRUE(info.contains("Client: Received media file " + c.hex +
			" \"c.obj\" mismatches actual checksum "));
	for (const MediaFile *m : {&a, &b, &c}) {
		EXPECT_TRUE(media_loaded(*client, m->name)) << m->name;
		EXPECT_EQ(media_cache_file(m->hex), m->data) << m->name;
	}
	EXPECT_EQ(d.getRemoteBytesReceived(), a.data.size() + b.data.size() + c.data.size());

	std::string referer;
	ASSERT_TRUE(HttpCaptureServer::header(first.http().requests("/files/index.zmh")[0],
			"Referer", &referer));
	EXPECT_EQ(referer, "pelldorn://127.0.0.1:30000");

	EXPECT_FALSE(d.isDone());
	EXPECT_TRUE(d.conventionalTransferDone("d.obj", files[3].data, client.get()));
	EXPECT_TRUE(d.conventionalTransferDone("e.obj", e.data, client.get()));
	EXPECT_TRUE(d.isDone());
}

// The Referer names the server as the user typed it; an IPv6 address in
// brackets so that its colons do not read as the port's.
TEST_F(ClientMediaDownloaderRemote, RefererBracketsAnIPv6Address)
{
	auto v6_client = f.makeClient();
	v6_client->connect(Address(127, 0, 0, 1, 30000), "::1");
	const auto files = media_files({"a.obj"});
	MediaServer server;
	server.list({});
	ClientMediaDownloader d;
	d.addFile("a.obj", files[0].sha1);
	d.addRemoteServer(server.baseurl());
	ASSERT_TRUE(wait_until([&] {
		d.step(v6_client.get());
		return !f.wire->sentOf(TOSERVER_REQUEST_MEDIA).empty();
	}));
	std::string referer;
	ASSERT_TRUE(HttpCaptureServer::header(server.http().requests("/files/index.zmh")[0],
			"Referer", &referer));
	EXPECT_EQ(referer, "pelldorn://[::1]:30000");
}

// A server may send a file unasked while a remote request for it runs: the
// late remote answer is dropped.
TEST_F(ClientMediaDownloaderRemote, RemoteAnswerAfterTheFileCameOverTheConnection)
{
	const auto files = media_files({"a.obj"});
	MediaServer server;
	server.list({&files[0]});
	server.hold(files[0]);
	server.delay(files[0].hex, 300);
	ClientMediaDownloader d;
	d.addFile("a.obj", files[0].sha1);
	d.addRemoteServer(server.baseurl());
	ASSERT_TRUE(stepUntil(d, [&] { return !server.requested().empty() &&
			server.requested().back() == files[0].hex; }));
	EXPECT_TRUE(d.conventionalTransferDone("a.obj", files[0].data, client.get()));
	EXPECT_TRUE(d.isDone());
	ASSERT_TRUE(server.http().waitForRequests("/files/", 2).size() == 2);
	// Long enough for the answer to come back and be taken.
	for (Deadline in_a_second(1000ms); in_a_second.pending();)
		d.step(client.get());
	EXPECT_TRUE(d.isDone());
	EXPECT_TRUE(media_requests(f).empty());
	EXPECT_EQ(d.getRemoteBytesReceived(), 0u);
}

struct HashSetCase
{
	const char *what;
	std::string body;
	const char *logged;
	bool fetched_remotely;
};

TEST_F(ClientMediaDownloaderRemote, HashSetsOfWrongSizeSignatureOrVersionAreUnused)
{
	const auto files = media_files({"a.obj"});
	const MediaFile &a = files[0];
	const std::string v1 = std::string("ZMHS") + be16(1);
	const HashSetCase cases[] = {
		{"empty set", v1, nullptr, false},
		{"one digest", v1 + a.sha1, nullptr, true},
		{"25 bytes", v1 + a.sha1.substr(1), "invalid hash set file size", false},
		{"27 bytes", v1 + a.sha1 + "x", "invalid hash set file size", false},
		{"5 bytes", "ZMHS\x01", "invalid hash set file size", false},
		{"signature", std::string("ZMHX") + be16(1) + a.sha1, "invalid hash set file signature",
				false},
		{"version", std::string("ZMHS") + be16(2) + a.sha1, "unsupported hash set file version",
				false},
	};
	for (const HashSetCase &hc : cases) {
		SCOPED_TRACE(hc.what);
		TempDir fresh_cache;
		porting::path_cache = fresh_cache.path();
		MediaServer server;
		server.listRaw(hc.body);
		server.hold(a);
		f.wire->sent.clear();
		LogCapture info(LL_INFO);
		ClientMediaDownloader d;
		d.addFile("a.obj", a.sha1);
		d.addRemoteServer(server.baseurl());
		ASSERT_TRUE(stepUntil(d, [&] { return d.isDone() || !media_requests(f).empty(); }));
		EXPECT_EQ(d.isDone(), hc.fetched_remotely);
		if (hc.logged)
			EXPECT_EQ(info.count("Client: Remote server \"" + server.baseurl() +
					"\" sent invalid hash set: ClientMediaDownloader::deSerializeHashSet: " +
					hc.logged), 1u);
		else
			EXPECT_FALSE(info.contains("sent invalid hash set"));
	}
}

TEST_F(ClientMediaDownloaderRemote, LimitsFollowTheSettingsWithTheirFloors)
{
	const auto files = media_files({"a.obj"});
	const MediaFile &a = files[0];
	for (const auto &[setting, limit] : {std::pair{"8", 84}, std::pair{"100", 100}}) {
		g_settings->set("curl_parallel_limit", setting);
		MediaServer server;
		server.list({});
		ClientMediaDownloader d;
		d.addFile("a.obj", a.sha1);
		d.addRemoteServer(server.baseurl());
		d.step(client.get());
		EXPECT_EQ(d.getActiveLimit(), limit) << setting;
	}

	// "curl_file_download_timeout" 1000 still waits 5 s for a file.
	g_settings->set("curl_file_download_timeout", "1000");
	MediaServer slow;
	slow.list({&a});
	slow.hold(a);
	slow.delay(a.hex, 8000);
	f.wire->sent.clear();
	ClientMediaDownloader d;
	d.addFile("a.obj", a.sha1);
	d.addRemoteServer(slow.baseurl());
	ASSERT_TRUE(stepUntil(d, [&] { return !slow.http().requests("/files/" + a.hex).empty(); }));
	const auto asked = std::chrono::steady_clock::now();
	ASSERT_TRUE(stepUntil(d, [&] { return !media_requests(f).empty(); }));
	const auto waited = std::chrono::steady_clock::now() - asked;
	EXPECT_GT(waited, 4000ms);
	EXPECT_LT(waited, 7500ms);
}

TEST_F(ClientMediaDownloaderRemote, BodiesOverTheLimitCountAsFailed)
{
	const auto files = media_files({"big.obj"});
	MediaServer server;
	server.list({&files[0]});
	server.hold(files[0]);
	ClientMediaDownloader d(files[0].data.size() - 1);
	d.addFile("big.obj", files[0].sha1);
	d.addRemoteServer(server.baseurl());
	ASSERT_TRUE(stepUntil(d, [&] { return !media_requests(f).empty(); }));
	EXPECT_FALSE(media_loaded(*client, "big.obj"));
	EXPECT_EQ(server.requested().size(), 2u);
}

/*
	The downloader of one pushed file
*/

struct SingleDownloadCase
{
	const char *what;
	bool cached;
	std::vector<const char *> answers; // per server: "good", "404", "wrong"
	bool write_to_cache;
	size_t media_requests;
	bool done;
	bool cache_written;
};

TEST_F(ClientMediaDownloaderRemote, PushedFileTriesCacheServersThenConnection)
{
	const auto files = media_files({"p.obj"});
	const MediaFile &p = files[0];
	const SingleDownloadCase cases[] = {
		{"cached", true, {"good"}, true, 0, true, true},
		{"second server", false, {"404", "good"}, true, 0, true, true},
		{"not cacheable", false, {"good"}, false, 0, true, false},
		{"all fail", false, {"wrong", "404"}, true, 1, false, false},
		{"no servers", false, {}, true, 1, false, false},
	};
	for (const SingleDownloadCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempDir fresh_cache;
		porting::path_cache = fresh_cache.path();
		if (c.cached)
			FileCache(getMediaCacheDir()).update(p.hex, p.data);
		f.wire->sent.clear();
		std::vector<std::unique_ptr<MediaServer>> servers;
		SingleMediaDownloader d(c.write_to_cache);
		d.addFile("p.obj", p.sha1);
		for (const char *answer : c.answers) {
			servers.push_back(std::make_unique<MediaServer>());
			if (std::string(answer) == "good")
				servers.back()->hold(p);
			else if (std::string(answer) == "wrong")
				servers.back()->holdBytes(p, "wrong");
			d.addRemoteServer(servers.back()->baseurl());
		}
		LogCapture info(LL_INFO);
		ASSERT_TRUE(stepUntil(d, [&] { return d.isDone() || !media_requests(f).empty(); }));
		EXPECT_EQ(d.isDone(), c.done);
		EXPECT_EQ(media_requests(f).size(), c.media_requests);
		EXPECT_EQ(info.count("Client: Failed to remote-fetch \"p.obj\""), c.media_requests &&
				!c.answers.empty() ? 1u : 0u);
		if (!c.cached) {
			EXPECT_EQ(media_cache_file(p.hex) == p.data, c.cache_written);
		}
		// Each server asked at most once, in order, until one answered.
		size_t asked = 0;
		for (const auto &s : servers)
			asked += s->requested().size();
		EXPECT_EQ(asked, c.cached ? 0 : c.answers.size());
		if (!c.done) {
			EXPECT_TRUE(d.conventionalTransferDone("p.obj", p.data, client.get()));
			EXPECT_TRUE(d.isDone());
			EXPECT_FALSE(d.failedOverConnection());
		}
	}
}

/*
	The message handlers
*/

TEST(ClientMediaHandlers, AnnouncementInBothLayoutsFillsTheDownloader)
{
	for (u16 proto : {46, 48}) {
		SCOPED_TRACE(proto);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		client->setServerVersions(29, proto);
		g_settings->set("enable_remote_media_server", "false");
		const auto files = media_files({"a.obj", "b.obj"});
		std::string payload;
		if (proto < 48) {
			payload = be16(2);
			for (const MediaFile &m : files)
				payload += media_str16(m.name) + media_str16(base64_encode(m.sha1));
		} else {
			std::string names = be32(2) + be16(5) + be16(5) + "a.objb.obj";
			payload = str32(zstd_command(names)) + files[0].sha1 + files[1].sha1;
		}
		payload += media_str16(" http://one/ ,, https://two/ ,");
		client->handleCommand_AnnounceMedia(packet_of(TOCLIENT_ANNOUNCE_MEDIA, payload).get());
		EXPECT_EQ(client->getRemoteMediaServers(),
				(std::vector<std::string>{"http://one/", "https://two/"}));
		ASSERT_NE(client->getMediaDownloader(), nullptr);
		EXPECT_TRUE(client->getMediaDownloader()->isStarted());
		EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"a.obj", "b.obj"}}));

		LogCapture errors(LL_ERROR);
		client->handleCommand_AnnounceMedia(packet_of(TOCLIENT_ANNOUNCE_MEDIA, payload).get());
		EXPECT_TRUE(errors.contains("Client: Received media announcement but we already saw "
				"another announcement!"));
		EXPECT_EQ(client->getMediaDownloader()->getFileCount(), 2u);
	}
}

TEST(ClientMediaHandlers, EmptyAnnouncementFinishesAndLaterOnesAreRefused)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->handleCommand_AnnounceMedia(
			packet_of(TOCLIENT_ANNOUNCE_MEDIA, be16(0) + media_str16("")).get());
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_REQUEST_MEDIA).empty());
	client->step(0.01f);
	EXPECT_EQ(client->getMediaDownloader(), nullptr);
	LogCapture errors(LL_ERROR);
	client->handleCommand_AnnounceMedia(
			packet_of(TOCLIENT_ANNOUNCE_MEDIA, be16(0) + media_str16("")).get());
	EXPECT_TRUE(errors.contains("Client: Received media announcement but all media has been "
			"received already!"));
}

TEST(ClientMediaHandlers, BrokenCompressedNamesLeaveTheHandler)
{
	const std::string names = be32(1) + be16(5) + "a.obj";
	const std::string frame = zstd_command(names);
	const std::string bomb = zstd_command(std::string((64u << 20) + 1, '\0'));
	struct BrokenCase
	{
		const char *what;
		std::string payload;
	};
	const BrokenCase cases[] = {
		{"truncated frame", str32(frame.substr(0, frame.size() - 3))},
		{"not a frame", str32("garbage")},
		{"count beyond the data", str32(zstd_command(be32(3) + be16(5) + "a.obj"))},
		{"inflates past the limit", str32(bomb)},
		{"digests missing", str32(frame) + std::string(10, 'x')},
	};
	for (const BrokenCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		client->setServerVersions(29, 48);
		EXPECT_ANY_THROW(client->handleCommand_AnnounceMedia(
				packet_of(TOCLIENT_ANNOUNCE_MEDIA, c.payload).get()));
		EXPECT_FALSE(client->getMediaDownloader()->isStarted());
	}
}

TEST(ClientMediaHandlers, LateAnnouncementIsAProtocolErrorNotAnAbort)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->getMeshUpdateManager().start();
	LogCapture errors(LL_ERROR);
	client->handleCommand_AnnounceMedia(
			packet_of(TOCLIENT_ANNOUNCE_MEDIA, be16(0) + media_str16("")).get());
	EXPECT_TRUE(errors.contains("after the content was complete"));
	EXPECT_FALSE(client->getMediaDownloader()->isStarted());
}

TEST(ClientMediaHandlers, BunchesReachTheDownloaderOrArePendingPushes)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->setServerVersions(29, 48);
	const auto files = media_files({"a.obj", "p.obj"});
	const std::string names = be32(1) + be16(5) + "a.obj";
	client->handleCommand_AnnounceMedia(packet_of(TOCLIENT_ANNOUNCE_MEDIA,
			str32(zstd_command(names)) + files[0].sha1 + media_str16("")).get());

	LogCapture info(LL_INFO);
	LogCapture errors(LL_ERROR);
	client->handleCommand_Media(packet_of(TOCLIENT_MEDIA, be16(1) + be16(0) + be32(0)).get());
	EXPECT_TRUE(info.contains("Client: Received files: bunch 0/1 files=0 size=8"));

	auto bunch = [&](const std::vector<std::pair<std::string, std::string>> &named) {
		std::string payload = be16(2) + be16(1) + be32((u32)named.size());
		for (const auto &[name, data] : named)
			payload += media_str16(name) + str32(zstd_command(data));
		return packet_of(TOCLIENT_MEDIA, payload);
	};
	client->handleCommand_Media(bunch({{"x.obj", "?"}, {"a.obj", files[0].data}}).get());
	EXPECT_EQ(errors.count("Client: Received media \"x.obj\" but no downloads pending. 2 bunches, "
			"2 in this one. (init_phase=1)"), 1u);
	EXPECT_TRUE(media_loaded(*client, "a.obj"));
	client->step(0.01f);
	EXPECT_EQ(client->getMediaDownloader(), nullptr);

	// After the join: a push waiting for its file takes it.
	std::string push = media_str16(files[1].sha1) + media_str16("p.obj") + std::string(1, '\1') + be32(77);
	client->handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH, push).get());
	client->step(0.01f);
	EXPECT_EQ(media_requests(f).back(), std::vector<std::string>{"p.obj"});
	client->handleCommand_Media(bunch({{"y.obj", "?"}, {"p.obj", files[1].data}}).get());
	EXPECT_EQ(errors.count("Client: Received media \"y.obj\" but no downloads pending. 2 bunches, "
			"2 in this one. (init_phase=0)"), 1u);
	EXPECT_TRUE(media_loaded(*client, "p.obj"));
	client->step(0.01f);
	const auto have = f.wire->sentOf(TOSERVER_HAVE_MEDIA);
	ASSERT_EQ(have.size(), 1u);
	EXPECT_EQ(have[0].payload, std::string(1, '\1') + be32(77));
}

TEST(ClientMediaHandlers, IllegalPushesAreRefusedWhole)
{
	const std::string sha1(20, 's');
	struct PushCase
	{
		const char *what;
		u16 proto;
		std::string digest;
		std::string name;
		std::string data;
	};
	const PushCase cases[] = {
		{"slash", 46, sha1, "a/b.png", ""},
		{"backslash", 46, sha1, "a\\b.png", ""},
		{"space", 46, sha1, "a b.png", ""},
		{"dots", 46, sha1, "..", ""},
		{"empty name", 46, sha1, "", ""},
		{"nul", 46, sha1, std::string("a\0b.png", 7), ""},
		{"no digest", 46, "", "a.png", ""},
		{"19 bytes", 46, sha1.substr(1), "a.png", ""},
		{"21 bytes", 46, sha1 + "x", "a.png", ""},
		{"no data", 39, sha1, "a.png", ""},
	};
	for (const PushCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		client->setServerVersions(29, c.proto);
		std::string payload = media_str16(c.digest) + media_str16(c.name) + std::string(1, '\1');
		payload += c.proto >= 40 ? be32(5) : str32(c.data);
		try {
			client->handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH, payload).get());
			ADD_FAILURE() << "accepted";
		} catch (PacketError &e) {
			EXPECT_STREQ(e.what(), "Illegal filename, data or hash");
		}
		EXPECT_TRUE(client->m_pending_media_downloads.empty());
		EXPECT_TRUE(f.wire->sent.empty());
		struct stat st;
		EXPECT_NE(stat(getMediaCacheDir().c_str(), &st), 0);
	}
}

TEST(ClientMediaHandlers, PushesMergeOnlyWithTheSameNameAndContents)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"p.obj", "q.obj"});
	const MediaFile &p = files[0];
	auto push = [&](const std::string &sha1, u32 token) {
		client->handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH,
				media_str16(sha1) + media_str16("p.obj") + std::string(1, '\1') + be32(token)).get());
	};
	push(p.sha1, 5);
	push(p.sha1, 7);
	ASSERT_EQ(client->m_pending_media_downloads.size(), 1u);
	// Other contents under the same name: a download of its own.
	push(files[1].sha1, 9);
	ASSERT_EQ(client->m_pending_media_downloads.size(), 2u);
	// Both ask in the step's one request.
	client->step(0.01f);
	EXPECT_EQ(media_requests(f), (std::vector<std::vector<std::string>>{{"p.obj", "p.obj"}}));

	// The first download takes the file; the other never gets it and
	// stays pending.
	client->handleCommand_Media(packet_of(TOCLIENT_MEDIA,
			be16(1) + be16(0) + be32(1) + media_str16("p.obj") + str32(p.data)).get());
	client->step(0.01f);
	const auto have = f.wire->sentOf(TOSERVER_HAVE_MEDIA);
	ASSERT_EQ(have.size(), 1u);
	EXPECT_EQ(have[0].payload, std::string(1, '\2') + be32(7) + be32(5));
	EXPECT_EQ(client->m_pending_media_downloads.size(), 1u);
	EXPECT_EQ(media_cache_file(p.hex), p.data);

	// A wrong copy over the connection ends the download unconfirmed.
	LogCapture errors(LL_ERROR);
	client->handleCommand_Media(packet_of(TOCLIENT_MEDIA,
			be16(1) + be16(0) + be32(1) + media_str16("p.obj") + str32("wrong")).get());
	client->step(0.01f);
	EXPECT_TRUE(client->m_pending_media_downloads.empty());
	EXPECT_EQ(f.wire->sentOf(TOSERVER_HAVE_MEDIA).size(), 1u);
	EXPECT_TRUE(errors.contains("Client: not confirming pushed media \"p.obj\""));
}

// The handler only takes the push down; the step after it finds the file
// in the cache and confirms it.
TEST(ClientMediaHandlers, CachedPushFinishesAndIsConfirmedInTheNextStep)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"p.obj"});
	FileCache(getMediaCacheDir()).update(files[0].hex, files[0].data);
	client->handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH,
			media_str16(files[0].sha1) + media_str16("p.obj") + std::string(1, '\0') + be32(3)).get());
	ASSERT_EQ(client->m_pending_media_downloads.size(), 1u);
	EXPECT_FALSE(client->m_pending_media_downloads.begin()->second.downloader->isStarted());
	EXPECT_FALSE(media_loaded(*client, "p.obj"));
	client->step(0.01f);
	EXPECT_TRUE(media_loaded(*client, "p.obj"));
	EXPECT_EQ(f.wire->sentOf(TOSERVER_HAVE_MEDIA).size(), 1u);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_REQUEST_MEDIA).empty());
	EXPECT_TRUE(client->m_pending_media_downloads.empty());
}

TEST(ClientMediaHandlers, OldPushesCarryTheirDataAndAreNeverConfirmed)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->setServerVersions(29, 39);
	const auto files = media_files({"p.obj", "q.obj"});
	auto push = [&](const MediaFile &m, const std::string &data, bool cached) {
		client->handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH,
				media_str16(m.sha1) + media_str16(m.name) + std::string(1, cached ? '\1' : '\0') +
						str32(data)).get());
	};
	LogCapture verbose(LL_VERBOSE);
	push(files[0], "wrong", true);
	EXPECT_TRUE(verbose.contains("Hash of file data mismatches, ignoring."));
	EXPECT_FALSE(media_loaded(*client, "p.obj"));
	push(files[0], files[0].data, true);
	push(files[1], files[1].data, false);
	EXPECT_TRUE(media_loaded(*client, "p.obj") && media_loaded(*client, "q.obj"));
	EXPECT_EQ(media_cache_file(files[0].hex), files[0].data);
	EXPECT_EQ(media_cache_file(files[1].hex), "<none>");
	client->step(0.01f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_HAVE_MEDIA).empty());
}

// The join does not wait forever for content that stopped coming: any
// growing count is progress; a time-out without any ends the wait. The
// downloader names the file whose copies failed their check, and counts
// what it loaded against the join's limit.
TEST(ClientMediaDownloaderLocal, AStalledJoinIsNoticedAndNamesTheFailingFile)
{
	ContentStallWatch watch(10.0f);
	EXPECT_FALSE(watch.update(6.0f, 0));
	EXPECT_FALSE(watch.update(3.0f, 0));
	EXPECT_FALSE(watch.update(3.0f, 1)) << "progress starts the time again";
	EXPECT_FALSE(watch.update(9.0f, 1));
	EXPECT_TRUE(watch.update(1.0f, 1));
	EXPECT_EQ(ContentStallWatch().timeout(), ContentStallWatch::DEFAULT_TIMEOUT);

	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files({"a.obj", "b.obj"});
	ClientMediaDownloader d;
	for (const MediaFile &m : files)
		d.addFile(m.name, m.sha1);
	d.step(client.get());
	EXPECT_EQ(d.lastFailedCheck(), "");
	EXPECT_TRUE(d.conventionalTransferDone("b.obj", "wrong", client.get()));
	EXPECT_EQ(d.lastFailedCheck(), "b.obj");
	EXPECT_EQ(d.loadedBytes(), 0u);
	EXPECT_TRUE(d.conventionalTransferDone("a.obj", files[0].data, client.get()));
	EXPECT_EQ(d.loadedBytes(), files[0].data.size());
}

namespace
{

void push_token(Client &client, const MediaFile &m, u32 token)
{
	client.handleCommand_MediaPush(packet_of(TOCLIENT_MEDIA_PUSH,
			media_str16(m.sha1) + media_str16(m.name) + std::string(1, '\0') + be32(token)).get());
}

// Files over the connection, `per_message` to a TOCLIENT_MEDIA.
void send_media(Client &client, const std::vector<const MediaFile *> &files, size_t per_message = 100)
{
	for (size_t start = 0; start < files.size(); start += per_message) {
		const size_t n = std::min(per_message, files.size() - start);
		std::string payload = be16(1) + be16(0) + be32((u32)n);
		for (size_t i = start; i < start + n; i++)
			payload += media_str16(files[i]->name) + str32(files[i]->data);
		client.handleCommand_Media(packet_of(TOCLIENT_MEDIA, payload).get());
	}
}

std::vector<const MediaFile *> pointers(const std::vector<MediaFile> &files)
{
	std::vector<const MediaFile *> out;
	for (const MediaFile &m : files)
		out.push_back(&m);
	return out;
}

// The tokens of every TOSERVER_HAVE_MEDIA sent, checking each message's
// form: a count of 1 to 255, then that many tokens.
std::vector<u32> acknowledged(ClientFixture &f, size_t *messages = nullptr)
{
	std::vector<u32> tokens;
	const auto have = f.wire->sentOf(TOSERVER_HAVE_MEDIA);
	for (const WireMessage &m : have) {
		const size_t count = (u8)m.payload[0];
		EXPECT_GE(count, 1u);
		EXPECT_EQ(m.payload.size(), 1 + 4 * count);
		for (size_t i = 0; i < count; i++) {
			const std::string b = m.payload.substr(1 + 4 * i, 4);
			tokens.push_back(((u32)(u8)b[0] << 24) | ((u32)(u8)b[1] << 16) |
					((u32)(u8)b[2] << 8) | (u32)(u8)b[3]);
		}
	}
	if (messages)
		*messages = have.size();
	std::sort(tokens.begin(), tokens.end());
	return tokens;
}

std::vector<std::string> numbered_names(const char *prefix, size_t count)
{
	std::vector<std::string> names;
	for (size_t i = 0; i < count; i++) {
		char name[32];
		std::snprintf(name, sizeof(name), "%s%04zu.obj", prefix, i);
		names.push_back(name);
	}
	return names;
}

} // namespace

// A mod may push hundreds of files at once (textures for a joining player):
// there is no bound on their number, every one is fetched and every push
// is acknowledged, in messages of at most 255 tokens. The files are asked
// for together, a step's starts to a request.
TEST(ClientMediaHandlers, ManyPushesAtOnceAreAllAcknowledgedInBatches)
{
	for (size_t count : {300u, 2000u}) {
		SCOPED_TRACE(count);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		const auto files = media_files(numbered_names("p", count));
		for (size_t i = 0; i < count; i++)
			push_token(*client, files[i], (u32)(1000 + i));
		EXPECT_EQ(client->m_pending_media_downloads.size(), count);
		EXPECT_TRUE(media_requests(f).empty());
		const size_t steps = (count + server_limits::k_push_starts_per_step - 1) /
				server_limits::k_push_starts_per_step;
		for (size_t i = 0; i < steps; i++)
			client->step(0.01f);
		const auto requests = media_requests(f);
		ASSERT_EQ(requests.size(), steps);
		std::vector<std::string> asked;
		for (const auto &r : requests)
			asked.insert(asked.end(), r.begin(), r.end());
		EXPECT_EQ(asked, numbered_names("p", count));
		send_media(*client, pointers(files));
		client->step(0.01f);
		size_t messages = 0;
		const std::vector<u32> tokens = acknowledged(f, &messages);
		EXPECT_EQ(messages, (count + 254) / 255);
		ASSERT_EQ(tokens.size(), count);
		for (size_t i = 0; i < count; i++)
			ASSERT_EQ(tokens[i], 1000 + i);
		EXPECT_TRUE(client->m_pending_media_downloads.empty());
		EXPECT_TRUE(media_loaded(*client, files.back().name));
	}
}

// What waiting pushes hold is bounded, not their number: at the share a
// push (or a token merged into a waiting one) is refused; once one ends,
// there is room again. (Here a share of ten pushes and two more tokens.)
TEST(ClientMediaHandlers, WaitingPushesAreBoundedByWhatTheyHold)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files(numbered_names("w", 12));
	const u64 entry = server_limits::k_waiting_push_entry_bytes + files[0].name.size() +
			server_limits::k_waiting_push_token_bytes;
	client->setMediaLimits(server_limits::k_join_media_bytes, server_limits::k_session_held_bytes,
			10 * entry + 2 * server_limits::k_waiting_push_token_bytes);
	for (u32 i = 0; i < 10; i++)
		push_token(*client, files[i], i);
	push_token(*client, files[0], 100);
	push_token(*client, files[0], 101);
	EXPECT_THROW(push_token(*client, files[0], 102), DataLimitError);
	EXPECT_THROW(push_token(*client, files[10], 10), DataLimitError);
	EXPECT_EQ(client->m_pending_media_downloads.size(), 10u);

	send_media(*client, {&files[0]});
	client->step(0.01f);
	EXPECT_EQ(acknowledged(f), (std::vector<u32>{0, 100, 101}));
	push_token(*client, files[10], 10);
	EXPECT_EQ(client->m_pending_media_downloads.size(), 10u);
}

// The media the client keeps are bounded over the whole session, the
// join's and the pushed ones together: a push that fits exactly is taken;
// one byte more is refused, logged and never acknowledged, and the session
// goes on until the server keeps pushing past the bound.
TEST(ClientMediaHandlers, PushedMediaAreBoundedOverTheSession)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const auto files = media_files(numbered_names("s", 2 + server_limits::k_refusals_before_leaving));
	const u64 limit = files[0].data.size() + files[1].data.size();
	client->setMediaLimits(server_limits::k_join_media_bytes, limit,
			server_limits::k_waiting_push_bytes);
	LogCapture errors(LL_ERROR);
	for (u32 i = 0; i < 2; i++) {
		push_token(*client, files[i], i);
		send_media(*client, {&files[i]});
	}
	client->step(0.01f);
	EXPECT_EQ(acknowledged(f), (std::vector<u32>{0, 1}));
	EXPECT_EQ(client->serverHeldAccount().held(), limit);

	for (u32 i = 2; i < files.size(); i++) {
		SCOPED_TRACE(i);
		push_token(*client, files[i], i);
		send_media(*client, {&files[i]});
		if (i + 1 < files.size()) {
			EXPECT_NO_THROW(client->step(0.01f));
			EXPECT_FALSE(media_loaded(*client, files[i].name));
			continue;
		}
		try {
			client->step(0.01f);
			FAIL() << "the session went on";
		} catch (const ClientSessionError &e) {
			EXPECT_NE(std::string(e.what()).find(
							  "The server sent more data than allowed (TOCLIENT_MEDIA_PUSH: "
							  "Media push \"" + files[i].name + "\""),
					std::string::npos)
					<< e.what();
		}
	}
	EXPECT_EQ(acknowledged(f), (std::vector<u32>{0, 1}));
	EXPECT_EQ(client->serverHeldAccount().held(), limit);
	EXPECT_TRUE(errors.contains("Client: refused TOCLIENT_MEDIA_PUSH from the server: Media push "
								"\"s0002.obj\": the server's media would take the client past"));
}

// The join's files count against its limit as each is taken, also when
// they all come in one message and end the download in one step: the wait
// for the content then ends with the reason, after the downloader is gone.
TEST(ClientMediaHandlers, TheJoinsFilesArrivingTogetherAreBoundedToo)
{
	const auto files = media_files({"a.obj", "b.obj", "c.obj"});
	const u64 two = files[0].data.size() + files[1].data.size();
	for (u64 limit : {two + files[2].data.size(), two + files[2].data.size() - 1}) {
		SCOPED_TRACE(limit);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		client->setMediaLimits(limit, server_limits::k_session_held_bytes,
				server_limits::k_waiting_push_bytes);
		std::string announcement = be16(files.size());
		for (const MediaFile &m : files)
			announcement += media_str16(m.name) + media_str16(base64_encode(m.sha1));
		client->handleCommand_AnnounceMedia(
				packet_of(TOCLIENT_ANNOUNCE_MEDIA, announcement + media_str16("")).get());
		send_media(*client, pointers(files));
		client->step(0.01f);
		EXPECT_EQ(client->getMediaDownloader(), nullptr);
		ContentStallWatch watch;
		const std::string failure = client->contentWaitFailure(watch, 0.05f);
		const bool within = limit == two + files[2].data.size();
		EXPECT_EQ(media_loaded(*client, "c.obj"), within);
		if (within) {
			EXPECT_EQ(failure, "");
			EXPECT_EQ(client->joinMediaBytes(), limit);
		} else {
			EXPECT_TRUE(failure.starts_with("The server's media are larger than the ")) << failure;
			EXPECT_EQ(client->joinMediaBytes(), two);
		}
	}
}

// The join's transfers from a remote server (its hash set, then each file)
// hold the body's cap of 64 MiB in the account of what the server makes the
// client hold while they run, beside the files kept so far: with room for
// two, two run at once and every file still comes from the remote server;
// with room for none, nothing is asked of it and every file comes over the
// connection.
TEST_F(ClientMediaDownloaderRemote, TheJoinsTransfersHoldTheirCapWhileTheyRun)
{
	const u64 cap = ClientMediaDownloader::MEDIA_BODY_LIMIT;
	for (const u64 room : {2 * cap + 4096, cap - 1}) {
		SCOPED_TRACE(room);
		f.wire->sent.clear();
		auto joining = f.connectedClient(LC_Init);
		// Files of their own each time: the media cache keeps the last ones.
		const auto files = media_files(numbered_names(room > cap ? "j" : "k", 6));
		MediaServer server;
		server.list(pointers(files));
		for (const MediaFile &m : files)
			server.hold(m);
		joining->setMediaLimits(server_limits::k_join_media_bytes, room,
				server_limits::k_waiting_push_bytes);
		LogCapture warnings(LL_WARNING);
		std::string announcement = be16(files.size());
		for (const MediaFile &m : files)
			announcement += media_str16(m.name) + media_str16(base64_encode(m.sha1));
		joining->handleCommand_AnnounceMedia(
				packet_of(TOCLIENT_ANNOUNCE_MEDIA, announcement + media_str16(server.baseurl()))
						.get());
		u64 most = 0;
		ASSERT_TRUE(wait_until([&] {
			joining->step(0.01f);
			most = std::max(most, joining->serverHeldAccount().held());
			return joining->getMediaDownloader() == nullptr || !media_requests(f).empty();
		}));
		u64 kept = 0;
		for (const MediaFile &m : files)
			kept += m.data.size();
		if (room > cap) {
			EXPECT_EQ(joining->getMediaDownloader(), nullptr);
			EXPECT_TRUE(media_requests(f).empty());
			EXPECT_EQ(server.requested().size(), files.size() + 1);
			EXPECT_GT(most, 2 * cap - 1);
			EXPECT_LE(most, room);
			EXPECT_EQ(joining->serverHeldAccount().held(), kept);
		} else {
			EXPECT_TRUE(server.requested().empty());
			EXPECT_EQ(media_requests(f).size(), 1u);
			EXPECT_EQ(media_requests(f)[0].size(), files.size());
			EXPECT_TRUE(warnings.contains("Client: not contacting remote server"));
			EXPECT_EQ(most, 0u);
		}
	}
}

// Pushes fetched from a remote server each hold a transfer at the body's
// cap of 64 MiB against the session's media while it runs: those that find
// no room wait for their turn, in order, and start as the others end; every
// one is fetched and acknowledged. (Here room for two transfers.)
TEST_F(ClientMediaDownloaderRemote, PushesWaitForRoomForTheirTransfers)
{
	const auto files = media_files(numbered_names("r", 6));
	MediaServer server;
	for (const MediaFile &m : files)
		server.hold(m);
	client->handleCommand_AnnounceMedia(
			packet_of(TOCLIENT_ANNOUNCE_MEDIA, be16(0) + media_str16(server.baseurl())).get());
	client->step(0.01f);
	ASSERT_EQ(client->getMediaDownloader(), nullptr);
	const u64 cap = ClientMediaDownloader::MEDIA_BODY_LIMIT;
	client->setMediaLimits(server_limits::k_join_media_bytes, 2 * cap + 4096,
			server_limits::k_waiting_push_bytes);
	for (u32 i = 0; i < files.size(); i++)
		push_token(*client, files[i], i);
	client->step(0.01f);
	size_t started = 0;
	for (const auto &[number, p] : client->m_pending_media_downloads)
		started += p.downloader->isStarted();
	EXPECT_EQ(started, 2u);
	EXPECT_EQ(client->serverHeldAccount().held(), 2 * cap);

	ASSERT_TRUE(wait_until([&] {
		client->step(0.01f);
		EXPECT_LE(client->serverHeldAccount().held(), client->serverHeldAccount().limit());
		return acknowledged(f).size() == files.size();
	}));
	EXPECT_EQ(acknowledged(f), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(server.requested().size(), files.size());
	EXPECT_TRUE(media_requests(f).empty());
	u64 kept = 0;
	for (const MediaFile &m : files)
		kept += m.data.size();
	EXPECT_EQ(client->serverHeldAccount().held(), kept);
}
