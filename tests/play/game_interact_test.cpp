// The interaction step frame by frame: real node and item definitions, a
// real local player with its inventory, scripted keys and ray, and a
// session that records what would reach the client (interact messages,
// local node edits, crack), the HUD, the forms and the sounds.
#include "play/game_interact.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "base/system/log.h"
#include "client/core/client_active_object.h"
#include "client/core/local_player.h"
#include "client/core/sound_maker.h"
#include "client/game/input_handler.h"
#include "play/game_frame.h"
#include "play/game_interact_rules.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/nodemetadata.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

std::string pos_text(v3s16 p)
{
	std::ostringstream os;
	os << p.X << "," << p.Y << "," << p.Z;
	return os.str();
}

class ScriptedKeys : public InputHandler
{
public:
	float getAxisValue(uint32_t key) const override { return down.count(key) ? 1.0f : 0.0f; }
	bool wasKeyDown(uint32_t key) override
	{
		const bool was = was_down.count(key) > 0;
		was_down.erase(key);
		return was;
	}
	bool wasKeyPressed(uint32_t key) override { return pressed.count(key) > 0; }
	bool wasKeyReleased(uint32_t key) override { return released.count(key) > 0; }
	bool cancelPressed() override { return false; }
	void clearWasKeyPressed() override { pressed.clear(); }
	void clearWasKeyReleased() override { released.clear(); }
	engine::core::vector2d<engine::s32> getMousePos() override { return {0, 0}; }
	void setMousePos(engine::s32, engine::s32) override {}
	engine::core::vector2d<engine::s32> getMouseMovement() override { return {0, 0}; }
	engine::s32 getMouseWheel() override { return 0; }

	void press(uint32_t key)
	{
		down.insert(key);
		pressed.insert(key);
		was_down.insert(key);
	}
	void release(uint32_t key)
	{
		down.erase(key);
		released.insert(key);
	}

	std::set<uint32_t> down, pressed, released, was_down;
};

class Entity : public ClientActiveObject
{
public:
	explicit Entity(u16 id) : ClientActiveObject(id, nullptr, nullptr) {}
	u8 getType() const override { return 7; }
	v3f getPosition() const override { return position; }
	bool getSelectionBox(aabb3f *toset) const override
	{
		*toset = aabb3f(-3, -3, -3, 3, 3, 3);
		return true;
	}
	std::string infoText() override { return info; }
	bool directReportPunch(v3f dir, const ItemStack *, const ItemStack *,
			float time_from_last_punch) override
	{
		punches.push_back(time_from_last_punch);
		return false;
	}

	v3f position{0, 15, 30};
	std::string info = "a \x1b(c@#f00)red\x1b(c@#fff) cow";
	std::vector<float> punches;
};

using Key = std::tuple<s16, s16, s16>;
Key key_of(v3s16 p)
{
	return {p.X, p.Y, p.Z};
}

class RecordingSession : public InteractionSession
{
public:
	explicit RecordingSession(TestGameDef &gd) : gd(gd), local_player("tester", gd.idef()) {}

