// The generic client object against the bytes servers send: its init data,
// every object message with and without its optional tail, truncated and
// hostile forms; and the queries the client asks of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "base/system/exceptions.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/unit_sao.h"

namespace
{

using vxtest::object_init_data;
using vxtest::ObjectBytes;
using vxtest::properties_message;

bool any_line_has(const vxtest::LogCapture &log, const std::string &text)
{
	for (const std::string &line : log.lines())
		if (line.find(text) != std::string::npos)
			return true;
	return false;
}

std::string armor_message(const std::vector<std::pair<std::string, int>> &groups)
{
	ObjectBytes b;
	b.u8(GenericCAO::CMD_UPDATE_ARMOR_GROUPS).u16((unsigned)groups.size());
	for (const auto &[name, rating] : groups)
		b.str16(name).s16(rating);
	return b.str();
}

class GenericCaoWorld : public ::testing::Test
{
protected:
	GenericCaoWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		player = env->getLocalPlayer();
	}

	// The object as the environment makes it from init data.
	GenericCAO *add(u16 id, const std::string &init_data)
	{
		env->addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC, init_data);
		return static_cast<GenericCAO *>(env->getActiveObject(id));
	}
	GenericCAO *addEntity(u16 id, const std::vector<std::string> &messages = {})
	{
		return add(id, object_init_data("test:thing", false, id, v3f(1, 2, 3), v3f(0, 0, 0),
				10, messages));
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
};

} // namespace

TEST_F(GenericCaoWorld, RegistryMakesTheGenericObject)
{
	GenericCAO *obj = addEntity(5);
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(obj->getType(), ACTIVEOBJECT_TYPE_GENERIC);
	EXPECT_EQ(obj->getId(), 5);
	EXPECT_EQ(obj->getName(), "test:thing");
	EXPECT_EQ(obj->getHp(), 10);
	EXPECT_EQ(obj->getPosition(), v3f(1, 2, 3));
}

TEST_F(GenericCaoWorld, InitDataVersionZeroKeepsDefaults)
{
	vxtest::LogCapture errors(LL_ERROR);
	GenericCAO obj(nullptr, env.get());
	obj.initialize(ObjectBytes().u8(0).str16("x").str());
	EXPECT_TRUE(any_line_has(errors, "GenericCAO: Unsupported init data version"));
	EXPECT_EQ(obj.getSentPosition(), v3f(0, 100, 0));
	EXPECT_EQ(obj.getPosition(), v3f(0, 0, 0)) << "no smoother initialisation";
	EXPECT_EQ(obj.getHp(), 1);
	EXPECT_EQ(obj.getName(), "");
	aabb3f box;
	EXPECT_FALSE(obj.getCollisionBox(&box));
}

TEST_F(GenericCaoWorld, InitDataReadsFieldsWrapsRotationAndAppliesMessages)
{
	GenericCAO *obj = add(9, object_init_data("test:thing", false, 9, v3f(10, 20, 30),
			v3f(-90, 370, 725), 4, {armor_message({{"fleshy", 50}})}));
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(obj->getRotation(), v3f(270, 10, 5));
	EXPECT_EQ(obj->rotationSmoother().current, v3f(270, 10, 5));
	EXPECT_EQ(obj->getPosition(), v3f(10, 20, 30));
	EXPECT_EQ(obj->getArmorGroups().at("fleshy"), 50);
	EXPECT_FALSE(obj->isLocalPlayer());
}

TEST_F(GenericCaoWorld, TruncatedInitDataThrowsEofWithEarlierMessagesApplied)
{
	std::string data = object_init_data("test:thing", false, 3, v3f(0, 0, 0), v3f(0, 0, 0), 7,
			{armor_message({{"fleshy", 20}}), armor_message({{"cracky", 3}})});
	data.resize(data.size() - 2);
	GenericCAO obj(nullptr, env.get());
	try {
		obj.initialize(data);
		FAIL() << "no error";
	} catch (SerializationError &e) {
		EXPECT_STREQ(e.what(), "EOF");
	}
	EXPECT_EQ(obj.getArmorGroups().count("fleshy"), 1u) << "the first message stays applied";
	EXPECT_EQ(obj.getHp(), 7);
}

