// Units (players' and entities' common part): the bytes of every message
// they build, read back by a client-side reader written in Python; what
// sendOutdatedData queues after each kind of change; attachments with their
// cycle check and callbacks; observers; and values a mod may hand in that
// no message can carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/system/exceptions.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// The records decoded by tests/tools/ao_messages.py, one line each.
std::vector<std::string> decode(const std::vector<std::string> &records)
{
	vxtest::TempDir dir;
	std::string text;
	for (const std::string &r : records)
		text += r + "\n";
	dir.write("records.txt", text);
	const vxtest::ProcessResult result = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/ao_messages.py", dir.file("records.txt")});
	EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
	std::vector<std::string> lines;
	std::istringstream is(result.out);
	for (std::string line; std::getline(is, line);)
		lines.push_back(line);
	return lines;
}

std::string S(const ServerActiveObject *obj)
{
	return std::to_string(obj->getId());
}

struct Units
{
	Units() { env = std::make_unique<ServerEnvironment>(&script); }
	~Units() { env.reset(); }

	// Adds a unit at pos and returns it.
	vxtest::TestUnit *add(v3f pos = v3f(0, 0, 0))
	{
		auto unit = std::make_unique<vxtest::TestUnit>(env.get(), pos);
		vxtest::TestUnit *raw = unit.get();
		EXPECT_NE(env->addActiveObject(std::move(unit)), 0);
		return raw;
	}

	// The codes of the messages the unit queued, emptying its queue.
	static std::vector<int> drainCodes(ServerActiveObject *obj)
	{
		std::vector<int> codes;
		while (!obj->m_messages_out.empty()) {
			codes.push_back(static_cast<u8>(obj->m_messages_out.front().data.at(0)));
			EXPECT_TRUE(obj->m_messages_out.front().reliable);
			obj->m_messages_out.pop();
		}
		return codes;
	}

	vxtest::CallbackRecorder script;
	std::unique_ptr<ServerEnvironment> env;
};

} // namespace

