// Mod channel messages (and, on a client, channel signals) for the Lua
// callbacks of a state. What the callbacks return is dropped.
#pragma once

#include <string>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

class ScriptApiModChannels : virtual public ScriptApiBase
{
public:
	// sender: the name of the player whose client sent the message.
	virtual void on_modchannel_message(const std::string &channel, const std::string &sender,
			const std::string &message);
	// The signal reaches Lua as a plain integer.
	virtual void on_modchannel_signal(const std::string &channel, u8 signal);

protected:
	ScriptApiModChannels() : ScriptApiBase(ScriptingType::Server) {}
};