TEST_F(GenericCaoWorld, PlayerNamedLikeTheLocalPlayerBecomesItsObject)
{
	GenericCAO *entity = add(4, object_init_data("me", false, 4, v3f(), v3f(), 1, {}));
	EXPECT_FALSE(entity->isLocalPlayer()) << "an entity of that name is not the player";

	GenericCAO *own = add(5, object_init_data("me", true, 5, v3f(), v3f(), 20,
			{properties_message(ObjectProperties())}));
	ASSERT_NE(own, nullptr);
	EXPECT_TRUE(own->isLocalPlayer());
	EXPECT_FALSE(own->isVisible());
	EXPECT_EQ(player->getCAO(), own);
	EXPECT_FALSE(own->getProperties().show_on_minimap);

	// Whatever its properties, the own object is never selected.
	aabb3f box;
	EXPECT_FALSE(own->getSelectionBox(&box));

	env->removeActiveObject(4);
	GenericCAO *other = add(6, object_init_data("you", true, 6, v3f(), v3f(), 20,
			{properties_message(ObjectProperties())}));
	EXPECT_FALSE(other->isLocalPlayer());
	EXPECT_EQ(other->getProperties().nametag, "you") << "other players are named by default";
}

TEST_F(GenericCaoWorld, DebugInfoTextEndsEveryGroupWithSeparator)
{
	GenericCAO *obj = addEntity(2, {armor_message({{"a", 5}})});
	obj->processMessage(UnitSAO::generatePunchCommand(7));
	EXPECT_EQ(obj->debugInfoText(), "GenericCAO hp=7\narmor={a=5, }");
	EXPECT_FALSE(obj->isImmortal());
	obj->processMessage(armor_message({{"immortal", 1}}));
	EXPECT_TRUE(obj->isImmortal());
}

TEST_F(GenericCaoWorld, SelectionAndCollisionBoxes)
{
	ObjectProperties prop;
	prop.physical = true;
	prop.selectionbox = aabb3f(-0.5f, 0, -0.5f, 0.5f, 2, 0.5f);
	prop.collisionbox = aabb3f(-0.25f, 0, -0.25f, 0.25f, 1, 0.25f);
	GenericCAO *obj = addEntity(2, {properties_message(prop)});
	aabb3f box;
	EXPECT_FALSE(obj->getSelectionBox(&box)) << "not shown yet";
	ASSERT_TRUE(obj->getCollisionBox(&box));
	EXPECT_EQ(box, aabb3f(1 - 2.5f, 2, 3 - 2.5f, 1 + 2.5f, 12, 3 + 2.5f));
}

// Every command read from bytes written field by field: the effect on the
// object, the optional tails present and absent.
struct MessageCase
{
	const char *what;
	std::vector<std::string> messages;
	std::function<void(GenericCAO *, LocalPlayer *, ClientEnvironment *)> check;
};