TEST(UnitSAO, MessageBuildersWriteTheWireForm)
{
	Units u;
	vxtest::TestUnit *unit = u.add(v3f(10, 20, 30));
	vxtest::TestUnit *child = u.add();
	unit->setArmorGroups({{"fleshy", 100}});

	scene::TrackAnimSpec indexed;
	indexed.min_frame = 1;
	indexed.max_frame = 10;
	indexed.speed = 15;
	indexed.blend = 0.5f;
	indexed.loop = false;
	indexed.priority = 2;
	indexed.frame = 3;

	BoneOverride bone;
	bone.position.vector = v3f(1, 2, 3);
	bone.position.absolute = true;
	bone.rotation.next_radians = v3f(static_cast<f32>(M_PI / 2), 0, 0);
	bone.scale.vector = v3f(2, 2, 2);
	bone.scale.absolute = true;
	bone.position.interp_timer = 0.1f;
	bone.rotation.interp_timer = 0.2f;
	bone.scale.interp_timer = 0.3f;

	unit->setAttachment(0, "", v3f(0, 0, 0), v3f(0, 0, 0), false);
	vxtest::TestUnit *parent = u.add();

	struct Row
	{
		const char *builder;
		std::string bytes;
		const char *expected_hex;
		const char *decoded;
	} rows[] = {
		{"Punched", UnitSAO::generatePunchCommand(7), "040007", "Punched hp=7"},
		{"UpdatePosition",
				UnitSAO::generateUpdatePositionCommand(v3f(1, 2, 3), v3f(0, 0, 0),
						v3f(0, -10, 0), v3f(0, 90, 0), true, false, 0.2f, false),
				"013f800000400000004040000000000000000000000000000000000000c1200000"
				"000000000000000042b400000000000001003e4ccccd00",
				"UpdatePosition pos=1,2,3 vel=0,0,0 acc=0,-10,0 rot=0,90,0 interpolate=1 "
				"end=0 interval=0.2 rot_interpolate=0"},
		{"UpdateArmorGroups", unit->generateUpdateArmorGroupsCommand(),
				"0500010006666c657368790064", "UpdateArmorGroups fleshy:100"},
		{"UpdateAnimation by index", unit->generateUpdateAnimationCommand(u16(0), indexed),
				"063f800000412000004170000"
				"03f0000000100010000000240400000",
				"UpdateAnimation frames=1,10 speed=15 blend=0.5 noloop=1 track=0 priority=2 "
				"start=3"},
		{"UpdateAnimation by name",
				unit->generateUpdateAnimationCommand(std::string("walk"),
						scene::TrackAnimSpec()),
				"0600000000000000003f80000000000000000000000477616c6b0000000000000000",
				"UpdateAnimation frames=0,0 speed=1 blend=0 noloop=0 track=walk priority=0 "
				"start=0"},
		{"UpdateBoneOverride", unit->generateUpdateBoneOverrideCommand("head", bone),
				"070004686561643f800000400000004040000042b400000000000000000000400000004000"
				"0000400000003dcccccd3e4ccccd3e99999a05",
				"UpdateBoneOverride bone=head pos=1,2,3 rot=90,0,0 scale=2,2,2 "
				"interp=0.1,0.2,0.3 absolute=5"},
		{"SetAnimationSpeed", unit->generateUpdateAnimationSpeedCommand(u16(2), 2.5f),
				"0c402000000003", "SetAnimationSpeed speed=2.5 track=2"},
		{"StopAnimation", unit->generateStopAnimationCommand(std::string("walk")),
				"0d0000000477616c6b", "StopAnimation track=walk"},
	};
	std::vector<std::string> records;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.builder);
		EXPECT_EQ(vxtest::to_hex(row.bytes), row.expected_hex);
		records.push_back(vxtest::to_hex(row.bytes));
	}

	// The attachment, the infant and the init data hold ids, so they are
	// checked through the reader only.
	child->setAttachment(parent->getId(), "arm", v3f(0, 1, 0), v3f(0, 0, 45), true);
	records.push_back(vxtest::to_hex(child->generateUpdateAttachmentCommand()));
	records.push_back(vxtest::to_hex(parent->generateUpdateInfantCommand(child->getId(), 46)));
	records.push_back("init:" + vxtest::to_hex(unit->generateClientInitData("test:unit", false,
			{UnitSAO::generatePunchCommand(1), unit->generateUpdateArmorGroupsCommand()})));

	const std::vector<std::string> decoded = decode(records);
	ASSERT_EQ(decoded.size(), records.size());
	for (size_t i = 0; i < std::size(rows); ++i)
		EXPECT_EQ(decoded[i], rows[i].decoded);
	EXPECT_EQ(decoded[std::size(rows)], "UpdateAttachment parent=" + S(parent) +
			" bone=arm pos=0,1,0 rot=0,0,45 force_visible=1");
	EXPECT_EQ(decoded[std::size(rows) + 1], "SpawnInfant id=" + S(child) + " type=7 data=0");
	EXPECT_EQ(decoded[std::size(rows) + 2],
			"Init v=1 name=test:unit player=0 id=" + S(unit) +
					" pos=10,20,30 rot=0,0,0 hp=1 n=2 "
					"[Punched hp=1] [UpdateArmorGroups fleshy:100]");
}

TEST(UnitSAO, ArmorRatingsOutsideSixteenBitsAreClamped)
{
	Units u;
	vxtest::TestUnit *unit = u.add();
	unit->setArmorGroups({{"fleshy", 1 << 20}});
	EXPECT_EQ(vxtest::to_hex(unit->generateUpdateArmorGroupsCommand()), "0500010006666c657368797fff");
}

TEST(UnitSAO, SendOutdatedDataQueuesChangesInOrder)
{
	Units u;
	vxtest::TestUnit *parent = u.add();
	vxtest::TestUnit *unit = u.add();
	Units::drainCodes(unit);

	// Nothing changed: nothing queued.
	unit->sendOutdatedData();
	EXPECT_TRUE(unit->m_messages_out.empty());

	scene::TrackAnimSpec walk;
	walk.max_frame = 20;
	unit->setAnimation(std::string("walk"), walk);
	unit->setAnimation(u16(0), walk);
	unit->sendOutdatedData();
	EXPECT_EQ(Units::drainCodes(unit), (std::vector<int>{6, 6}));

	// Armour, a full update, a speed-only update, a stop, two bones and
	// the attachment: in that order.
	unit->setArmorGroups({{"fleshy", 50}});
	unit->setAnimation(u16(3), walk);
	unit->setAnimationSpeed(u16(0), 2.0f);
	unit->stopAnimation(std::string("walk"));
	unit->setBoneOverride("head", BoneOverride());
	unit->setBoneOverride("arm", BoneOverride());
	unit->setAttachment(parent->getId(), "", v3f(), v3f(), false);
	unit->sendOutdatedData();
	EXPECT_EQ(Units::drainCodes(unit), (std::vector<int>{5, 12, 6, 13, 7, 7, 8}));

	// A speed change of a track whose full update waits stays one full update.
	unit->setAnimation(u16(5), walk);
	unit->setAnimationSpeed(u16(5), 3.0f);
	unit->sendOutdatedData();
	EXPECT_EQ(Units::drainCodes(unit), (std::vector<int>{6}));

	// A stopped track is told once; stopping it again or changing its
	// speed does nothing.
	unit->stopAnimation(std::string("walk"));
	unit->setAnimationSpeed(std::string("walk"), 5.0f);
	unit->sendOutdatedData();
	EXPECT_TRUE(unit->m_messages_out.empty());
	EXPECT_FALSE(unit->getAnimation(std::string("walk"), nullptr));
	EXPECT_EQ(unit->getAllAnimations().size(), 3u);
}

