// Our reading of object messages and init data against an independent
// reader (tests/tools/ao_messages.py, written from the format's field
// lists): for every fixture the fields the object took are the fields the
// reader decoded.
#include <gtest/gtest.h>

#include <cstdio>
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