TEST_F(GenericCaoWorld, MessagesTable)
{
	const auto position = [](bool interpolate, bool end, float interval,
					  std::optional<u8> rotation_tail) {
		ObjectBytes b;
		b.u8(GenericCAO::CMD_UPDATE_POSITION).v3(50, 60, 70).v3(1, 0, 0).v3(0, -1, 0)
				.v3(0, 90, 0).u8(interpolate).u8(end).f32(interval);
		if (rotation_tail)
			b.u8(*rotation_tail);
		return b.str();
	};
	const auto animation = [](float a, float b, float speed) {
		return ObjectBytes().u8(GenericCAO::CMD_UPDATE_ANIMATION).v2(a, b).f32(speed).f32(0.5f)
				.u8(0).str();
	};
	const std::vector<MessageCase> cases = {
			{"position without the last byte turns the rotation smoothly",
					{position(true, false, 0.2f, std::nullopt)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->rotationSmoother().target, v3f(0, 90, 0));
						EXPECT_EQ(o->rotationSmoother().current, v3f(0, 0, 0));
						EXPECT_EQ(o->positionSmoother().target, v3f(50, 60, 70));
						EXPECT_EQ(o->getVelocity(), v3f(1, 0, 0));
					}},
			{"position with a final 0 jumps to the rotation",
					{position(true, false, 0.2f, 0)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->rotationSmoother().current, v3f(0, 90, 0));
					}},
			{"position without interpolation jumps there",
					{UnitSAO::generateUpdatePositionCommand(v3f(50, 60, 70), v3f(), v3f(),
							v3f(0, -90, 0), false, false, 0.2f)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getPosition(), v3f(50, 60, 70));
						EXPECT_EQ(o->getRotation(), v3f(0, 270, 0));
					}},
			{"attached objects keep their smoothers",
					{ObjectBytes().u8(GenericCAO::CMD_UPDATE_ATTACHMENT).u16(77).str16("")
									.v3(0, 0, 0).v3(0, 0, 0).str(),
							position(false, false, 0.2f, 0)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->positionSmoother().current, v3f(1, 2, 3));
						EXPECT_EQ(o->positionSmoother().target, v3f(1, 2, 3));
						EXPECT_EQ(o->rotationSmoother().current, v3f(0, 0, 0));
						EXPECT_EQ(o->getVelocity(), v3f(1, 0, 0)) << "the values are stored";
					}},
			{"animation range (10, 2) plays 2 to 10", {animation(10, 2, 15)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						ASSERT_EQ(o->getPendingTrackAnimations().size(), 1u);
						const auto &spec = o->getPendingTrackAnimations()[0].second;
						EXPECT_EQ(spec.min_frame, 2);
						EXPECT_EQ(spec.max_frame, 10);
						EXPECT_EQ(spec.frame, 2);
						EXPECT_EQ(o->getPendingTrackAnimations()[0].first, ObjectTrackId(u16(0)));
					}},
			{"animation range (-5, 3) plays 0 to 3", {animation(-5, 3, 15)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						const auto &spec = o->getPendingTrackAnimations().at(0).second;
						EXPECT_EQ(spec.min_frame, 0);
						EXPECT_EQ(spec.max_frame, 3);
					}},
			{"animation at speed -1 starts at the end", {animation(2, 10, -1)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getPendingTrackAnimations().at(0).second.frame, 10);
					}},
			{"animation with the tail names its track, priority and start",
					{ObjectBytes().raw(animation(0, 20, 5)).u16(0).str16("walk").u32(3)
									.f32(-4).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						const auto &[track, spec] = o->getPendingTrackAnimations().at(0);
						EXPECT_EQ(track, ObjectTrackId(std::string("walk")));
						EXPECT_EQ(spec.priority, 3u);
						EXPECT_EQ(spec.frame, 0) << "the start is at least 0";
					}},
			{"punch with the same HP only stores it", {UnitSAO::generatePunchCommand(10)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *env) {
						EXPECT_EQ(o->getHp(), 10);
						EXPECT_LT(o->getDamageOverlayTimer(), 0);
						EXPECT_EQ(env->getSimpleObjectCount(), 0u);
					}},
			{"5 damage on 3 HP: 0 HP and one smoke puff",
					{UnitSAO::generatePunchCommand(3), UnitSAO::generatePunchCommand(0)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *env) {
						EXPECT_EQ(o->getHp(), 0);
						EXPECT_EQ(env->getSimpleObjectCount(), 1u);
					}},
			{"7 damage shows the overlay for 0.4 s", {UnitSAO::generatePunchCommand(3)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_FLOAT_EQ(o->getDamageOverlayTimer(), 0.4f);
						EXPECT_EQ(o->getTextureMod(), "^[brighten");
					}},
			{"a later texture mod ends the overlay and replaces the mod",
					{UnitSAO::generatePunchCommand(3),
							ObjectBytes().u8(GenericCAO::CMD_SET_TEXTURE_MOD)
									.str16("^[colorize:red").str(),
							ObjectBytes().u8(GenericCAO::CMD_SET_TEXTURE_MOD)
									.str16("^[colorize:blue").str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_LT(o->getDamageOverlayTimer(), 0);
						EXPECT_EQ(o->getTextureMod(), "^[colorize:blue");
					}},
			{"armour count 0 leaves none",
					{armor_message({{"fleshy", 100}}), armor_message({})},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_TRUE(o->getArmorGroups().empty());
					}},
			{"a later armour pair of a name wins",
					{armor_message({{"fleshy", 100}, {"fleshy", -3}})},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getArmorGroups().at("fleshy"), -3);
					}},
			{"physics override for another object changes nothing here",
					{ObjectBytes().u8(GenericCAO::CMD_UPDATE_PHYSICS_OVERRIDE).f32(3).f32(4)
									.f32(5).u8(1).u8(1).u8(1).str()},
					[](GenericCAO *, LocalPlayer *p, ClientEnvironment *) {
						EXPECT_EQ(p->physics_override, PlayerPhysicsOverride());
					}},
			{"the single byte 10 is accepted", {ObjectBytes().u8(10).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getHp(), 10);
					}},
			{"sprite sets the sheet row and frame count",
					{LuaEntitySAO::generateSetSpriteCommand(v2s16(1, 2), 4, 0.5f, true)},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getSpriteBaseFrame(), v2s16(1, 2));
						EXPECT_EQ(o->getSpriteFrame(), 0);
					}},
			{"bone override without tail keeps the scale and is absolute",
					{ObjectBytes().u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE).str16("head")
									.v3(1, 2, 3).v3(0, 90, 0).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						const ObjectBoneOverride &b = o->getBoneOverrides().at("head");
						EXPECT_EQ(b.scale.vector, v3f(1, 1, 1));
						EXPECT_TRUE(b.position.absolute);
						EXPECT_TRUE(b.rotation.absolute);
						EXPECT_FALSE(b.scale.absolute);
						EXPECT_EQ(b.position.vector, v3f(1, 2, 3));
						EXPECT_NEAR(b.rotation.next.Y, std::sqrt(0.5f), 1e-6);
					}},
			{"bone override with tail takes the flags bit by bit",
					{ObjectBytes().u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE).str16("arm")
									.v3(0, 0, 0).v3(0, 0, 0).v3(2, 2, 2).f32(0.1f).f32(0.2f)
									.f32(0.3f).u8(5).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						const ObjectBoneOverride &b = o->getBoneOverrides().at("arm");
						EXPECT_TRUE(b.position.absolute);
						EXPECT_FALSE(b.rotation.absolute);
						EXPECT_TRUE(b.scale.absolute);
						EXPECT_EQ(b.scale.vector, v3f(2, 2, 2));
						EXPECT_FLOAT_EQ(b.rotation.interp_timer, 0.2f);
					}},
			{"an infant becomes a child", {ObjectBytes().u8(11).u16(44).u8(101).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_EQ(o->getAttachmentChildIds().count(44), 1u);
					}},
			{"animation speed and stop before the scene are dropped",
					{ObjectBytes().u8(12).f32(3).str(), ObjectBytes().u8(13).u16(1).str()},
					[](GenericCAO *o, LocalPlayer *, ClientEnvironment *) {
						EXPECT_TRUE(o->getTrackAnimations().empty());
					}},
	};
	for (const MessageCase &c : cases) {
		SCOPED_TRACE(c.what);
		// A parent to attach to.
		addEntity(77);
		GenericCAO *obj = addEntity(2);
		ASSERT_NE(obj, nullptr);
		obj->processMessage(UnitSAO::generatePunchCommand(10));
		obj->processMessage(properties_message(ObjectProperties()));
		for (const std::string &m : c.messages)
			obj->processMessage(m);
		c.check(obj, player, env.get());
		env->removeActiveObject(2);
		env->removeActiveObject(77);
		// Drop smoke puffs between cases.
		env->step(1.5f);
	}
}

