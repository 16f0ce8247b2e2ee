// What kind of content a folder holds (mod, modpack, game, texture pack)
// and the display information its configuration file gives, with the
// fall-backs the menus rely on when keys are missing.
#pragma once

#include <string>

#include "base/system/types.h"

enum ContentType
{
	CONTENT_TYPE_UNKNOWN,
	CONTENT_TYPE_MOD,
	CONTENT_TYPE_MODPACK,
	CONTENT_TYPE_GAME,
	CONTENT_TYPE_TXP,
};

struct ContentSpec
{
	std::string type;
	std::string author;
	s32 release = 0;
	// The technical name; a game's is always its folder's.
	std::string name;
	std::string title;
	std::string description;
	// Set by the caller.
	std::string path;
	std::string textdomain;
};

// By marker file, first match: modpack.txt or modpack.conf, init.lua,
// game.conf, texture_pack.conf.
ContentType getContentType(const std::string &path);
// Fills everything but path; never throws, logs nothing itself.
void parseContentInfo(ContentSpec &spec);
