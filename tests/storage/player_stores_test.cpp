// The player stores in files and in LevelDB: the stored forms as outside
// tools read them, the numbered files of players whose name file holds
// someone else, values read from hand-written files, and records that are
// damaged, newer or cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "base/system/exceptions.h"
#include "storage/database_files.h"
#include "storage/database_leveldb.h"
#include "tests/storage/bound_player.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

using dbtest::BoundPlayer;

// A player file as older versions and hand edits leave them.
std::string playerFile(const std::string &name, const std::string &args = "",
		const std::string &inventory = "EndInventory\n")
{
	return "name = " + name + "\n" + args + "PlayerArgsEnd\n" + inventory;
}

std::string runPython(const std::string &program, const std::string &arg)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", {"-c", program, arg});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

} // namespace

TEST(PlayerFiles, ASavedPlayerMatchesTheGoldenFile)
{
	vxtest::TempDir world;
	PlayerDatabaseFiles db(world.file("players"));
	BoundPlayer sam("sam");
	sam.fill();
	sam.record.setDirty(true);
	sam.sao.getMeta().setModified(true);
	db.savePlayer(&sam.record);
	EXPECT_FALSE(sam.record.isDirty());
	EXPECT_FALSE(sam.sao.getMeta().isModified());
	EXPECT_EQ(vxtest::read_file(world.file("players/sam")),
			vxtest::read_file(vxtest::test_data_dir() + "/players/sam"));

	// The attributes are JSON that jq reads.
	const std::string text = vxtest::read_file(world.file("players/sam"));
	const std::string key = "extended_attributes = ";
	const size_t at = text.find(key);
	ASSERT_NE(at, std::string::npos);
	world.write("attributes.json", text.substr(at + key.size(),
			text.find('\n', at) - at - key.size()));
	const vxtest::ProcessResult jq = vxtest::run_process("/usr/bin/jq",
			{"-c", "to_entries", world.file("attributes.json")});
	EXPECT_EQ(jq.out, "[{\"key\":\"a\",\"value\":\"1\"},{\"key\":\"b\",\"value\":\"x\\\"y\"}]\n");

	// And it loads back into a fresh record.
	BoundPlayer again("sam");
	ASSERT_TRUE(db.loadPlayer(&again.record, &again.sao));
	EXPECT_EQ(again.sao.getHP(), 17);
	EXPECT_EQ(again.sao.getBasePosition(), v3f(1.5f, -20.0f, 300.25f));
	EXPECT_EQ(again.sao.getLookPitch(), 12.5f);
	EXPECT_EQ(again.sao.getRotation(), v3f(0, 270.75f, 0));
	EXPECT_EQ(again.sao.getBreath(), 9);
	EXPECT_TRUE(again.sao.getMeta() == sam.sao.getMeta());
	EXPECT_FALSE(again.sao.getMeta().isModified());
	EXPECT_EQ(again.inventoryText(), sam.inventoryText());
	// A read record is saved again in the current form.
	EXPECT_TRUE(again.record.isDirty());

	std::vector<std::string> names = {"kept"};
	db.listPlayers(names);
	EXPECT_EQ(names, (std::vector<std::string>{"kept", "sam"}));
}