TEST_F(GenericCaoWorld, PunchedToZeroDetachesPlayersButKeepsTheirChildren)
{
	GenericCAO *parent = addEntity(20);
	GenericCAO *rider = add(21, object_init_data("you", true, 21, v3f(), v3f(), 5, {}));
	GenericCAO *child = addEntity(22);
	rider->processMessage(ObjectBytes().u8(8).u16(20).str16("").v3(0, 0, 0).v3(0, 0, 0).str());
	child->processMessage(ObjectBytes().u8(8).u16(21).str16("").v3(0, 0, 0).v3(0, 0, 0).str());
	ASSERT_EQ(rider->getParent(), parent);
	ASSERT_EQ(rider->getAttachmentChildIds().count(22), 1u);

	rider->processMessage(UnitSAO::generatePunchCommand(0));
	EXPECT_EQ(rider->getParent(), nullptr);
	EXPECT_EQ(child->getParent(), rider) << "a player's children stay attached";

	child->processMessage(UnitSAO::generatePunchCommand(0));
	EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(GenericCaoWorld, PhysicsOverrideReachesTheLocalPlayerWithDefaultsForMissingTails)
{
	GenericCAO *own = add(5, object_init_data("me", true, 5, v3f(), v3f(), 20, {}));
	ASSERT_TRUE(own->isLocalPlayer());
	own->processMessage(ObjectBytes().u8(9).f32(2).f32(3).f32(0.5f).u8(1).u8(0).u8(0).str());
	EXPECT_EQ(player->physics_override.speed, 2);
	EXPECT_EQ(player->physics_override.jump, 3);
	EXPECT_EQ(player->physics_override.gravity, 0.5f);
	EXPECT_FALSE(player->physics_override.sneak);
	EXPECT_TRUE(player->physics_override.sneak_glitch);
	EXPECT_TRUE(player->physics_override.new_move);
	EXPECT_EQ(player->physics_override.speed_walk, 1);

	ObjectBytes both;
	both.u8(9).f32(1).f32(1).f32(1).u8(0).u8(1).u8(0);
	for (int i = 0; i < 7; i++)
		both.f32(0.25f);
	both.f32(4).f32(5).f32(6);
	own->processMessage(both.str());
	EXPECT_EQ(player->physics_override.liquid_sink, 0.25f);
	EXPECT_EQ(player->physics_override.speed_walk, 6);

	own->processMessage(UnitSAO::generatePunchCommand(12));
	EXPECT_EQ(player->hp, 12);
}

TEST_F(GenericCaoWorld, UnknownCommandsAreLoggedAndIgnored)
{
	GenericCAO *obj = addEntity(2);
	vxtest::LogCapture warnings(LL_WARNING);
	obj->processMessage(ObjectBytes().u8(14).str());
	obj->processMessage(ObjectBytes().u8(255).u16(3).str());
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{
					std::string(GenericCAO::UNKNOWN_COMMAND_TEXT) + "\"14\"",
					std::string(GenericCAO::UNKNOWN_COMMAND_TEXT) + "\"255\""}));
}

