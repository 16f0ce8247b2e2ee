// Hands work that only one thread may do (here: making textures on the main
// thread) from other threads to that thread and the answers back. A caller
// queues its key and waits on its own result queue; the serving thread
// takes requests off in order and pushes one result to every caller that
// waits for the key. Identical keys waiting at the same time are merged,
// so each is worked out once.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "base/threads/mutexed_queue.h"

template <typename Key, typename T, typename Caller, typename CallerData>
struct GetResult
{
	Key key;
	T item{};
	std::pair<Caller, CallerData> caller;
};

template <typename Key, typename T, typename Caller, typename CallerData>
using ResultQueue = MutexedQueue<GetResult<Key, T, Caller, CallerData>>;

template <typename Key, typename T, typename Caller, typename CallerData>
struct CallerInfo
{
	Caller caller;
	CallerData data;
	// Shared: a caller may stop waiting, and its thread end, before the
	// answer is pushed.
	std::shared_ptr<ResultQueue<Key, T, Caller, CallerData>> dest;
};

template <typename Key, typename T, typename Caller, typename CallerData>
struct GetRequest
{
	Key key;
	std::vector<CallerInfo<Key, T, Caller, CallerData>> callers;
};

template <typename Key, typename T, typename Caller, typename CallerData>
class RequestQueue
{
public:
	using Request = GetRequest<Key, T, Caller, CallerData>;
	using Result = GetResult<Key, T, Caller, CallerData>;
	using Results = ResultQueue<Key, T, Caller, CallerData>;

	bool empty() const { return m_queue.empty(); }

	// Queues key for caller; a caller already waiting for the same key is
	// not entered twice, so it gets exactly one answer.
	void add(const Key &key, Caller caller, CallerData data, const std::shared_ptr<Results> &dest)
	{
		{
			std::lock_guard<std::mutex> lock(m_queue.getMutex());
			for (Request &request : m_queue.getQueue()) {
				if (!(request.key == key))
					continue;
				auto it = std::find_if(request.callers.begin(), request.callers.end(),
						[&](const auto &info) { return info.caller == caller; });
				if (it != request.callers.end()) {
					it->data = data;
					it->dest = dest;
				} else {
					request.callers.push_back({caller, data, dest});
				}
				return;
			}
		}
		// Pushed outside the lock above: push_back takes it itself. Two
		// threads adding one new key at the same moment may both land
		// here; the server answers each entry, and a key served twice
		// finds its answer already made.
		Request request;
		request.key = key;
		request.callers.push_back({caller, data, dest});
		m_queue.push_back(std::move(request));
	}

	// The front request; throws ItemNotFoundException when none arrives
	// within the time.
	Request pop(u32 timeout_ms) { return m_queue.pop_front(timeout_ms); }

	// Answers every caller of the request with item.
	static void pushResult(const Request &request, const T &item)
	{
		for (const auto &info : request.callers) {
			Result result;
			result.key = request.key;
			result.item = item;
			result.caller = {info.caller, info.data};
			info.dest->push_back(std::move(result));
		}
	}

private:
	MutexedQueue<Request> m_queue;
};