TEST(UnitSAO, AttachmentCyclesAreRefused)
{
	Units u;
	vxtest::TestUnit *a = u.add();
	vxtest::TestUnit *b = u.add();
	vxtest::TestUnit *c = u.add();
	b->setAttachment(a->getId(), "", v3f(), v3f(), false);
	c->setAttachment(b->getId(), "", v3f(), v3f(), false);

	vxtest::LogCapture warnings(LL_WARNING);
	a->setAttachment(c->getId(), "", v3f(), v3f(), false);
	a->setAttachment(a->getId(), "", v3f(), v3f(), false);
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{
					"Mod bug: Attempted to attach object " + S(a) + " to parent " + S(c) +
							" but former is an (in)direct parent of latter.",
					"Mod bug: Attempted to attach object " + S(a) + " to parent " + S(a) +
							" but former is an (in)direct parent of latter."}));
	EXPECT_EQ(a->getParent(), nullptr);
	EXPECT_EQ(c->getParent(), b);
	EXPECT_EQ(b->getAttachmentChildIds(), std::set<object_t>{c->getId()});

	// A missing parent ends the walk: the attachment is kept.
	a->setAttachment(999, "", v3f(), v3f(), false);
	object_t parent_id = 0;
	a->getAttachment(&parent_id, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(parent_id, 999);
	EXPECT_EQ(a->getParent(), nullptr);
}

TEST(UnitSAO, LongAttachmentChainsEndTheCheck)
{
	Units u;
	std::vector<vxtest::TestUnit *> chain{u.add()};
	for (int i = 0; i < 2000; ++i) {
		chain.push_back(u.add());
		chain.back()->setAttachment(chain[chain.size() - 2]->getId(), "", v3f(), v3f(), false);
	}
	vxtest::LogCapture warnings(LL_WARNING);
	chain.front()->setAttachment(chain.back()->getId(), "", v3f(), v3f(), false);
	EXPECT_EQ(warnings.lines().size(), 1u);
	EXPECT_EQ(chain.front()->getParent(), nullptr);
}

TEST(UnitSAO, ChainsLongerThanTheLimitAreRefusedFromEitherEnd)
{
	const std::string too_deep = " in a chain deeper than 32 objects";
	// Built from the top (each new object below the last) and from the
	// bottom (each object attached to one that has no parent yet): every
	// attachment that would make a chain of 33 is refused with a warning.
	for (const bool from_bottom : {false, true}) {
		for (const int length : {33, 2000}) {
			SCOPED_TRACE(std::string(from_bottom ? "from the bottom " : "from the top ") +
					std::to_string(length));
			Units u;
			std::vector<vxtest::TestUnit *> units;
			for (int i = 0; i < length; ++i)
				units.push_back(u.add());
			vxtest::LogCapture warnings(LL_WARNING);
			for (int i = 1; i < length; ++i) {
				if (from_bottom)
					units[i - 1]->setAttachment(units[i]->getId(), "", v3f(), v3f(), false);
				else
					units[i]->setAttachment(units[i - 1]->getId(), "", v3f(), v3f(), false);
			}
			EXPECT_EQ(warnings.count(too_deep), (size_t)(length - 1) / 32);
			size_t deepest = 0;
			for (vxtest::TestUnit *unit : units) {
				size_t depth = 1;
				for (ServerActiveObject *p = unit->getParent(); p; p = p->getParent())
					depth++;
				deepest = std::max(deepest, depth);
			}
			EXPECT_EQ(deepest, 32u);
		}
	}
}