	void interact(InteractAction action, const PointedThing &pointed) override
	{
		calls.push_back("interact " + std::to_string((int)action) + " " + pointed.dump());
	}
	void setCrack(int level, v3s16 pos) override
	{
		calls.push_back("crack " + std::to_string(level) + " " + pos_text(pos));
	}
	void removeNode(v3s16 p) override
	{
		calls.push_back("remove " + pos_text(p));
		nodes[key_of(p)] = MapNode(CONTENT_AIR);
	}
	void addNode(v3s16 p, MapNode n) override
	{
		if (!nodes.count(key_of(p)))
			throw InvalidPositionException("not loaded");
		calls.push_back("add " + pos_text(p) + " " + gd.ndef()->get(n).name + " " +
				std::to_string(n.param2));
		nodes[key_of(p)] = n;
	}
	bool hasPrivilege(const std::string &name) override { return privileges.count(name) > 0; }
	const NodeDefManager *nodedef() override { return gd.ndef(); }
	IItemDefManager *itemdef() override { return gd.idef(); }
	MapNode getNode(v3s16 p, bool *valid) override
	{
		auto it = nodes.find(key_of(p));
		if (valid)
			*valid = it != nodes.end();
		return it != nodes.end() ? it->second : MapNode(CONTENT_IGNORE);
	}
	NodeMetadata *nodeMetadata(v3s16 p) override
	{
		auto it = metas.find(key_of(p));
		return it != metas.end() ? it->second.get() : nullptr;
	}
	PointedThing raycast(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable, const std::optional<Pointabilities> &) override
	{
		last_ray = shootline;
		rays_with_objects.push_back(objects_pointable);
		if (shootline.getLengthSQ() == 0.0f)
			return PointedThing();
		if (object_in_front && objects_pointable)
			return *object_in_front;
		return hit.value_or(PointedThing());
	}
	ClientActiveObject *activeObject(u16 id) override
	{
		return entity && entity->getId() == id ? entity : nullptr;
	}
	LocalPlayer *player() override { return &local_player; }
	u32 dayNightRatio() override { return 1000; }
	u64 frameTimeMs() override { return 0; }
	std::wstring infoText(std::string_view utf8) override
	{
		return shown_info_text(utf8, nullptr);
	}
	void setInfoText(const std::wstring &text) override { info_text = text; }
	CameraMode cameraMode() override { return camera_mode; }
	v3f cameraPosition() override { return v3f(0, 16, 0); }
	v3f cameraDirection() override { return v3f(0, 0, 1); }
	v3f headPosition() override { return v3f(0, 16, 0); }
	v3s16 cameraOffset() override { return camera_offset; }
	void setDigging(s32 button) override { calls.push_back("swing " + std::to_string(button)); }
	std::optional<core::line3d<f32>> touchShootline() override { return shoot_line; }
	bool applyTouchContext(TouchInteractionMode mode) override
	{
		if (!has_touch)
			return false;
		touch_modes.push_back(mode);
		// As the controls do it: the keys go through the input handler.
		if (on_touch_context)
			on_touch_context(mode);
		return true;
	}
	void updateSelection(const HudSelection &selection) override { shown = selection; }
	SoundMaker *soundMaker() override { return &sounds; }
	void showNodeFormspec(const std::string &formspec, v3s16 pos) override
	{
		calls.push_back("form " + pos_text(pos) + " " + formspec);
	}
	void nodeDug(v3s16 p, MapNode) override { calls.push_back("dug " + pos_text(p)); }

	// Only the calls that reach the client or open a window.
	std::vector<std::string> clientCalls() const
	{
		std::vector<std::string> out;
		for (const std::string &c : calls)
			if (c.rfind("swing", 0) != 0)
				out.push_back(c);
		return out;
	}
	size_t count(const std::string &prefix) const
	{
		size_t n = 0;
		for (const std::string &c : calls)
			n += c.rfind(prefix, 0) == 0;
		return n;
	}

	TestGameDef &gd;
	LocalPlayer local_player;
	SoundMaker sounds{nullptr, nullptr};
	std::map<Key, MapNode> nodes;
	std::map<Key, std::unique_ptr<NodeMetadata>> metas;
	std::set<std::string> privileges{"interact"};
	std::optional<PointedThing> hit;
	std::optional<PointedThing> object_in_front;
	Entity *entity = nullptr;
	CameraMode camera_mode = CAMERA_MODE_FIRST;
	v3s16 camera_offset{0, 0, 0};
	std::optional<core::line3d<f32>> shoot_line;
	bool has_touch = false;
	std::vector<TouchInteractionMode> touch_modes;
	std::function<void(TouchInteractionMode)> on_touch_context;
	core::line3d<f32> last_ray;
	std::vector<bool> rays_with_objects;
	HudSelection shown;
	std::wstring info_text;
	std::vector<std::string> calls;
};

PointedThing node_hit(v3s16 under, v3s16 above)
{
	return PointedThing(under, above, under, v3f(), v3f(above.X - under.X, above.Y - under.Y, above.Z - under.Z), 0, 1.0f, POINTABLE);
}