// Every message cut short of a required field throws "EOF"; fields of a
// complete tail are all required.
TEST_F(GenericCaoWorld, EveryTruncatedFieldThrowsEof)
{
	const std::vector<std::string> complete = {
			UnitSAO::generateUpdatePositionCommand(v3f(1, 2, 3), v3f(), v3f(), v3f(), true,
					false, 0.1f, false),
			ObjectBytes().u8(2).str16("^[brighten").str(),
			LuaEntitySAO::generateSetSpriteCommand(v2s16(1, 1), 2, 0.1f, false),
			UnitSAO::generatePunchCommand(3),
			armor_message({{"fleshy", 3}, {"cracky", 2}}),
			ObjectBytes().u8(6).v2(0, 5).f32(1).f32(0).u8(0).u16(0).str16("run").u32(1).f32(2)
					.str(),
			ObjectBytes().u8(7).str16("b").v3(0, 0, 0).v3(0, 0, 0).v3(1, 1, 1).f32(0).f32(0)
					.f32(0).u8(0).str(),
			ObjectBytes().u8(8).u16(0).str16("bone").v3(0, 0, 0).v3(0, 0, 0).u8(1).str(),
			ObjectBytes().u8(9).f32(1).f32(1).f32(1).u8(0).u8(0).u8(0).f32(1).f32(1).f32(1)
					.f32(1).f32(1).f32(1).f32(1).f32(1).f32(1).f32(1).str(),
			ObjectBytes().u8(11).u16(4).u8(101).str(),
			ObjectBytes().u8(12).f32(2).u16(3).str(),
			ObjectBytes().u8(13).u16(0).str16("walk").str(),
	};
	// Where a message may end early: before an optional tail.
	const std::map<u8, std::vector<size_t>> tail_starts = {
			{1, {1 + 12 * 4 + 2 + 4}},
			{6, {1 + 8 + 4 + 4 + 1}},
			{7, {1 + 2 + 1 + 24}},
			{8, {1 + 2 + 2 + 4 + 24}},
			{9, {1 + 12 + 3, 1 + 12 + 3 + 28}},
			{12, {1 + 4}},
	};
	for (const std::string &message : complete) {
		const u8 cmd = (u8)message[0];
		GenericCAO *obj = addEntity(2);
		obj->processMessage(message);
		for (size_t len = 0; len < message.size(); len++) {
			const auto starts = tail_starts.find(cmd);
			if (starts != tail_starts.end() &&
					std::find(starts->second.begin(), starts->second.end(), len) !=
							starts->second.end()) {
				EXPECT_NO_THROW(obj->processMessage(message.substr(0, len)))
						<< "command " << (int)cmd << " ending at its tail, length " << len;
				continue;
			}
			try {
				obj->processMessage(message.substr(0, len));
				ADD_FAILURE() << "command " << (int)cmd << " cut to " << len << " bytes";
			} catch (SerializationError &e) {
				EXPECT_STREQ(e.what(), "EOF") << "command " << (int)cmd << " length " << len;
			}
		}
		env->removeActiveObject(2);
	}
}

