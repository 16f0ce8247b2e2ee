#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "net/protocol/toclient.h"
#include "base/chat/chatmessage.h"
#include "server/core/server.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/log_capture.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/objects/hud.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "server/world/serverenvironment.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/sky_params.h"

using namespace vxtest;

namespace
{

// Big-endian bytes written by hand, apart from the packet code.
struct B
{
	std::string s;
	B &b8(unsigned v)
	{
		s += (char)v;
		return *this;
	}
	B &b16(unsigned v) { return b8((v >> 8) & 0xFF).b8(v & 0xFF); }
	B &b32(unsigned v) { return b16(v >> 16).b16(v & 0xFFFF); }
	B &b64(unsigned long long v) { return b32((unsigned)(v >> 32)).b32((unsigned)v); }
	B &f(float v)
	{
		unsigned bits;
		std::memcpy(&bits, &v, 4);
		return b32(bits);
	}
	B &str(const std::string &v) { return b16((unsigned)v.size()).raw(v); }
	B &lstr(const std::string &v) { return b32((unsigned)v.size()).raw(v); }
	B &raw(const std::string &v)
	{
		s += v;
		return *this;
	}
	B &wide(const std::u16string &v)
	{
		b16((unsigned)v.size());
		for (char16_t c : v)
			b16(c);
		return *this;
	}
	operator std::string() const { return s; }
};

using ServerSend = RecordingServerTest;

} // namespace

