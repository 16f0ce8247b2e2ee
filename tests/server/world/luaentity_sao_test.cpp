// Scripted entities in a real environment with the game's entity code
// stood in for: their static data against a golden written with Python's
// struct and every truncation of it, activation with and without a
// registered name, the step (kinematics, landing on a real map, attached
// and orphaned entities, facing, automatic rotation, thinned position
// updates), HP and punches.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "server/world/servermap.h"
#include "tests/server/world/luaentity_fakes.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/server_map_fixture.h"
#include "world/items/tool.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/player_hp_change_reason.h"

namespace
{

// What /usr/bin/python3 prints for a short program.
std::string python(const std::string &program)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", {"-c", program});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::string out = r.out;
	while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
		out.pop_back();
	return out;
}

// An environment without map, with the entity stand-in.
struct Entities
{
	Entities() { env = std::make_unique<ServerEnvironment>(&script); }
	~Entities() { env.reset(); }

	LuaEntitySAO *add(std::unique_ptr<LuaEntitySAO> obj)
	{
		LuaEntitySAO *raw = obj.get();
		EXPECT_NE(env->addActiveObject(std::move(obj)), 0);
		return raw;
	}
	LuaEntitySAO *add(const std::string &name = "test:ent", v3f pos = v3f(),
			const std::string &state = "st")
	{
		return add(std::make_unique<LuaEntitySAO>(env.get(), pos, name, state));
	}

	// The message codes queued, with whether they go reliable; emptied.
	static std::vector<std::pair<int, bool>> drain(ServerActiveObject *obj)
	{
		std::vector<std::pair<int, bool>> out;
		while (!obj->m_messages_out.empty()) {
			out.emplace_back(static_cast<u8>(obj->m_messages_out.front().data.at(0)),
					obj->m_messages_out.front().reliable);
			obj->m_messages_out.pop();
		}
		return out;
	}
	static int countCode(ServerActiveObject *obj, int code)
	{
		int n = 0;
		for (const auto &[c, reliable] : drain(obj))
			n += c == code;
		return n;
	}

	vxtest::EntityScripts script;
	std::unique_ptr<ServerEnvironment> env;
};

constexpr int CMD_UPDATE_POSITION = 1;
constexpr int CMD_SET_TEXTURE_MOD = 2;
constexpr int CMD_PUNCHED = 4;
constexpr int CMD_SET_PROPERTIES = 0;

// The version-2 record the golden program writes, for names and values
// the tests below share.
const char *GOLDEN_PROGRAM = R"(
import struct
name = b"test:ent"
state = b"lua state"
guid = bytes(range(16))
data = struct.pack(">BH", 1, len(name)) + name + struct.pack(">I", len(state)) + state
data += struct.pack(">H", 7)
data += struct.pack(">iii", 1500, -2250, 2147483000)
data += struct.pack(">i", 270250)
data += struct.pack(">Bii", 2, 10500, -30125)
data += guid
print(data.hex())
)";

} // namespace

TEST(LuaEntitySAO, StaticDataIsTheGoldenAndTheGUIDSurvivesStoring)
{
	Entities e;
	const std::string golden = vxtest::from_hex(python(GOLDEN_PROGRAM));
	ASSERT_FALSE(golden.empty());

	// Unregistered, so the stored state and HP are written back as read.
	e.script.registered.clear();
	LuaEntitySAO *ent = e.add(std::make_unique<LuaEntitySAO>(e.env.get(), v3f(), golden));
	ASSERT_FALSE(ent->isRegistered());
	// A speed beyond what the field holds is stored as its largest value.
	ent->setVelocity(v3f(1.5f, -2.25f, 3000000.0f));
	std::string data;
	ent->getStaticData(&data);
	EXPECT_EQ(vxtest::to_hex(data), vxtest::to_hex(golden));

	const std::string expected_guid =
			python("import base64; print('@' + base64.b64encode(bytes(range(16))).decode().rstrip('='))");
	EXPECT_EQ(ent->getGUID(), expected_guid);

	// Registered: the Lua state is asked for, the GUID stays.
	e.script.registered = {"test:ent"};
	e.script.properties.hp_max = 7;
	e.script.staticdata = "from lua";
	LuaEntitySAO *again = e.add(std::make_unique<LuaEntitySAO>(e.env.get(), v3f(), data));
	ASSERT_TRUE(again->isRegistered());
	EXPECT_EQ(again->getGUID(), expected_guid);
	std::string stored;
	again->getStaticData(&stored);
	LuaEntitySAO reloaded(e.env.get(), v3f(), stored);
	EXPECT_EQ(reloaded.getGUID(), expected_guid);
	EXPECT_NE(stored.find("from lua"), std::string::npos);
}

