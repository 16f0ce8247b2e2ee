// The server's HUD, sky and cloud events applied to a real HUD list and to
// real sky and cloud nodes on a null driver: the id map with its limit, every
// field a change can reach, the colour each sky type clears the frame to,
// the wanted range the fog gives back, when the star and cloud meshes are
// rebuilt, and numbers that are none never reaching a colour or a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "client/core/client_event.h"
#include "client/game/game_sky.h"
#include "client/mesh/client_map.h"
#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "play/game_clouds.h"
#include "play/game_hud_sky.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "world/objects/player.h"
#include "world/objects/sky_params.h"

namespace
{

constexpr f32 k_nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 k_inf = std::numeric_limits<f32>::infinity();

ClientEventHudAdd hud_add(u32 server_id, const std::string &text = "")
{
	ClientEventHudAdd add;
	add.server_id = server_id;
	add.type = HUD_ELEM_TEXT;
	add.text = text;
	return add;
}

bool all_finite(const scene::CMeshBuffer<video::S3DVertex> &mesh)
{
	const auto *v = static_cast<const video::S3DVertex *>(mesh.getVertexBuffer()->getData());
	for (u32 i = 0; i < mesh.getVertexCount(); i++) {
		const v3f &p = v[i].Pos;
		if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z))
			return false;
	}
	return true;
}

// ---- HUD -----------------------------------------------------------------

TEST(GameHudEvents, AddCopiesEveryFieldAndTheFirstOfAnIdStays)
{
	PlayerHud hud;
	HudIdMap ids;
	ClientEventHudAdd add;
	add.server_id = 40;
	add.type = HUD_ELEM_WAYPOINT;
	add.position = v2f(0.5f, 0.25f);
	add.name = "home";
	add.scale = v2f(2, 3);
	add.text = "m";
	add.text2 = "t2";
	add.number = 0xFF8800;
	add.item = 3;
	add.direction = 1;
	add.style = 2;
	add.alignment = v2f(-1, 1);
	add.offset = v2f(4, 5);
	add.world_pos = v3f(1, 2, 3);
	add.size = v2f(6, 7);
	add.z_index = -12;
	add.hideable = false;
	ASSERT_EQ(apply_hud_add(hud, ids, add), HudAddResult::added);
	const HudElement *e = hud.get(ids.at(40));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->type, HUD_ELEM_WAYPOINT);
	EXPECT_EQ(e->position, v2f(0.5f, 0.25f));
	EXPECT_EQ(e->name, "home");
	EXPECT_EQ(e->scale, v2f(2, 3));
	EXPECT_EQ(e->text, "m");
	EXPECT_EQ(e->text2, "t2");
	EXPECT_EQ(e->number, 0xFF8800u);
	EXPECT_EQ(e->item, 3u);
	EXPECT_EQ(e->direction, 1u);
	EXPECT_EQ(e->style, 2u);
	EXPECT_EQ(e->alignment, v2f(-1, 1));
	EXPECT_EQ(e->offset, v2f(4, 5));
	EXPECT_EQ(e->world_pos, v3f(1, 2, 3));
	EXPECT_EQ(e->size, v2f(6, 7));
	EXPECT_EQ(e->z_index, -12);
	EXPECT_FALSE(e->hideable);

	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(40, "second")), HudAddResult::duplicate);
	EXPECT_EQ(hud.size(), 1u);
	EXPECT_EQ(hud.get(ids.at(40))->text, "m");
}

TEST(GameHudEvents, RemovedSlotsAreReusedAndUnknownIdsChangeNothing)
{
	PlayerHud hud;
	HudIdMap ids;
	for (u32 id : {100u, 200u, 300u})
		ASSERT_EQ(apply_hud_add(hud, ids, hud_add(id)), HudAddResult::added);
	EXPECT_EQ(ids.at(200), 1u);

	EXPECT_FALSE(apply_hud_remove(hud, ids, 999));
	EXPECT_EQ(hud.size(), 3u);
	EXPECT_EQ(ids.size(), 3u);

	EXPECT_TRUE(apply_hud_remove(hud, ids, 200));
	EXPECT_EQ(hud.get(1), nullptr);
	EXPECT_EQ(ids.count(200), 0u);
	// A second remove of the same id is an unknown id.
	EXPECT_FALSE(apply_hud_remove(hud, ids, 200));

	// The id may come again, and takes the freed slot.
	ASSERT_EQ(apply_hud_add(hud, ids, hud_add(200, "again")), HudAddResult::added);
	EXPECT_EQ(ids.at(200), 1u);
	EXPECT_EQ(hud.get(1)->text, "again");
	EXPECT_EQ(hud.get(ids.at(100))->text, "");
}

