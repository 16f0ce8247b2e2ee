// What the game keeps beside its frame loop: the log capture that feeds the
// chat, and the helper threads that start and stop a local server while the
// main thread keeps the window alive.
#pragma once

#include "base/system/log.h"
#include "base/system/types.h"
#include "base/threads/thread.h"
#include "engine/scene/AnimatedMeshSceneNode.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct LogEntry
{
	LogLevel level;
	// Both empty for raw output.
	std::string time_text;
	std::string thread_name;
	std::string message;
	// The whole line as the logger formatted it.
	std::string line;
};

// Collects lines from every thread that logs until the game takes them. The
// logger calls in under its own lock, so removing this output while others
// log is safe; the list is unbounded, so take it every frame.
class CaptureLogOutput : public ILogOutput
{
public:
	// Registers for every level; the game narrows that to its chat level.
	explicit CaptureLogOutput(Logger &logger);
	~CaptureLogOutput() override;
	CaptureLogOutput(const CaptureLogOutput &) = delete;
	CaptureLogOutput &operator=(const CaptureLogOutput &) = delete;

	void logRaw(LogLevel level, std::string_view text) override;
	void log(LogLevel level, const std::string &line, const std::string &time_text,
			const std::string &thread_name, std::string_view message) override;

	// Everything captured since the last call, oldest first.
	std::vector<LogEntry> takeEntries();

private:
	Logger &m_logger;
	std::mutex m_mutex;
	std::vector<LogEntry> m_entries;
};

// A named thread running one callable. Whatever escapes the callable, of any
// type, is kept for rethrow() on the thread that waited for it.
class LambdaThread : public Thread
{
public:
	explicit LambdaThread(const std::string &name) : Thread(name) {}
	// The base would give up on a body still running and end the process;
	// the bodies here start and stop servers, which cannot be cut short, so
	// the owner is made to wait for them instead (with an error line: the
	// owner should have waited itself).
	~LambdaThread() override;

	void setTask(std::function<void()> task) { m_task = std::move(task); }
	// Call after wait(): rethrows what the body threw, if anything.
	void rethrow();

protected:
	void *run() override;

private:
	std::function<void()> m_task;
	std::exception_ptr m_stored_exception;
};

// Builds and starts a LambdaThread named `name` running `task`. A thread the
// system cannot create would otherwise be waited for as if it had run, and
// the caller would report as done what never happened: that throws a
// std::runtime_error naming the thread.
std::unique_ptr<LambdaThread> runInThread(std::function<void()> task, const std::string &name);

// The animations of one animated node frozen while a menu pauses a local
// game. The record keeps the node alive; restore() gives each recorded
// track its speed back unless the node has left the scene meanwhile.
struct PausedNode
{
	struct Track
	{
		u16 track_index;
		f32 frames_per_second;
	};

	// Records every track's speed and sets it to 0.
	explicit PausedNode(engine::scene::AnimatedMeshSceneNode *node);
	~PausedNode();
	PausedNode(PausedNode &&other) noexcept;
	PausedNode &operator=(PausedNode &&) = delete;
	PausedNode(const PausedNode &) = delete;
	PausedNode &operator=(const PausedNode &) = delete;

	void restore();

	engine::scene::AnimatedMeshSceneNode *node;
	std::vector<Track> tracks;
};
