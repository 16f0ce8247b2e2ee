// HTTP fetching: the request and result records, the caller ids with their
// result queues, and the "CurlFetch" thread that runs every transfer through
// libcurl's multi interface.
//
// Threads meet in two places only: the fetch thread's request queue (fetch,
// clear and wake-up requests) and the result store, a map from caller id to
// a queue of results behind g_results_mutex. That mutex is held only for map
// operations, never while waiting. The multi handle, the handle pool and both
// transfer lists belong to the fetch thread alone.
#include "net/http/httpfetch.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/version.h"
#include "base/text/string.h"
#include "base/threads/event.h"
#include "base/threads/mutexed_queue.h"
#include "base/threads/thread.h"

const EnumString es_HttpMethod[] = {
	{HTTP_GET, "GET"},
	{HTTP_HEAD, "HEAD"},
	{HTTP_POST, "POST"},
	{HTTP_PUT, "PUT"},
	{HTTP_PATCH, "PATCH"},
	{HTTP_DELETE, "DELETE"},
	{0, nullptr},
};

namespace
{

constexpr const char *PRODUCT_NAME = "Ostravelund";
constexpr s32 MIN_TIMEOUT_MS = 1000;
constexpr const char *ALLOWED_PROTOCOLS = "HTTP,HTTPS,FTP,FTPS";
constexpr const char *WEB_PROTOCOLS = "HTTP,HTTPS";
// How long the thread sleeps in curl_multi_poll while transfers run, so
// that a stop request is noticed in time.
constexpr int POLL_LIMIT_MS = 100;
// How long an idle thread waits for the next request; a wake-up request
// ends the wait.
constexpr u32 IDLE_WAIT_MS = 100000000;
constexpr u64 BLOCKED_WARNING_MS = 300;
constexpr int SECURE_ID_TRIES = 100;
// How often a thread held back by uncollected results looks again.
constexpr u32 HELD_BACK_WAIT_MS = 20;

std::mutex g_results_mutex;
std::unordered_map<u64, std::deque<HTTPFetchResult>> g_results;
// The body bytes of the results in g_results, and the most that those and
// the transfers in flight may hold together: a caller that collects slowly
// (a busy main thread) holds the fetch thread back instead of letting
// finished bodies pile up.
u64 g_results_bytes = 0;
std::atomic<u64> g_waiting_bytes_limit{HTTPFETCH_WAITING_BYTES_LIMIT};

// The URL as failure lines show it: without "user:password@", which would
// otherwise land in debug.txt.
std::string url_for_log(const std::string &url)
{
	const size_t scheme_end = url.find("://");
	if (scheme_end == std::string::npos)
		return url;
	const size_t host_start = scheme_end + 3;
	size_t authority_end = url.find_first_of("/?#", host_start);
	if (authority_end == std::string::npos)
		authority_end = url.size();
	const size_t at = url.rfind('@', authority_end - 1);
	if (at == std::string::npos || at < host_start || authority_end == host_start)
		return url;
	return url.substr(0, host_start) + url.substr(at + 1);
}

void httpfetch_deliver_result(const HTTPFetchResult &fetch_result)
{
	// Nothing ever collects the results of the error-printing caller, so
	// keeping them would only grow the store with every announcement.
	if (fetch_result.caller == HTTPFETCH_DISCARD || fetch_result.caller == HTTPFETCH_PRINT_ERR)
		return;
	std::lock_guard<std::mutex> lock(g_results_mutex);
	g_results[fetch_result.caller].push_back(fetch_result);
	g_results_bytes += fetch_result.data.size();
}

// libcurl callbacks

// Where a transfer's body goes; a limit of 0 keeps everything.
struct HTTPBodySink
{
	std::string *data;
	u64 limit;
};

size_t httpfetch_writefunction(char *ptr, size_t size, size_t nmemb, void *userdata)
{
	const size_t count = size * nmemb;
	auto *sink = static_cast<HTTPBodySink *>(userdata);
	// Returning less than given makes libcurl end the transfer with a
	// write error.
	if (sink->limit != 0 && sink->data->size() + count > sink->limit)
		return 0;
	sink->data->append(ptr, count);
	return count;
}

size_t httpfetch_discardfunction(char *, size_t size, size_t nmemb, void *)
{
	return size * nmemb;
}

int httpfetch_debugfunction(CURL *, curl_infotype type, char *data, size_t size, void *)
{
	if (type == CURLINFO_TEXT)
		tracestream << std::string_view(data, size);
	return 0;
}

// A value with CR, LF or NUL would let a header or user agent inject
// further header lines.
bool string_safe_for_curl(const std::string &s, const char *name)
{
	if (s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
		return true;
	std::ostringstream os;
	safe_print_string(os, s);
	warningstream << "httpfetch: can't use " << name << " \"" << os.str()
			<< "\" because it contains invalid characters" << std::endl;
	return false;
}

// Idle easy handles, reused between transfers.
class CurlHandlePool
{
public:
	CurlHandlePool() = default;
	CurlHandlePool(const CurlHandlePool &) = delete;
	CurlHandlePool &operator=(const CurlHandlePool &) = delete;

	~CurlHandlePool()
	{
		for (CURL *curl : m_handles)
			curl_easy_cleanup(curl);
	}

	CURL *alloc()
	{
		if (!m_handles.empty()) {
			CURL *curl = m_handles.back();
			m_handles.pop_back();
			return curl;
		}
		CURL *curl = curl_easy_init();
		if (!curl)
			throw std::bad_alloc();
		return curl;
	}

	void free(CURL *curl)
	{
		curl_easy_reset(curl);
		m_handles.push_back(curl);
	}

private:
	std::vector<CURL *> m_handles;
};

std::string setting(const char *name)
{
	return g_settings->get(name);
}

// One running transfer.
class HTTPFetchOngoing
{
public:
	HTTPFetchOngoing(const HTTPFetchRequest &request, CurlHandlePool *pool);
	~HTTPFetchOngoing();
	HTTPFetchOngoing(const HTTPFetchOngoing &) = delete;
	HTTPFetchOngoing &operator=(const HTTPFetchOngoing &) = delete;

	// The easy handle joins the multi handle.
	CURLMcode start(CURLM *multi);
	const HTTPFetchResult &complete(CURLcode res);

	const HTTPFetchRequest &getRequest() const { return m_request; }
	CURL *getEasyHandle() const { return m_curl; }
	// What the transfer may come to hold: its cap, or without one what it
	// holds so far.
	u64 heldBytesBound() const
	{
		return m_request.max_body_size != 0 ? m_request.max_body_size : m_result.data.size();
	}

private:
	CurlHandlePool *m_pool;
	CURL *m_curl;
	CURLM *m_multi = nullptr;
	// The body and the result data are read and written by libcurl in
	// place, so this object stays where it is for the transfer's life.
	HTTPFetchRequest m_request;
	HTTPFetchResult m_result;
	HTTPBodySink m_body_sink;
	curl_slist *m_header_list = nullptr;
	curl_mime *m_mime = nullptr;
};

HTTPFetchOngoing::HTTPFetchOngoing(const HTTPFetchRequest &request, CurlHandlePool *pool) :
	m_pool(pool),
	m_curl(pool->alloc()),
	m_request(request),
	m_result(request),
	m_body_sink{&m_result.data, request.max_body_size}
{
	CURL *c = m_curl;
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
	curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

	const std::string bind_address = setting("bind_address");
	if (m_request.use_bind_address && !bind_address.empty())
		curl_easy_setopt(c, CURLOPT_INTERFACE, bind_address.c_str());

	const std::string proxy = setting("secure.curl_proxy");
	if (!proxy.empty())
		curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());

	curl_easy_setopt(c, CURLOPT_IPRESOLVE,
			is_yes(setting("enable_ipv6")) ? CURL_IPRESOLVE_WHATEVER : CURL_IPRESOLVE_V4);

	if (g_logger.hasOutput(LL_TRACE)) {
		curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, httpfetch_debugfunction);
		curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
	}

