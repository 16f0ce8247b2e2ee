// Chat lines through the client's rate limiter and queue with an injected
// wall clock, typed lines offered to a client-side mod first, and received
// lines formatted for the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"
#include "tests/support/fake_video_driver.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// A ready client whose wall clock the test moves.
class ChatClientFixture
{
public:
	explicit ChatClientFixture(u64 start = 1000) : now(start)
	{
		ClientParts parts;
		parts.wall_seconds = [this] { return now; };
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		client->setState(LC_Ready);
	}

	// The texts of the chat messages sent so far, read as the server
	// reads them.
	std::vector<std::wstring> sentLines() const
	{
		std::vector<std::wstring> out;
		for (const WireMessage &m : f.wire->sentOf(TOSERVER_CHAT_MESSAGE)) {
			EXPECT_EQ(m.channel, 0);
			EXPECT_TRUE(m.reliable);
			const std::string raw = std::string{0, (char)TOSERVER_CHAT_MESSAGE} + m.payload;
			NetworkPacket pkt;
			pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 2);
			std::wstring text;
			pkt >> text;
			out.push_back(text);
		}
		return out;
	}

	ClientFixture f;
	u64 now;
	std::unique_ptr<Client> client;
};

std::wstring numbered_line(int i)
{
	return L"line " + std::to_wstring(i);
}

} // namespace

TEST(ClientChat, RateLimitAndQueueTable)
{
	struct RateCase
	{
		const char *what;
		const char *queue_size;
		// Seconds the clock moves before the burst; allowance forced to 0
		// first when zero_allowance is set.
		bool zero_allowance;
		u64 silence;
		int burst;
		size_t sent, queued;
		bool drop_logged;
	} cases[] = {
		{"fresh client: five at once, the sixth waits", "20", false, 0, 6, 5, 1, false},
		{"eight quiet seconds from nothing give ten", "20", true, 8, 11, 10, 1, false},
		{"twenty quiet seconds are capped at ten", "20", true, 20, 11, 10, 1, false},
		{"queue size 0 drops what must wait", "0", false, 0, 7, 5, 0, true},
		{"negative queue size has no limit", "-1", false, 0, 40, 5, 35, false},
		{"queue of 3 drops the fourth waiting line", "3", false, 0, 9, 5, 3, true},
		{"queue size beyond 16 bits is held at 32767, not wrapped", "65539", false, 0, 9, 5, 4, false},
		{"queue size below 16 bits means no limit", "-65536", false, 0, 8, 5, 3, false},
	};
	for (const RateCase &c : cases) {
		SCOPED_TRACE(c.what);
		ChatClientFixture chat;
		g_settings->set("max_out_chat_queue_size", c.queue_size);
		if (c.zero_allowance) {
			// Five lines in the first second use the allowance up.
			for (int i = 0; i < 5; ++i)
				chat.client->sendChatMessage(L"warm-up");
			chat.f.wire->sent.clear();
		}
		chat.now += c.silence;
		LogCapture infos(LL_INFO);
		for (int i = 0; i < c.burst; ++i)
			chat.client->sendChatMessage(numbered_line(i));
		const std::vector<std::wstring> sent = chat.sentLines();
		EXPECT_EQ(sent.size(), c.sent);
		EXPECT_EQ(chat.client->outChatQueueSize(), c.queued);
		for (size_t i = 0; i < sent.size(); ++i)
			EXPECT_EQ(sent[i], numbered_line((int)i));
		const std::string drop_line = std::string("Could not queue chat message because "
				"maximum out chat queue size (") + c.queue_size + ") is reached.";
		EXPECT_EQ(infos.contains(drop_line), c.drop_logged);
	}
}

