// The server's translation tables, built from the media of a real game
// folder: a mod with a German .tr and an English .po file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/translation.h"
#include "base/text/translation_markup.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

TEST(ServerTranslations, OneTablePerLanguageFromTheMediaFiles)
{
	GlobalSettings settings;
	TempDir user;
	const std::string old_user = porting::path_user;
	porting::path_user = user.path();
	g_settings->set("mg_name", "singlenode");
	user.write("games/testgame/game.conf", "title = Test game\n");
	user.write("worlds/w/world.zm", "gameid = testgame\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\nmod_storage_backend = sqlite3\n");
	const std::string mod = "games/testgame/mods/tmod/";
	user.write(mod + "init.lua", "");
	user.write(mod + "locale/tmod.de.tr", "# textdomain: tmod\nHello=Hallo\n");
	user.write(mod + "locale/tmod.en.po",
			"msgid \"Hello\"\nmsgstr \"Hi\"\n\nmsgid \"Bye\"\nmsgstr \"Goodbye\"\n");
	user.write(mod + "locale/tmod.fr.tr", "# textdomain: tmod\nHello=Bonjour\n");

	std::vector<std::string> calls;
	ServerParts parts;
	parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
		return std::make_unique<ScriptedConnection>(nullptr);
	};
	parts.make_clients = [](std::shared_ptr<con::IConnection>) {
		return std::make_unique<FakeClients>();
	};
	parts.make_scripting = [&](Server *) { return std::make_unique<FakeScriptHost>(&calls); };
	auto server = std::make_unique<Server>(user.file("worlds/w"),
			SubgameSpec("testgame", user.file("games/testgame"), user.file("games/testgame/mods")),
			false, bound_local_socket(), true, std::move(parts));
	server->init();

	// What the Lua API's translation of a string for one language does.
	const auto translated = [&](const std::string &lang, const std::wstring &source) {
		return translate_string(L"\x1b(T@tmod)" + source + L"\x1b" L"E",
				server->getTranslationLanguage(lang));
	};
	EXPECT_EQ(translated("de", L"Hello"), L"Hallo");
	EXPECT_EQ(translated("de", L"Bye"), L"Goodbye"); // the English fallback
	EXPECT_EQ(translated("fr", L"Hello"), L"Bonjour");
	EXPECT_EQ(translated("", L"Hello"), L"Hello");
	EXPECT_EQ(translated("it", L"Hello"), L"Hi");
	EXPECT_EQ(server->getTranslationLanguage(""), nullptr);
	// Built once, then kept.
	EXPECT_EQ(server->getTranslationLanguage("de"), server->getTranslationLanguage("de"));

	server.reset();
	porting::path_user = old_user;
}