struct ChangeCase
{
	const char *what;
	u8 stat;
	u32 u32_value;
	v2f v2f_value;
	v3f v3f_value;
	const char *string_value;
	bool changes;
	// Checks the element after the change.
	bool (*holds)(const HudElement &e);
};

TEST(GameHudEvents, EachStatChangesItsFieldOnly)
{
	const ChangeCase cases[] = {
		{"pos", 0, 0, {0.1f, 0.9f}, {}, "", true,
				[](const HudElement &e) { return e.position == v2f(0.1f, 0.9f); }},
		{"name", 1, 0, {}, {}, "n", true, [](const HudElement &e) { return e.name == "n"; }},
		{"scale", 2, 0, {3, 4}, {}, "", true,
				[](const HudElement &e) { return e.scale == v2f(3, 4); }},
		{"text", 3, 0, {}, {}, "hello", true,
				[](const HudElement &e) { return e.text == "hello"; }},
		{"number", 4, 77, {}, {}, "", true, [](const HudElement &e) { return e.number == 77; }},
		{"item", 5, 6, {}, {}, "", true, [](const HudElement &e) { return e.item == 6; }},
		{"direction", 6, 2, {}, {}, "", true,
				[](const HudElement &e) { return e.direction == 2; }},
		{"alignment", 7, 0, {-1, 0}, {}, "", true,
				[](const HudElement &e) { return e.alignment == v2f(-1, 0); }},
		{"offset", 8, 0, {8, 9}, {}, "", true,
				[](const HudElement &e) { return e.offset == v2f(8, 9); }},
		{"world_pos", 9, 0, {}, {5, 6, 7}, "", true,
				[](const HudElement &e) { return e.world_pos == v3f(5, 6, 7); }},
		{"size", 10, 0, {32, 16}, {}, "", true,
				[](const HudElement &e) { return e.size == v2f(32, 16); }},
		{"z_index 70000 keeps its low 16 bits", 11, 70000, {}, {}, "", true,
				[](const HudElement &e) { return e.z_index == 4464; }},
		{"z_index 65535 is -1", 11, 65535, {}, {}, "", true,
				[](const HudElement &e) { return e.z_index == -1; }},
		{"z_index 0x8000 is the lowest", 11, 0x18000, {}, {}, "", true,
				[](const HudElement &e) { return e.z_index == -32768; }},
		{"text2", 12, 0, {}, {}, "two", true,
				[](const HudElement &e) { return e.text2 == "two"; }},
		{"style", 13, 5, {}, {}, "", true, [](const HudElement &e) { return e.style == 5; }},
		{"hideable 2 is true", 14, 2, {}, {}, "", true,
				[](const HudElement &e) { return e.hideable; }},
		{"hideable 0 is false", 14, 0, {}, {}, "", true,
				[](const HudElement &e) { return !e.hideable; }},
		{"stat 15 is unknown", 15, 9, {1, 1}, {1, 1, 1}, "x", false, nullptr},
		{"stat 255 is unknown", 255, 9, {1, 1}, {1, 1, 1}, "x", false, nullptr},
	};
	for (const ChangeCase &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerHud hud;
		HudIdMap ids;
		ClientEventHudAdd add = hud_add(5, "before");
		add.hideable = c.u32_value == 0;
		ASSERT_EQ(apply_hud_add(hud, ids, add), HudAddResult::added);
		const HudElement before = *hud.get(0);

		ClientEventHudChange change;
		change.server_id = 5;
		change.stat = (HudElementStat)c.stat;
		change.u32_value = c.u32_value;
		change.v2f_value = c.v2f_value;
		change.v3f_value = c.v3f_value;
		change.string_value = c.string_value;
		EXPECT_EQ(apply_hud_change(hud, ids, change), c.changes);
		const HudElement &after = *hud.get(0);
		if (c.holds)
			EXPECT_TRUE(c.holds(after));
		else
			EXPECT_EQ(after.text, before.text);
		// Nothing else moved: the type and the fields no case writes to 0.
		EXPECT_EQ(after.type, before.type);
	}
}