	const char *protocols = m_request.web_only ? WEB_PROTOCOLS : ALLOWED_PROTOCOLS;
	curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
	curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
	if (m_request.max_body_size != 0)
		curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)m_request.max_body_size);
	curl_easy_setopt(c, CURLOPT_URL, m_request.url.c_str());
	curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, (long)m_request.timeout);
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, (long)m_request.connect_timeout);

	if (string_safe_for_curl(m_request.user_agent, "user agent"))
		curl_easy_setopt(c, CURLOPT_USERAGENT, m_request.user_agent.c_str());

	if (m_request.caller != HTTPFETCH_DISCARD) {
		curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, httpfetch_writefunction);
		curl_easy_setopt(c, CURLOPT_WRITEDATA, &m_body_sink);
	} else {
		curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, httpfetch_discardfunction);
		curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
	}

	switch (m_request.method) {
	case HTTP_HEAD:
		curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
		break;
	case HTTP_POST:
		curl_easy_setopt(c, CURLOPT_POST, 1L);
		break;
	case HTTP_PUT:
		curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
		break;
	case HTTP_PATCH:
		curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PATCH");
		break;
	case HTTP_DELETE:
		curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
		break;
	case HTTP_GET:
	default:
		curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
		break;
	}

	if (m_request.multipart) {
		m_mime = curl_mime_init(c);
		for (const auto &field : m_request.form_fields) {
			curl_mimepart *part = curl_mime_addpart(m_mime);
			curl_mime_name(part, field.first.c_str());
			curl_mime_data(part, field.second.c_str(), field.second.size());
		}
		curl_easy_setopt(c, CURLOPT_MIMEPOST, m_mime);
	} else if (m_request.method == HTTP_POST || m_request.method == HTTP_PUT ||
			m_request.method == HTTP_PATCH || m_request.method == HTTP_DELETE) {
		if (!m_request.form_fields.empty()) {
			std::string fields;
			for (const auto &field : m_request.form_fields) {
				if (!fields.empty())
					fields += '&';
				fields += urlencode(field.first);
				fields += '=';
				fields += urlencode(field.second);
			}
			curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)fields.size());
			curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, fields.c_str());
		} else {
			curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)m_request.body.size());
			curl_easy_setopt(c, CURLOPT_POSTFIELDS, m_request.body.c_str());
		}
	}

	for (const std::string &header : m_request.extra_headers) {
		if (string_safe_for_curl(header, "request header"))
			m_header_list = curl_slist_append(m_header_list, header.c_str());
	}
	if (m_header_list)
		curl_easy_setopt(c, CURLOPT_HTTPHEADER, m_header_list);

	curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, is_yes(setting("curl_verify_cert")) ? 1L : 0L);
}