TEST(ClientChat, StepDrainsOneLinePerStepAsTheBucketRefills)
{
	ChatClientFixture chat;
	for (int i = 0; i < 9; ++i)
		chat.client->sendChatMessage(numbered_line(i));
	ASSERT_EQ(chat.sentLines().size(), 5u);
	ASSERT_EQ(chat.client->outChatQueueSize(), 4u);

	// Same second: the bucket is empty, nothing leaves.
	chat.client->step(0.1f);
	EXPECT_EQ(chat.sentLines().size(), 5u);

	// Two seconds refill 2.5 lines, but one step sends one.
	chat.now += 2;
	chat.client->step(0.1f);
	EXPECT_EQ(chat.sentLines().size(), 6u);
	chat.client->step(0.1f);
	EXPECT_EQ(chat.sentLines().size(), 7u);
	// 0.5 left: the next waits for the clock.
	chat.client->step(0.1f);
	EXPECT_EQ(chat.sentLines().size(), 7u);
	chat.now += 1;
	chat.client->step(0.1f);
	EXPECT_EQ(chat.sentLines().size(), 8u);
	EXPECT_EQ(chat.sentLines(), (std::vector<std::wstring>{numbered_line(0), numbered_line(1),
			numbered_line(2), numbered_line(3), numbered_line(4), numbered_line(5),
			numbered_line(6), numbered_line(7)}));
	EXPECT_EQ(chat.client->outChatQueueSize(), 1u);
	chat.client->clearOutChatQueue();
	EXPECT_EQ(chat.client->outChatQueueSize(), 0u);
}

TEST(ClientChat, TextOfAnyLengthAndContent)
{
	ChatClientFixture chat;
	// The longest line the wire takes goes out whole; one more unit, or a
	// character beyond 16 bits that would need a split pair at the end,
	// is refused with a local notice and uses no allowance.
	const std::wstring longest(65535, L'x');
	std::wstring pair_at_end(65534, L'x');
	pair_at_end += L'\U0001F600';
	chat.client->sendChatMessage(longest);
	chat.client->sendChatMessage(longest + L"x");
	chat.client->sendChatMessage(pair_at_end);
	chat.client->sendChatMessage(L"");
	chat.client->sendChatMessage(L"\x1b(c@#ff0000)");
	const std::vector<std::wstring> sent = chat.sentLines();
	ASSERT_EQ(sent.size(), 3u);
	EXPECT_EQ(sent[0], longest);
	EXPECT_EQ(sent[1], L"");
	EXPECT_EQ(sent[2], L"\x1b(c@#ff0000)");
	std::wstring line;
	for (int i = 0; i < 2; ++i) {
		ASSERT_TRUE(chat.client->getChatMessage(line));
		EXPECT_EQ(line, L"The chat message is too long to send.");
	}
	EXPECT_FALSE(chat.client->getChatMessage(line));
}

TEST(ClientChat, TypedLinesGoToClientModsFirst)
{
	ChatClientFixture chat;
	// Not loaded yet: straight to the sender; empty lines are ignored.
	chat.client->typeChatMessage(L"");
	chat.client->typeChatMessage(L".early");
	EXPECT_EQ(chat.sentLines(), std::vector<std::wstring>{L".early"});

	const std::string saved_share = porting::path_share;
	porting::path_share = VX_SOURCE_DIR;
	g_settings->set("enable_client_modding", "true");
	const std::string mods = chat.f.user.path() + "/clientmods";
	fs::CreateAllDirs(mods + "/dotcommands");
	write_file(mods + "/mods.conf", "load_mod_dotcommands = true\n");
	write_file(mods + "/dotcommands/mod.conf", "name = dotcommands\n");
	write_file(mods + "/dotcommands/init.lua",
			"core.register_on_sending_chat_message(function(message)\n"
			"  return message:sub(1, 1) == '.'\n"
			"end)\n");
	chat.client->loadMods();
	ASSERT_TRUE(chat.client->modsLoaded());

	LogCapture infos(LL_INFO);
	chat.client->typeChatMessage(L".where");
	chat.client->typeChatMessage(L"h\u00e9llo");
	EXPECT_EQ(chat.sentLines(), (std::vector<std::wstring>{L".early", L"h\u00e9llo"}));
	EXPECT_TRUE(infos.contains("Typed chat message: \".where\""));
	EXPECT_TRUE(infos.contains("Typed chat message: \"h\xc3\xa9llo\""));

	g_settings->set("enable_client_modding", "false");
	porting::path_share = saved_share;
}