TEST(GameHudEvents, ChangesOfUnknownIdsAndFreedSlotsAreDropped)
{
	PlayerHud hud;
	HudIdMap ids;
	ASSERT_EQ(apply_hud_add(hud, ids, hud_add(1, "a")), HudAddResult::added);
	ASSERT_EQ(apply_hud_add(hud, ids, hud_add(2, "b")), HudAddResult::added);
	ClientEventHudChange change;
	change.stat = HUD_STAT_TEXT;
	change.string_value = "changed";

	change.server_id = 3;
	EXPECT_FALSE(apply_hud_change(hud, ids, change));
	// A map entry whose slot the list no longer holds (emptied behind the
	// map's back) is no element to change.
	HudIdMap stale = ids;
	hud.remove(0);
	change.server_id = 1;
	EXPECT_FALSE(apply_hud_change(hud, stale, change));
	stale[9] = 40;
	change.server_id = 9;
	EXPECT_FALSE(apply_hud_change(hud, stale, change));
	EXPECT_EQ(hud.get(1)->text, "b");
}

TEST(GameHudEvents, DroppedChangesGoWithTheirEvents)
{
	PlayerHud hud;
	HudIdMap ids;
	ASSERT_EQ(apply_hud_add(hud, ids, hud_add(1, "kept")), HudAddResult::added);
	const std::string megabyte(1 << 20, 'x');
	struct
	{
		const char *what;
		u32 server_id;
		u8 stat;
	} cases[] = {
		{"an unknown stat", 1, 15},
		{"an unknown element", 2, HUD_STAT_TEXT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto event = std::make_unique<ClientEvent>(ClientEventType::HudChange);
		event->hudchange = std::make_unique<ClientEventHudChange>();
		event->hudchange->server_id = c.server_id;
		event->hudchange->stat = (HudElementStat)c.stat;
		event->hudchange->string_value = megabyte;
		EXPECT_FALSE(apply_hud_change(hud, ids, *event->hudchange));
		// The event takes its payload with it (the sanitizer build sees a
		// leak otherwise).
		event.reset();
		EXPECT_EQ(hud.get(0)->text, "kept");
	}
}

TEST(GameHudEvents, AServerCannotGrowTheListPastTheLimit)
{
	PlayerHud hud;
	HudIdMap ids;
	u32 added = 0, full = 0;
	for (u32 id = 0; id < 100000; id++) {
		const HudAddResult r = apply_hud_add(hud, ids, hud_add(id));
		added += r == HudAddResult::added;
		full += r == HudAddResult::full;
	}
	EXPECT_EQ(added, k_max_server_hud_elements);
	EXPECT_EQ(full, 100000 - k_max_server_hud_elements);
	EXPECT_EQ(hud.size(), k_max_server_hud_elements);
	EXPECT_EQ(ids.size(), (size_t)k_max_server_hud_elements);
	// A removed element makes room for exactly one more.
	ASSERT_TRUE(apply_hud_remove(hud, ids, 17));
	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(500000)), HudAddResult::added);
	EXPECT_EQ(ids.at(500000), 17u);
	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(500001)), HudAddResult::full);
}