CURLMcode HTTPFetchOngoing::start(CURLM *multi)
{
	const CURLMcode mres = curl_multi_add_handle(multi, m_curl);
	if (mres == CURLM_OK)
		m_multi = multi;
	return mres;
}

const HTTPFetchResult &HTTPFetchOngoing::complete(CURLcode res)
{
	m_result.succeeded = (res == CURLE_OK);
	m_result.timeout = (res == CURLE_OPERATION_TIMEDOUT);

	long response_code = 0;
	if (m_curl && curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &response_code) == CURLE_OK)
		m_result.response_code = (s32)response_code;
	else
		m_result.response_code = 0;

	if (m_request.quiet)
		return m_result;

	if (res != CURLE_OK) {
		const char *text = curl_easy_strerror(res);
		errorstream << "HTTPFetch for " << url_for_log(m_request.url) << " failed: "
				<< (text ? text : "(null)");
		if (m_result.timeout)
			errorstream << " (timeout = " << m_request.timeout << "ms)";
		errorstream << std::endl;
	} else if (m_result.response_code >= 400) {
		errorstream << "HTTPFetch for " << url_for_log(m_request.url)
				<< " returned response code " << m_result.response_code << std::endl;
		if (m_result.caller == HTTPFETCH_PRINT_ERR && !m_result.data.empty()) {
			std::ostringstream body;
			safe_print_string(body, m_result.data);
			errorstream << "Response body:" << std::endl;
			errorstream << body.str() << std::endl;
		}
	}
	return m_result;
}

HTTPFetchOngoing::~HTTPFetchOngoing()
{
	if (m_multi) {
		const CURLMcode mres = curl_multi_remove_handle(m_multi, m_curl);
		if (mres != CURLM_OK)
			errorstream << "curl_multi_remove_handle" << " returned error code " << mres
					<< std::endl;
	}
	if (m_header_list) {
		curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
		curl_slist_free_all(m_header_list);
	}
	if (m_mime) {
		curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, nullptr);
		curl_mime_free(m_mime);
	}
	m_pool->free(m_curl);
}

