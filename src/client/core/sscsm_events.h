// What the client hands the server-sent client mods: each event runs on
// their own thread against their Lua state, one at a time, and the client
// waits until it has run. The controller (sscsm_controller.h) carries them
// across; a client without one raises nothing.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/system/types.h"

class SSCSMEnvironment;
class SSCSMHost;

class ISSCSMEvent
{
public:
	virtual ~ISSCSMEvent() = default;
	virtual void exec(SSCSMEnvironment *env) = 0;
};

// Files for the mods' virtual file table, as ("mod:path", content); a path
// already there keeps its first content.
class SSCSMEventUpdateVFSFiles : public ISSCSMEvent
{
public:
	explicit SSCSMEventUpdateVFSFiles(std::vector<std::pair<std::string, std::string>> files) :
			files(std::move(files))
	{
	}
	void exec(SSCSMEnvironment *env) override;
	std::vector<std::pair<std::string, std::string>> files;
};

// Mods to run, as (mod name, "mod:init script path"), in order.
class SSCSMEventLoadMods : public ISSCSMEvent
{
public:
	explicit SSCSMEventLoadMods(std::vector<std::pair<std::string, std::string>> mods) :
			mods(std::move(mods))
	{
	}
	void exec(SSCSMEnvironment *env) override;
	std::vector<std::pair<std::string, std::string>> mods;
};

class SSCSMEventOnStep : public ISSCSMEvent
{
public:
	explicit SSCSMEventOnStep(f32 dtime) : dtime(dtime) {}
	void exec(SSCSMEnvironment *env) override;
	f32 dtime;
};

class SSCSMEventAfterContentReceived : public ISSCSMEvent
{
public:
	void exec(SSCSMEnvironment *env) override;
};

// Ends the mods' thread; the thread's loop handles it, never exec.
class SSCSMEventTearDown : public ISSCSMEvent
{
public:
	void exec(SSCSMEnvironment *env) override;
};

// Where the client raises its events: the real controller, or a recorder.
class SSCSMEventSink
{
public:
	virtual ~SSCSMEventSink() = default;
	// Returns once the event has run.
	virtual void runEvent(SSCSMHost *host, std::unique_ptr<ISSCSMEvent> event) = 0;
};

// Keeps the events it is handed, in order, without running them: stands
// where the mods' thread will be, so that what the client raises and when
// can be seen.
class RecordingSSCSMController : public SSCSMEventSink
{
public:
	void runEvent(SSCSMHost *, std::unique_ptr<ISSCSMEvent> event) override
	{
		events.push_back(std::move(event));
	}
	std::vector<std::unique_ptr<ISSCSMEvent>> events;
};

// The built-in test mod's one file, "sscsm_test0:init.lua".
extern const char *const sscsm_test_mod_script;

// The files of the built-in layer that the mods' state runs, as
// ("*client_builtin*:<path>", content): init.lua, common/ and sscsm/ of the
// folder. A file that cannot be read is left out (and logged).
std::vector<std::pair<std::string, std::string>> sscsm_builtin_files(
		const std::string &builtin_path);
