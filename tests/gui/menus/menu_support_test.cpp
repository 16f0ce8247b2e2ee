// The main menu's support objects: its texture source over image files, the
// sound folders of its music fetcher, and the translations of packages that
// are not running.
#include <algorithm>

#include <gtest/gtest.h>

#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "gui/menus/content_translations.h"
#include "gui/menus/menu_music_fetcher.h"
#include "gui/menus/menu_texture_source.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// A PNG of one colour, made by ImageMagick.
void writeSolidPng(const std::string &path, int w, int h)
{
	const vxtest::ProcessResult made = vxtest::run_process("/usr/bin/convert",
			{"-size", std::to_string(w) + "x" + std::to_string(h), "xc:#102030", "PNG32:" + path});
	ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
}

TEST(MenuTextureSource, LoadsEachPathOnceAndRemovesOnlyItsOwn)
{
	vxtest::TempDir dir;
	writeSolidPng(dir.file("tile.png"), 10, 10);
	dir.write("notimage.png", "this is no image");
	dir.write("empty.png", "");

	// A null driver reading files through the engine's file system, as the
	// real drivers do.
	io::IFileSystem *files = io::createFileSystem();
	auto *driver = new video::CNullDriver(files, core::dimension2d<u32>(640, 480));
	{
		// A texture the driver had before the menu stays when the menu ends.
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
		driver->addTexture("preloaded", image);
		image->drop();
	}
	const u32 before = driver->getTextureCount();
	{
		MenuTextureSource source(driver);
		struct TextureCase
		{
			std::string name;
			bool loads;
		};
		const TextureCase cases[] = {
			{"", false},
			{dir.file("missing.png"), false},
			{dir.file("notimage.png"), false},
			{dir.file("empty.png"), false},
			{dir.path(), false},
			{dir.file("tile.png"), true},
			{"preloaded", true},
		};
		for (const TextureCase &c : cases) {
			u32 id = 99;
			video::ITexture *texture = source.getTexture(c.name, &id);
			EXPECT_EQ(texture != nullptr, c.loads) << c.name;
			EXPECT_EQ(id, 1u) << c.name;
		}
		video::ITexture *first = source.getTexture(dir.file("tile.png"));
		EXPECT_EQ(source.getTexture(dir.file("tile.png")), first);
		ASSERT_NE(first, nullptr);
		EXPECT_EQ(first->getOriginalSize(), core::dimension2d<u32>(10, 10));
		EXPECT_EQ(source.getMadeTextures().size(), 1u);
		EXPECT_EQ(driver->getTextureCount(), before + 1);
	}
	EXPECT_EQ(driver->getTextureCount(), before);
	EXPECT_NE(driver->findTexture("preloaded"), nullptr);
	driver->drop();
	files->drop();
}

class MenuMusicFetcherTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = {porting::path_share, porting::path_user, porting::path_cache};
		porting::path_share = share.path();
		porting::path_user = user.path();
		porting::path_cache = user.path() + "/cache";
	}
	void TearDown() override
	{
		porting::path_share = m_saved[0];
		porting::path_user = m_saved[1];
		porting::path_cache = m_saved[2];
	}

	vxtest::TempDir share;
	vxtest::TempDir user;
	vxtest::TempDir elsewhere;

private:
	std::vector<std::string> m_saved;
};

TEST_F(MenuMusicFetcherTest, PlainNamesAndPathsInsideTheProgramFolders)
{
	MenuMusicFetcher fetcher;
	const std::vector<std::string> plain = fetcher.getLocalFallbackPathsForSoundname("theme");
	EXPECT_EQ(plain.size(), 22u);
	EXPECT_NE(std::find(plain.begin(), plain.end(), share.path() + "/sounds/theme.ogg"), plain.end());
	EXPECT_NE(std::find(plain.begin(), plain.end(), user.path() + "/sounds/theme.3.ogg"), plain.end());

	struct SoundPathCase
	{
		std::string name;
		size_t candidates;
	};
	const SoundPathCase cases[] = {
		// The menu's own files by path: only their own 11 candidates.
		{share.path() + "/builtin/mainmenu/sounds/click", 11},
		{user.path() + "/cache/music/track", 11},
		// Anything else with a separator is refused, as in a game.
		{elsewhere.path() + "/track", 0},
		{share.path() + "/../etc/passwd", 0},
		{share.path() + "/./sounds/x", 0},
		{share.path(), 0},
		{"sounds/relative", 0},
		{"..\\up", 0},
		{std::string("nul\0byte/x", 10), 0},
	};
	for (const SoundPathCase &c : cases) {
		const std::vector<std::string> paths = fetcher.getLocalFallbackPathsForSoundname(c.name);
		EXPECT_EQ(paths.size(), c.candidates) << c.name;
		for (const std::string &p : paths)
			EXPECT_EQ(p.rfind(c.name, 0), 0u) << p;
	}
}

// Files under dir, folders made as needed.
void writeTree(const vxtest::TempDir &dir, const std::vector<std::pair<std::string, std::string>> &files)
{
	for (const auto &[path, content] : files) {
		const std::string full = dir.file(path);
		ASSERT_TRUE(fs::CreateAllDirs(fs::RemoveLastPathComponent(full)));
		vxtest::write_file(full, content);
	}
}