class CurlFetchThread : public Thread
{
public:
	explicit CurlFetchThread(int parallel_limit) :
		Thread("CurlFetch"), m_parallel_limit(parallel_limit)
	{}

	void requestFetch(const HTTPFetchRequest &fetch_request)
	{
		Request req;
		req.type = RT_FETCH;
		req.fetch_request = fetch_request;
		m_request_queue.push_back(std::move(req));
	}

	void requestClear(u64 caller, Event *event)
	{
		Request req;
		req.type = RT_CLEAR;
		req.fetch_request.caller = caller;
		req.event = event;
		m_request_queue.push_back(std::move(req));
	}

	void requestWakeUp()
	{
		Request req;
		req.type = RT_WAKEUP;
		m_request_queue.push_back(std::move(req));
	}

protected:
	void *run() override;

private:
	enum RequestType
	{
		RT_FETCH,
		RT_CLEAR,
		RT_WAKEUP,
	};

	struct Request
	{
		RequestType type = RT_WAKEUP;
		HTTPFetchRequest fetch_request;
		Event *event = nullptr;
	};

	void processRequest(const Request &req);
	void startFetch(const HTTPFetchRequest &request);
	// Whether the results waiting for their callers and the transfers in
	// flight leave room for this one's cap.
	bool mayStart(const HTTPFetchRequest &request);
	void processCurlMessage(CURLMsg *msg);
	void runRound();

	MutexedQueue<Request> m_request_queue;
	const int m_parallel_limit;
	CURLM *m_multi_handle = nullptr;
	std::unique_ptr<CurlHandlePool> m_pool;
	std::list<std::unique_ptr<HTTPFetchOngoing>> m_ongoing_fetches;
	std::deque<HTTPFetchRequest> m_pending_fetches;
	bool m_held_back_logged = false;
};

void CurlFetchThread::processRequest(const Request &req)
{
	switch (req.type) {
	case RT_FETCH:
		m_pending_fetches.push_back(req.fetch_request);
		break;
	case RT_CLEAR: {
		const u64 caller = req.fetch_request.caller;
		m_ongoing_fetches.remove_if([caller](const std::unique_ptr<HTTPFetchOngoing> &f) {
			return f->getRequest().caller == caller;
		});
		std::erase_if(m_pending_fetches, [caller](const HTTPFetchRequest &r) {
			return r.caller == caller;
		});
		if (req.event)
			req.event->signal();
		break;
	}
	case RT_WAKEUP:
		break;
	}
}

bool CurlFetchThread::mayStart(const HTTPFetchRequest &request)
{
	u64 held = httpfetch_results_bytes();
	if (held == 0 && m_ongoing_fetches.empty())
		return true; // one transfer always runs, whatever its cap
	for (const auto &fetch : m_ongoing_fetches)
		held += fetch->heldBytesBound();
	const u64 limit = g_waiting_bytes_limit.load();
	const bool fits = held < limit && request.max_body_size <= limit - held;
	if (!fits && !m_held_back_logged) {
		infostream << "CurlFetch: transfers wait until callers take their results ("
				<< (held >> 20) << " MiB held, " << (limit >> 20) << " MiB allowed)" << std::endl;
	}
	m_held_back_logged = !fits;
	return fits;
}

void CurlFetchThread::startFetch(const HTTPFetchRequest &request)
{
	auto fetch = std::make_unique<HTTPFetchOngoing>(request, m_pool.get());
	const CURLMcode mres = fetch->start(m_multi_handle);
	if (mres == CURLM_OK) {
		m_ongoing_fetches.push_back(std::move(fetch));
		return;
	}
	errorstream << "curl_multi_add_handle" << " returned error code " << mres << std::endl;
	httpfetch_deliver_result(fetch->complete(CURLE_FAILED_INIT));
}

void CurlFetchThread::processCurlMessage(CURLMsg *msg)
{
	if (msg->msg != CURLMSG_DONE)
		return;
	for (auto it = m_ongoing_fetches.begin(); it != m_ongoing_fetches.end(); ++it) {
		if ((*it)->getEasyHandle() != msg->easy_handle)
			continue;
		httpfetch_deliver_result((*it)->complete(msg->data.result));
		m_ongoing_fetches.erase(it);
		return;
	}
}