class GameInteractFrames : public ::testing::Test
{
protected:
	GameInteractFrames() : gd(TestGameDef::CLIENT), session(gd)
	{
		ItemDefinition hand;
		hand.name = "";
		hand.tool_capabilities = std::make_unique<ToolCapabilities>();
		ToolGroupCap cap;
		cap.times = {{1, 0.0f}, {2, 0.2f}, {3, 10.0f}, {4, 1.0f}, {5, NAN}};
		hand.tool_capabilities->groupcaps["cracky"] = cap;
		gd.idef()->registerItem(hand);

		instant = plain_node("t:instant", 1);
		quick = plain_node("t:quick", 2);
		slow = plain_node("t:slow", 3);
		second = plain_node("t:second", 4);
		nan_time = plain_node("t:nan", 5);
		solid = plain_node("t:solid", 0);
		{
			ContentFeatures f;
			f.name = "t:ghost";
			f.groups = {{"cracky", 2}};
			f.node_dig_prediction = "t:no_such_node";
			f.rightclickable = false;
			ghost = gd.node(std::move(f));
		}
		{
			ContentFeatures f;
			f.name = "t:torch";
			f.paramtype2 = CPT2_WALLMOUNTED;
			f.walkable = false;
			torch = gd.node(std::move(f));
		}
		{
			ContentFeatures f;
			f.name = "t:lamp";
			f.paramtype2 = CPT2_WALLMOUNTED;
			f.groups = {{"attached_node", 1}};
			f.walkable = false;
			lamp = gd.node(std::move(f));
		}
		{
			ContentFeatures f;
			f.name = "t:tinted";
			f.paramtype2 = CPT2_COLORED_FACEDIR;
			tinted = gd.node(std::move(f));
		}
		{
			ContentFeatures f;
			f.name = "air";
			f.walkable = false;
			f.buildable_to = true;
			f.rightclickable = false;
			gd.ndef()->set("air", std::move(f));
		}
		for (const char *name : {"t:torch", "t:lamp", "t:tinted", "t:solid", "t:nowhere"}) {
			ItemDefinition def;
			def.type = ITEM_NODE;
			def.name = std::string("i") + name;
			def.node_placement_prediction = name;
			def.sound_place = SoundSpec("placed");
			def.sound_place_failed = SoundSpec("failed");
			gd.idef()->registerItem(def);
		}
		{
			ItemDefinition def;
			def.name = "t:wand";
			def.usable = true;
			gd.idef()->registerItem(def);
		}

		session.local_player.inventory.addList("hand", 1);
		session.local_player.setPosition(v3f(0, 5, 0));
		interaction.settings.crack_stages = 5;
	}

	content_t plain_node(const char *name, int cracky)
	{
		ContentFeatures f;
		f.name = name;
		f.groups.clear();
		if (cracky)
			f.groups = {{"cracky", cracky}};
		f.rightclickable = false;
		f.sound_dig = SoundSpec("__group");
		return gd.node(std::move(f));
	}

	void wield(const std::string &name, const std::string &palette_index = "")
	{
		ItemStack stack;
		stack.name = name;
		stack.count = 1;
		if (!palette_index.empty())
			stack.metadata.setString("palette_index", palette_index);
		session.local_player.inventory.getList("main")->changeItem(0, stack);
	}

	// A floor of `floor` below y = 0 around the origin, air above, and the
	// target node at (0, 1, 3) with the ray on its -Z face.
	void world(content_t target)
	{
		for (s16 x = -2; x <= 2; ++x)
			for (s16 z = -2; z <= 5; ++z) {
				session.nodes[{x, 0, z}] = MapNode(solid);
				for (s16 y = 1; y <= 3; ++y)
					session.nodes[{x, y, z}] = MapNode(CONTENT_AIR);
			}
		session.nodes[{0, 1, 3}] = MapNode(target);
		session.hit = node_hit(v3s16(0, 1, 3), v3s16(0, 1, 2));
	}

	// One frame as the loop runs it: timers first, then the step.
	void frame(f32 dtime)
	{
		if (timers.dig_delay_timer >= 0.0f)
			timers.dig_delay_timer -= dtime;
		if (timers.object_hit_delay >= 0.0f)
			timers.object_hit_delay -= dtime;
		timers.punch_time_elapsed += dtime;
		interaction.processPlayerInteraction(dtime);
	}

	GlobalSettings settings;
	TestGameDef gd;
	RecordingSession session;
	ScriptedKeys keys;
	GameRunState timers;
	GameInteraction interaction{session, keys, timers};
	content_t instant = 0, quick = 0, slow = 0, second = 0, nan_time = 0, solid = 0, ghost = 0,
			  torch = 0, lamp = 0, tinted = 0;
};

const std::string k_target = "[node under=0,1,3 above=0,1,2]";