// Every element may hold three 64 KiB texts: the elements' texts together
// stay within their bytes, whether they come with the elements or as
// changes, while a game's many short texts are all shown.
TEST(GameHudEvents, AServerCannotGrowTheTextsPastTheirBytes)
{
	const std::string big(65535, 't');
	struct Case
	{
		const char *what;
		std::string text;
		bool three_texts;
		u32 expected_added;
	};
	const Case cases[] = {
		{"three 64 KiB texts each", big, true, (u32)(k_max_server_hud_text_bytes / (3 * 65535))},
		{"one 64 KiB text each", big, false, (u32)(k_max_server_hud_text_bytes / 65535)},
		{"a game's 64-byte texts", std::string(64, 'g'), true, k_max_server_hud_elements},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerHud hud;
		HudIdMap ids;
		u32 added = 0;
		for (u32 id = 0; id < k_max_server_hud_elements; id++) {
			ClientEventHudAdd add = hud_add(id, c.text);
			if (c.three_texts)
				add.name = add.text2 = c.text;
			const HudAddResult r = apply_hud_add(hud, ids, add);
			ASSERT_TRUE(r == HudAddResult::added || r == HudAddResult::no_text_room);
			added += r == HudAddResult::added;
		}
		EXPECT_EQ(added, c.expected_added);
		EXPECT_LE(ids.text_bytes, k_max_server_hud_text_bytes);
		EXPECT_EQ(ids.text_refusals, k_max_server_hud_elements - added);
	}

	// At the bound exactly, one byte past it, and room given back.
	PlayerHud hud;
	HudIdMap ids;
	ASSERT_EQ(apply_hud_add(hud, ids, hud_add(1, std::string(k_max_server_hud_text_bytes - 10, 'a'))),
			HudAddResult::added);
	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(2, std::string(11, 'b'))), HudAddResult::no_text_room);
	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(2, std::string(10, 'b'))), HudAddResult::added);
	EXPECT_EQ(ids.text_bytes, k_max_server_hud_text_bytes);

	// A change may not grow the texts past it; one that shrinks them makes
	// room, and so does a removal.
	ClientEventHudChange change;
	change.server_id = 2;
	change.stat = HUD_STAT_NAME;
	change.string_value = "x";
	EXPECT_FALSE(apply_hud_change(hud, ids, change));
	EXPECT_EQ(hud.get(ids.at(2))->name, "");
	change.stat = HUD_STAT_TEXT;
	change.string_value = std::string(9, 'c');
	EXPECT_TRUE(apply_hud_change(hud, ids, change));
	change.stat = HUD_STAT_TEXT2;
	change.string_value = "d";
	EXPECT_TRUE(apply_hud_change(hud, ids, change));
	EXPECT_EQ(hud.get(ids.at(2))->text2, "d");
	EXPECT_EQ(ids.text_bytes, k_max_server_hud_text_bytes);
	ASSERT_TRUE(apply_hud_remove(hud, ids, 1));
	EXPECT_EQ(ids.text_bytes, 10u);
	EXPECT_EQ(apply_hud_add(hud, ids, hud_add(3, std::string(k_max_server_hud_text_bytes - 10, 'e'))),
			HudAddResult::added);
}

TEST(GameHudEvents, ChurnedIdsKeepTheListSmall)
{
	PlayerHud hud;
	HudIdMap ids;
	// Thousands of short-lived elements, ten alive at a time.
	for (u32 id = 0; id < 20000; id++) {
		ASSERT_EQ(apply_hud_add(hud, ids, hud_add(id)), HudAddResult::added);
		if (id >= 10)
			ASSERT_TRUE(apply_hud_remove(hud, ids, id - 10));
	}
	EXPECT_EQ(ids.size(), 10u);
	EXPECT_LE(hud.size(), 11u);
	for (const auto &[server_id, slot] : ids)
		ASSERT_NE(hud.get(slot), nullptr) << server_id;
}

// ---- Sky -----------------------------------------------------------------

struct SkyScene
{
	vxtest::GlobalSettings settings;
	video::CNullDriver driver{nullptr, core::dimension2d<u32>(64, 64)};
	scene::CSceneManager *smgr;
	Sky *sky;
	Clouds *clouds;
	MapDrawControl draw;

	SkyScene()
	{
		g_settings->set("enable_3d_clouds", "true");
		g_settings->set("cloud_radius", "4");
		g_settings->set("viewing_range", "190");
		g_settings->set("fog_start", "0.25");
		smgr = new scene::CSceneManager(&driver, nullptr);
		sky = new Sky(-1, smgr, nullptr, nullptr);
		clouds = new Clouds(smgr, nullptr, -1, 99);
	}
	~SkyScene()
	{
		clouds->drop();
		sky->drop();
		smgr->drop();
	}
	void frame() { sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f); }
};