TEST(ClientChat, ReceivedLinesFormattedByType)
{
	struct FormatCase
	{
		const char *what;
		int type;
		std::wstring sender, message, shown;
	} cases[] = {
		{"raw", 0, L"anna", L"plain", L"plain"},
		{"player's line", 1, L"anna", L"hi", L"<anna> hi"},
		{"player's line without a sender", 1, L"", L"hi", L"hi"},
		{"announcement", 2, L"anna", L"news", L"news"},
		{"system", 3, L"", L"Saved", L"Saved"},
		{"unknown type", 9, L"anna", L"hidden", L""},
		{"colour escapes pass through", 1, L"\x1b(c@red)anna", L"\x1b(c@#00ff00)green",
				L"<\x1b(c@red)anna> \x1b(c@#00ff00)green"},
	};
	ChatClientFixture chat;
	for (const FormatCase &c : cases)
		chat.client->pushToChatQueue(std::make_unique<ChatMessage>(
				(ChatMessageType)c.type, c.message, c.sender, 5));
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(c.what);
		std::wstring line = L"before";
		ASSERT_TRUE(chat.client->getChatMessage(line));
		EXPECT_EQ(line, c.shown);
	}
	std::wstring untouched = L"keep me";
	EXPECT_FALSE(chat.client->getChatMessage(untouched));
	EXPECT_EQ(untouched, L"keep me");
}

TEST(ClientChat, ReceivedMessagesFromTheServer)
{
	struct ReceivedCase
	{
		const char *what;
		u8 version, type;
		bool queued;
	} cases[] = {
		{"version 1, player line", 1, 1, true},
		{"system notice", 1, 3, true},
		{"unknown type", 1, 4, false},
		{"unknown version", 2, 1, false},
	};
	ChatClientFixture chat;
	for (const ReceivedCase &c : cases) {
		SCOPED_TRACE(c.what);
		NetworkPacket out(TOCLIENT_CHAT_MESSAGE, 0);
		out << c.version << c.type << std::wstring(L"anna") << std::wstring(L"hi") << (u64)77;
		const Buffer<u8> raw = out.oldForgePacket();
		NetworkPacket in;
		in.putRawPacket(*raw, raw.getSize(), PEER_ID_SERVER);
		LogCapture actions(LL_ACTION);
		chat.client->handleCommand_ChatMessage(&in);
		std::wstring line = L"none";
		EXPECT_EQ(chat.client->getChatMessage(line), c.queued);
		EXPECT_EQ(actions.contains("CHAT: hi"), c.queued);
		if (c.queued)
			EXPECT_EQ(line, c.type == 1 ? L"<anna> hi" : L"hi");
	}
}