TEST_F(ServerSend, EveryBuilderAsTheClientReadsIt)
{
	const v2f frames[4] = {v2f(0, 79), v2f(168, 187), v2f(189, 198), v2f(200.5f, 219)};
	HudElement hud;
	hud.type = HUD_ELEM_STATBAR;
	hud.position = v2f(0.5f, 1);
	hud.name = "hp";
	hud.scale = v2f(1, 1);
	hud.text = "heart.png";
	hud.number = 20;
	hud.item = 3;
	hud.direction = 1;
	hud.alignment = v2f(-1, 0);
	hud.offset = v2f(-265, -88);
	hud.world_pos = v3f(1, 2, 3);
	hud.size = v2f(24, 24.5f);
	hud.z_index = -2;
	hud.text2 = "t2";
	hud.style = 5;
	hud.hideable = false;
	SkyboxParams regular;
	SkyboxParams skybox;
	skybox.type = "skybox";
	skybox.textures = {"a.png", "b.png"};
	skybox.clouds = false;
	Lighting light;
	light.has_light_curve = true;
	for (int i = 0; i < 16; i++)
		light.light_curve[i] = (u8)(i * 16);
	RemotePlayer player("sam", nullptr);
	player.setPeerId(2);
	player.allowed_camera_mode = CAMERA_MODE_THIRD;
	const std::string hp_s("hp");
	const v2f size(3.7f, 4);

	struct Case
	{
		const char *sender;
		u16 proto;
		std::function<void()> send;
		std::string bytes;
		std::string decoded;
	};
	const Case cases[] = {
		{"SendHP", 40, [&] { server->SendHP(2, 17, true); }, B().b16(17).b8(1),
				"HP 17 1"},
		{"SendBreath", 40, [&] { server->SendBreath(2, 9); }, B().b16(9), "BREATH 9"},
		{"SendMovePlayerRel", 40, [&] { server->SendMovePlayerRel(2, v3f(1, -2, 0.5f)); },
				B().f(1).f(-2).f(0.5f), "MOVE_PLAYER_REL 1 -2 0.5"},
		{"SendPlayerSpeed", 40, [&] { server->SendPlayerSpeed(2, v3f(0, 65, 0)); },
				B().f(0).f(65).f(0), "PLAYER_SPEED 0 65 0"},
		{"SendPlayerFov", 40, [&] { server->SendPlayerFov(2, 1.5f, true, 0.25f); },
				B().f(1.5f).b8(1).f(0.25f), "FOV 1.5 1 0.25"},
		{"SendEyeOffset", 40,
				[&] { server->SendEyeOffset(2, v3f(0, 1, 0), v3f(0, 2, -3), v3f(1, 1, 1)); },
				B().f(0).f(1).f(0).f(0).f(2).f(-3).f(1).f(1).f(1),
				"EYE_OFFSET 0 1 0 0 2 -3 1 1 1"},
		{"SendLocalPlayerAnimations", 46,
				[&] { server->SendLocalPlayerAnimations(2, frames, 30); },
				B().f(0).f(79).f(168).f(187).f(189).f(198).f(200.5f).f(219).f(30),
				"LOCAL_PLAYER_ANIMATIONS 0 79 168 187 189 198 200.5 219 30"},
		{"SendLocalPlayerAnimations", 45,
				[&] { server->SendLocalPlayerAnimations(2, frames, 30); },
				B().b32(0).b32(79).b32(168).b32(187).b32(189).b32(198).b32(200).b32(219).f(30),
				"LOCAL_PLAYER_ANIMATIONS 0 79 168 187 189 198 200 219 30"},
		{"SendCamera", 40, [&] { server->SendCamera(2, &player); }, B().b8(2), "CAMERA 2"},
		{"SendCSMRestrictionFlags", 40, [&] { server->SendCSMRestrictionFlags(2); },
				B().b64(0).b32(8), "CSM_RESTRICTION_FLAGS 0 8"},
		{"SendMovement", 40, [&] { server->SendMovement(2); },
				B().f(3).f(2).f(10).f(4).f(1.35f).f(20).f(3).f(6.5f).f(1).f(0.5f).f(10).f(
						9.81f),
				"MOVEMENT 3 2 10 4 1.35 20 3 6.5 1 0.5 10 9.81"},
		{"SendPlayerPrivileges", 40,
				[&] { server->SendPlayerPrivileges(2, {"fly", "interact"}); },
				B().b16(2).str("fly").str("interact"), "PRIVILEGES b'fly' b'interact'"},
		{"SendShowFormspecMessage", 40,
				[&] { server->SendShowFormspecMessage(2, "size[1,1]", "f:one"); },
				B().lstr("size[1,1]").str("f:one"), "SHOW_FORMSPEC b'size[1,1]' b'f:one'"},
		{"SendHUDAdd", 52, [&] { server->SendHUDAdd(2, 7, hud); },
				B().b32(7).b8(2).f(0.5f).f(1).str("hp").f(1).f(1).str("heart.png").b32(20)
						.b32(3).b32(1).f(-1).f(0).f(-265).f(-88).f(1).f(2).f(3).f(24)
						.f(24.5f).b16(0xFFFE).str("t2").b32(5).b8(0),
				"HUDADD id7 type2 0.5 1 b'hp' 1 1 b'heart.png' 20 3 1 -1 0 -265 -88 1 2 3 "
				"24 24.5 z-2 b't2' style5 hideable0"},
		{"SendHUDAdd", 51, [&] { server->SendHUDAdd(2, 7, hud); },
				B().b32(7).b8(2).f(0.5f).f(1).str("hp").f(1).f(1).str("heart.png").b32(20)
						.b32(3).b32(1).f(-1).f(0).f(-265).f(-88).f(1).f(2).f(3).b32(24)
						.b32(24).b16(0xFFFE).str("t2").b32(5).b8(0),
				"HUDADD id7 type2 0.5 1 b'hp' 1 1 b'heart.png' 20 3 1 -1 0 -265 -88 1 2 3 "
				"24 24 z-2 b't2' style5 hideable0"},
		{"SendHUDChange", 52, [&] { server->SendHUDChange(2, 7, HUD_STAT_SIZE, &size); },
				B().b32(7).b8(10).f(3.7f).f(4), "HUDCHANGE id7 stat10 3.7 4"},
		{"SendHUDChange", 51, [&] { server->SendHUDChange(2, 7, HUD_STAT_SIZE, &size); },
				B().b32(7).b8(10).b32(3).b32(4), "HUDCHANGE id7 stat10 3 4"},
		{"SendHUDChange", 52, [&] { server->SendHUDChange(2, 7, HUD_STAT_NAME, &hp_s); },
				B().b32(7).b8(1).str("hp"), "HUDCHANGE id7 stat1 b'hp'"},
		{"SendHUDRemove", 40, [&] { server->SendHUDRemove(2, 7); }, B().b32(7), "HUDRM 7"},
		{"SendHUDSetFlags", 40, [&] { server->SendHUDSetFlags(2, 0x20, 0x60); },
				B().b32(0x20).b32(0x60), "HUD_SET_FLAGS 0x20 0x60"},
		{"SendSetSky", 39, [&] { server->SendSetSky(2, regular); },
				B().b32(0xFFFFFFFF).str("regular").b8(1).b32(0xFFF47D1D).b32(0xFF8099CC)
						.str("default").b32(0xFF61B5F5).b32(0xFF90D3F6).b32(0xFFB4BAFA)
						.b32(0xFFBAC1F0).b32(0xFF006BFF).b32(0xFF4090FF).b32(0xFF646464)
						.f(-1024).b16(0xFFFF).f(-1).b32(0).b8(1),
				"SET_SKY ffffffff b'regular' clouds1 fff47d1d ff8099cc b'default' ff61b5f5 "
				"ff90d3f6 ffb4bafa ffbac1f0 ff006bff ff4090ff ff646464 -1024 fogdist-1 -1 "
				"00000000 autodim1"},
		{"SendSetSky", 39, [&] { server->SendSetSky(2, skybox); },
				B().b32(0xFFFFFFFF).str("skybox").b8(0).b32(0xFFF47D1D).b32(0xFF8099CC)
						.str("default").b16(2).str("a.png").str("b.png").f(-1024)
						.b16(0xFFFF).f(-1).b32(0).b8(1),
				"SET_SKY ffffffff b'skybox' clouds0 fff47d1d ff8099cc b'default' b'a.png' "
				"b'b.png' -1024 fogdist-1 -1 00000000 autodim1"},
		{"SendSetSky", 38, [&] { server->SendSetSky(2, skybox); },
				B().b32(0xFFFFFFFF).str("skybox").b16(2).str("a.png").str("b.png").b8(0),
				"SET_SKY ffffffff b'skybox' b'a.png' b'b.png' clouds0"},
		{"SendSetSun", 40, [&] { server->SendSetSun(2, SunParams()); },
				B().b8(1).str("sun.png").str("sun_tonemap.png").str("sunrisebg.png").b8(1)
						.f(1),
				"SET_SUN 1 b'sun.png' b'sun_tonemap.png' b'sunrisebg.png' 1 1"},
		{"SendSetMoon", 40, [&] { server->SendSetMoon(2, MoonParams()); },
				B().b8(1).str("moon.png").str("moon_tonemap.png").f(1),
				"SET_MOON 1 b'moon.png' b'moon_tonemap.png' 1"},
		{"SendSetStars", 40, [&] { server->SendSetStars(2, StarParams()); },
				B().b8(1).b32(1000).b32(0x69EBEBFF).f(1).f(0).b64(0),
				"SET_STARS 1 1000 69ebebff 1 0 0"},
		{"SendCloudParams", 40, [&] { server->SendCloudParams(2, CloudParams()); },
				B().f(0.4f).b32(0xE5F0F0FF).b32(0xFF000000).f(120).f(16).f(0).f(-2)
						.b32(0xFFCCCCCC),
				"CLOUD_PARAMS 0.4 e5f0f0ff ff000000 120 16 0 -2 ffcccccc"},
		{"SendOverrideDayNightRatio", 40,
				[&] { server->SendOverrideDayNightRatio(2, true, 0.5f); },
				B().b8(1).b16(32767), "OVERRIDE_DAY_NIGHT_RATIO 1 32767"},
		{"SendSetLighting", 40, [&] { server->SendSetLighting(2, light); },
				B().f(0).f(1).f(-3).f(-3).f(0).f(1000).f(1000).f(1).f(0).b32(0xFF000000)
						.f(0.05f).f(1).f(1).f(0).f(0).f(0).b8(1)
						.raw(std::string("\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0"
										 "\xc0\xd0\xe0\xf0",
								16))
						.f(1.8f),
				"SET_LIGHTING 0 1 -3 -3 0 1000 1000 1 0 ff000000 0.05 1 1 0 0 0 curve1 "
				"00102030405060708090a0b0c0d0e0f0 1.8"},
		{"SendChatMessage", 40,
				[&] {
					server->SendChatMessage(2, ChatMessage(CHATMESSAGE_TYPE_SYSTEM,
									   L"h\U0001F600i", L"ann", 1700000000));
				},
				B().b8(1).b8(3).wide(u"ann").wide(u"h\U0001F600i").b64(1700000000),
				"CHAT_MESSAGE v1 type3 'ann' 'h\U0001F600i' 1700000000"},
		{"SendDetachedInventory", 40,
				[&] { server->SendDetachedInventory("chest", nullptr, 2, false); },
				B().str("chest").b8(0), "DETACHED_INVENTORY b'chest' 0"},
	};

	std::vector<std::pair<u16, RecordedMessage>> all;
	for (const Case &c : cases) {
		clients->clients.clear();
		clients->add(2, CS_Active, c.proto);
		clients->sent.clear();
		c.send();
		ASSERT_EQ(clients->sent.size(), 1u) << c.sender << " proto " << c.proto;
		const RecordedMessage &m = clients->sent[0];
		EXPECT_EQ(m.peer_id, 2) << c.sender;
		EXPECT_EQ(hex(m.payload), hex(c.bytes)) << c.sender << " proto " << c.proto;
		// Everything but bulk data travels reliably on channel 0.
		EXPECT_EQ(m.channel, 0) << c.sender;
		EXPECT_TRUE(m.reliable) << c.sender;
		all.emplace_back(c.proto, m);
	}
	const std::vector<std::string> decoded = decode_all(user, all);
	ASSERT_EQ(decoded.size(), std::size(cases));
	for (size_t i = 0; i < decoded.size(); i++)
		EXPECT_EQ(decoded[i], cases[i].decoded) << cases[i].sender << " proto "
							 << cases[i].proto;
}