TEST_F(GameInteractFrames, DigDelayTable)
{
	// An instant node: start and completion in one frame, then 0.15 s.
	world(instant);
	keys.press(KeyType::DIG);
	frame(0.02f);
	EXPECT_EQ(session.clientCalls(), (std::vector<std::string>{"interact 0 " + k_target,
			"crack -1 0,0,0", "remove 0,1,3", "interact 2 " + k_target, "dug 0,1,3"}));
	EXPECT_FLOAT_EQ(timers.dig_delay_timer, 0.15f);

	// Releasing the key early clears the delay: a fresh press digs at once.
	keys.release(KeyType::DIG);
	frame(0.02f);
	EXPECT_EQ(timers.dig_delay_timer, 0.0f);
	EXPECT_FALSE(interaction.state.dig_instant);

	struct Case
	{
		const char *what;
		content_t node;
		f32 repeat_dig_time;
		f32 dtime;
		f32 delay;
	};
	const Case cases[] = {
		{"10 s node", slow, 0.0f, 2.5f, 0.3f},
		{"0.2 s node, repeat 1", quick, 1.0f, 0.05f, 0.8f},
		{"0.2 s node", quick, 0.0f, 0.05f, 0.04f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		interaction.state = InteractionState();
		timers = GameRunState();
		session.calls.clear();
		interaction.settings.repeat_dig_time = c.repeat_dig_time;
		world(c.node);
		keys.press(KeyType::DIG);
		int frames = 0;
		while (session.count("interact 2") == 0 && frames < 100) {
			frame(c.dtime);
			keys.pressed.clear();
			++frames;
		}
		ASSERT_EQ(session.count("interact 2"), 1u);
		EXPECT_EQ(session.count("interact 0"), 1u);
		EXPECT_NEAR(timers.dig_delay_timer, c.delay, 1e-5f);
		keys.release(KeyType::DIG);
		frame(0.0f);
	}
}

TEST_F(GameInteractFrames, NodesThatCannotBeDug)
{
	for (content_t node : {solid, nan_time}) {
		SCOPED_TRACE(gd.ndef()->get(node).name);
		interaction.state = InteractionState();
		session.calls.clear();
		world(node);
		keys.press(KeyType::DIG);
		for (int i = 0; i < 5; ++i) {
			frame(1.0f);
			keys.pressed.clear();
		}
		// The start message once, no crack stage ever, the crack cleared at
		// the node each frame, and the time held at 0.
		EXPECT_EQ(session.count("interact 0"), 1u);
		EXPECT_EQ(session.count("interact 2"), 0u);
		EXPECT_EQ(session.count("crack -1 0,1,3"), 5u);
		EXPECT_EQ(session.count("crack"), 5u);
		EXPECT_EQ(interaction.state.dig_time, 0.0f);
		EXPECT_EQ(interaction.state.dig_time_needed, k_not_diggable_time);
		keys.release(KeyType::DIG);
		frame(0.0f);
	}
}

TEST_F(GameInteractFrames, CrackStagesUntilTheCountCompletes)
{
	struct Case
	{
		u32 stages;
		std::vector<std::string> cracks;
	};
	// A 1 s node dug in quarter seconds.
	const Case cases[] = {
		{5, {"crack 0 0,1,3", "crack 1 0,1,3", "crack 2 0,1,3", "crack 3 0,1,3", "crack -1 0,0,0"}},
		{6, {"crack 0 0,1,3", "crack 1 0,1,3", "crack 3 0,1,3", "crack 4 0,1,3", "crack -1 0,0,0"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stages);
		interaction.state = InteractionState();
		timers = GameRunState();
		session.calls.clear();
		interaction.settings.crack_stages = c.stages;
		world(second);
		keys.press(KeyType::DIG);
		for (int i = 0; i < 5; ++i) {
			frame(0.25f);
			keys.pressed.clear();
		}
		std::vector<std::string> cracks;
		for (const std::string &call : session.calls)
			if (call.rfind("crack", 0) == 0)
				cracks.push_back(call);
		EXPECT_EQ(cracks, c.cracks);
		// The stage that reaches the count completes the dig in that frame.
		EXPECT_EQ(session.calls.back(), "swing 0");
		EXPECT_EQ(session.count("interact 2"), 1u);
		keys.release(KeyType::DIG);
		frame(0.0f);
	}
}

TEST_F(GameInteractFrames, StopRules)
{
	world(slow);
	session.nodes[{1, 1, 3}] = MapNode(slow);
	keys.press(KeyType::DIG);
	frame(0.1f);
	keys.pressed.clear();
	ASSERT_TRUE(interaction.state.digging);

	// Another face of the same node keeps the dig.
	session.hit = node_hit(v3s16(0, 1, 3), v3s16(0, 2, 3));
	frame(0.1f);
	EXPECT_TRUE(interaction.state.digging);
	EXPECT_EQ(session.count("interact 1"), 0u);

	// An entity walks in front while the key is held: the ray does not see
	// objects, and the dig goes on.
	Entity cow(9);
	session.entity = &cow;
	session.object_in_front = PointedThing(9, v3f(), v3f(), v3f(), 1.0f, POINTABLE);
	frame(0.1f);
	EXPECT_FALSE(session.rays_with_objects.back());
	EXPECT_TRUE(interaction.state.digging);
	session.object_in_front.reset();

	// Another node: stop with the previous pointed thing, crack cleared.
	session.calls.clear();
	session.hit = node_hit(v3s16(1, 1, 3), v3s16(1, 1, 2));
	frame(0.1f);
	ASSERT_GE(session.calls.size(), 2u);
	EXPECT_EQ(session.calls[0], "interact 1 [node under=0,1,3 above=0,2,3]");
	EXPECT_EQ(session.calls[1], "crack -1 0,0,0");
	EXPECT_EQ(interaction.state.dig_time, 0.1f); // the new node's first frame
	EXPECT_TRUE(interaction.state.digging);      // and its dig started

	// Releasing the key stops once.
	session.calls.clear();
	keys.release(KeyType::DIG);
	frame(0.1f);
	frame(0.1f);
	frame(0.1f);
	EXPECT_EQ(session.count("interact 1"), 1u);
	EXPECT_EQ(session.calls[0], "interact 1 [node under=1,1,3 above=1,1,2]");
	EXPECT_FALSE(interaction.state.digging);
	// With the key let go objects are pointable again.
	EXPECT_TRUE(session.rays_with_objects.back());
}

TEST_F(GameInteractFrames, DigPredictions)
{
	// An unknown name predicts nothing, the completion is still sent.
	world(ghost);
	keys.press(KeyType::DIG);
	for (int i = 0; i < 6 && session.count("interact 2") == 0; ++i) {
		frame(0.1f);
		keys.pressed.clear();
	}
	EXPECT_EQ(session.count("interact 2"), 1u);
	EXPECT_EQ(session.count("remove"), 0u);
	EXPECT_EQ(session.count("add"), 0u);
	EXPECT_EQ(gd.ndef()->get(session.getNode(v3s16(0, 1, 3), nullptr)).name, "t:ghost");
}

TEST_F(GameInteractFrames, WithoutInteractNothingIsSentButTheInfoShows)
{
	world(instant);
	session.privileges.clear();
	session.metas[{0, 1, 3}] = std::make_unique<NodeMetadata>(gd.idef());
	session.metas[{0, 1, 3}]->setString("infotext", std::string(1 << 20, 'i'));
	keys.press(KeyType::DIG);
	keys.press(KeyType::PLACE);
	frame(0.1f);
	EXPECT_EQ(session.clientCalls(), std::vector<std::string>{});
	EXPECT_EQ(session.info_text.size(), k_max_info_text);
}

TEST_F(GameInteractFrames, PlacementPredictions)
{
	struct Case
	{
		const char *what;
		const char *item;
		PointedThing pointed;
		std::vector<std::string> calls;
		const char *sound;
		bool build_where_you_stand = false;
		const char *palette_index = "";
		const char *log = nullptr;
	};
	const PointedThing floor = node_hit(v3s16(0, 0, 2), v3s16(0, 1, 2));
	const PointedThing wall_face = node_hit(v3s16(0, 1, 3), v3s16(0, 1, 2));
	const PointedThing own_column = node_hit(v3s16(0, 0, 0), v3s16(0, 1, 0));
	const PointedThing beyond = node_hit(v3s16(2, 1, 5), v3s16(2, 1, 6));
	const Case cases[] = {
		{"torch on a floor", "it:torch", floor,
			{"add 0,1,2 t:torch 1", "interact 3 [node under=0,0,2 above=0,1,2]"}, "placed"},
		{"torch on a wall's -Z face", "it:torch", wall_face,
			{"add 0,1,2 t:torch 4", "interact 3 " + k_target}, "placed"},
		{"attached lamp on a floor (walkable support)", "it:lamp", floor,
			{"add 0,1,2 t:lamp 1", "interact 3 [node under=0,0,2 above=0,1,2]"}, "placed"},
		// A lamp against a wall of air hangs from nothing.
		{"attached lamp without support", "it:lamp", node_hit(v3s16(0, 2, 2), v3s16(0, 1, 2)),
			{"interact 3 [node under=0,2,2 above=0,1,2]"}, "failed"},
		{"a solid node in the player's column", "it:solid", own_column, {}, "failed"},
		{"the same where building in place is on", "it:solid", own_column,
			{"add 0,1,0 t:solid 0", "interact 3 [node under=0,0,0 above=0,1,0]"}, "placed", true},
		// Placed west of the player: facedir 3 under the palette bits.
		{"a tinted node keeps its facedir", "it:tinted", node_hit(v3s16(-2, 0, 0), v3s16(-2, 1, 0)),
			{"add -2,1,0 t:tinted 227", "interact 3 [node under=-2,0,0 above=-2,1,0]"}, "placed",
			false, "255"},
		{"unknown prediction", "it:nowhere", floor,
			{"interact 3 [node under=0,0,2 above=0,1,2]"}, "", false, "",
			"Node placement prediction failed for it:nowhere (places t:nowhere) - Name not known"},
		{"a position not loaded", "it:torch", beyond, {}, "failed", false, "",
			"Node placement prediction failed for it:torch (places t:torch) - Position not loaded"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		interaction.state = InteractionState();
		session.calls.clear();
		session.nodes.clear();
		world(quick);
		session.nodes[{2, 1, 5}] = MapNode(solid);
		session.nodes[{0, 2, 2}] = MapNode(CONTENT_AIR);
		session.hit = c.pointed;
		interaction.settings.enable_build_where_you_stand = c.build_where_you_stand;
		wield(c.item, c.palette_index);
		LogCapture log(LL_ERROR);
		keys.press(KeyType::PLACE);
		frame(0.1f);
		keys.release(KeyType::PLACE);
		EXPECT_EQ(session.clientCalls(), c.calls);
		EXPECT_EQ(session.sounds.m_player_rightpunch_sound.name, c.sound);
		if (c.log)
			EXPECT_TRUE(log.contains(c.log)) ;
	}
}

TEST_F(GameInteractFrames, NodeFormsOpenUnlessSneaking)
{
	world(quick);
	auto meta = std::make_unique<NodeMetadata>(gd.idef());
	meta->setString("formspec", "size[2,2]");
	session.metas[{0, 1, 3}] = std::move(meta);
	wield("it:torch");
	keys.press(KeyType::PLACE);
	frame(0.1f);
	// Not rightclickable: the form only, nothing predicted or sent.
	EXPECT_EQ(session.clientCalls(), (std::vector<std::string>{"form 0,1,3 size[2,2]"}));

	session.calls.clear();
	keys.release(KeyType::PLACE);
	frame(0.1f);
	keys.press(KeyType::SNEAK);
	keys.press(KeyType::PLACE);
	frame(0.1f);
	EXPECT_EQ(session.clientCalls(),
			(std::vector<std::string>{"add 0,1,2 t:torch 4", "interact 3 " + k_target}));
}

TEST_F(GameInteractFrames, HoldingDigOnAnEntityPunchesEveryFifthOfASecond)
{
	world(quick);
	Entity cow(9);
	session.entity = &cow;
	session.hit = PointedThing(9, v3f(0, 15, 30), v3f(0, 0, -1), v3f(0, 0, -1), 1.0f, POINTABLE);
	timers.punch_time_elapsed = 3.0f;
	// One second at 60 frames a second.
	keys.press(KeyType::DIG);
	for (int i = 0; i < 60; ++i) {
		frame(1.0f / 60.0f);
		keys.pressed.clear();
	}
	ASSERT_GE(cow.punches.size(), 5u);
	ASSERT_LE(cow.punches.size(), 6u);
	EXPECT_EQ(session.count("interact 0 [object 9]"), cow.punches.size());
	EXPECT_NEAR(cow.punches[0], 3.0f + 1.0f / 60.0f, 1e-4f);
	for (size_t i = 1; i < cow.punches.size(); ++i) {
		EXPECT_GE(cow.punches[i], 0.2f - 1e-4f) << i;
		EXPECT_LE(cow.punches[i], 0.2f + 1.0f / 60.0f + 1e-4f) << i;
	}
	// No node dig starts while the punch delay runs.
	EXPECT_GE(timers.dig_delay_timer, 0.0f);
	// Without the entity box setting: no box, but the info text shows.
	EXPECT_TRUE(session.shown.boxes.empty());
	EXPECT_TRUE(session.shown.points_at_object);
	EXPECT_EQ(session.info_text, L"a red cow");

	// With it, the box is there.
	interaction.settings.show_entity_selectionbox = true;
	frame(0.05f);
	ASSERT_EQ(session.shown.boxes.size(), 1u);
	EXPECT_EQ(session.shown.position, cow.position);

	// The place key on it: a right click.
	session.calls.clear();
	keys.release(KeyType::DIG);
	keys.press(KeyType::PLACE);
	frame(0.05f);
	EXPECT_EQ(session.count("interact 3 [object 9]"), 1u);
}

TEST_F(GameInteractFrames, SafeDigAndPlaceWaitsForFreshPresses)
{
	struct Case
	{
		bool safe;
		size_t digs;
		size_t places;
	};
	// Two seconds with both keys held on instant nodes that come back.
	const Case cases[] = {{false, 10, 7}, {true, 1, 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.safe);
		interaction.state = InteractionState();
		timers = GameRunState();
		session.calls.clear();
		interaction.settings.safe_dig_and_place = c.safe;
		interaction.settings.repeat_place_time = 0.25f;
		world(instant);
		wield("it:torch");
		keys.press(KeyType::DIG);
		keys.press(KeyType::PLACE);
		for (int i = 0; i < 20; ++i) {
			session.nodes[{0, 1, 3}] = MapNode(instant);
			session.nodes[{0, 1, 2}] = MapNode(CONTENT_AIR);
			frame(0.1f);
			keys.pressed.clear();
		}
		EXPECT_EQ(session.count("interact 2"), c.digs);
		EXPECT_EQ(session.count("interact 3"), c.places);
		keys.release(KeyType::DIG);
		keys.release(KeyType::PLACE);
		frame(0.1f);
		EXPECT_FALSE(interaction.state.dig_blocked);
	}
}

TEST_F(GameInteractFrames, ThirdPersonFrontPointsAtNothing)
{
	world(instant);
	session.camera_mode = CAMERA_MODE_THIRD_FRONT;
	keys.press(KeyType::PLACE);
	frame(0.1f);
	EXPECT_EQ(session.last_ray.getLengthSQ(), 0.0f);
	EXPECT_EQ(session.clientCalls(), (std::vector<std::string>{"interact 5 [nothing]"}));

	session.calls.clear();
	keys.release(KeyType::PLACE);
	keys.press(KeyType::DIG);
	frame(0.1f);
	EXPECT_EQ(session.calls, (std::vector<std::string>{"swing 0"}));
	EXPECT_TRUE(interaction.state.punching);
}

TEST_F(GameInteractFrames, UsableItemsAreUsedOncePerPress)
{
	world(instant);
	wield("t:wand");
	keys.press(KeyType::DIG);
	for (int i = 0; i < 4; ++i) {
		frame(0.1f);
		keys.pressed.clear();
	}
	// One use, no dig of the node under the wand.
	EXPECT_EQ(session.clientCalls(), (std::vector<std::string>{"interact 4 " + k_target}));
}

TEST_F(GameInteractFrames, NodeSelectionIsGrownAndUnknownNodesSaySo)
{
	world(quick);
	frame(0.1f);
	ASSERT_EQ(session.shown.boxes.size(), 1u);
	EXPECT_NEAR(session.shown.boxes[0].MinEdge.X, -5.02f, 1e-4f);
	EXPECT_NEAR(session.shown.boxes[0].MaxEdge.Y, 5.02f, 1e-4f);
	EXPECT_EQ(session.shown.position, v3f(0, 10, 30));
	EXPECT_EQ(session.shown.face_normal, v3f(0, 0, -1));

	session.nodes[{0, 1, 3}] = MapNode(4000);
	frame(0.1f);
	EXPECT_EQ(session.info_text, L"Unknown node");
}

// The touch controls' shoot line replaces the camera's ray only in first
// person; it is stretched to the reach and moved by the camera offset.
TEST_F(GameInteractFrames, TouchShootLineReplacesTheRayInFirstPerson)
{
	world(quick);
	session.camera_offset = v3s16(1, 0, -2);
	const v3f offset(10, 0, -20);
	struct Case
	{
		const char *name;
		CameraMode mode;
		std::optional<core::line3d<f32>> shoot_line;
		core::line3d<f32> ray;
	};
	// The hand's reach is 4 nodes: 40 world units.
	const Case cases[] = {
		{"no touch controls", CAMERA_MODE_FIRST, std::nullopt, {{0, 16, 0}, {0, 16, 40}}},
		{"first person", CAMERA_MODE_FIRST, core::line3d<f32>({1, 2, 3}, {1, 2, 8}),
				{v3f(1, 2, 3) + offset, v3f(1, 2, 43) + offset}},
		{"a slanted line is normalised", CAMERA_MODE_FIRST, core::line3d<f32>({0, 0, 0}, {3, 0, 4}),
				{offset, v3f(24, 0, 32) + offset}},
		{"a zero line is left as it is", CAMERA_MODE_FIRST, core::line3d<f32>({5, 5, 5}, {5, 5, 5}),
				{v3f(5, 5, 5) + offset, v3f(5, 5, 5) + offset}},
		{"third person keeps the camera ray", CAMERA_MODE_THIRD, core::line3d<f32>({1, 2, 3}, {1, 2, 8}),
				{{0, 16, 0}, {0, 16, 40}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		session.camera_mode = c.mode;
		session.shoot_line = c.shoot_line;
		frame(0.1f);
		EXPECT_LT(session.last_ray.start.getDistanceFrom(c.ray.start), 1e-4f);
		EXPECT_LT(session.last_ray.end.getDistanceFrom(c.ray.end), 1e-4f);
	}
}

// Each frame the touch controls get the wielded item's mode for what is
// pointed at, and the keys they press count in the same frame: in the
// player's controls sent with the interact message and for the dig itself.
TEST_F(GameInteractFrames, TouchContextByPointedThingDigsInTheSameFrame)
{
	ItemDefinition def;
	def.name = "t:touchy";
	def.touch_interaction.pointed_nothing = SHORT_DIG_LONG_PLACE;
	def.touch_interaction.pointed_node = LONG_DIG_SHORT_PLACE;
	def.touch_interaction.pointed_object = SHORT_DIG_LONG_PLACE;
	gd.idef()->registerItem(def);
	wield("t:touchy");

	// Without touch controls nothing is asked and the controls stay.
	world(quick);
	session.local_player.control.dig = true;
	frame(0.1f);
	EXPECT_TRUE(session.touch_modes.empty());
	EXPECT_TRUE(session.local_player.control.dig);

	session.has_touch = true;
	session.hit.reset();
	frame(0.1f);
	session.hit = node_hit(v3s16(0, 1, 3), v3s16(0, 1, 2));
	frame(0.1f);
	EXPECT_EQ(session.touch_modes,
			(std::vector<TouchInteractionMode>{SHORT_DIG_LONG_PLACE, LONG_DIG_SHORT_PLACE}));
	EXPECT_FALSE(session.local_player.control.dig) << "no key is down";

	// A long tap on the node: the controls press dig, the dig starts now.
	session.calls.clear();
	session.on_touch_context = [this](TouchInteractionMode mode) {
		if (mode == LONG_DIG_SHORT_PLACE)
			keys.press(KeyType::DIG);
	};
	frame(0.1f);
	EXPECT_TRUE(session.local_player.control.dig);
	EXPECT_FALSE(session.local_player.control.place);
	ASSERT_FALSE(session.clientCalls().empty());
	EXPECT_EQ(session.clientCalls().front(), "interact 0 " + k_target);

	// The item's "user" mode is the player's choice of gesture for objects.
	ItemDefinition plain;
	plain.name = "t:plain";
	gd.idef()->registerItem(plain);
	wield("t:plain");
	session.on_touch_context = nullptr;
	keys.release(KeyType::DIG);
	frame(0.1f);
	EXPECT_EQ(session.touch_modes.back(), LONG_DIG_SHORT_PLACE);
	EXPECT_FALSE(session.local_player.control.dig);
}

} // namespace