// Nothing takes the received lines while the join runs: those waiting are
// bounded by their characters, the newest kept, a game's lines all kept.
TEST(ClientChat, ReceivedLinesWaitingAreBoundedByTheirCharacters)
{
	struct Case
	{
		const char *what;
		size_t length;
		u32 sent;
		u32 kept;
	};
	const Case cases[] = {
		{"lines of 65,535 characters", 65535, 100,
				(u32)(server_limits::k_waiting_chat_characters / (65535 + 4))},
		{"a game's lines", 200, 1000, 1000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ChatClientFixture chat;
		for (u32 i = 0; i < c.sent; i++) {
			std::wstring text = std::wstring(c.length, L'x');
			text.replace(0, std::to_wstring(i).size(), std::to_wstring(i));
			NetworkPacket out(TOCLIENT_CHAT_MESSAGE, 0);
			out << (u8)1 << (u8)CHATMESSAGE_TYPE_RAW << std::wstring(L"anna") << text << (u64)77;
			const Buffer<u8> raw = out.oldForgePacket();
			NetworkPacket in;
			in.putRawPacket(*raw, raw.getSize(), PEER_ID_SERVER);
			chat.client->handleCommand_ChatMessage(&in);
		}
		std::vector<std::wstring> lines;
		std::wstring line;
		while (chat.client->getChatMessage(line))
			lines.push_back(line);
		ASSERT_EQ(lines.size(), c.kept);
		const std::wstring newest = std::to_wstring(c.sent - 1);
		EXPECT_EQ(lines.back().substr(0, newest.size()), newest);
		EXPECT_EQ(lines.back().size(), c.length);
	}
}

TEST(ClientChat, ScreenshotNoticeLine)
{
	ChatClientFixture chat;
	TempDir shots;
	g_settings->set("screenshot_path", shots.path());
	g_settings->set("screenshot_format", "png");
	FakeVideoDriver driver;
	chat.client->setVideoDriver(&driver);

	// Not asked for: nothing happens.
	chat.client->takeScreenshotIfRequested();
	std::wstring line = L"none";
	EXPECT_FALSE(chat.client->getChatMessage(line));

	chat.client->makeScreenshot();
	chat.client->takeScreenshotIfRequested();
	ASSERT_TRUE(chat.client->getChatMessage(line));
	const std::wstring prefix = L"Saved screenshot to \"" + utf8_to_wide(shots.path()) + L"/screenshot_";
	EXPECT_EQ(line.rfind(prefix, 0), 0u) << wide_to_utf8(line);
	EXPECT_EQ(line.substr(line.size() - 5), L".png\"");
	// The request is used up.
	chat.client->takeScreenshotIfRequested();
	EXPECT_FALSE(chat.client->getChatMessage(line));

	// A failed screenshot: the writer's error line, no notice, the game
	// goes on.
	driver.screenshot_available = false;
	LogCapture errors(LL_ERROR);
	chat.client->makeScreenshot();
	chat.client->takeScreenshotIfRequested();
	EXPECT_FALSE(chat.client->getChatMessage(line));
	EXPECT_FALSE(errors.lines().empty());
	chat.client->step(0.1f);
}

namespace
{

// The null driver with its real image writers and readers, whose frame is
// a fixed picture: smooth ramps, which JPEG keeps close.
class PictureDriver : public engine::video::CNullDriver
{
public:
	// The driver keeps its own reference to the file system.
	PictureDriver() : CNullDriver(engine::io::createFileSystem(), {64, 48}) { FileSystem->drop(); }

	engine::video::IImage *createScreenShot() override
	{
		auto *frame = new engine::video::CImage(engine::video::ECF_A8R8G8B8, getScreenSize());
		for (engine::u32 y = 0; y < 48; ++y)
			for (engine::u32 x = 0; x < 64; ++x)
				frame->setPixel(x, y, picture(x, y));
		return frame;
	}
	static engine::video::SColor picture(engine::u32 x, engine::u32 y)
	{
		return engine::video::SColor(255, x * 4, y * 5, 128);
	}
};

struct ScreenshotFormatCase
{
	const char *format;
	// Largest difference per colour channel after decoding.
	int tolerance;
};

// Each format is written by the real writer and reads back as the frame;
// on a full disk the player gets the error line instead of the notice, no
// unfinished file stays behind, and the game goes on.
TEST(ClientChat, ScreenshotWrittenOrRefusedOnAFullDisk)
{
	const ScreenshotFormatCase cases[] = {{"png", 0}, {"jpg", 8}};
	for (const ScreenshotFormatCase &c : cases) {
		SCOPED_TRACE(c.format);
		ChatClientFixture chat;
		TempDir shots;
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", c.format);
		g_settings->set("screenshot_quality", "100");
		PictureDriver driver;
		chat.client->setVideoDriver(&driver);

		chat.client->makeScreenshot();
		chat.client->takeScreenshotIfRequested();
		std::wstring line;
		ASSERT_TRUE(chat.client->getChatMessage(line));
		const std::vector<fs::DirListNode> written = fs::GetDirListing(shots.path());
		ASSERT_EQ(written.size(), 1u);
		engine::video::IImage *decoded =
				driver.createImageFromFile((shots.path() + "/" + written[0].name).c_str());
		ASSERT_NE(decoded, nullptr);
		ASSERT_EQ(decoded->getDimension(), driver.getScreenSize());
		int worst = 0;
		for (engine::u32 y = 0; y < 48; ++y) {
			for (engine::u32 x = 0; x < 64; ++x) {
				const engine::video::SColor got = decoded->getPixel(x, y);
				const engine::video::SColor want = PictureDriver::picture(x, y);
				worst = std::max({worst, std::abs((int)got.getRed() - (int)want.getRed()),
						std::abs((int)got.getGreen() - (int)want.getGreen()),
						std::abs((int)got.getBlue() - (int)want.getBlue())});
			}
		}
		decoded->drop();
		EXPECT_LE(worst, c.tolerance);

		{
			vxtest::FileSizeLimit full_disk(100);
			LogCapture errors(LL_ERROR);
			chat.client->makeScreenshot();
			chat.client->takeScreenshotIfRequested();
			EXPECT_FALSE(chat.client->getChatMessage(line));
			ASSERT_EQ(errors.lines().size(), 1u);
			EXPECT_EQ(errors.lines()[0].rfind("Failed to save screenshot to \"", 0), 0u) << errors.lines()[0];
		}
		const std::vector<fs::DirListNode> after = fs::GetDirListing(shots.path());
		ASSERT_EQ(after.size(), 1u);
		EXPECT_EQ(after[0].name, written[0].name);
		chat.client->step(0.1f);
		chat.client->setVideoDriver(nullptr);
	}
}

} // namespace