TEST(LuaEntitySAO, ReadsEveryVersionOfStaticData)
{
	Entities e;
	const std::string guid_bytes = vxtest::from_hex("000102030405060708090a0b0c0d0e0f");
	auto head = [](u8 version) {
		std::ostringstream os(std::ios::binary);
		writeU8(os, version);
		os << serializeString16("test:ent") << serializeString32("st");
		return os.str();
	};
	auto motion = [] {
		std::ostringstream os(std::ios::binary);
		writeU16(os, 9);
		writeS32(os, 1000);
		writeS32(os, -2000);
		writeS32(os, 3500);
		writeS32(os, 45000);
		return os.str();
	};
	auto second = [](u8 v) {
		std::ostringstream os(std::ios::binary);
		writeU8(os, v);
		writeS32(os, 10000);
		writeS32(os, -20000);
		return os.str();
	};
	const struct
	{
		const char *what;
		std::string data;
		u16 hp;
		v3f velocity;
		v3f rotation;
		bool stored_guid;
	} cases[] = {
		{"empty", "", 1, v3f(), v3f(), false},
		{"version 0", head(0), 1, v3f(), v3f(), false},
		{"version 1 without second version", head(1) + motion(), 9, v3f(1, -2, 3.5f),
				v3f(0, 45, 0), false},
		{"second version 0", head(1) + motion() + std::string(1, '\0'), 9, v3f(1, -2, 3.5f),
				v3f(0, 45, 0), false},
		{"second version 1", head(1) + motion() + second(1), 9, v3f(1, -2, 3.5f),
				v3f(10, 45, -20), false},
		{"second version 2", head(1) + motion() + second(2) + guid_bytes, 9,
				v3f(1, -2, 3.5f), v3f(10, 45, -20), true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		LuaEntitySAO a(e.env.get(), v3f(), c.data);
		LuaEntitySAO b(e.env.get(), v3f(), c.data);
		EXPECT_EQ(a.getHP(), c.hp);
		EXPECT_EQ(a.getVelocity(), c.velocity);
		EXPECT_EQ(a.getRotation(), c.rotation);
		EXPECT_EQ(a.getName(), c.data.empty() ? "" : "test:ent");
		if (c.stored_guid) {
			EXPECT_EQ(vxtest::to_hex(std::string(a.getRawGUID().bytes.begin(),
						  a.getRawGUID().bytes.end())),
					"000102030405060708090a0b0c0d0e0f");
		} else {
			// A fresh identity each time.
			EXPECT_NE(a.getGUID(), b.getGUID());
		}
	}
}

TEST(LuaEntitySAO, TruncatedStaticDataThrowsTheReadersError)
{
	Entities e;
	const std::string full = vxtest::from_hex(python(GOLDEN_PROGRAM));
	ASSERT_EQ(full.size(), 1u + 2 + 8 + 4 + 9 + 2 + 12 + 4 + 1 + 8 + 16);
	// The field each cut falls in, and what its reader says.
	struct Field
	{
		size_t end;
		const char *error;
	};
	const Field fields[] = {
		{1, "EOF"},
		{3, "deSerializeString16: size not read"},
		{11, nullptr}, // inside the name: the reader's own text
		{15, "deSerializeLongString: size not read"},
		{24, nullptr},
		{26, "EOF"}, // HP
		{38, "EOF"}, // velocity
		{42, "EOF"}, // yaw
		{43, "EOF"}, // second version: a record may end before it
		{51, "EOF"}, // pitch and roll
		{67, "GUID data truncated"},
	};
	for (size_t cut = 1; cut < full.size(); ++cut) {
		SCOPED_TRACE(cut);
		const Field *field = nullptr;
		for (const Field &f : fields) {
			if (cut < f.end) {
				field = &f;
				break;
			}
		}
		ASSERT_NE(field, nullptr);
		const std::string data = full.substr(0, cut);
		if (cut == 42) {
			// Ends right after the yaw: a version-1 record without the
			// second version.
			EXPECT_NO_THROW(LuaEntitySAO(e.env.get(), v3f(), data));
			continue;
		}
		try {
			LuaEntitySAO ent(e.env.get(), v3f(), data);
			ADD_FAILURE() << "accepted";
		} catch (const SerializationError &err) {
			if (field->error)
				EXPECT_STREQ(err.what(), field->error);
			else
				EXPECT_NE(std::string(err.what()), "");
		}
	}
}

TEST(LuaEntitySAO, StoresValuesTheFieldsCannotHold)
{
	Entities e;
	e.script.registered.clear();
	LuaEntitySAO *ent = e.add();
	const struct
	{
		const char *what;
		v3f velocity;
		v3f rotation;
		v3f stored_velocity;
		v3f stored_rotation;
	} cases[] = {
		{"beyond the range", v3f(-3000000, 3000000, 0), v3f(0, 0, 0),
				v3f(-2147483, 2147483, 0), v3f(0, 0, 0)},
		{"not a number", v3f(NAN, INFINITY, 1), v3f(0, 0, 0), v3f(0, 2147483, 1),
				v3f(0, 0, 0)},
		// Whole turns are dropped: 3,600,090 degrees face like 90.
		{"turns beyond the range", v3f(), v3f(3600090.0f, -3600090.0f, 400), v3f(),
				v3f(90, -90, 400)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ent->setVelocity(c.velocity);
		ent->setRotation(c.rotation);
		std::string data;
		ent->getStaticData(&data);
		LuaEntitySAO back(e.env.get(), v3f(), data);
		EXPECT_EQ(back.getVelocity(), c.stored_velocity);
		EXPECT_EQ(back.getRotation(), c.stored_rotation);
	}
}

TEST(LuaEntitySAO, ActivationTakesTheDefinitionOrKeepsAnUnknownEntityAsItCame)
{
	Entities e;
	e.script.properties.hp_max = 20;
	e.script.properties.infotext = "from definition";
	e.script.calls.clear();
	std::ostringstream os(std::ios::binary);
	writeU8(os, 1);
	os << serializeString16("test:ent") << serializeString32("saved");
	writeU16(os, 3);
	for (int i = 0; i < 4; ++i)
		writeS32(os, 0);
	const std::string data = os.str();

	LuaEntitySAO *known = e.add(std::make_unique<LuaEntitySAO>(e.env.get(), v3f(), data));
	const std::string sid = std::to_string(known->getId());
	EXPECT_TRUE(known->isRegistered());
	EXPECT_EQ(known->getHP(), 20);
	EXPECT_EQ(known->accessObjectProperties()->infotext, "from definition");
	EXPECT_EQ(e.script.calls, (std::vector<std::string>{"addObjectReference " + sid,
					  "add " + sid + " test:ent",
					  "properties " + sid + " test:ent",
					  "activate " + sid + " saved 0"}));

	std::string unknown_data = data;
	unknown_data.replace(3, 8, "test:gon");
	LuaEntitySAO *unknown =
			e.add(std::make_unique<LuaEntitySAO>(e.env.get(), v3f(), unknown_data));
	EXPECT_FALSE(unknown->isRegistered());
	EXPECT_EQ(unknown->accessObjectProperties()->infotext, "test:gon");
	EXPECT_EQ(unknown->accessObjectProperties()->textures,
			std::vector<std::string>{"unknown_object.png"});
	EXPECT_EQ(unknown->getHP(), 3);
	std::string back;
	unknown->getStaticData(&back);
	EXPECT_EQ(back.substr(0, 26), unknown_data.substr(0, 26));

	// Any punch clears it away, without reaching the game.
	e.script.calls.clear();
	ToolCapabilities caps;
	EXPECT_EQ(unknown->punch(v3f(), &caps, nullptr, 1.0f), 0u);
	EXPECT_TRUE(unknown->isPendingRemoval());
	EXPECT_EQ(e.script.calls, std::vector<std::string>{});
}

TEST(LuaEntitySAO, KinematicsFollowTheEquationsOfMotion)
{
	Entities e;
	LuaEntitySAO *ent = e.add("test:ent", v3f(1, 2, 3));
	ent->setVelocity(v3f(10, 0, -4));
	ent->setAcceleration(v3f(0, -20, 2));
	for (int i = 0; i < 5; ++i)
		ent->step(0.1f, false);
	// p = p0 + v t + a t^2 / 2 after t = 0.5 s; v = v0 + a t.
	const v3f p = ent->getBasePosition();
	EXPECT_NEAR(p.X, 1 + 10 * 0.5, 1e-4);
	EXPECT_NEAR(p.Y, 2 - 20 * 0.125, 1e-4);
	EXPECT_NEAR(p.Z, 3 - 4 * 0.5 + 0.25, 1e-4);
	EXPECT_NEAR(ent->getVelocity().Y, -10, 1e-4);
	EXPECT_NEAR(ent->getVelocity().Z, -3, 1e-4);
	EXPECT_EQ(e.script.steps, 5);
	EXPECT_FALSE(e.script.last_moveresult_given);
}

TEST(LuaEntitySAO, APhysicalEntityLandsOnTheFloorAndTheGameHearsOfIt)
{
	vxtest::ServerMapWorld world("sqlite3");
	world.tmp.write("world.zm", world.tmp.read("world.zm") +
					    "player_backend = dummy\nauth_backend = dummy\n");
	const content_t stone = world.game.node("test:stone");
	world.open();
	vxtest::EntityScripts script;
	script.properties.physical = true;
	auto env = std::make_unique<ServerEnvironment>(std::move(world.map), &world.game, &script,
			&world.metrics, world.path());
	env->init();
	ServerMap &map = env->getServerMap();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
	ASSERT_NE(block, nullptr);
	vxtest::fill(*block, MapNode(CONTENT_AIR));
	for (s16 x = 0; x < 4; ++x)
		for (s16 z = 0; z < 4; ++z)
			map.setNode(v3s16(x, 0, z), MapNode(stone));

	auto obj = std::make_unique<LuaEntitySAO>(env.get(), v3f(15, 40, 15), "test:ent", "");
	LuaEntitySAO *ent = obj.get();
	ASSERT_NE(env->addActiveObject(std::move(obj)), 0);
	ent->setAcceleration(v3f(0, -100, 0));
	for (int i = 0; i < 30; ++i)
		ent->step(0.05f, false);
	// The stone's top is at 5 world units, the box reaches 5 below.
	EXPECT_NEAR(ent->getBasePosition().Y, 10.0f, 0.05f);
	EXPECT_EQ(ent->getVelocity().Y, 0.0f);
	ASSERT_TRUE(script.last_moveresult_given);
	EXPECT_TRUE(script.last_moveresult.touching_ground);

	// Speeds a mod made unusable never crash the move.
	ent->setVelocity(v3f(NAN, INFINITY, -INFINITY));
	ent->setAcceleration(v3f(NAN, 0, 0));
	ent->step(0.05f, true);
	env.reset();
}

TEST(LuaEntitySAO, AnAttachedEntityOnlyFollowsItsParent)
{
	Entities e;
	LuaEntitySAO *parent = e.add("test:ent", v3f(50, 0, 0));
	LuaEntitySAO *child = e.add("test:ent", v3f(0, 0, 0));
	child->setVelocity(v3f(5, 5, 5));
	child->setAcceleration(v3f(1, 1, 1));
	child->setAttachment(parent->getId(), "", v3f(), v3f(), false);
	Entities::drain(child);
	child->step(0.1f, true);
	EXPECT_EQ(child->getBasePosition(), parent->getBasePosition());
	EXPECT_EQ(child->getVelocity(), v3f());
	EXPECT_EQ(child->getAcceleration(), v3f());
	// Outdated data (the attachment) goes out; no position.
	const auto msgs = Entities::drain(child);
	for (const auto &[code, reliable] : msgs)
		EXPECT_NE(code, CMD_UPDATE_POSITION);
	EXPECT_FALSE(msgs.empty());

	// The parent vanishes without detaching its children.
	e.env->removeObjectNow(parent);
	vxtest::LogCapture warnings(LL_WARNING);
	child->step(0.1f, false);
	ASSERT_EQ(warnings.lines().size(), 1u);
	EXPECT_NE(warnings.lines()[0].find("LuaEntitySAO::step() test:ent at (0,0,0), id=" +
					  std::to_string(child->getId()) +
					  " is attached to nonexistent parent. This is a bug."),
			std::string::npos)
			<< warnings.lines()[0];
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_GE(Entities::countCode(child, CMD_UPDATE_POSITION), 1);
}

TEST(LuaEntitySAO, FacesItsDirectionOfTravelTurningTheShorterWay)
{
	Entities e;
	e.script.registered.clear();
	// Targets of the velocities, in degrees, from Python.
	std::istringstream targets(python(
			"import math\n"
			"for x, z in ((0, 1), (0, -1), (-1, 0.001), (1, 1)):\n"
			"    print(math.degrees(math.atan2(z, x)))"));
	const v3f velocities[] = {v3f(0, 0, 1), v3f(0, 0, -1), v3f(-1, 0, 0.001f), v3f(1, 0, 1)};
	const struct
	{
		f32 start;
		int steps_to_snap; // steps of 9 degrees before it snaps
		f32 first_step;    // the yaw after one step
	} cases[] = {
		{0, 10, 9},       // 90 degrees left: 9, 18, ..., 81, then snap
		{0, 10, -9},      // -90: the other way round
		{90, 10, 99},     // 180
		{50, 1, 45},      // 45 is within 9 degrees: snaps at once
	};
	for (size_t i = 0; i < 4; ++i) {
		f32 target;
		targets >> target;
		SCOPED_TRACE(target);
		LuaEntitySAO *ent = e.add();
		ObjectProperties *prop = ent->accessObjectProperties();
		prop->automatic_face_movement_dir = true;
		prop->automatic_face_movement_max_rotation_per_sec = 90;
		ent->setRotation(v3f(0, cases[i].start, 0));
		ent->setVelocity(velocities[i]);
		int steps = 0;
		f32 first = NAN;
		while (steps < 100 && std::fabs(ent->getRotation().Y - target) > 1e-3f) {
			ent->step(0.1f, false);
			ent->setVelocity(velocities[i]);
			ent->setBasePosition(v3f());
			if (steps == 0)
				first = ent->getRotation().Y;
			++steps;
		}
		EXPECT_EQ(steps, cases[i].steps_to_snap);
		f32 first_mod = std::fmod(first - cases[i].first_step, 360.0f);
		if (steps > 1)
			EXPECT_NEAR(std::fabs(first_mod) < 180 ? first_mod : 360 - std::fabs(first_mod),
					0, 1e-3);
	}
}

TEST(LuaEntitySAO, AutomaticRotationKeepsTheSignOfItsSpeed)
{
	Entities e;
	e.script.registered.clear();
	for (f32 speed : {1.0f, -1.0f}) {
		SCOPED_TRACE(speed);
		LuaEntitySAO *ent = e.add();
		ent->accessObjectProperties()->automatic_rotate = speed;
		for (int i = 0; i < 100; ++i)
			ent->step(0.1f, false);
		// 10 s at 1 rad/s: 572.9578 degrees, one turn taken off.
		EXPECT_NEAR(ent->getTotalRotation().Y, speed * (572.9578f - 360.0f), 1e-2);
	}
}

TEST(LuaEntitySAO, PositionUpdatesAreThinnedByTheTimeSinceTheLastOne)
{
	Entities e;
	e.script.registered.clear();
	const struct
	{
		f32 waited; // seconds since the last update
		f32 moved;  // world units
		bool sent;
	} cases[] = {
		{0.1f, 1.9f, false}, {0.1f, 2.1f, true},
		{0.3f, 0.4f, false}, {0.3f, 0.6f, true},
		{1.1f, 0.05f, false}, {1.1f, 0.15f, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.waited << " s, " << c.moved << " units");
		LuaEntitySAO *ent = e.add();
		// Two updates at one place: the last move's precision is 0.
		ent->sendPosition(false, false);
		ent->sendPosition(false, false);
		ent->step(c.waited, false);
		Entities::drain(ent);
		ent->setBasePosition(v3f(c.moved, 0, 0));
		ent->step(0.0f, true);
		const auto msgs = Entities::drain(ent);
		int positions = 0;
		for (const auto &[code, reliable] : msgs) {
			if (code == CMD_UPDATE_POSITION) {
				++positions;
				EXPECT_FALSE(reliable);
			}
		}
		EXPECT_EQ(positions, c.sent ? 1 : 0);
	}
}

TEST(LuaEntitySAO, FirstStepQueuesTheTextureModifierEvenEmpty)
{
	Entities e;
	LuaEntitySAO *ent = e.add();
	ent->step(0.1f, false);
	EXPECT_EQ(Entities::countCode(ent, CMD_SET_TEXTURE_MOD), 1);
	ent->step(0.1f, false);
	EXPECT_EQ(Entities::countCode(ent, CMD_SET_TEXTURE_MOD), 0);
	ent->setTextureMod("^[brighten");
	ent->notifyObjectPropertiesModified();
	ent->step(0.1f, false);
	const auto msgs = Entities::drain(ent);
	ASSERT_EQ(msgs.size(), 2u);
	EXPECT_EQ(msgs[0].first, CMD_SET_PROPERTIES);
	EXPECT_EQ(msgs[1].first, CMD_SET_TEXTURE_MOD);
	EXPECT_EQ(vxtest::to_hex(ent->generateSetTextureModCommand()),
			"02000a5e5b627269676874656e");
	EXPECT_EQ(vxtest::to_hex(LuaEntitySAO::generateSetSpriteCommand(v2s16(1, -2), 3, 0.5f, true)),
			"030001fffe00033f00000001");
}

TEST(LuaEntitySAO, HPChangesAndDeath)
{
	Entities e;
	LuaEntitySAO *ent = e.add();
	ent->setHP(5, PlayerHPChangeReason());
	Entities::drain(ent);
	// The same HP still tells clients.
	ent->setHP(5, PlayerHPChangeReason());
	EXPECT_EQ(Entities::countCode(ent, CMD_PUNCHED), 1);
	EXPECT_EQ(ent->getHP(), 5);
	ent->setHP(100000, PlayerHPChangeReason());
	EXPECT_EQ(ent->getHP(), 65535);

	// on_death removes the entity itself; nothing runs a second time.
	LuaEntitySAO *killer = e.add();
	e.script.on_simple_callback = [&](const std::string &field, u16 id) {
		if (field == "on_death")
			e.env->getActiveObject(id)->markForRemoval();
	};
	e.script.calls.clear();
	ent->setHP(-3, PlayerHPChangeReason(PlayerHPChangeReason::PLAYER_PUNCH, killer));
	const std::string sid = std::to_string(ent->getId());
	EXPECT_EQ(e.script.calls,
			(std::vector<std::string>{"on_death " + sid + " " + std::to_string(killer->getId()),
					"deactivate " + sid + " removal"}));
	EXPECT_TRUE(ent->isPendingRemoval());
	EXPECT_EQ(ent->getHP(), 0);

	// Without on_death removing it, death removes it; a non-punch has no
	// killer; a gone entity dies no more.
	e.script.on_simple_callback = nullptr;
	e.script.calls.clear();
	killer->setHP(0, PlayerHPChangeReason(PlayerHPChangeReason::FALL, ent));
	const std::string kid = std::to_string(killer->getId());
	EXPECT_EQ(e.script.calls, (std::vector<std::string>{"on_death " + kid + " 0",
					  "deactivate " + kid + " removal"}));
	e.script.calls.clear();
	killer->setHP(0, PlayerHPChangeReason());
	EXPECT_EQ(e.script.calls, std::vector<std::string>{});
}

TEST(LuaEntitySAO, PunchesLandOrNotAndAreLogged)
{
	Entities e;
	e.script.properties.hp_max = 10;
	LuaEntitySAO *ent = e.add("test:ent", v3f(15, -14, 4));
	LuaEntitySAO *puncher = e.add("test:ent", v3f());
	EXPECT_EQ(ent->getDescription(), "LuaEntitySAO \"test:ent\" at (2,-1,0)");

	ToolCapabilities caps;
	caps.full_punch_interval = 1.0f;
	caps.damage_groups = {{"fleshy", 3}};
	caps.punch_attack_uses = 10;
	const std::string sid = std::to_string(ent->getId());
	const std::string pid = std::to_string(puncher->getId());
	const struct
	{
		const char *what;
		ItemGroupList armor;
		bool handled;
		u16 hp_after;
		const char *lua_call;
		u32 wear;
		const char *log_tail;
	} cases[] = {
		{"lands", {{"fleshy", 100}}, false, 7, "punch %s damage=3",
				calculateResultWear(10, 0), "hp=7), damage=3"},
		{"handled by the game", {{"fleshy", 100}}, true, 7, "punch %s damage=3",
				calculateResultWear(10, 0), "hp=7), damage=0 (handled by Lua)"},
		{"immortal", {{"immortal", 1}}, false, 7, "punch %s damage=0", 0,
				"hp=7), damage=0"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ent->setArmorGroups(c.armor);
		e.script.punch_handled = c.handled;
		e.script.calls.clear();
		vxtest::LogCapture actions(LL_ACTION);
		EXPECT_EQ(ent->punch(v3f(1, 0, 0), &caps, puncher, 2.0f), c.wear);
		EXPECT_EQ(ent->getHP(), c.hp_after);
		std::string call = c.lua_call;
		call.replace(call.find("%s"), 2, sid);
		EXPECT_EQ(e.script.calls, std::vector<std::string>{call});
		ASSERT_EQ(actions.lines().size(), 1u);
		EXPECT_EQ(actions.lines()[0], "LuaEntitySAO \"test:ent\" at (0,0,0) (id=" + pid +
						      ", hp=10) punched LuaEntitySAO \"test:ent\" at "
						      "(2,-1,0) (id=" + sid + ", " + c.log_tail);
	}

	// Without a puncher.
	vxtest::LogCapture actions(LL_ACTION);
	ent->setArmorGroups({{"fleshy", 100}});
	e.script.punch_handled = false;
	ent->punch(v3f(), &caps, nullptr, 2.0f);
	ASSERT_EQ(actions.lines().size(), 1u);
	EXPECT_EQ(actions.lines()[0].rfind("(none) punched LuaEntitySAO", 0), 0u);
}

TEST(LuaEntitySAO, LeavingTellsTheGameAndDestructionDeletesItsTable)
{
	Entities e;
	LuaEntitySAO *stored = e.add();
	LuaEntitySAO *removed = e.add();
	const std::string s = std::to_string(stored->getId());
	const std::string r = std::to_string(removed->getId());
	e.script.calls.clear();
	stored->markForDeactivation();
	stored->markForRemoval(); // already leaving: the game is not told again
	removed->markForRemoval();
	removed->rightClick(stored);
	EXPECT_EQ(e.script.calls, (std::vector<std::string>{"deactivate " + s + " store",
					  "deactivate " + r + " removal",
					  "on_rightclick " + r + " " + s}));
	e.script.calls.clear();
	e.env->removeObjectNow(removed);
	EXPECT_EQ(e.script.calls.back(), "remove " + r);
}