// Numbers no honest server sends never reach the object's transform.
TEST_F(GenericCaoWorld, HostileNumbersStayFinite)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	GenericCAO *obj = addEntity(2);
	obj->processMessage(ObjectBytes().u8(1).v3(nan, inf, -inf).v3(nan, 0, 0).v3(0, inf, 0)
					.v3(nan, inf, -inf).u8(1).u8(0).f32(nan).str());
	EXPECT_EQ(obj->getPosition(), v3f(1, 2, 3));
	EXPECT_EQ(obj->getRotation(), v3f(0, 0, 0));
	env->step(0.1f);
	const v3f p = obj->getPosition();
	EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));

	ObjectProperties prop;
	prop.spritediv = v2s16(0, -3);
	prop.visual_size = v3f(nan, 1, inf);
	obj->processMessage(properties_message(prop));
	EXPECT_EQ(obj->getFrameSize(), v2f(1, 1));
	EXPECT_EQ(obj->getProperties().visual_size, v3f(1, 1, 1));

	obj->processMessage(ObjectBytes().u8(6).v2(nan, inf).f32(nan).f32(inf).u8(0).str());
	const auto &spec = obj->getPendingTrackAnimations().back().second;
	EXPECT_EQ(spec.min_frame, 0);
	EXPECT_EQ(spec.max_frame, 0);
	EXPECT_EQ(spec.speed, 0);

	// A string longer than the message, and a count of 65535 groups.
	EXPECT_THROW(obj->processMessage(ObjectBytes().u8(2).u16(500).raw("ab").str()),
			SerializationError);
	EXPECT_THROW(obj->processMessage(ObjectBytes().u8(5).u16(65535).str16("a").s16(1).str()),
			SerializationError);
	EXPECT_EQ(obj->getArmorGroups().at("a"), 1) << "fields read before stay applied";
}

TEST_F(GenericCaoWorld, AttachmentsDecideVisibilityAndRefuseLoops)
{
	const auto attach = [](u16 parent, bool force_visible) {
		return ObjectBytes().u8(8).u16(parent).str16("").v3(0, 0, 0).v3(0, 0, 0)
				.u8(force_visible).str();
	};
	GenericCAO *own = add(1, object_init_data("me", true, 1, v3f(), v3f(), 20, {attach(0, false)}));
	GenericCAO *free_one = addEntity(2, {attach(0, false)});
	EXPECT_TRUE(own->isVisible()) << "the own object counts as shown; culling hides its body";
	EXPECT_TRUE(free_one->isVisible());
	aabb3f box;
	EXPECT_TRUE(free_one->getSelectionBox(&box));

	GenericCAO *rider = addEntity(3, {attach(1, false)});
	EXPECT_FALSE(rider->isVisible()) << "riding the local player in first person";
	rider->processMessage(attach(1, true));
	EXPECT_TRUE(rider->isVisible()) << "unless forced visible";
	EXPECT_EQ(own->getAttachmentChildIds().count(3), 1u);

	vxtest::LogCapture warnings(LL_WARNING);
	own->processMessage(attach(3, false));
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"Network or mod bug: Attempted to attach object 1 to parent 3 but former is an "
			"(in)direct parent of latter."});
	EXPECT_EQ(own->getParent(), nullptr);

	free_one->processMessage(attach(3, false));
	ASSERT_EQ(free_one->getParent(), rider);
	rider->processMessage(UnitSAO::generatePunchCommand(0));
	EXPECT_EQ(rider->getParent(), nullptr) << "at 0 HP an entity leaves its parent";
	EXPECT_EQ(free_one->getParent(), nullptr) << "and drops its children";
	EXPECT_TRUE(rider->getAttachmentChildIds().empty());
	EXPECT_TRUE(own->getAttachmentChildIds().empty());
}