TEST_F(ServerSend, LayoutsThatDependOnTheProtocol)
{
	RemotePlayer player("sam", nullptr);
	player.setPeerId(2);
	ParticleParameters p;
	struct Case
	{
		u16 proto;
		std::function<void()> send;
		std::vector<std::string> decoded;
	};
	const Case cases[] = {
		{52, [&] { server->SendInventory(&player, false, true); },
				{"INVENTORY b'List main 32\\nWidth 0\\nEmpty\\nEmpty"}},
		{51, [&] { server->SendInventory(&player, false, true); },
				{"INVENTORY b'List main 32\\nWidth 0\\nEmpty\\nEmpty"}},
		// Nothing changed since: only "KeepList" lines.
		{52, [&] { server->SendInventory(&player, true, false); },
				{"INVENTORY b'KeepList main\\nKeepList craft\\nKeepList craftpreview\\n"
				 "KeepList craftresult\\nEndInventory\\n' 0"}},
		{54, [&] { server->SendSpawnParticles(&player, {p, p, p}); },
				{"SPAWN_PARTICLE_BATCH particles:"}},
		{53, [&] { server->SendSpawnParticles(&player, {p, p}); },
				{"SPAWN_PARTICLE particle:", "SPAWN_PARTICLE particle:"}},
		// One particle is never a batch.
		{54, [&] { server->SendSpawnParticles(&player, {p}); }, {"SPAWN_PARTICLE particle:"}},
	};
	// One reader run for all cases: it starts slowly.
	std::vector<std::pair<u16, RecordedMessage>> msgs;
	std::vector<std::pair<const Case *, std::string>> expected;
	for (const Case &c : cases) {
		clients->clients.clear();
		clients->add(2, CS_Active, c.proto);
		clients->sent.clear();
		c.send();
		EXPECT_EQ(clients->sent.size(), c.decoded.size()) << c.proto;
		for (const RecordedMessage &m : clients->sent)
			msgs.emplace_back(c.proto, m);
		for (const std::string &d : c.decoded)
			expected.emplace_back(&c, d);
	}
	const std::vector<std::string> decoded = decode_all(user, msgs);
	ASSERT_EQ(decoded.size(), expected.size());
	for (size_t i = 0; i < decoded.size(); i++)
		EXPECT_EQ(decoded[i].substr(0, expected[i].second.size()), expected[i].second)
				<< expected[i].first->proto;
}

TEST_F(ServerSend, MediaAnnouncementAndBunches)
{
	const std::string dir = user.file("media");
	ASSERT_EQ(run_process("mkdir", {"-p", dir}).exit_status, 0);
	auto write = [&](const std::string &name, size_t size) {
		std::ofstream f(dir + "/" + name, std::ios::binary);
		for (size_t i = 0; i < size; i++)
			f.put((char)('a' + i * 7 % 23));
	};
	write("big.png", 40 * 1024);
	write("mid.ogg", 30 * 1024);
	write("huge.b3d", 100 * 1024);
	write("mod.de.tr", 10);
	write("mod.fr.tr", 12);
	write("empty.png", 0);
	write("notes.txt", 5);
	for (const char *name : {"big.png", "mid.ogg", "huge.b3d", "mod.de.tr", "mod.fr.tr"})
		ASSERT_TRUE(server->addMediaFile(name, dir + "/" + name)) << name;
	// Refused: empty, unsupported ending, a name clients refuse, missing.
	EXPECT_FALSE(server->addMediaFile("empty.png", dir + "/empty.png"));
	EXPECT_FALSE(server->addMediaFile("notes.txt", dir + "/notes.txt"));
	EXPECT_FALSE(server->addMediaFile("../big.png", dir + "/big.png"));
	EXPECT_FALSE(server->addMediaFile("gone.png", dir + "/gone.png"));

	// The digests as sha1sum sees the files.
	ProcessResult sums = run_process("sh", {"-c", "cd '" + dir +
			"' && sha1sum big.png huge.b3d mid.ogg mod.de.tr | cut -c1-40"});
	std::istringstream ss(sums.out);
	std::string big, huge, mid, de;
	ss >> big >> huge >> mid >> de;
	const std::string expect = "ANNOUNCE_MEDIA big.png=" + big + " huge.b3d=" + huge +
			" mid.ogg=" + mid + " mod.de.tr=" + de + " remote=b''";

	std::vector<std::pair<u16, RecordedMessage>> msgs;
	for (u16 proto : {47, 48}) {
		clients->clients.clear();
		clients->add(2, CS_DefinitionsSent, proto);
		clients->sent.clear();
		server->sendMediaAnnouncement(2, "de");
		ASSERT_EQ(clients->sent.size(), 1u);
		msgs.emplace_back(proto, clients->sent[0]);
	}
	// Without a language no translation is announced.
	clients->sent.clear();
	server->sendMediaAnnouncement(2, "");
	msgs.emplace_back(48, clients->sent[0]);

	// Paths, unknown and repeated names only ever hit the table.
	clients->sent.clear();
	server->sendRequestedMedia(2, {"big.png", "mid.ogg", "huge.b3d", "../media/big.png",
					       "nothere.png", "mid.ogg"});
	ASSERT_EQ(clients->sent.size(), 4u);
	for (const RecordedMessage &m : clients->sent) {
		EXPECT_EQ(m.channel, 2);
		EXPECT_TRUE(m.reliable);
		msgs.emplace_back(48, m);
	}
	const std::vector<std::string> decoded = decode_all(user, msgs);
	ASSERT_EQ(decoded.size(), 7u);
	EXPECT_EQ(decoded[0], expect);
	EXPECT_EQ(decoded[1], expect);
	EXPECT_EQ(decoded[2], "ANNOUNCE_MEDIA big.png=" + big + " huge.b3d=" + huge +
			" mid.ogg=" + mid + " remote=b''");
	// At most 64 KiB of file data a bunch; a larger file goes alone.
	EXPECT_EQ(decoded[3], "MEDIA 0/4 files=1 big.png:40960");
	EXPECT_EQ(decoded[4], "MEDIA 1/4 files=1 mid.ogg:30720");
	EXPECT_EQ(decoded[5], "MEDIA 2/4 files=1 huge.b3d:102400");
	EXPECT_EQ(decoded[6], "MEDIA 3/4 files=1 mid.ogg:30720");
}

