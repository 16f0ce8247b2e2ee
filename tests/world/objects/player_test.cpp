#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "world/objects/hud.h"
#include "world/objects/player.h"

namespace
{

class TestPlayer : public Player
{
public:
	explicit TestPlayer(const std::string &name = "alice") : Player(name, nullptr) {}
};

ItemStack stack(const char *name)
{
	ItemStack s;
	s.name = name;
	s.count = 1;
	return s;
}

} // namespace

TEST(PlayerName, AcceptsOnlyShortNamesOfTheAllowedCharacters)
{
	const struct
	{
		std::string name;
		bool valid;
	} cases[] = {
		{"a", true},
		{"abcdefghijKLMNOPQR90", true}, // 20 bytes
		{"-_", true},
		{"", false},
		{"abcdefghijKLMNOPQR901", false}, // 21 bytes
		{"two words", false},
		{"dot.name", false},
		{"caf\xc3\xa9", false},
		{std::string("nul\0x", 5), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(is_valid_player_name(c.name), c.valid);
	}
}

TEST(Player, NewPlayerHasItsListsFlagsAndMovementValues)
{
	TestPlayer p;
	EXPECT_EQ(p.getName(), "alice");
	const auto &lists = p.inventory.getLists();
	ASSERT_EQ(lists.size(), 4u);
	const struct
	{
		const char *name;
		u32 size;
	} expected[] = {{"main", 32}, {"craft", 9}, {"craftpreview", 1}, {"craftresult", 1}};
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(lists[i]->getName(), expected[i].name);
		EXPECT_EQ(lists[i]->getSize(), expected[i].size);
		EXPECT_FALSE(lists[i]->checkModified());
	}
	EXPECT_EQ(lists[1]->getWidth(), 3u);
	EXPECT_FALSE(p.inventory.checkModified());
	EXPECT_EQ(p.hud_flags, 0x1ffu);
	EXPECT_EQ(p.getMaxHotbarItemcount(), 8);
	EXPECT_EQ(p.getWieldIndex(), 0);
	// The climbing speed is the constructor's own, not the setting's.
	EXPECT_FLOAT_EQ(p.movement_speed_climb, 20.0f);
	EXPECT_FLOAT_EQ(p.movement_gravity, 98.1f);
	EXPECT_EQ(p.hud.size(), 0u);
	EXPECT_EQ(p.physics_override, PlayerPhysicsOverride());
}

TEST(Player, WieldIndexAndHotbarAreLimitedByTheMainList)
{
	TestPlayer p;
	p.inventory.getList("main")->changeItem(0, stack("default:dirt"));
	p.setWieldIndex(40);
	EXPECT_EQ(p.getWieldIndex(), 8); // stored 32, limited by the hotbar
	ItemStack selected = stack("kept");
	EXPECT_EQ(p.getWieldedItem(&selected, nullptr), &selected);
	EXPECT_EQ(selected.name, "kept"); // 32 is not a slot

	p.hud_hotbar_itemcount = 50;
	EXPECT_EQ(p.getMaxHotbarItemcount(), 32);
	EXPECT_EQ(p.getWieldIndex(), 32);
	p.hud_hotbar_itemcount = -1; // taken as unsigned: the whole list
	EXPECT_EQ(p.getMaxHotbarItemcount(), 32);

	p.setWieldIndex(0);
	EXPECT_EQ(p.getWieldedItem(&selected, nullptr)->name, "default:dirt");

	p.inventory.clear();
	p.setWieldIndex(5);
	EXPECT_EQ(p.getWieldIndex(), 0);
	EXPECT_EQ(p.getMaxHotbarItemcount(), 0);
	selected = stack("kept");
	p.getWieldedItem(&selected, nullptr);
	EXPECT_EQ(selected.name, "kept");
}

TEST(Player, WieldedItemFallsBackToTheHandForAnEmptySlot)
{
	TestPlayer p;
	p.inventory.addList("hand", 1)->changeItem(0, stack("hand:fist"));
	ItemStack selected, hand;

	EXPECT_EQ(p.getWieldedItem(&selected, &hand), &hand);
	EXPECT_EQ(hand.name, "hand:fist");

	p.inventory.getList("main")->changeItem(0, stack("default:pick"));
	EXPECT_EQ(p.getWieldedItem(&selected, &hand), &selected);
	EXPECT_EQ(selected.name, "default:pick");

	// A mod may leave the hand list without slots: the hand stays as it is.
	p.inventory.addList("hand", 0);
	hand = stack("untouched");
	p.inventory.getList("main")->changeItem(0, ItemStack());
	EXPECT_EQ(p.getWieldedItem(&selected, &hand), &hand);
	EXPECT_EQ(hand.name, "untouched");
}