// A server that adds an id the client has (found by fuzzing attachment
// sequences: a mount, a rider attached in its init data, the rider again)
// changes nothing of the object the client has: the second one's init
// data, which would attach it under the rider's id, never runs.
TEST_F(GenericCaoWorld, ADuplicateAddLeavesTheObjectAsItWas)
{
	vxtest::LogCapture warnings(LL_WARNING);
	GenericCAO *mount = addEntity(1);
	GenericCAO *other = addEntity(3);
	GenericCAO *rider = add(2, object_init_data("test:rider", false, 2, v3f(1, 2, 3),
			v3f(0, 0, 0), 10, {vxtest::attachment_message(1, v3f(0, 5, 0))}));
	for (const u16 parent : {1, 3})
		EXPECT_EQ(add(2, object_init_data("test:other", false, 2, v3f(7, 8, 9), v3f(0, 0, 0),
						  3, {vxtest::attachment_message(parent)})),
				rider);
	// Nor through init data naming the rider's id: an object takes the id
	// the environment gives it, and id 0 names none.
	env->addActiveObject(0, ACTIVEOBJECT_TYPE_GENERIC,
			object_init_data("test:other", false, 2, v3f(7, 8, 9), v3f(0, 0, 0), 3,
					{vxtest::attachment_message(1)}));
	GenericCAO *fourth = add(4, object_init_data("test:fourth", false, 2, v3f(7, 8, 9),
			v3f(0, 0, 0), 3, {vxtest::attachment_message(1)}));
	ASSERT_NE(fourth, nullptr);
	EXPECT_EQ(fourth->getId(), 4);
	env->removeActiveObject(4);
	EXPECT_EQ(rider->getName(), "test:rider");
	EXPECT_EQ(rider->getHp(), 10);
	EXPECT_EQ(rider->getParent(), mount);
	v3f position;
	rider->getAttachment(nullptr, nullptr, &position, nullptr, nullptr);
	EXPECT_EQ(position, v3f(0, 5, 0));
	EXPECT_EQ(mount->getAttachmentChildIds(), std::unordered_set<object_t>{2});
	EXPECT_TRUE(other->getAttachmentChildIds().empty());
	EXPECT_EQ(env->getObjectManager().size(), 3u);
	EXPECT_EQ(warnings.count("Client: the server added object 2 again; the object the client "
							 "has is kept as it is"),
			1u);

	// The mount still knows its rider: removing it frees the rider.
	env->removeActiveObject(1);
	EXPECT_EQ(rider->getParent(), nullptr);
}

// A server may chain thousands of objects, each attached to the one
// before: every attached object brings its chain up to date each step, so
// chains stop at 32 objects. Deeper attachments are refused with a
// warning, and the objects stay free and keep stepping.
TEST_F(GenericCaoWorld, AttachmentChainsStopAtTheirDepthLimit)
{
	const auto attach = [](u16 parent) {
		return ObjectBytes().u8(8).u16(parent).str16("").v3(0, 0, 0).v3(0, 0, 0).u8(0).str();
	};
	vxtest::LogCapture warnings(LL_WARNING);
	std::vector<GenericCAO *> chain{addEntity(1)};
	for (u16 id = 2; id <= 40; id++)
		chain.push_back(addEntity(id, {attach((u16)(id - 1))}));
	for (size_t i = 1; i < chain.size(); i++) {
		SCOPED_TRACE(i);
		// The 33rd stays free; the ones after it start a chain of their own.
		EXPECT_EQ(chain[i]->getParent(), i == 32 ? nullptr : chain[i - 1]);
	}
	EXPECT_EQ(warnings.count("in a chain deeper than 32 objects"), 1u);
	env->step(0.05f);

	// Attaching the head of the 32 below another object would make the
	// whole chain 33 deep: the depth below the object counts as well as
	// the depth above its new parent.
	addEntity(100);
	chain[0]->processMessage(attach(100));
	EXPECT_EQ(chain[0]->getParent(), nullptr);
	EXPECT_EQ(warnings.count("in a chain deeper than 32 objects"), 2u);
	EXPECT_NO_THROW(env->step(0.05f));
}

