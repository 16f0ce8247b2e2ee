// A user configuration layer for one chat test, holding only what the test
// sets; the chat reads its settings at construction.
#pragma once

#include "base/settings/settings.h"

class ChatSettings
{
public:
	ChatSettings() { Settings::createLayer(SL_GLOBAL); }
	~ChatSettings() { delete Settings::getLayer(SL_GLOBAL); }
	ChatSettings(const ChatSettings &) = delete;
	ChatSettings &operator=(const ChatSettings &) = delete;
	void set(const char *name, const char *value) { g_settings->set(name, value); }
};