TEST(PlayerHud, ReusesFreeSlotsAndTrimsEmptyOnesAtTheEnd)
{
	PlayerHud hud;
	auto a = std::make_unique<HudElement>();
	HudElement *a_ptr = a.get();
	EXPECT_EQ(hud.add(std::move(a)), 0u);
	EXPECT_EQ(hud.add(std::make_unique<HudElement>()), 1u);
	EXPECT_EQ(hud.add(std::make_unique<HudElement>()), 2u);

	EXPECT_TRUE(hud.remove(1));
	EXPECT_EQ(hud.size(), 3u);
	EXPECT_EQ(hud.get(1), nullptr);
	EXPECT_EQ(hud.add(std::make_unique<HudElement>()), 1u);

	EXPECT_TRUE(hud.remove(2));
	EXPECT_TRUE(hud.remove(1));
	EXPECT_EQ(hud.size(), 1u);
	EXPECT_EQ(hud.get(0), a_ptr);

	EXPECT_FALSE(hud.remove(7));
	EXPECT_EQ(hud.get(5), nullptr);
	EXPECT_EQ(hud.get(0xFFFFFFFF), nullptr);

	hud.clear();
	EXPECT_EQ(hud.size(), 0u);
}

TEST(PlayerControl, KeyMaskFromMovementAndActions)
{
	const f32 pi = (f32)M_PI;
	const struct
	{
		const char *what;
		f32 speed, direction;
		bool jump, zoom;
		u32 keys;
	} cases[] = {
		{"forward", 1, 0, false, false, 1},
		{"forward right", 1, pi / 4, false, false, 1 | 8},
		{"backward right", 1, 3 * pi / 4, false, false, 2 | 8},
		{"backward from -pi", 1, -pi, false, false, 2},
		{"left", 1, -pi / 2, false, false, 4},
		{"speed at the dead zone", 0.001f, 0, false, false, 0},
		{"NaN speed", NAN, 0, false, false, 0},
		{"NaN direction", 1, NAN, false, false, 0},
		{"jump and zoom", 0, 0, true, true, 16 | 512},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerControl control;
		control.movement_speed = c.speed;
		control.movement_direction = c.direction;
		control.jump = c.jump;
		control.zoom = c.zoom;
		EXPECT_EQ(control.getKeysPressed(), c.keys);
	}
}

TEST(PlayerControl, UnpackingIgnoresHighBitsAndKeepsTheMovementInput)
{
	for (u32 keys : {0x3ffu, 0x3ffu | 0xfffffc00u}) {
		PlayerControl control;
		control.movement_speed = 0.5f;
		control.camera_yaw = 30;
		control.unpackKeysPressed(keys);
		EXPECT_EQ(control.up + control.down + control.left + control.right, 4.0f);
		EXPECT_TRUE(control.jump && control.aux1 && control.sneak && control.dig &&
				control.place && control.zoom);
		EXPECT_EQ(control.movement_speed, 0.5f);
		EXPECT_EQ(control.camera_yaw, 30.0f);
	}
	PlayerControl control;
	control.unpackKeysPressed(PLAYER_KEY_SNEAK);
	EXPECT_EQ(control.up, 0.0f);
	EXPECT_TRUE(control.sneak);
	EXPECT_FALSE(control.jump);
}

TEST(PlayerControl, MovementFromKeysAndBack)
{
	PlayerControl control;
	control.unpackKeysPressed(PLAYER_KEY_UP | PLAYER_KEY_RIGHT);
	control.setMovementFromKeys();
	EXPECT_FLOAT_EQ(control.movement_direction, (f32)M_PI / 4);
	EXPECT_FLOAT_EQ(control.movement_speed, 1.0f);
	EXPECT_EQ(control.getKeysPressed(), PLAYER_KEY_UP | PLAYER_KEY_RIGHT);

	// Opposite keys cancel out and leave the previous input alone.
	control.unpackKeysPressed(PLAYER_KEY_UP | PLAYER_KEY_DOWN);
	control.setMovementFromKeys();
	EXPECT_FLOAT_EQ(control.movement_direction, (f32)M_PI / 4);

	control.movement_speed = 1;
	control.movement_direction = (f32)M_PI / 2;
	const v2f m = control.getMovement();
	EXPECT_NEAR(m.X, 1.0f, 1e-6);
	EXPECT_NEAR(m.Y, 0.0f, 1e-6);
}

TEST(PlayerPhysicsOverride, EveryFieldTakesPartInTheComparison)
{
	const std::function<void(PlayerPhysicsOverride &)> changes[] = {
		[](auto &o) { o.speed = 2; },
		[](auto &o) { o.jump = 2; },
		[](auto &o) { o.gravity = 2; },
		[](auto &o) { o.sneak = false; },
		[](auto &o) { o.sneak_glitch = true; },
		[](auto &o) { o.new_move = false; },
		[](auto &o) { o.speed_climb = 2; },
		[](auto &o) { o.speed_crouch = 2; },
		[](auto &o) { o.liquid_fluidity = 2; },
		[](auto &o) { o.liquid_fluidity_smooth = 2; },
		[](auto &o) { o.liquid_sink = 2; },
		[](auto &o) { o.acceleration_default = 2; },
		[](auto &o) { o.acceleration_air = 2; },
		[](auto &o) { o.speed_fast = 2; },
		[](auto &o) { o.acceleration_fast = 2; },
		[](auto &o) { o.speed_walk = 2; },
		[](auto &o) { o.speed = NAN; },
	};
	EXPECT_EQ(PlayerPhysicsOverride(), PlayerPhysicsOverride());
	for (size_t i = 0; i < std::size(changes); i++) {
		SCOPED_TRACE(i);
		PlayerPhysicsOverride changed;
		changes[i](changed);
		EXPECT_NE(changed, PlayerPhysicsOverride());
	}
}