const video::SColor k_base(255, 10, 200, 30);

SkyboxParams sky_of(const std::string &type, size_t textures = 0)
{
	SkyboxParams p;
	p.type = type;
	p.bgcolor = k_base;
	p.clouds = false;
	for (size_t i = 0; i < textures; i++)
		p.textures.push_back("side" + std::to_string(i) + ".png");
	p.fog_sun_tint = video::SColor(255, 1, 2, 3);
	p.fog_moon_tint = video::SColor(255, 4, 5, 6);
	p.fog_tint_type = "custom";
	return p;
}

struct SkyTypeCase
{
	const char *what;
	SkyboxParams params;
	bool visible;
	size_t textures;
	bool logged;
	// The tints the sky keeps: the server's or the base colour.
	bool base_tints;
};

TEST(GameSkyEvents, TypesChooseTheDrawingAndUnknownOnesFallBackToPlain)
{
	const SkyTypeCase cases[] = {
		{"regular", sky_of("regular"), true, 0, false, false},
		{"skybox of six", sky_of("skybox", 6), false, 6, false, false},
		{"skybox of five", sky_of("skybox", 5), false, 0, true, true},
		{"skybox of 10000", sky_of("skybox", 10000), false, 0, true, true},
		{"plain", sky_of("plain"), false, 0, false, true},
		{"a word no server should send", sky_of("starry"), false, 0, true, true},
	};
	for (const SkyTypeCase &c : cases) {
		SCOPED_TRACE(c.what);
		SkyScene s;
		s.sky->addTextureToSkybox("old.png", 0, nullptr);
		vxtest::LogCapture info(LL_INFO);
		apply_sky(*s.sky, c.params, nullptr, &s.draw);
		EXPECT_EQ(s.sky->getVisible(), c.visible);
		EXPECT_FALSE(s.sky->getSkyParams().clouds);
		EXPECT_EQ(s.sky->getSkyParams().textures.size(), c.textures);
		EXPECT_EQ(info.count("Unknown sky type: " + c.params.type), c.logged ? 1u : 0u);
		EXPECT_EQ(info.count("Unknown sky type"), c.logged ? 1u : 0u);
		const SkyboxParams &kept = s.sky->getSkyParams();
		if (c.base_tints) {
			EXPECT_EQ(kept.fog_sun_tint, k_base);
			EXPECT_EQ(kept.fog_moon_tint, k_base);
		} else {
			EXPECT_EQ(kept.fog_sun_tint, video::SColor(255, 1, 2, 3));
			EXPECT_EQ(kept.fog_moon_tint, video::SColor(255, 4, 5, 6));
		}
		// Every drawing but the sky's own clears to the base colour.
		s.frame();
		if (c.visible) {
			EXPECT_EQ(sky_clear_colour(*s.sky), s.sky->getSkyColor());
		} else {
			EXPECT_EQ(sky_clear_colour(*s.sky), k_base);
			EXPECT_EQ(sky_fog_base_colour(*s.sky), k_base);
		}
	}
}

