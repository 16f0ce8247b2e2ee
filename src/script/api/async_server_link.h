// What a server gives the async worker pool it owns; the main menu's pool
// has none. Kept apart from the pool so the server's header stays light.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IGameDef;

class AsyncServerLink
{
public:
	virtual ~AsyncServerLink() = default;
	virtual IGameDef *getGameDef() = 0;
	// Thread-safe: the server stops on its next step with this error.
	virtual void setAsyncFatalError(const std::string &msg) = 0;
	// The files mods registered for the async environment, in order, as
	// (mod name, path).
	virtual std::vector<std::pair<std::string, std::string>> getAsyncModFiles() = 0;
	// False when the process runs without the mod sandbox.
	virtual bool sandboxScripts() { return true; }
};