TEST(PlayerFiles, ANameFileOfAnotherPlayerMovesTheRecordToANumberedFile)
{
	vxtest::TempDir world;
	std::filesystem::create_directory(world.file("players"));
	world.write("players/sam", playerFile("samuel", "hp = 3\n"));
	PlayerDatabaseFiles db(world.file("players"));

	BoundPlayer sam("sam");
	sam.fill();
	db.savePlayer(&sam.record);
	EXPECT_EQ(world.read("players/sam"), playerFile("samuel", "hp = 3\n"));
	ASSERT_TRUE(std::filesystem::exists(world.file("players/sam0")));

	// Reading "sam" first finds samuel, whose values stay out of the record.
	BoundPlayer loaded("sam");
	ASSERT_TRUE(db.loadPlayer(&loaded.record, &loaded.sao));
	EXPECT_EQ(loaded.record.getName(), "sam");
	EXPECT_EQ(loaded.sao.getHP(), 17);
	EXPECT_EQ(loaded.inventoryText(), sam.inventoryText());

	// A second save goes to the same numbered file.
	sam.sao.setHPRaw(5);
	db.savePlayer(&sam.record);
	EXPECT_FALSE(std::filesystem::exists(world.file("players/sam1")));
	ASSERT_TRUE(db.loadPlayer(&loaded.record, &loaded.sao));
	EXPECT_EQ(loaded.sao.getHP(), 5);

	std::vector<std::string> names;
	db.listPlayers(names);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"sam", "samuel"}));

	EXPECT_TRUE(db.removePlayer("sam"));
	EXPECT_FALSE(std::filesystem::exists(world.file("players/sam0")));
	EXPECT_TRUE(std::filesystem::exists(world.file("players/sam")));
	EXPECT_FALSE(db.removePlayer("sam"));
	EXPECT_FALSE(db.removePlayer("nobody"));
}

TEST(PlayerFiles, AFailedSearchLeavesTheRecordAsItWas)
{
	vxtest::TempDir world;
	std::filesystem::create_directory(world.file("players"));
	world.write("players/sam", playerFile("samuel",
			"hp = 3\nposition = (1,2,3)\nbreath = 1\nextended_attributes = {\"x\":\"y\"}\n",
			"List main 1\nWidth 0\nItem default:stone\nEndInventoryList\nEndInventory\n"));
	PlayerDatabaseFiles db(world.file("players"));

	BoundPlayer sam("sam");
	const std::string inventory_before = sam.inventoryText();
	vxtest::LogCapture info(LL_INFO);
	EXPECT_FALSE(db.loadPlayer(&sam.record, &sam.sao));
	EXPECT_EQ(info.lines().back(), "Player file for player sam not found");
	EXPECT_EQ(sam.record.getName(), "sam");
	EXPECT_EQ(sam.sao.getHP(), 20);
	EXPECT_EQ(sam.sao.getBasePosition(), v3f(0, 0, 0));
	EXPECT_EQ(sam.sao.getBreath(), 10);
	EXPECT_TRUE(sam.sao.getMeta().empty());
	EXPECT_EQ(sam.inventoryText(), inventory_before);
	EXPECT_FALSE(sam.record.isDirty());
}

TEST(PlayerFiles, ValuesReadFromHandWrittenFiles)
{
	const struct
	{
		const char *name;
		std::string args;
		u16 hp;
		v3f position;
		u16 breath;
	} cases[] = {
		{"nothing but the name", "", 20, v3f(7, 7, 7), 10},
		{"hp above u16", "hp = 70000\n", 65535, v3f(7, 7, 7), 10},
		{"negative hp", "hp = -5\n", 0, v3f(7, 7, 7), 10},
		{"hp with junk", "hp = 12abc\n", 12, v3f(7, 7, 7), 10},
		{"hp no number", "hp = lots\n", 0, v3f(7, 7, 7), 10},
		{"position a word", "position = here\n", 20, v3f(0, 0, 0), 10},
		{"position with blanks", "position = (1.5, -2, 3)\n", 20, v3f(1.5f, -2, 3), 10},
		{"breath above the maximum", "breath = 70000\n", 20, v3f(7, 7, 7), 10},
		{"breath below", "breath = 4\n", 20, v3f(7, 7, 7), 4},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir world;
		std::filesystem::create_directory(world.file("players"));
		world.write("players/sam", playerFile("sam", c.args));
		PlayerDatabaseFiles db(world.file("players"));
		BoundPlayer sam("sam");
		sam.sao.setBasePosition(v3f(7, 7, 7));
		sam.sao.setHPRaw(99);
		ASSERT_TRUE(db.loadPlayer(&sam.record, &sam.sao));
		EXPECT_EQ(sam.sao.getHP(), c.hp);
		EXPECT_EQ(sam.sao.getBasePosition(), c.position);
		EXPECT_EQ(sam.sao.getBreath(), c.breath);
	}
}

