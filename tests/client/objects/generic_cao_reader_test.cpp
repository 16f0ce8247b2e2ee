// Our reading of object messages and init data against an independent
// reader (tests/tools/ao_messages.py, written from the format's field
// lists): for every fixture the fields the object took are the fields the
// reader decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/support/global_settings.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/unit_sao.h"

namespace
{

std::vector<std::string> reader_lines(const std::vector<std::string> &records)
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

std::string g_text(f32 v)
{
	char buf[32];
	std::snprintf(buf, sizeof buf, "%g", v);
	return buf;
}

} // namespace

TEST(GenericCaoAgainstReader, FieldsEqualTheIndependentReader)
{
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
	env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));

	const std::string punch = UnitSAO::generatePunchCommand(7);
	const std::string armor = vxtest::ObjectBytes().u8(5).u16(1).str16("fleshy").s16(-4).str();
	const std::string anim = vxtest::ObjectBytes().u8(6).v2(12, 3).f32(7.5f).f32(0.25f).u8(1)
			.u16(0).str16("walk").u32(9).f32(4).str();
	const std::string init = vxtest::object_init_data("test:thing", false, 42,
			v3f(1.5f, -2, 3), v3f(0, 90, 0), 17, {armor, punch});

	GenericCAO obj(nullptr, &env);
	obj.initialize(init);
	obj.processMessage(anim);

	const std::vector<std::string> lines = reader_lines({"init:" + vxtest::to_hex(init),
			vxtest::to_hex(anim)});
	ASSERT_EQ(lines.size(), 2u);
	std::ostringstream ours;
	ours << "Init v=1 name=" << obj.getName() << " player=" << (obj.isPlayer() ? 1 : 0)
	     << " id=" << obj.getId() << " pos=" << g_text(obj.getPosition().X) << ","
	     << g_text(obj.getPosition().Y) << "," << g_text(obj.getPosition().Z)
	     << " rot=" << g_text(obj.getRotation().X) << "," << g_text(obj.getRotation().Y) << ","
	     << g_text(obj.getRotation().Z) << " hp=17 n=2 [UpdateArmorGroups fleshy:"
	     << obj.getArmorGroups().at("fleshy") << "] [Punched hp=" << obj.getHp() << "]";
	EXPECT_EQ(lines[0], ours.str());

	ASSERT_EQ(obj.getPendingTrackAnimations().size(), 1u);
	const auto &[track, spec] = obj.getPendingTrackAnimations()[0];
	// The reader gives the range as sent; the object orders it.
	std::ostringstream anim_text;
	anim_text << "UpdateAnimation frames=" << g_text(spec.max_frame) << ","
		  << g_text(spec.min_frame) << " speed=" << g_text(spec.speed)
		  << " blend=" << g_text(spec.blend) << " noloop=" << (spec.loop ? 0 : 1)
		  << " track=" << std::get<std::string>(track) << " priority=" << spec.priority
		  << " start=" << g_text(spec.frame);
	EXPECT_EQ(lines[1], anim_text.str());
}