TEST(UnitSAO, AttachmentCallbacksRunOnTheRightObjects)
{
	Units u;
	vxtest::TestUnit *p1 = u.add();
	vxtest::TestUnit *p2 = u.add();
	vxtest::TestUnit *child = u.add();
	u.script.calls.clear();

	child->setAttachment(p1->getId(), "", v3f(), v3f(), false);
	EXPECT_EQ(u.script.calls,
			std::vector<std::string>{"on_attach_child " + S(p1) + " " + S(child)});
	u.script.calls.clear();

	child->setAttachment(p2->getId(), "", v3f(), v3f(), false);
	EXPECT_EQ(u.script.calls,
			(std::vector<std::string>{"on_detach " + S(child) + " " + S(p1),
					"on_detach_child " + S(p1) + " " + S(child),
					"on_attach_child " + S(p2) + " " + S(child)}));
	EXPECT_TRUE(p1->getAttachmentChildIds().empty());
	EXPECT_EQ(p2->getAttachmentChildIds(), std::set<object_t>{child->getId()});
	u.script.calls.clear();

	// Only the bone changes: no callback.
	child->setAttachment(p2->getId(), "arm", v3f(), v3f(), false);
	EXPECT_TRUE(u.script.calls.empty());
}

TEST(UnitSAO, ReattachingFromACallbackIsLoggedOnce)
{
	Units u;
	vxtest::TestUnit *p1 = u.add();
	vxtest::TestUnit *p2 = u.add();
	vxtest::TestUnit *child = u.add();
	child->setAttachment(p1->getId(), "", v3f(), v3f(), false);
	u.script.calls.clear();
	u.script.on_callback = [&](const std::string &callback, u16 id) {
		if (callback == "on_detach")
			child->setAttachment(p2->getId(), "", v3f(), v3f(), false);
	};
	vxtest::LogCapture verbose(LL_VERBOSE);
	child->clearParentAttachment();
	u.script.on_callback = nullptr;

	bool logged = false;
	for (const std::string &line : verbose.lines())
		logged |= line == "UnitSAO::setAttachment() id=" + S(child) +
				" nested call detected (on_detach).";
	EXPECT_TRUE(logged);
	EXPECT_EQ(child->getParent(), p2);
	EXPECT_EQ(p2->getAttachmentChildIds(), std::set<object_t>{child->getId()});
	EXPECT_TRUE(p1->getAttachmentChildIds().empty());
}

TEST(UnitSAO, RemovalAndDeactivationDetachBothWays)
{
	for (bool removal : {true, false}) {
		SCOPED_TRACE(removal ? "removal" : "deactivation");
		Units u;
		vxtest::TestUnit *parent = u.add();
		vxtest::TestUnit *middle = u.add();
		vxtest::TestUnit *child = u.add();
		middle->setAttachment(parent->getId(), "", v3f(), v3f(), false);
		child->setAttachment(middle->getId(), "", v3f(), v3f(), false);

		if (removal)
			middle->markForRemoval();
		else
			middle->markForDeactivation();
		EXPECT_TRUE(middle->isGone());
		EXPECT_EQ(middle->getParent(), nullptr);
		EXPECT_EQ(child->getParent(), nullptr);
		EXPECT_TRUE(middle->getAttachmentChildIds().empty());
		EXPECT_TRUE(parent->getAttachmentChildIds().empty());
	}
}

TEST(UnitSAO, EffectiveObserversFollowTheParent)
{
	using Names = std::optional<std::set<std::string>>;
	Units u;
	vxtest::TestUnit *parent = u.add();
	vxtest::TestUnit *child = u.add();
	child->setAttachment(parent->getId(), "", v3f(), v3f(), false);

	const struct
	{
		const char *name;
		Names own, parents, effective;
	} cases[] = {
		{"both unset", std::nullopt, std::nullopt, std::nullopt},
		{"own only", Names({"ann", "bob"}), std::nullopt, Names({"ann", "bob"})},
		{"parent only", std::nullopt, Names({"bob"}), Names({"bob"})},
		{"both", Names({"ann", "bob"}), Names({"bob", "cy"}), Names({"bob"})},
		{"disjoint", Names({"ann"}), Names({"cy"}), Names(std::set<std::string>{})},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		parent->setObservers(c.parents);
		child->setObservers(c.own);
		EXPECT_EQ(child->recalculateEffectiveObservers(), c.effective);
	}

	// The cache holds until it is dropped.
	parent->setObservers(Names({"ann"}));
	child->setObservers(std::nullopt);
	child->recalculateEffectiveObservers();
	parent->setObservers(Names({"bob"}));
	EXPECT_TRUE(child->isEffectivelyObservedBy("ann"));
	u.env->invalidateActiveObjectObserverCaches();
	EXPECT_FALSE(child->isEffectivelyObservedBy("ann"));
	EXPECT_TRUE(child->isEffectivelyObservedBy("bob"));
}