// A request naming 65,535 unknown files logs a few of them and a count,
// not a line each; a few unknown names are still named one by one.
TEST_F(ServerSend, UnknownMediaRequestsLogABoundedNumberOfLines)
{
	clients->add(2, CS_DefinitionsSent, 48);
	struct Case
	{
		size_t unknown;
		size_t named;
		const char *count_line;
	};
	const Case cases[] = {
		{3, 3, nullptr},
		{10, 10, nullptr},
		{11, 10, "Client asked for 1 more unknown files"},
		{65535, 10, "Client asked for 65525 more unknown files"},
	};
	for (const Case &c : cases) {
		std::vector<std::string> names;
		for (size_t i = 0; i < c.unknown; i++)
			names.push_back("nothere" + std::to_string(i) + ".png");
		LogCapture errors(LL_ERROR);
		server->sendRequestedMedia(2, names);
		EXPECT_EQ(errors.count("Client asked for unknown file"), c.named) << c.unknown;
		EXPECT_TRUE(errors.contains("\"nothere0.png\"")) << c.unknown;
		EXPECT_EQ(errors.lines().size(), c.named + (c.count_line ? 1 : 0)) << c.unknown;
		if (c.count_line)
			EXPECT_TRUE(errors.contains(c.count_line)) << c.unknown;
	}
}

TEST_F(ServerSend, DynamicMediaBeforeTheGameRuns)
{
	std::string data = "PNGDATA";
	Server::DynamicMediaArgs args;
	args.filename = "pushed.png";
	args.data = data;
	args.ephemeral = true;
	EXPECT_FALSE(server->dynamicAddMedia(args));
	args.ephemeral = false;
	args.to_player = "sam";
	EXPECT_FALSE(server->dynamicAddMedia(args));
	args.to_player = "";
	// Plain media joins the join announcement.
	EXPECT_TRUE(server->dynamicAddMedia(args));
	ASSERT_EQ(server->getMedia().count("pushed.png"), 1u);
	EXPECT_TRUE(server->getMedia().at("pushed.png").delete_at_shutdown);
}

TEST_F(ServerSend, ChatChecks)
{
	u64 now = 1000;
	std::vector<std::string> handled;
	Server::ChatHooks hooks;
	hooks.clock_s = [&] { return now; };
	hooks.on_chat_message = [&](const std::string &, const std::string &msg) {
		handled.push_back(msg);
		return msg == "/cmd";
	};
	buildInitialised();
	server->setChatHooks(hooks);
	server->setPrivilegeSource([](const std::string &name) {
		return name == "mute" ? std::set<std::string>{} : std::set<std::string>{"shout"};
	});
	clients->add(2, CS_Active, 44);
	clients->add(3, CS_Active, 44);
	clients->add(4, CS_HelloSent, 44);
	RemotePlayer sam("sam", nullptr);
	sam.setPeerId(2);

	const std::wstring too_many = L"You are sending too many messages. Please wait a moment.";
	const std::wstring too_long =
			L"Your message exceeds the maximum chat message length set on the server. It "
			L"was refused; please send a shorter message.";
	struct Case
	{
		const char *what;
		std::string name;
		std::wstring message;
		bool check_shout;
		std::wstring reply;
	};
	const Case cases[] = {
		{"colours stripped", "sam", L"\x1b(c@#f00)red\x1b" L"E", true, L"<sam> red"},
		{"500 characters", "sam", std::wstring(500, L'x'), true,
				L"<sam> " + std::wstring(500, L'x')},
		{"501 characters", "sam", std::wstring(501, L'x'), true, too_long},
		{"newline", "sam", L"a\nb", true, L"Newlines are not permitted in chat messages."},
		{"carriage return", "sam", L"a\rb", true,
				L"Newlines are not permitted in chat messages."},
		{"NUL and other controls dropped", "sam", std::wstring(L"a\0b\x01\t\x7f\x85" L"c", 8),
				true, L"<sam> abc"},
		{"only controls", "sam", std::wstring(L"\0\0", 2), true, L"<sam> "},
		{"handled by a mod", "sam", L"/cmd", true, L""},
		{"handled by a mod after NUL is dropped", "sam", std::wstring(L"/c\0md", 5), true,
				L""},
		{"no shout", "mute", L"hi", true, L"You don't have permission to shout."},
		{"no shout check", "mute", L"hi", false, L"<mute> hi"},
	};
	for (const Case &c : cases) {
		now += 100; // a fresh allowance each time
		clients->sent.clear();
		EXPECT_EQ(server->handleChat(c.name, c.message, c.check_shout, &sam), c.reply)
				<< c.what;
	}

	// A line reaches the other active clients only, as a normal message.
	clients->sent.clear();
	now += 100;
	server->handleChat("sam", L"hello", true, &sam);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].peer_id, 3);
	EXPECT_EQ(clients->sent[0].payload.substr(0, 2), std::string("\x01\x01", 2));

	// Eight lines a second pass, the ninth is refused; the 50th refusal
	// kicks with code 10.
	now += 100;
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(server->handleChat("sam", L"x", true, &sam), L"<sam> x") << i;
	for (int i = 1; i < 50; i++)
		EXPECT_EQ(server->handleChat("sam", L"x", true, &sam), too_many) << i;
	clients->sent.clear();
	EXPECT_EQ(server->handleChat("sam", L"x", true, &sam), L"");
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_ACCESS_DENIED);
	EXPECT_EQ(clients->sent[0].payload[0], 10);
	EXPECT_EQ(clients->clients[2]->state, CS_Denied);

	// A limit of 0 turns the flood control off.
	g_settings->set("chat_message_limit_per_10sec", "0");
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(server->handleChat("sam", L"y", true, &sam), L"<sam> y") << i;
}