// One message per kind the reader knows, tails present and absent: the
// reader's line against the same line made from what the object took.
TEST(GenericCaoAgainstReader, EveryMessageKindMatchesTheReader)
{
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
	env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	const auto v3 = [](v3f v) { return g_text(v.X) + "," + g_text(v.Y) + "," + g_text(v.Z); };
	constexpr f32 k_degrees = 57.29577951f;

	struct ReaderCase
	{
		std::string message;
		std::function<std::string(GenericCAO &)> ours;
	};
	const auto position_line = [&](GenericCAO &o, bool with_tail) {
		std::string line = "UpdatePosition pos=" + v3(o.positionSmoother().target) +
				" vel=" + v3(o.getVelocity()) + " acc=0,-10,0 rot=" + v3(o.getRotation()) +
				" interpolate=1 end=" + (o.positionSmoother().target_is_final ? "1" : "0") +
				" interval=" + g_text(o.positionSmoother().interval);
		if (with_tail)
			line += std::string(" rot_interpolate=") +
					(o.rotationSmoother().current == o.getRotation() ? "0" : "1");
		return line;
	};
	const auto bone_line = [&](GenericCAO &o, bool with_tail) {
		const ObjectBoneOverride &b = o.getBoneOverrides().at("arm.L");
		std::string line = "UpdateBoneOverride bone=arm.L pos=" + v3(b.position.vector) +
				" rot=" + v3(b.rotation.next_radians * k_degrees);
		if (with_tail)
			line += " scale=" + v3(b.scale.vector) + " interp=" + g_text(b.position.interp_timer) +
					"," + g_text(b.rotation.interp_timer) + "," + g_text(b.scale.interp_timer) +
					" absolute=" + std::to_string(b.position.absolute | b.rotation.absolute << 1 |
								      b.scale.absolute << 2);
		return line;
	};
	const auto attachment_line = [&](GenericCAO &o, bool with_tail) {
		object_t parent;
		std::string bone;
		v3f pos, rot;
		bool force;
		o.getAttachment(&parent, &bone, &pos, &rot, &force);
		std::string line = "UpdateAttachment parent=" + std::to_string(parent) + " bone=" +
				bone + " pos=" + v3(pos) + " rot=" + v3(rot);
		if (with_tail)
			line += std::string(" force_visible=") + (force ? "1" : "0");
		return line;
	};
	const vxtest::ObjectBytes position = vxtest::ObjectBytes().u8(1).v3(5, 6.5f, -7).v3(1, 2, 3)
			.v3(0, -10, 0).v3(10, 200, 350).u8(1).u8(1).f32(0.25f);
	const vxtest::ObjectBytes bone = vxtest::ObjectBytes().u8(7).str16("arm.L").v3(1, 2, 3)
			.v3(0, 90, 45);
	const vxtest::ObjectBytes attachment = vxtest::ObjectBytes().u8(8).u16(0).str16("head")
			.v3(0, 5, 0).v3(0, 180, 0);
	const std::vector<ReaderCase> cases = {
			{position.str(), [&](GenericCAO &o) { return position_line(o, false); }},
			{vxtest::ObjectBytes(position).u8(0).str(),
					[&](GenericCAO &o) { return position_line(o, true); }},
			{UnitSAO::generatePunchCommand(3),
					[](GenericCAO &o) { return "Punched hp=" + std::to_string(o.getHp()); }},
			{vxtest::ObjectBytes().u8(5).u16(2).str16("fleshy").s16(100).str16("cracky")
							.s16(-3).str(),
					[](GenericCAO &o) {
						return "UpdateArmorGroups cracky:" +
								std::to_string(o.getArmorGroups().at("cracky")) +
								" fleshy:" + std::to_string(o.getArmorGroups().at("fleshy"));
					}},
			{bone.str(), [&](GenericCAO &o) { return bone_line(o, false); }},
			{vxtest::ObjectBytes(bone).v3(2, 2, 2).f32(0.5f).f32(0.25f).f32(0).u8(6).str(),
					[&](GenericCAO &o) { return bone_line(o, true); }},
			{attachment.str(), [&](GenericCAO &o) { return attachment_line(o, false); }},
			{vxtest::ObjectBytes(attachment).u8(1).str(),
					[&](GenericCAO &o) { return attachment_line(o, true); }},
			{vxtest::ObjectBytes().u8(11).u16(31).u8(101).str(),
					[](GenericCAO &o) {
						return "SpawnInfant id=" +
								std::to_string(*o.getAttachmentChildIds().begin()) +
								" type=101";
					}},
			{vxtest::ObjectBytes().u8(2).str16("^[colorize:#ff000080").str(),
					[](GenericCAO &o) { return "SetTextureMod mod=" + o.getTextureMod(); }},
			{LuaEntitySAO::generateSetSpriteCommand(v2s16(2, -1), 4, 0.125f, true),
					[](GenericCAO &o) {
						return "SetSprite base=" + std::to_string(o.getSpriteBaseFrame().X) +
								"," + std::to_string(o.getSpriteBaseFrame().Y) +
								" frames=" + std::to_string(o.getSpriteFrameCount()) +
								" length=" + g_text(o.getSpriteFrameLength()) +
								" view_angle=" + (o.isSpriteByViewAngle() ? "1" : "0");
					}},
			{vxtest::ObjectBytes().u8(10).str(), [](GenericCAO &) { return "Nothing"; }},
	};
	std::vector<std::string> records;
	for (const ReaderCase &c : cases)
		records.push_back(vxtest::to_hex(c.message));
	const std::vector<std::string> lines = reader_lines(records);
	ASSERT_EQ(lines.size(), cases.size());
	for (size_t i = 0; i < cases.size(); i++) {
		GenericCAO obj(nullptr, &env);
		obj.setId(7);
		obj.initialize(vxtest::object_init_data("test:thing", false, 7, v3f(), v3f(), 10, {}));
		obj.processMessage(cases[i].message);
		EXPECT_EQ(cases[i].ours(obj), lines[i]) << "fixture " << i;
	}
}

// The physics override reaches the local player only: read through its
// own object, each tail present or absent.
TEST(GenericCaoAgainstReader, PhysicsOverrideMatchesTheReader)
{
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
	env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	LocalPlayer *player = env.getLocalPlayer();

	const vxtest::ObjectBytes head =
			vxtest::ObjectBytes().u8(9).f32(1.5f).f32(2).f32(0.5f).u8(1).u8(0).u8(1);
	vxtest::ObjectBytes one_tail(head);
	for (int i = 1; i <= 7; i++)
		one_tail.f32(i * 0.25f);
	vxtest::ObjectBytes both_tails(one_tail);
	both_tails.f32(3).f32(4).f32(5);
	const std::vector<std::string> messages = {head.str(), one_tail.str(), both_tails.str()};
	std::vector<std::string> records;
	for (const std::string &m : messages)
		records.push_back(vxtest::to_hex(m));
	const std::vector<std::string> lines = reader_lines(records);
	ASSERT_EQ(lines.size(), messages.size());

	for (size_t i = 0; i < messages.size(); i++) {
		GenericCAO own(nullptr, &env);
		own.initialize(vxtest::object_init_data("me", true, 1, v3f(), v3f(), 20, {}));
		ASSERT_TRUE(own.isLocalPlayer());
		own.processMessage(messages[i]);
		const PlayerPhysicsOverride &po = player->physics_override;
		std::string ours = "UpdatePhysicsOverride speed=" + g_text(po.speed) + " jump=" +
				g_text(po.jump) + " gravity=" + g_text(po.gravity) + " not_sneak=" +
				(po.sneak ? "0" : "1") + " not_sneak_glitch=" + (po.sneak_glitch ? "0" : "1") +
				" not_new_move=" + (po.new_move ? "0" : "1");
		if (i >= 1)
			ours += " climb_to_air=" + g_text(po.speed_climb) + "," + g_text(po.speed_crouch) +
					"," + g_text(po.liquid_fluidity) + "," +
					g_text(po.liquid_fluidity_smooth) + "," + g_text(po.liquid_sink) + "," +
					g_text(po.acceleration_default) + "," + g_text(po.acceleration_air);
		if (i >= 2)
			ours += " fast_walk=" + g_text(po.speed_fast) + "," + g_text(po.acceleration_fast) +
					"," + g_text(po.speed_walk);
		EXPECT_EQ(ours, lines[i]) << "message " << i;
		player->physics_override = PlayerPhysicsOverride();
	}
}