std::string poText(const std::string &text)
{
	return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"Hello\"\nmsgstr \"" +
			text + "\"\n";
}

std::wstring hello(Translations *tr)
{
	return tr ? tr->getTranslation(L"dom", L"Hello") : L"<none>";
}

TEST(ContentTranslations, FilesOfGamesModpacksAndModsByPrecedence)
{
	vxtest::TempDir dir;
	writeTree(dir, {
		{"game/game.conf", "title = Game\n"},
		// Two mods of the game carry the domain: the first in mod order wins,
		// here a mod inside a modpack.
		{"game/mods/pack/modpack.conf", "name = pack\n"},
		{"game/mods/pack/alpha/init.lua", ""},
		{"game/mods/pack/alpha/locale/dom.de.tr", "# textdomain: dom\nHello=Hallo Alpha\n"},
		{"game/mods/zeta/init.lua", ""},
		{"game/mods/zeta/locale/dom.de.tr", "# textdomain: dom\nHello=Hallo Zeta\n"},
		// A mod with all three: .mo before .po before .tr.
		{"mod3/init.lua", ""},
		{"mod3/locale/dom.de.po", poText("Hallo po")},
		{"mod3/locale/dom.de.tr", "# textdomain: dom\nHello=Hallo tr\n"},
		{"mod3/locale/dom.fr.po", poText("Bonjour po")},
		{"mod3/locale/dom.fr.tr", "# textdomain: dom\nHello=Bonjour tr\n"},
		// Damaged files give an empty table.
		{"broken/init.lua", ""},
		{"broken/locale/dom.de.mo", std::string("\xde\x12\x04\x95garbage", 11)},
		{"broken/locale/dom.fr.po", "msgid \"Hello\nmsgstr"},
		{"broken/locale/dom.it.tr", "Hello=@\n@=\\"},
		// A locale "folder" that is a file.
		{"flat/init.lua", ""},
		{"flat/locale", "not a folder"},
	});
	// The compiled catalogue says something else than the .po beside it.
	vxtest::write_file(dir.file("mo_source.po"), poText("Hallo mo"));
	const vxtest::ProcessResult mo = vxtest::run_process("/usr/bin/msgfmt",
			{"-o", dir.file("mod3/locale/dom.de.mo"), dir.file("mo_source.po")});
	ASSERT_TRUE(mo.exited && mo.exit_status == 0) << mo.err;

	struct TranslationCase
	{
		std::string path;
		std::string lang;
		std::wstring expected;
	};
	const TranslationCase cases[] = {
		{"game", "de", L"Hallo Alpha"},
		{"game/mods/pack", "de", L"Hallo Alpha"},
		{"game/mods/zeta", "de", L"Hallo Zeta"},
		{"mod3", "de", L"Hallo mo"},
		{"mod3", "fr", L"Bonjour po"},
		{"mod3", "", L"<none>"},
		{"mod3", "es", L"<none>"},
		{"broken", "de", L"Hello"},
		{"broken", "fr", L"Hello"},
		{"broken", "it", L"Hello"},
		{"flat", "de", L"<none>"},
		{"nowhere", "de", L"<none>"},
	};
	for (const TranslationCase &c : cases) {
		ContentTranslationCache cache;
		EXPECT_EQ(hello(cache.get(dir.file(c.path), "dom", c.lang)), c.expected) << c.path << " " << c.lang;
	}
	ContentTranslationCache cache;
	EXPECT_EQ(cache.get(dir.file("mod3"), "", "de"), nullptr);
}

TEST(ContentTranslations, OneEntryCache)
{
	vxtest::TempDir dir;
	writeTree(dir, {
		{"mod/init.lua", ""},
		{"mod/locale/dom.de.tr", "# textdomain: dom\nHello=Hallo\n"},
		{"mod/locale/dom.fr.tr", "# textdomain: dom\nHello=Bonjour\n"},
	});
	ContentTranslationCache cache;
	Translations *first = cache.get(dir.file("mod"), "dom", "de");
	EXPECT_EQ(cache.get(dir.file("mod"), "dom", "de"), first);
	EXPECT_EQ(cache.getReadCount(), 1);
	// A request with no file keeps what was loaded.
	EXPECT_EQ(cache.get(dir.file("mod"), "dom", "es"), nullptr);
	EXPECT_EQ(hello(cache.get(dir.file("mod"), "dom", "de")), L"Hallo");
	EXPECT_EQ(cache.getReadCount(), 1);
	EXPECT_EQ(hello(cache.get(dir.file("mod"), "dom", "fr")), L"Bonjour");
	EXPECT_EQ(cache.getReadCount(), 2);
	// The old language is gone from the one table.
	EXPECT_EQ(hello(cache.get(dir.file("mod"), "dom", "fr")), L"Bonjour");
	EXPECT_EQ(cache.getCachedKey(), dir.file("mod") + "/locale/dom.fr");
}

} // namespace