TEST_F(ServerSend, OversizedModStringsNameCommandAndField)
{
	clients->add(2, CS_Active, 44);
	try {
		server->SendShowFormspecMessage(2, "x", std::string(70000, 'n'));
		FAIL() << "no error";
	} catch (const PacketError &e) {
		EXPECT_STREQ(e.what(), "TOCLIENT_SHOW_FORMSPEC: formname too long (70000 bytes)");
	}
	std::set<std::string> privs;
	for (int i = 0; i < 70000; i++)
		privs.insert(std::to_string(i));
	EXPECT_THROW(server->SendPlayerPrivileges(2, privs), PacketError);
	EXPECT_TRUE(clients->sent.empty());
	// A chat line of 65,535 units passes; one more is refused.
	server->SendChatMessage(2, ChatMessage(CHATMESSAGE_TYPE_RAW, std::wstring(65535, L'a')));
	EXPECT_THROW(server->SendChatMessage(2, ChatMessage(CHATMESSAGE_TYPE_RAW,
							     std::wstring(65534, L'a') + L"\U0001F600")),
			PacketError);
}

namespace
{

// Players joined to an initialised server's world, at positions in nodes.
PlayerSAO *join(Server &server, const std::string &name, session_t peer, v3f pos_nodes)
{
	auto *player = new RemotePlayer(name, server.getItemDefManager());
	PlayerSAO *sao = server.getEnv()->loadPlayer(player, peer);
	sao->setBasePosition(pos_nodes * 10.0f);
	return sao;
}

std::vector<session_t> peers_of(const std::vector<RecordedMessage> &sent, u16 command)
{
	std::vector<session_t> peers;
	for (const RecordedMessage &m : sent)
		if (m.command == command)
			peers.push_back(m.peer_id);
	return peers;
}

} // namespace

TEST_F(ServerSend, SoundsReachThePlayersInRange)
{
	buildInitialised();
	for (session_t peer : {2, 3, 4})
		clients->add(peer, CS_Active, 44);
	join(*server, "sam", 2, v3f(0, 0, 0));
	join(*server, "kim", 3, v3f(100, 0, 0));
	join(*server, "far", 4, v3f(1000, 0, 0));

	struct Case
	{
		const char *what;
		SoundLocation type;
		std::string to_player, exclude;
		bool ephemeral;
		s32 handle;
		std::vector<session_t> peers;
	} cases[] = {
		{"everywhere", SoundLocation::Everywhere, "", "", false, 1, {2, 3, 4}},
		{"at a position, in range", SoundLocation::Position, "", "", false, 2, {2, 3}},
		{"excluded player", SoundLocation::Position, "", "kim", false, 3, {2}},
		{"to one player", SoundLocation::Everywhere, "far", "", false, 4, {4}},
		{"to one player out of range", SoundLocation::Position, "far", "", false, -1, {}},
		{"to nobody connected", SoundLocation::Everywhere, "nobody", "", false, -1, {}},
		{"ephemeral", SoundLocation::Everywhere, "", "", true, -1, {2, 3, 4}},
	};
	for (const Case &c : cases) {
		clients->sent.clear();
		ServerPlayingSound params;
		params.spec = SoundSpec("bell", 0.5f);
		params.gain = 0.5f;
		params.type = c.type;
		params.max_hear_distance = 2000.0f; // 200 nodes
		params.to_player = c.to_player;
		params.exclude_player = c.exclude;
		EXPECT_EQ(server->playSound(params, c.ephemeral), c.handle) << c.what;
		EXPECT_EQ(peers_of(clients->sent, TOCLIENT_PLAY_SOUND), c.peers) << c.what;
		for (const RecordedMessage &m : clients->sent) {
			// The handle, the name, then the gain of spec times parameters.
			EXPECT_EQ(m.payload.substr(0, 14),
					std::string(B().b32((u32)c.handle).str("bell").f(0.25f)))
					<< c.what;
		}
	}
	EXPECT_EQ(server->getSoundPeers(2), (std::set<session_t>{2, 3}));
	EXPECT_TRUE(server->getSoundPeers(-1).empty());

	clients->sent.clear();
	server->stopSound(2);
	server->stopSound(2);
	server->stopSound(77);
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_STOP_SOUND), (std::vector<session_t>{2, 3}));
	clients->sent.clear();
	server->fadeSound(1, 0.5f, 0.0f);
	server->fadeSound(1, 0.5f, 0.0f);
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_FADE_SOUND), (std::vector<session_t>{2, 3, 4}));
	// A departing peer leaves its sounds; one left without peers is gone.
	server->forgetPeer(2);
	EXPECT_TRUE(server->getSoundPeers(3).empty());
	EXPECT_EQ(server->getSoundPeers(4), (std::set<session_t>{4}));
}