void CurlFetchThread::runRound()
{
	const u64 t_start = porting::getTimeMs();

	while (!m_request_queue.empty())
		processRequest(m_request_queue.pop_frontNoEx());

	while ((int)m_ongoing_fetches.size() < m_parallel_limit && !m_pending_fetches.empty() &&
			mayStart(m_pending_fetches.front())) {
		const HTTPFetchRequest request = std::move(m_pending_fetches.front());
		m_pending_fetches.pop_front();
		startFetch(request);
	}
	const bool held_back = m_ongoing_fetches.empty() && !m_pending_fetches.empty();

	int running_handles = 0;
	while (curl_multi_perform(m_multi_handle, &running_handles) == CURLM_CALL_MULTI_PERFORM) {
	}

	if ((size_t)running_handles < m_ongoing_fetches.size()) {
		int msgs_in_queue = 0;
		while (CURLMsg *msg = curl_multi_info_read(m_multi_handle, &msgs_in_queue))
			processCurlMessage(msg);
	}

	const u64 t_elapsed = porting::getTimeMs() - t_start;
	if (t_elapsed > BLOCKED_WARNING_MS)
		warningstream << "CurlFetchThread blocked for " << t_elapsed << "ms" << std::endl;

	if (!m_ongoing_fetches.empty()) {
		const CURLMcode mres = curl_multi_poll(m_multi_handle, nullptr, 0, POLL_LIMIT_MS, nullptr);
		if (mres != CURLM_OK)
			errorstream << "curl_multi_poll returned error code " << mres << std::endl;
	} else if (held_back) {
		// Waiting for callers to take their results: look again soon, or
		// at once on the next request.
		try {
			processRequest(m_request_queue.pop_front(HELD_BACK_WAIT_MS));
		} catch (ItemNotFoundException &) {
		}
	} else if (m_pending_fetches.empty() && !stopRequested()) {
		// The stop check matters: the wake-up that follows a stop may already
		// have been drained above, and nothing else would end this wait.
		try {
			processRequest(m_request_queue.pop_front(IDLE_WAIT_MS));
		} catch (ItemNotFoundException &) {
			// Nothing arrived; the next round looks again.
		}
	}
}

void *CurlFetchThread::run()
{
	m_pool = std::make_unique<CurlHandlePool>();
	m_multi_handle = curl_multi_init();
	FATAL_ERROR_IF(!m_multi_handle, "curl_multi_init returned NULL");
	FATAL_ERROR_IF(!m_ongoing_fetches.empty(), "Expected empty");

	while (!stopRequested()) {
		try {
			runRound();
		} catch (std::exception &e) {
			const std::string description = debug_describe_exc(e);
			errorstream << "An unhandled exception occurred: " << description << std::endl;
			FATAL_ERROR(description.c_str());
		}
	}

	// Stopping drops every transfer without a result.
	m_ongoing_fetches.clear();
	m_pending_fetches.clear();
	const CURLMcode mres = curl_multi_cleanup(m_multi_handle);
	if (mres != CURLM_OK)
		errorstream << "curl_multi_cleanup" << " returned error code " << mres << std::endl;
	m_multi_handle = nullptr;
	m_pool.reset();
	return nullptr;
}

std::unique_ptr<CurlFetchThread> g_httpfetch_thread;

CurlFetchThread &fetch_thread()
{
	if (!g_httpfetch_thread)
		throw BaseException("HTTP fetching is used before httpfetch_init");
	return *g_httpfetch_thread;
}

void send_to_fetch_thread(const HTTPFetchRequest &fetch_request)
{
	CurlFetchThread &thread = fetch_thread();
	thread.requestFetch(fetch_request);
	if (!thread.isRunning())
		thread.start();
}

} // namespace

HTTPFetchRequest::HTTPFetchRequest() :
	timeout(std::max<s32>(MIN_TIMEOUT_MS, (s32)std::atoi(setting("curl_timeout").c_str()))),
	user_agent(std::string(PRODUCT_NAME) + "/" + g_version_hash + " (" + porting::get_sysinfo() + ")")
{}

void httpfetch_init(int parallel_limit)
{
	FATAL_ERROR_IF(g_httpfetch_thread, "httpfetch_init called twice");

	verbosestream << "httpfetch_init: parallel_limit=" << parallel_limit << std::endl;

	const CURLcode res = curl_global_init(CURL_GLOBAL_ALL);
	FATAL_ERROR_IF(res != CURLE_OK, "cURL init failed");

	g_httpfetch_thread = std::make_unique<CurlFetchThread>(std::max(parallel_limit, 1));
}