TEST(PlayerFiles, ExtendedAttributesThatAreNoObjectSetNothing)
{
	const struct
	{
		const char *text;
		std::vector<std::string> keys;
	} cases[] = {
		{"null", {}},
		{"word", {}},
		{"[1,2]", {}},
		{"{\"a\":\"1\",\"n\":5,\"nested\":{\"x\":\"y\"}}", {"a", "n"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		vxtest::TempDir world;
		std::filesystem::create_directory(world.file("players"));
		world.write("players/sam",
				playerFile("sam", std::string("extended_attributes = ") + c.text + "\n"));
		PlayerDatabaseFiles db(world.file("players"));
		BoundPlayer sam("sam");
		vxtest::LogCapture errors(LL_ERROR);
		ASSERT_TRUE(db.loadPlayer(&sam.record, &sam.sao));
		std::vector<std::string> keys;
		sam.sao.getMeta().getKeys(&keys);
		std::sort(keys.begin(), keys.end());
		EXPECT_EQ(keys, c.keys);
		EXPECT_TRUE(errors.lines().empty());
		EXPECT_FALSE(sam.sao.getMeta().isModified());
	}
}

TEST(PlayerFiles, RecordsFromBeforeTheCraftPreviewGainIt)
{
	const std::string inventory =
			"List main 1\nWidth 0\nEmpty\nEndInventoryList\n"
			"List craftresult 1\nWidth 0\nItem default:stick 3\nEndInventoryList\n"
			"EndInventory\n";
	const struct
	{
		const char *args;
		bool result_kept;
	} cases[] = {{"", false}, {"craftresult_is_preview = true\n", false},
			{"craftresult_is_preview = false\n", true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args);
		vxtest::TempDir world;
		std::filesystem::create_directory(world.file("players"));
		world.write("players/sam", playerFile("sam", c.args, inventory));
		PlayerDatabaseFiles db(world.file("players"));
		BoundPlayer sam("sam");
		ASSERT_TRUE(db.loadPlayer(&sam.record, &sam.sao));
		const InventoryList *preview = sam.record.inventory.getList("craftpreview");
		ASSERT_NE(preview, nullptr);
		EXPECT_EQ(preview->getSize(), 1u);
		EXPECT_EQ(sam.record.inventory.getList("craftresult")->getItem(0).empty(), !c.result_kept);
	}
}

TEST(PlayerFiles, DamagedFilesReportTheirFault)
{
	vxtest::TempDir world;
	std::filesystem::create_directory(world.file("players"));
	PlayerDatabaseFiles db(world.file("players"));
	const std::string path = world.file("players/sam");

	world.write("players/sam", "name = sam\nhp = 3\n");
	BoundPlayer sam("sam");
	EXPECT_EQ(dbtest::messageOf([&] { db.loadPlayer(&sam.record, &sam.sao); }),
			"PlayerArgsEnd of player " + path + " not found!");
	EXPECT_EQ(dbtest::messageOf([&] { db.savePlayer(&sam.record); }),
			"PlayerArgsEnd of player " + path + " not found!");
	EXPECT_EQ(dbtest::messageOf([&] { std::vector<std::string> n; db.listPlayers(n); }),
			"PlayerArgsEnd of player  not found!");

	world.write("players/sam", "hp = 3\nPlayerArgsEnd\nEndInventory\n");
	EXPECT_THROW(db.loadPlayer(&sam.record, &sam.sao), SettingNotFoundException);

	// A broken inventory is logged; the rest of the record stands.
	world.write("players/sam", playerFile("sam", "hp = 4\n", "List main 2\nWidth 0\nEmpty\n"));
	vxtest::LogCapture errors(LL_ERROR);
	ASSERT_TRUE(db.loadPlayer(&sam.record, &sam.sao));
	EXPECT_EQ(sam.sao.getHP(), 4);
	EXPECT_EQ(errors.count("Failed to deserialize player inventory."), 1u) << errors.joined();
	EXPECT_EQ(errors.joined().rfind("Failed to deserialize player inventory. player_name=" +
			path + " ", 0), 0u) << errors.joined();

	// Sub-folders are no players.
	std::filesystem::create_directory(world.file("players/folder"));
	world.write("players/sam", playerFile("sam"));
	std::vector<std::string> names;
	db.listPlayers(names);
	EXPECT_EQ(names, std::vector<std::string>{"sam"});
}

TEST(PlayerFiles, AFailedWriteKeepsThePlayerModified)
{
	vxtest::TempDir world;
	PlayerDatabaseFiles db(world.file("players"));
	// Too long for a file name: the file cannot be created.
	BoundPlayer longname(std::string(300, 'x'));
	longname.record.setDirty(true);
	vxtest::LogCapture errors(LL_ERROR);
	db.savePlayer(&longname.record);
	EXPECT_TRUE(longname.record.isDirty());
	// The logger cuts a line this long into pieces.
	std::string logged;
	for (const std::string &piece : errors.lines())
		logged += piece;
	EXPECT_NE(logged.find("Failed to write " + world.file("players/" + std::string(300, 'x'))),
			std::string::npos);

	// A folder where the file should be: the open fails, nothing is written.
	std::filesystem::create_directories(world.file("players/sam/inside"));
	BoundPlayer sam("sam");
	sam.record.setDirty(true);
	errors.clear();
	db.savePlayer(&sam.record);
	EXPECT_TRUE(sam.record.isDirty());
	EXPECT_FALSE(errors.lines().empty());
	EXPECT_TRUE(std::filesystem::is_directory(world.file("players/sam")));
}

TEST(PlayerFiles, NamesThatWouldLeaveTheFolderAreRefused)
{
	vxtest::TempDir world;
	std::filesystem::create_directory(world.file("players"));
	world.write("escape", playerFile("../escape"));
	PlayerDatabaseFiles db(world.file("players"));
	const std::string names[] = {"", ".", "..", "../escape", "a/b", "a\\b",
			std::string("a\0b", 3)};
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		BoundPlayer p(name);
		p.record.setDirty(true);
		vxtest::LogCapture errors(LL_ERROR);
		db.savePlayer(&p.record);
		EXPECT_TRUE(p.record.isDirty());
		EXPECT_FALSE(db.loadPlayer(&p.record, &p.sao));
		EXPECT_FALSE(db.removePlayer(name));
		ASSERT_EQ(errors.lines().size(), 3u);
		EXPECT_EQ(errors.lines()[0].rfind("PlayerDatabaseFiles: refusing name \"", 0), 0u);
	}
	EXPECT_TRUE(std::filesystem::is_empty(world.file("players")));
	EXPECT_EQ(world.read("escape"), playerFile("../escape"));
}

TEST(PlayerLevelDB, ValuesFollowTheDocumentedLayout)
{
	vxtest::TempDir world;
	BoundPlayer sam("sam");
	sam.fill();
	BoundPlayer bare("ann");
	{
		PlayerDatabaseLevelDB db(world.path());
		sam.record.setDirty(true);
		sam.sao.getMeta().setModified(true);
		db.savePlayer(&sam.record);
		EXPECT_FALSE(sam.record.isDirty());
		EXPECT_FALSE(sam.sao.getMeta().isModified());
		db.savePlayer(&bare.record);
	}
	const std::string decoded = runPython(R"(
import json, plyvel, struct, sys
db = plyvel.DB(sys.argv[1])
for k, v in db:
    version, hp, x, y, z, pitch, yaw, breath, count = struct.unpack_from('>BHfffffHI', v)
    p = struct.calcsize('>BHfffffHI')
    attrs = {}
    for _ in range(count):
        n, = struct.unpack_from('>H', v, p); p += 2
        key = v[p:p + n].decode(); p += n
        n, = struct.unpack_from('>I', v, p); p += 4
        attrs[key] = v[p:p + n].decode(); p += n
    print(json.dumps([k.decode(), version, hp, [x, y, z], pitch, yaw, breath, count,
            attrs], sort_keys=True))
    print(v[p:].hex(' ').upper())
)", world.file("players.db"));
	EXPECT_EQ(decoded,
			"[\"ann\", 1, 20, [0.0, 0.0, 0.0], 0.0, 0.0, 10, 0, {}]\n" +
			vxtest::hex(bare.inventoryText()) + "\n" +
			"[\"sam\", 1, 17, [1.5, -20.0, 300.25], 12.5, 270.75, 9, 2, "
			"{\"a\": \"1\", \"b\": \"x\\\"y\"}]\n" +
			vxtest::hex(sam.inventoryText()) + "\n");

	PlayerDatabaseLevelDB db(world.path());
	BoundPlayer again("sam");
	ASSERT_TRUE(db.loadPlayer(&again.record, &again.sao));
	EXPECT_EQ(again.sao.getHP(), 17);
	EXPECT_EQ(again.sao.getBasePosition(), v3f(1.5f, -20.0f, 300.25f));
	EXPECT_EQ(again.sao.getRotation(), v3f(0, 270.75f, 0));
	EXPECT_EQ(again.sao.getBreath(), 9);
	EXPECT_TRUE(again.sao.getMeta() == sam.sao.getMeta());
	EXPECT_FALSE(again.sao.getMeta().isModified());
	EXPECT_EQ(again.inventoryText(), sam.inventoryText());

	std::vector<std::string> names = {"stale"};
	db.listPlayers(names);
	EXPECT_EQ(names, (std::vector<std::string>{"ann", "sam"}));
	EXPECT_TRUE(db.removePlayer("nobody"));
	EXPECT_TRUE(db.removePlayer("ann"));
	EXPECT_FALSE(db.loadPlayer(&bare.record, &bare.sao));
}

TEST(PlayerLevelDB, NewerOrCutRecordsAreNotRead)
{
	vxtest::TempDir world;
	// version, hp 5, position (1,2,3), pitch 0, yaw 0, breath 4, no attributes
	const std::string fixed = "struct.pack('>BHfffffHI', 1, 5, 1, 2, 3, 0, 0, 4, 0)";
	runPython("import plyvel, struct, sys\n"
			"db = plyvel.DB(sys.argv[1], create_if_missing=True)\n"
			"db.put(b'newer', b'\\x02' + " + fixed + "[1:] + b'EndInventory\\n')\n"
			"db.put(b'cut_hp', " + fixed + "[:2])\n"
			"db.put(b'cut_position', " + fixed + "[:9])\n"
			"db.put(b'cut_count', " + fixed + "[:27])\n"
			"db.put(b'cut_attribute', " + fixed + "[:-4] + b'\\x00\\x00\\x00\\x01\\x00\\x05ke')\n",
			world.file("players.db"));
	PlayerDatabaseLevelDB db(world.path());

	BoundPlayer newer("newer");
	newer.sao.setHPRaw(99);
	EXPECT_FALSE(db.loadPlayer(&newer.record, &newer.sao));
	EXPECT_EQ(newer.sao.getHP(), 99);

	const struct
	{
		const char *name;
		const char *error;
	} cases[] = {
		{"cut_hp", "EOF"},
		{"cut_position", "EOF"},
		{"cut_count", "EOF"},
		{"cut_attribute", "deSerializeString16: truncated"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		BoundPlayer p(c.name);
		try {
			db.loadPlayer(&p.record, &p.sao);
			ADD_FAILURE() << "read a cut record";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
	}
}