TEST_F(ServerSend, ParticlesSpawnersPrivilegesAndDeath)
{
	// Without a world nothing is queued and no spawner can be deleted.
	server->spawnParticle("", ParticleParameters());
	try {
		server->deleteParticleSpawner("", 1);
		FAIL() << "no error";
	} catch (const ServerError &e) {
		EXPECT_STREQ(e.what(), "Can't delete particle spawners during initialisation!");
	}

	buildInitialised();
	for (session_t peer : {2, 3, 4})
		clients->add(peer, CS_Active, 54);
	PlayerSAO *sam = join(*server, "sam", 2, v3f(0, 0, 0));
	join(*server, "kim", 3, v3f(100, 0, 0));
	join(*server, "far", 4, v3f(1000, 0, 0));

	// 13 blocks of send distance: 208 nodes.
	ParticleParameters near_sam, near_far;
	near_sam.pos = v3f(1, 0, 0);
	near_far.pos = v3f(990, 0, 0);
	server->spawnParticle("", near_sam);
	server->spawnParticle("", near_far);
	server->spawnParticle("kim", near_far);
	clients->sent.clear();
	server->sendQueuedParticles();
	std::vector<session_t> singles = peers_of(clients->sent, TOCLIENT_SPAWN_PARTICLE);
	std::sort(singles.begin(), singles.end());
	EXPECT_EQ(singles, (std::vector<session_t>{2, 3, 3, 4}));
	clients->sent.clear();
	server->sendQueuedParticles();
	EXPECT_TRUE(clients->sent.empty());

	server->deleteParticleSpawner("nobody", 5);
	EXPECT_TRUE(clients->sent.empty());
	server->deleteParticleSpawner("kim", 5);
	server->deleteParticleSpawner("", 6);
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_DELETE_PARTICLESPAWNER),
			(std::vector<session_t>{3, 2, 3, 4}));

	// Privileges and movement go again to one player, or to all for "".
	server->setPrivilegeSource([](const std::string &name) {
		return std::set<std::string>{"interact", name};
	});
	clients->sent.clear();
	server->reportPrivsModified("kim");
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_PRIVILEGES), (std::vector<session_t>{3}));
	clients->sent.clear();
	server->reportPrivsModified("");
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_PRIVILEGES), (std::vector<session_t>{2, 3, 4}));
	EXPECT_EQ(peers_of(clients->sent, TOCLIENT_MOVEMENT), (std::vector<session_t>{2, 3, 4}));
	EXPECT_TRUE(server->checkPriv("sam", "sam"));
	EXPECT_FALSE(server->checkPriv("sam", "kim"));

	// HP down to 0: the HP message, the punch for the others, the death.
	std::vector<std::string> events;
	Server::PlayerHooks hooks;
	hooks.player_event = [&](PlayerSAO *, const std::string &e) { events.push_back(e); };
	hooks.on_dieplayer = [&](PlayerSAO *, const PlayerHPChangeReason &r) {
		events.push_back("die " + r.getTypeAsString());
	};
	server->setPlayerHooks(hooks);
	sam->setBasePosition(v3f(12.4f, -5.6f, 0));
	sam->setHPRaw(0);
	while (!sam->m_messages_out.empty())
		sam->m_messages_out.pop();
	clients->sent.clear();
	LogCapture actions(LL_ACTION);
	server->HandlePlayerHPChange(sam, PlayerHPChangeReason(PlayerHPChangeReason::FALL));
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].payload, std::string("\0\0\x01", 3));
	EXPECT_EQ(sam->m_messages_out.size(), 1u);
	EXPECT_EQ(events, (std::vector<std::string>{"health_changed", "die fall"}));
	EXPECT_EQ(actions.lines(), (std::vector<std::string>{"sam dies at (1,-1,0)."}));
	// A change of the maximum shows no damage effect.
	clients->sent.clear();
	sam->setHPRaw(5);
	server->HandlePlayerHPChange(sam, PlayerHPChangeReason(PlayerHPChangeReason::SET_HP_MAX));
	EXPECT_EQ(clients->sent[0].payload, std::string("\0\x05\0", 3));
}

TEST_F(ServerSend, StatusLineAndForms)
{
	buildInitialised();
	for (session_t peer : {2, 3})
		clients->add(peer, CS_Active, 44);
	join(*server, "sam", 2, v3f(0, 0, 0));
	join(*server, "kim", 3, v3f(0, 0, 0));
	server->getEnv()->reportMaxLagEstimate(0.1234f);
	EXPECT_EQ(server->getStatusString().substr(server->getStatusString().find(" | game:")),
			" | game: testgame | uptime: 0s | max lag: 0.123s | clients: sam, kim");
	g_settings->set("motd", "Be nice");
	EXPECT_EQ(server->getStatusString().substr(server->getStatusString().find('\n')),
			"\n# Server: Be nice");

	EXPECT_TRUE(server->showFormspec("kim", "size[1,1]", "f"));
	EXPECT_FALSE(server->showFormspec("nobody", "size[1,1]", "f"));
	clients->sent.clear();
	server->reportInventoryFormspecModified("sam");
	server->reportFormspecPrependModified("sam");
	server->reportFormspecPrependModified("nobody");
	ASSERT_EQ(clients->sent.size(), 2u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_INVENTORY_FORMSPEC);
	EXPECT_EQ(clients->sent[1].command, TOCLIENT_FORMSPEC_PREPEND);
}

TEST_F(ServerSend, DynamicMediaWhileTheGameRuns)
{
	buildInitialised();
	clients->add(2, CS_Active, 39);
	clients->add(3, CS_DefinitionsSent, 40);
	clients->add(4, CS_AwaitingInit2, 40);
	join(*server, "old", 2, v3f(0, 0, 0));
	join(*server, "new", 3, v3f(0, 0, 0));
	std::vector<std::string> callbacks;
	server->setDynamicMediaCallback([&](u32 token, const std::string &name) {
		callbacks.push_back(std::to_string(token) + " " + name);
	});
	const std::string data = "PNG-BYTES";
	const std::string other = "OTHER-BYTES";
	struct Case
	{
		const char *what;
		std::string filename;
		const std::string *data;
		std::string to_player;
		bool ephemeral;
		u32 token;
		bool ok;
		std::vector<session_t> pushed;
		std::vector<std::string> callbacks;
	} cases[] = {
		// Protocol 39 gets the data and counts as having it; 40 waits.
		{"to all", "pushed.png", &data, "", false, 7, true, {2, 3}, {"7 old"}},
		{"same digest again", "pushed.png", &data, "", true, 8, true, {2, 3}, {"8 old"}},
		{"clashing digest", "pushed.png", &other, "", false, 9, false, {}, {}},
		{"to one player", "one.png", &other, "new", true, 10, true, {3}, {}},
		{"to nobody connected", "two.png", &other, "ghost", false, 11, false, {}, {}},
		{"translations are never pushed", "mod.de.tr", &other, "", false, 12, false, {},
				{}},
	};
	std::vector<std::pair<u16, RecordedMessage>> pushes;
	for (const Case &c : cases) {
		clients->sent.clear();
		callbacks.clear();
		Server::DynamicMediaArgs args;
		args.filename = c.filename;
		args.data = *c.data;
		args.to_player = c.to_player;
		args.ephemeral = c.ephemeral;
		args.token = c.token;
		EXPECT_EQ(server->dynamicAddMedia(args), c.ok) << c.what;
		EXPECT_EQ(peers_of(clients->sent, TOCLIENT_MEDIA_PUSH), c.pushed) << c.what;
		EXPECT_EQ(callbacks, c.callbacks) << c.what;
		if (c.token == 7)
			for (const RecordedMessage &m : clients->sent)
				pushes.emplace_back(m.peer_id == 2 ? 39 : 40, m);
	}
	// Protocol 39 carries the data, 40 the token; the digest is sha1sum's.
	const std::string sha1 = run_process("sh", {"-c", "printf PNG-BYTES | sha1sum"}).out.substr(0, 40);
	EXPECT_EQ(decode_all(user, pushes),
			(std::vector<std::string>{"MEDIA_PUSH " + sha1 + " b'pushed.png' 1 b'PNG-BYTES'",
					"MEDIA_PUSH " + sha1 + " b'pushed.png' 1 7"}));
	const auto &pending = server->getPendingDynamicMedia();
	ASSERT_EQ(pending.count(7), 1u);
	EXPECT_EQ(pending.at(7).waiting_players, (std::unordered_set<session_t>{3}));
	EXPECT_EQ(pending.at(7).filename, "");
	EXPECT_EQ(pending.at(10).filename, "one.png");
	EXPECT_EQ(server->getMedia().at("one.png").allowed_player, "new");
	EXPECT_TRUE(server->getMedia().at("one.png").no_announce);
	EXPECT_FALSE(server->getMedia().at("pushed.png").no_announce);
	EXPECT_EQ(server->getMedia().count("mod.de.tr"), 0u);

	// A file named by path takes the text after the last separator.
	const std::string path = user.file("dir\\sub/from_path.png");
	ASSERT_EQ(run_process("mkdir", {"-p", user.file("dir\\sub")}).exit_status, 0);
	user.write("dir\\sub/from_path.png", "bytes");
	Server::DynamicMediaArgs by_path;
	by_path.filepath = path;
	by_path.token = 20;
	EXPECT_TRUE(server->dynamicAddMedia(by_path));
	EXPECT_EQ(server->getMedia().count("from_path.png"), 1u);

	// Per-player media is unknown to everyone else.
	clients->sent.clear();
	server->sendRequestedMedia(2, {"one.png"});
	EXPECT_TRUE(clients->sent.empty());
	server->sendRequestedMedia(3, {"one.png"});
	EXPECT_EQ(clients->sent.size(), 1u);
}

