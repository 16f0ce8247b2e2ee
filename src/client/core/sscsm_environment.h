// The server-sent client mods' thread and everything it owns: their Lua
// state and the in-memory files their scripts load from. Built on the
// client thread before it starts; from then on only this thread touches
// the state, until the controller has joined it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/threads/thread.h"
#include "client/core/sscsm_channel.h"

class ModVFS;
class SSCSMScripting;

class SSCSMEnvironment : public Thread
{
public:
	explicit SSCSMEnvironment(std::shared_ptr<StupidChannel> channel);
	~SSCSMEnvironment() override;

	void *run() override;

	SerializedSSCSMAnswer exchange(std::unique_ptr<ISSCSMRequest> request);
	// Reports to the client as "[SSCSM] " + reason; the state goes on.
	void setFatalError(const std::string &reason);
	// A name already present keeps its first content.
	void updateVFSFiles(std::vector<std::pair<std::string, std::string>> &&files);

	SSCSMScripting *getScript() { return m_script.get(); }
	ModVFS *getModVFS() { return m_vfs.get(); }

private:
	// The event's exec with every failure turned into a fatal error.
	void runOneEvent(ISSCSMEvent &event);

	std::shared_ptr<StupidChannel> m_channel;
	std::unique_ptr<SSCSMScripting> m_script;
	std::unique_ptr<ModVFS> m_vfs;
};