TEST(UnitSAO, ValuesNoMessageCanCarryAreRefused)
{
	Units u;
	vxtest::TestUnit *unit = u.add();
	const std::string too_long(65536, 'x');
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	scene::TrackAnimSpec fast;
	fast.speed = inf;
	BoneOverride bad_bone;
	bad_bone.rotation.next_radians = v3f(0, nan, 0);
	scene::TrackAnimSpec nan_end;
	nan_end.max_frame = nan;
	scene::TrackAnimSpec open_start;
	open_start.min_frame = -inf;
	// A range open at its end plays to the last frame.
	scene::TrackAnimSpec open_end;
	open_end.max_frame = inf;
	EXPECT_NO_THROW(u.add()->setAnimation(u16(1), open_end));

	const struct
	{
		const char *field;
		std::function<void()> set;
	} cases[] = {
		{"rotation", [&] { unit->setRotation(v3f(nan, 0, 0)); }},
		{"animation speed", [&] { unit->setAnimation(u16(0), fast); }},
		{"animation speed", [&] { unit->setAnimationSpeed(u16(0), -inf); }},
		{"animation track name", [&] { unit->setAnimation(too_long, {}); }},
		{"animation track", [&] { unit->setAnimation(u16(65535), {}); }},
		{"animation frame range", [&] { unit->setAnimation(u16(0), nan_end); }},
		{"animation frame range", [&] { unit->setAnimation(u16(0), open_start); }},
		{"bone name", [&] { unit->setBoneOverride(too_long, BoneOverride()); }},
		{"bone rotation", [&] { unit->setBoneOverride("head", bad_bone); }},
		{"armor group name", [&] { unit->setArmorGroups({{too_long, 1}}); }},
		{"attachment bone", [&] { unit->setAttachment(0, too_long, v3f(), v3f(), false); }},
		{"attachment position",
				[&] { unit->setAttachment(0, "", v3f(0, inf, 0), v3f(), false); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.field);
		try {
			c.set();
			ADD_FAILURE() << "accepted";
		} catch (const ModError &e) {
			const std::string what = e.what();
			EXPECT_EQ(what.rfind("Object " + S(unit) + " (unit test:unit): ", 0), 0u) << what;
			EXPECT_NE(what.find(c.field), std::string::npos) << what;
		}
	}
	// Nothing was stored: there is nothing to send.
	unit->sendOutdatedData();
	EXPECT_TRUE(unit->m_messages_out.empty());
	EXPECT_EQ(unit->getRotation(), v3f(0, 0, 0));

	// The count is one byte: 255 messages fit, later ones follow as
	// ordinary reliable messages of the object, in order.
	const size_t count_at = 1 + 2 + 1 + 1 + 2 + 12 + 12 + 2;
	for (size_t n : {255u, 256u, 300u}) {
		SCOPED_TRACE(n);
		std::vector<std::string> messages;
		for (size_t i = 0; i < n; ++i)
			messages.push_back("\x04" + std::to_string(i));
		const std::string data = unit->generateClientInitData("x", false, messages);
		EXPECT_EQ(static_cast<u8>(data[count_at]), 255);
		EXPECT_EQ(data.size(), count_at + 1 + 4 * 255 + (10 * 2 + 90 * 3 + 155 * 4));
		ASSERT_EQ(unit->m_messages_out.size(), n - 255);
		for (size_t i = 255; i < n; ++i) {
			EXPECT_EQ(unit->m_messages_out.front().data, messages[i]);
			EXPECT_TRUE(unit->m_messages_out.front().reliable);
			unit->m_messages_out.pop();
		}
	}
}

TEST(UnitSAO, PlayerObjectsKeepTheirStoredFieldRules)
{
	RemotePlayer player("ann", nullptr);
	PlayerSAO sao(nullptr, &player, 1, false);
	EXPECT_EQ(sao.getType(), ACTIVEOBJECT_TYPE_PLAYER);
	EXPECT_EQ(sao.getSendType(), ACTIVEOBJECT_TYPE_GENERIC);
	EXPECT_EQ(sao.getDescription(), "player ann");
	EXPECT_EQ(sao.getHP(), 20);
	EXPECT_EQ(sao.getMaxBreath(), 10);
	EXPECT_FALSE(player.isDirty());
	sao.setPlayerYaw(90);
	EXPECT_TRUE(player.isDirty());
	EXPECT_EQ(sao.getRotation(), v3f(0, 90, 0));
}