// The depth below an object is kept as objects are placed and leave, not
// counted by walking its tree: a root with a chain of 31 below it (and a
// short one beside) cannot hang below another object until the long
// chain is shorter, however it became so; then it can, and the kept
// depth grows again as objects are placed below.
TEST_F(GenericCaoWorld, TheDepthBelowAnObjectFollowsWhatLeavesIt)
{
	using vxtest::attachment_message;
	struct Case
	{
		const char *what;
		std::function<void(ClientEnvironment &)> shorten;
		// The id the long chain ends at afterwards.
		u16 bottom;
	};
	const Case cases[] = {
		{"the long chain's head detached",
				[](ClientEnvironment &e) { e.processActiveObjectMessage(2, attachment_message(0)); },
				1},
		{"the long chain's head removed", [](ClientEnvironment &e) { e.removeActiveObject(2); }, 1},
		{"the long chain's head dying",
				[](ClientEnvironment &e) {
					e.processActiveObjectMessage(2, UnitSAO::generatePunchCommand(0));
				},
				1},
		{"the long chain's bottom removed", [](ClientEnvironment &e) { e.removeActiveObject(32); },
				31},
		{"the long chain's bottom moved below the short one",
				[](ClientEnvironment &e) { e.processActiveObjectMessage(32, attachment_message(41)); },
				31},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		vxtest::LogCapture warnings(LL_WARNING);
		GenericCAO *root = addEntity(1);
		for (u16 id = 2; id <= 32; id++)
			addEntity(id, {attachment_message(id - 1)});
		addEntity(40, {attachment_message(1)});
		addEntity(41, {attachment_message(40)});
		GenericCAO *anchor = addEntity(100);
		EXPECT_EQ(root->placedHeight(), 32u);
		root->processMessage(attachment_message(100));
		EXPECT_EQ(root->getParent(), nullptr) << "a chain of 33";
		EXPECT_EQ(warnings.count("in a chain deeper than 32 objects"), 1u);

		c.shorten(*env);
		const size_t height = c.bottom == 1 ? 3 : 31;
		EXPECT_EQ(root->placedHeight(), height);
		root->processMessage(attachment_message(100));
		EXPECT_EQ(root->getParent(), anchor);
		EXPECT_EQ(anchor->placedHeight(), height + 1);

		// One more below the deepest object makes the whole chain 33 deep
		// when the long chain is back at 32 objects below the anchor.
		const u16 deepest = c.bottom == 1 ? 41 : 31;
		addEntity(50, {attachment_message(deepest)});
		EXPECT_EQ(static_cast<GenericCAO *>(env->getActiveObject(50))->getParent(),
				c.bottom == 1 ? env->getActiveObject(deepest) : nullptr);
		EXPECT_EQ(anchor->placedHeight(), c.bottom == 1 ? 5u : 32u);
	}
}

// A child attached before its parent arrived is placed below it when its
// attachment comes again; the parent then lists it, so that the child's
// visual is put back when the parent's is rebuilt or the parent goes.
TEST_F(GenericCaoWorld, AParentThatArrivesLaterListsItsPlacedChild)
{
	GenericCAO *child = addEntity(2, {vxtest::attachment_message(1)});
	GenericCAO *parent = addEntity(1);
	EXPECT_EQ(child->getParent(), parent);
	EXPECT_EQ(child->placedUnder(), nullptr) << "held where it is until attached again";
	EXPECT_TRUE(parent->getAttachmentChildIds().empty());
	child->processMessage(vxtest::attachment_message(1));
	EXPECT_EQ(child->placedUnder(), parent);
	EXPECT_EQ(parent->getAttachmentChildIds().count(2), 1u);
	EXPECT_EQ(parent->placedHeight(), 2u);
	env->removeActiveObject(1);
	EXPECT_EQ(child->placedUnder(), nullptr);
	EXPECT_EQ(child->placedHeight(), 1u);
}

TEST_F(GenericCaoWorld, ChainsBuiltFromTheBottomStopAtTheDepthLimit)
{
	const auto attach = [](u16 parent) {
		return ObjectBytes().u8(8).u16(parent).str16("").v3(0, 0, 0).v3(0, 0, 0).u8(0).str();
	};
	// Each object attached to one that has no parent yet, bottom first:
	// every 32nd attachment would make a chain of 33 and is refused.
	for (const u16 length : {33, 2000}) {
		SCOPED_TRACE(length);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		vxtest::LogCapture warnings(LL_WARNING);
		std::vector<GenericCAO *> objects;
		for (u16 id = 1; id <= length; id++)
			objects.push_back(addEntity(id));
		for (u16 id = 1; id < length; id++)
			objects[id - 1]->processMessage(attach((u16)(id + 1)));

		EXPECT_EQ(warnings.count("in a chain deeper than 32 objects"), (size_t)(length - 1) / 32);
		size_t deepest = 0;
		for (GenericCAO *obj : objects) {
			size_t depth = 1;
			for (const ActiveObject *o = obj->getParent(); o; o = o->getParent())
				depth++;
			deepest = std::max(deepest, depth);
		}
		EXPECT_EQ(deepest, 32u);
		EXPECT_EQ(objects[31]->getParent(), nullptr) << "the 32nd heads its chain";
		EXPECT_EQ(objects[30]->getParent(), objects[31]);
		EXPECT_NO_THROW(env->step(0.05f));
	}
}