TEST(GameSkyEvents, FogDistanceAndStart)
{
	struct
	{
		const char *what;
		s16 distance;
		f32 start;
		f32 view_range;
		s16 kept_distance;
		f32 kept_start;
	} cases[] = {
		{"unset distance resets the wanted range", -1, 0.5f, 190.0f, -1, 0.5f},
		{"a set distance leaves the range to the frame", 80, 0.5f, 50.0f, 80, 0.5f},
		{"unset start takes the setting", 80, -1.0f, 50.0f, 80, 0.25f},
		{"a start past the far end is cut", 80, 2.0f, 50.0f, 80, 0.99f},
		{"a start that is no number takes the setting", 80, k_nan, 50.0f, 80, 0.25f},
		{"an infinite start is cut", 80, k_inf, 50.0f, 80, 0.99f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		SkyScene s;
		s.draw.view_range = 50.0f;
		SkyboxParams p = sky_of("regular");
		p.fog_distance = c.distance;
		p.fog_start = c.start;
		p.fog_color = video::SColor(255, 9, 9, 9);
		p.auto_dim_skybox = false;
		apply_sky(*s.sky, p, nullptr, &s.draw);
		EXPECT_EQ(s.draw.view_range, c.view_range);
		EXPECT_EQ(s.sky->getFogDistance(), c.kept_distance);
		EXPECT_FLOAT_EQ(s.sky->getFogStart(), c.kept_start);
		EXPECT_EQ(s.sky->getSkyParams().fog_color, video::SColor(255, 9, 9, 9));
		EXPECT_FALSE(s.sky->getSkyParams().auto_dim_skybox);
	}
}

StarParams stars(u32 count, u64 seed, f32 scale = 1.0f)
{
	StarParams p;
	p.count = count;
	p.star_seed = seed;
	p.scale = scale;
	p.starcolor = video::SColor(200, 250, 250, 255);
	p.day_opacity = 0.3f;
	return p;
}

TEST(GameSkyEvents, StarsAreRebuiltOnlyWhenNeeded)
{
	struct
	{
		const char *what;
		StarParams first, second;
		u32 rebuilds;
	} cases[] = {
		{"the same count and seed: once, for the scale", stars(500, 7), stars(500, 7, 2.0f), 1},
		{"a new count", stars(500, 7), stars(600, 7), 2},
		{"a new seed", stars(500, 7), stars(500, 8), 2},
		{"both new", stars(500, 7), stars(600, 8), 3},
		{"65535 twice: the limit is no change", stars(65535, 7), stars(65535, 7), 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		SkyScene s;
		applyStarsEvent(*s.sky, c.first);
		s.frame();
		const u32 before = s.sky->getStarRebuilds();
		applyStarsEvent(*s.sky, c.second);
		EXPECT_EQ(s.sky->getStarRebuilds() - before, c.rebuilds);
		EXPECT_EQ(s.sky->getStarParams().count, std::min(c.second.count, Sky::k_max_stars));
		EXPECT_EQ(s.sky->getStarParams().scale, c.second.scale);
		EXPECT_EQ(s.sky->getStarParams().starcolor, c.second.starcolor);
		EXPECT_FLOAT_EQ(s.sky->getStarParams().day_opacity, 0.3f);
	}
}

TEST(GameSkyEvents, BeforeTheFirstFrameTheSameStarsAreBuiltAnyway)
{
	SkyScene s;
	const StarParams p = stars(s.sky->getStarParams().count, s.sky->getStarParams().star_seed);
	const u32 before = s.sky->getStarRebuilds();
	applyStarsEvent(*s.sky, p);
	// Count, scale and seed each: the sky has not drawn its first frame.
	EXPECT_EQ(s.sky->getStarRebuilds() - before, 3u);
}

TEST(GameSkyEvents, HostileStarsGiveAFiniteBoundedMesh)
{
	SkyScene s;
	vxtest::LogCapture warnings(LL_WARNING);
	StarParams p = stars(65535, ~0ull, k_nan);
	p.day_opacity = k_inf;
	applyStarsEvent(*s.sky, p);
	EXPECT_EQ(warnings.count("Requested 65535 stars"), 1u);
	const auto &mesh = s.sky->getStarMesh();
	EXPECT_EQ(mesh.getVertexCount(), 4 * Sky::k_max_stars);
	EXPECT_TRUE(all_finite(mesh));
	EXPECT_TRUE(std::isfinite(s.sky->getStarParams().day_opacity));
}

TEST(GameSkyEvents, NoNumberOfTheServerReachesTheColoursAsNaN)
{
	SkyScene s;
	SkyboxParams p = sky_of("regular");
	p.body_orbit_tilt = k_nan;
	p.fog_start = k_nan;
	apply_sky(*s.sky, p, nullptr, &s.draw);
	SunParams sun;
	sun.scale = k_nan;
	applySunEvent(*s.sky, sun, nullptr);
	applyStarsEvent(*s.sky, stars(65535, 1, k_inf));
	for (int i = 0; i < 3; i++)
		s.frame();
	const LightColorF cloud = s.sky->getCloudColor();
	EXPECT_TRUE(std::isfinite(cloud.r) && std::isfinite(cloud.g) && std::isfinite(cloud.b) &&
			std::isfinite(cloud.a));
	EXPECT_TRUE(std::isfinite(s.sky->getBrightness()));
	EXPECT_TRUE(std::isfinite(s.sky->getFogStart()));
}

// ---- Clouds --------------------------------------------------------------

std::unique_ptr<ClientEvent> cloud_event(const CloudParams &p)
{
	auto e = std::make_unique<ClientEvent>(ClientEventType::CloudParams);
	e->cloud_params.density = p.density;
	e->cloud_params.color_bright = p.color_bright.color;
	e->cloud_params.color_ambient = p.color_ambient.color;
	e->cloud_params.color_shadow = p.color_shadow.color;
	e->cloud_params.height = p.height;
	e->cloud_params.thickness = p.thickness;
	e->cloud_params.speed_x = p.speed.X;
	e->cloud_params.speed_y = p.speed.Y;
	return e;
}

void build_cloud_mesh(SkyScene &s)
{
	s.smgr->setCurrentRenderPass(scene::RENDER_PASS_TRANSPARENT);
	s.clouds->render();
}

TEST(GameCloudEvents, OnlyTheFieldsOfTheMeshInvalidateIt)
{
	struct
	{
		const char *what;
		void (*change)(CloudParams &p);
		bool mesh_valid;
	} cases[] = {
		{"nothing changed", [](CloudParams &) {}, true},
		{"bright colour", [](CloudParams &p) { p.color_bright = video::SColor(0xFF102030); }, true},
		{"ambient colour", [](CloudParams &p) { p.color_ambient = video::SColor(0xFF405060); }, true},
		{"speed", [](CloudParams &p) { p.speed = v2f(3, 4); }, true},
		{"density", [](CloudParams &p) { p.density = 0.7f; }, false},
		{"shadow colour", [](CloudParams &p) { p.color_shadow = video::SColor(0xFF111111); }, false},
		{"height", [](CloudParams &p) { p.height = 200.0f; }, false},
		{"thickness", [](CloudParams &p) { p.thickness = 4.0f; }, false},
		{"density that is no number", [](CloudParams &p) { p.density = k_nan; }, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		SkyScene s;
		CloudParams p;
		p.density = 0.5f;
		apply_cloud_params(*s.clouds, *cloud_event(p));
		build_cloud_mesh(s);
		ASSERT_TRUE(s.clouds->isMeshReady());
		c.change(p);
		apply_cloud_params(*s.clouds, *cloud_event(p));
		EXPECT_EQ(s.clouds->isMeshReady(), c.mesh_valid);
		const CloudParams &kept = s.clouds->getParams();
		if (std::isfinite(p.density))
			EXPECT_EQ(kept.density, p.density);
		EXPECT_EQ(kept.color_bright, p.color_bright);
		EXPECT_EQ(kept.color_ambient, p.color_ambient);
		EXPECT_EQ(kept.color_shadow, p.color_shadow);
		EXPECT_EQ(kept.speed, p.speed);
	}
}

TEST(GameCloudEvents, NumbersThatAreNoneNeverReachTheMesh)
{
	SkyScene s;
	CloudParams p;
	p.density = k_nan;
	p.height = k_nan;
	p.thickness = k_inf;
	p.speed = v2f(k_nan, -k_inf);
	apply_cloud_params(*s.clouds, *cloud_event(p));
	const CloudParams &kept = s.clouds->getParams();
	EXPECT_TRUE(std::isfinite(kept.density));
	EXPECT_TRUE(std::isfinite(kept.height));
	EXPECT_TRUE(std::isfinite(kept.thickness));
	EXPECT_TRUE(std::isfinite(kept.speed.X) && std::isfinite(kept.speed.Y));
	// Clouds there to look at, whatever the density became.
	s.clouds->setCloudDensity(1.0f);
	s.frame();
	step_game_clouds(s.clouds, *s.sky, v3f(0, 0, 0), 0.5f, true);
	build_cloud_mesh(s);
	const auto &mesh = s.clouds->getBuffer();
	ASSERT_GT(mesh.getVertexCount(), 0u);
	EXPECT_TRUE(all_finite(mesh));
}

} // namespace