namespace
{

// A spawner that uses every part of the message.
ParticleSpawnerParameters full_spawner(ParticleParamTypes::AttractorKind kind)
{
	using namespace ParticleParamTypes;
	ParticleSpawnerParameters p;
	p.amount = 5;
	p.time = 2.5f;
	p.pos = v3fRangeTween(v3fRange(v3f(1, 2, 3), v3f(4, 5, 6), 0.5f),
			v3fRange(v3f(-1, -2, -3), v3f(0, 0, 0)));
	p.pos.style = TweenStyle::pulse;
	p.pos.reps = 2;
	p.pos.beginning = 0.25f;
	p.exptime = f32RangeTween(f32Range(1, 2, -1), f32Range(3, 4));
	p.collisiondetection = true;
	p.texture.string = "spark.png";
	p.texture.animated = true;
	p.texture.animation.type = TAT_VERTICAL_FRAMES;
	p.texture.animation.vertical_frames.aspect_w = 16;
	p.texture.animation.vertical_frames.aspect_h = 32;
	p.texture.animation.vertical_frames.length = 1.5f;
	p.vertical = true;
	p.glow = 9;
	p.node = MapNode(3, 0, 5);
	p.node_tile = 2;
	p.attractor_kind = kind;
	p.attractor_strength = f32RangeTween(f32Range(3, 4));
	p.attractor_origin = v3fTween(v3f(0, 1, 0));
	p.attractor_origin_attached = 7;
	p.attractor_die_on_contact = false;
	p.attractor_direction = v3fTween(v3f(0, 0, 1));
	p.attractor_direction_attached = 8;
	ServerParticleTexture pooled;
	pooled.string = "a.png";
	pooled.blendmode = BlendMode::add;
	p.texpool = {pooled};
	return p;
}

} // namespace

TEST_F(ServerSend, ParticleSpawnerAndMinimapLayouts)
{
	using ParticleParamTypes::AttractorKind;
	buildInitialised();
	const ParticleSpawnerParameters line = full_spawner(AttractorKind::line);
	const ParticleSpawnerParameters point = full_spawner(AttractorKind::point);
	const ParticleSpawnerParameters plain;
	const std::vector<MinimapMode> modes = {{MINIMAP_TYPE_SURFACE, "Surface", 256, "", 1},
			{MINIMAP_TYPE_TEXTURE, "Map", 128, "map.png", 4}};
	const std::string tail = "tex1 tw0/1/0[1..1] tw0/1/0[1 1..1 1] anim1 16 32 1.5 "
				 "drag tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				 "jitter tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				 "bounce tw0/1/0[0~0^0..0~0^0] ";
	const std::string pool = "radius tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] pool1 "
				 "tex2 tw0/1/0[1..1] tw0/1/0[1 1..1 1] b'a.png'";
	const std::string attract_line =
			"attract2 strength tw0/1/0[3~4^0..3~4^0] origin tw0/1/0[0 1 0..0 1 0] "
			"oatt7 die0 dir tw0/1/0[0 0 1..0 0 1] datt8 ";
	struct Case
	{
		const char *what;
		u16 proto;
		std::function<void()> send;
		std::string decoded;
	};
	const Case cases[] = {
		{"tweened layout", 54, [&] { server->SendAddParticleSpawner("sam", "", line, 0, 9); },
				"ADD_PARTICLESPAWNER amount5 time2.5 "
				"pos tw2/2/0.25[1 2 3~4 5 6^0.5..-1 -2 -3~0 0 0^0] "
				"vel tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"acc tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"exptime tw0/1/0[1~2^-1..3~4^0] size tw0/1/0[1~1^0..1~1^0] "
				"coll1 b'spark.png' id9 vert1 rem0 attached0 anim0 glow9 objcoll0 "
				"node3/5 tile2 " + tail + attract_line + pool},
		// A point attractor has no direction.
		{"point attractor", 54, [&] { server->SendAddParticleSpawner("sam", "", point, 0, 9); },
				"attract1 strength tw0/1/0[3~4^0..3~4^0] origin tw0/1/0[0 1 0..0 1 0] "
				"oatt7 die0 " + pool},
		// Start ranges first, then biases and end ranges after the node.
		{"legacy layout", 41, [&] { server->SendAddParticleSpawner("sam", "", line, 0, 9); },
				"ADD_PARTICLESPAWNER amount5 time2.5 pos 1 2 3..4 5 6 vel 0 0 0..0 0 0 "
				"acc 0 0 0..0 0 0 exptime 1..2 size 1..1 coll1 b'spark.png' id9 vert1 "
				"rem0 attached0 anim0 glow9 objcoll0 node3/5 tile2 bias 0.5 0 0 -1 0 "
				"end -1 -2 -3~0 0 0^0 end 0 0 0~0 0 0^0 end 0 0 0~0 0 0^0 end 3~4^0 "
				"end 1~1^0 " + tail + attract_line + pool},
		{"defaults", 54, [&] { server->SendAddParticleSpawner("sam", "", plain, 12, 1); },
				"ADD_PARTICLESPAWNER amount1 time1 "
				"pos tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"vel tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"acc tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"exptime tw0/1/0[1~1^0..1~1^0] size tw0/1/0[1~1^0..1~1^0] coll0 b'' id1 "
				"vert0 rem0 attached12 anim0 glow0 objcoll0 node127/0 tile0 "
				"tex0 tw0/1/0[1..1] tw0/1/0[1 1..1 1] "
				"drag tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"jitter tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] "
				"bounce tw0/1/0[0~0^0..0~0^0] attract0 "
				"radius tw0/1/0[0 0 0~0 0 0^0..0 0 0~0 0 0^0] pool0"},
		{"minimap modes", 54, [&] { server->SendMinimapModes(2, modes, 1); },
				"MINIMAP_MODES 2 sel1 1:b'Surface':256:b'':1 3:b'Map':128:b'map.png':4"},
	};
	std::vector<std::pair<u16, RecordedMessage>> msgs;
	for (const Case &c : cases) {
		clients->clients.clear();
		clients->add(2, CS_Active, c.proto);
		if (!server->getEnv()->getPlayer("sam"))
			join(*server, "sam", 2, v3f(0, 0, 0));
		clients->sent.clear();
		c.send();
		ASSERT_EQ(clients->sent.size(), 1u) << c.what;
		EXPECT_EQ(clients->sent[0].channel, 0) << c.what;
		EXPECT_TRUE(clients->sent[0].reliable) << c.what;
		msgs.emplace_back(c.proto, clients->sent[0]);
	}
	const std::vector<std::string> decoded = decode_all(user, msgs);
	ASSERT_EQ(decoded.size(), std::size(cases));
	for (size_t i = 0; i < decoded.size(); i++) {
		const std::string &want = cases[i].decoded;
		// The point case checks the message's end only.
		if (want.rfind("ADD_", 0) == 0 || want.rfind("MINIMAP", 0) == 0)
			EXPECT_EQ(decoded[i], want) << cases[i].what;
		else
			EXPECT_EQ(decoded[i].substr(decoded[i].size() - std::min(decoded[i].size(),
							 want.size())),
					want)
					<< cases[i].what;
	}

	// A peer without a player gets no modes.
	clients->add(5, CS_Active, 54);
	clients->sent.clear();
	server->SendMinimapModes(5, modes, 0);
	EXPECT_TRUE(clients->sent.empty());
	std::vector<MinimapMode> too_many(70000);
	EXPECT_THROW(server->SendMinimapModes(2, too_many, 0), PacketError);
	EXPECT_TRUE(clients->sent.empty());
}