void httpfetch_cleanup()
{
	verbosestream << "httpfetch_cleanup: cleaning up" << std::endl;

	if (g_httpfetch_thread) {
		g_httpfetch_thread->stop();
		g_httpfetch_thread->requestWakeUp();
		g_httpfetch_thread->wait();
		g_httpfetch_thread.reset();
	}

	curl_global_cleanup();
}

void httpfetch_async(const HTTPFetchRequest &fetch_request)
{
	send_to_fetch_thread(fetch_request);
}

bool httpfetch_async_get(u64 caller, HTTPFetchResult &fetch_result)
{
	std::lock_guard<std::mutex> lock(g_results_mutex);
	auto it = g_results.find(caller);
	if (it == g_results.end() || it->second.empty())
		return false;
	fetch_result = std::move(it->second.front());
	it->second.pop_front();
	g_results_bytes -= std::min<u64>(g_results_bytes, fetch_result.data.size());
	return true;
}

u64 httpfetch_results_bytes()
{
	std::lock_guard<std::mutex> lock(g_results_mutex);
	return g_results_bytes;
}

void httpfetch_set_waiting_bytes_limit(u64 bytes)
{
	g_waiting_bytes_limit = bytes;
	if (g_httpfetch_thread)
		g_httpfetch_thread->requestWakeUp();
}

u64 httpfetch_caller_alloc()
{
	std::lock_guard<std::mutex> lock(g_results_mutex);
	for (u64 caller = HTTPFETCH_CID_START; caller != 0; ++caller) {
		if (g_results.find(caller) == g_results.end()) {
			verbosestream << "httpfetch_caller_alloc: allocating " << caller << std::endl;
			g_results[caller];
			return caller;
		}
	}
	FATAL_ERROR("httpfetch_caller_alloc: ran out of caller IDs");
}

u64 httpfetch_caller_alloc_secure()
{
	std::lock_guard<std::mutex> lock(g_results_mutex);
	// Drawn from the kernel rather than the shared game generator, whose
	// state a mod can reconstruct from its outputs.
	for (int tries = 1; tries < SECURE_ID_TRIES; ++tries) {
		u64 caller = 0;
		if (!porting::secure_rand_fill_buf(&caller, sizeof(caller)))
			continue;
		if (caller < HTTPFETCH_CID_START || g_results.find(caller) != g_results.end())
			continue;
		verbosestream << "httpfetch_caller_alloc_secure: allocating " << caller << std::endl;
		g_results[caller];
		return caller;
	}
	FATAL_ERROR("httpfetch_caller_alloc_secure: ran out of caller IDs");
}

void httpfetch_caller_free(u64 caller)
{
	verbosestream << "httpfetch_caller_free: freeing " << caller << std::endl;

	// Without the fetch thread there are no transfers to cancel.
	if (g_httpfetch_thread)
		g_httpfetch_thread->requestClear(caller, nullptr);
	if (caller != HTTPFETCH_DISCARD) {
		std::lock_guard<std::mutex> lock(g_results_mutex);
		auto it = g_results.find(caller);
		if (it != g_results.end()) {
			for (const HTTPFetchResult &result : it->second)
				g_results_bytes -= std::min<u64>(g_results_bytes, result.data.size());
			g_results.erase(it);
		}
	}
}

bool httpfetch_sync_interruptible(const HTTPFetchRequest &fetch_request,
		HTTPFetchResult &fetch_result, long interval)
{
	Thread *thread = Thread::getCurrentThread();
	if (!thread) {
		throw ModError("You have tried to execute a synchronous HTTP request on the main "
				"thread! This offense shall be punished. (" + fetch_request.url + ")");
	}

	HTTPFetchRequest req = fetch_request;
	req.caller = httpfetch_caller_alloc_secure();
	send_to_fetch_thread(req);

	for (;;) {
		if (thread->stopRequested()) {
			httpfetch_caller_free(req.caller);
			fetch_result = HTTPFetchResult(fetch_request);
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(interval));
		if (httpfetch_async_get(req.caller, fetch_result)) {
			httpfetch_caller_free(req.caller);
			return true;
		}
	}
}