TEST_F(ServerSend, ParticleSpawnerTargets)
{
	buildInitialised();
	for (session_t peer : {2, 3, 4})
		clients->add(peer, CS_Active, 54);
	join(*server, "sam", 2, v3f(0, 0, 0));
	join(*server, "kim", 3, v3f(100, 0, 0));
	PlayerSAO *far = join(*server, "far", 4, v3f(1000, 0, 0));
	// Spawner positions are in nodes: around (1..3, 0, 0), near sam.
	ParticleSpawnerParameters near_sam;
	near_sam.pos = ParticleParamTypes::v3fRangeTween(
			ParticleParamTypes::v3fRange(v3f(1, 0, 0), v3f(3, 0, 0)));
	struct Case
	{
		const char *what;
		std::string to, exclude;
		u16 attached;
		std::vector<session_t> peers;
	} cases[] = {
		{"everyone in range", "", "", 0, {2, 3}},
		{"excluded player", "", "kim", 0, {2}},
		{"one player, however far", "far", "", 0, {4}},
		{"one player not connected", "ghost", "", 0, {}},
		// An attached spawner is where its object is.
		{"attached to a far object", "", "", far->getId(), {4}},
		{"attached to a missing object", "", "", 9999, {2, 3}},
	};
	for (const Case &c : cases) {
		clients->sent.clear();
		server->SendAddParticleSpawner(c.to, c.exclude, near_sam, c.attached, 3);
		std::vector<session_t> peers = peers_of(clients->sent, TOCLIENT_ADD_PARTICLESPAWNER);
		std::sort(peers.begin(), peers.end());
		EXPECT_EQ(peers, c.peers) << c.what;
	}
	// Too many pool textures for the count field: nobody gets half a spawner.
	ParticleSpawnerParameters huge = near_sam;
	huge.texpool.resize(70000);
	clients->sent.clear();
	EXPECT_THROW(server->SendAddParticleSpawner("", "", huge, 0, 4), PacketError);
	EXPECT_TRUE(clients->sent.empty());
}

TEST_F(ServerSend, InventoryCarriesTheCraftPreview)
{
	buildInitialised();
	clients->add(2, CS_Active, 52);
	PlayerSAO *sao = join(*server, "sam", 2, v3f(0, 0, 0));
	RemotePlayer *sam = sao->getPlayer();
	for (const char *name : {"test:coal", "test:stone"}) {
		ItemDefinition def;
		def.name = name;
		server->getWritableItemDefManager()->registerItem(def);
	}
	server->getWritableCraftDefManager()->registerCraft(
			std::make_unique<CraftDefinitionShapeless>("test:stone", std::vector<std::string>{"test:coal"},
					CraftReplacements()),
			server.get());
	server->getWritableCraftDefManager()->initHashes(server.get());
	InventoryList *craft = sam->inventory.getList("craft");
	ASSERT_NE(craft, nullptr);
	craft->changeItem(4, ItemStack("test:coal", 3, 0, server->getItemDefManager()));

	auto preview_of = [&](const RecordedMessage &m) {
		std::string inv = m.payload.substr(4, m.payload.size() - 5);
		if (inv.find("KeepList craftpreview") != std::string::npos)
			return std::string("KeepList craftpreview");
		const size_t at = inv.find("List craftpreview");
		return inv.substr(at, inv.find("EndInventoryList", at) - at);
	};
	clients->sent.clear();
	server->SendInventory(sam, false, false);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(preview_of(clients->sent[0]),
			"List craftpreview 1\nWidth 0\nItem test:stone\n");
	// Unchanged grid: the incremental send keeps the preview.
	clients->sent.clear();
	server->SendInventory(sam, true, false);
	EXPECT_EQ(preview_of(clients->sent[0]), "KeepList craftpreview");
	// The grid emptied: the preview goes with it, incrementally too.
	craft->changeItem(4, ItemStack());
	clients->sent.clear();
	server->SendInventory(sam, true, false);
	EXPECT_EQ(preview_of(clients->sent[0]), "List craftpreview 1\nWidth 0\nEmpty\n");
}
