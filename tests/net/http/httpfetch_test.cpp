// HTTP fetching against the capture server on 127.0.0.1: what goes on the
// wire for each request field, results and their log lines, time-outs,
// redirects, refused schemes, certificate checks, the parallel limit, and
// the caller ids with their result queues.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "base/threads/thread.h"
#include "net/http/httpfetch.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/tools/http_capture_server.h"

namespace
{

using vxtest::HttpCaptureServer;
using namespace std::chrono_literals;

// The settings the fetcher reads, at their defaults.
class FetchSettings
{
public:
	FetchSettings()
	{
		if (!g_settings)
			m_own_layer.reset(Settings::createLayer(SL_GLOBAL));
		g_settings->set("curl_timeout", "20000");
		g_settings->set("curl_parallel_limit", "8");
		g_settings->set("curl_verify_cert", "true");
		g_settings->set("secure.curl_proxy", "");
		g_settings->set("bind_address", "");
		g_settings->set("enable_ipv6", "true");
	}

private:
	// A proxy from the environment must not take our loopback traffic.
	const vxtest::ScopedEnv m_no_proxy{"no_proxy", "*"};
	const vxtest::ScopedEnv m_no_proxy_upper{"NO_PROXY", "*"};
	std::unique_ptr<Settings> m_own_layer;
};

std::string capture_script()
{
	return vxtest::source_dir() + "/tests/tools/http_capture_server.py";
}

// Waits for the caller's next result.
bool wait_result(u64 caller, HTTPFetchResult &result, std::chrono::milliseconds limit = 15s)
{
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (std::chrono::steady_clock::now() < deadline) {
		if (httpfetch_async_get(caller, result))
			return true;
		std::this_thread::sleep_for(5ms);
	}
	return false;
}

std::vector<std::string> lines_containing(const vxtest::LogCapture &log, const std::string &part)
{
	std::vector<std::string> found;
	for (const std::string &line : log.lines()) {
		if (line.find(part) != std::string::npos)
			found.push_back(line);
	}
	return found;
}

class HttpFetch : public testing::Test
{
protected:
	void SetUp() override { startFetcher(8); }

	void TearDown() override
	{
		if (m_caller)
			httpfetch_caller_free(m_caller);
		httpfetch_cleanup();
	}

	void startFetcher(int limit)
	{
		httpfetch_init(limit);
		m_caller = httpfetch_caller_alloc();
	}

	void restartFetcher(int limit)
	{
		httpfetch_caller_free(m_caller);
		httpfetch_cleanup();
		startFetcher(limit);
	}

	HTTPFetchRequest request(const std::string &path, u64 request_id = 0)
	{
		HTTPFetchRequest req;
		req.url = m_server.url(path);
		req.caller = m_caller;
		req.request_id = request_id;
		return req;
	}

	HTTPFetchResult fetch(const HTTPFetchRequest &req)
	{
		httpfetch_async(req);
		HTTPFetchResult result;
		EXPECT_TRUE(wait_result(req.caller, result)) << "no result for " << req.url;
		return result;
	}

	FetchSettings m_settings;
	vxtest::TempDir m_tmp;
	HttpCaptureServer m_server{{capture_script(), m_tmp.file("requests.jsonl"), "", ""}};
	u64 m_caller = 0;
};

TEST_F(HttpFetch, EachMethodGoesOnTheWireWithItsBody)
{
	const struct
	{
		const char *name;
		HttpMethod method;
		bool multipart;
		std::unordered_map<std::string, std::string> fields;
		std::string body;
		const char *wire_method;
		std::string wire_body;  // exact, unless multipart
		const char *content_type; // prefix; "" when none is sent
	} cases[] = {
		{"get ignores fields", HTTP_GET, false, {{"a", "1"}}, "", "GET", "", ""},
		{"head", HTTP_HEAD, false, {{"a", "1"}}, "", "HEAD", "", ""},
		{"post fields are url-encoded", HTTP_POST, false, {{"a b", "c&d"}}, "", "POST",
				"a%20b=c%26d", "application/x-www-form-urlencoded"},
		{"post raw body", HTTP_POST, false, {}, "raw body", "POST", "raw body",
				"application/x-www-form-urlencoded"},
		{"put body", HTTP_PUT, false, {}, "{\"x\":1}", "PUT", "{\"x\":1}", ""},
		{"patch fields", HTTP_PATCH, false, {{"k", "v~._-"}}, "", "PATCH", "k=v~._-", ""},
		{"delete body", HTTP_DELETE, false, {}, "gone", "DELETE", "gone", ""},
		{"put multipart", HTTP_PUT, true, {{"field", "value&more"}}, "", "PUT", "",
				"multipart/form-data"},
		{"get multipart", HTTP_GET, true, {{"field", "value"}}, "", "POST", "",
				"multipart/form-data"},
		{"unknown method is get", (HttpMethod)77, false, {}, "ignored", "GET", "", ""},
	};
	for (size_t i = 0; i < std::size(cases); ++i) {
		const auto &c = cases[i];
		SCOPED_TRACE(c.name);
		const std::string path = "/echo?case=" + std::to_string(i);
		HTTPFetchRequest req = request(path);
		req.method = c.method;
		req.multipart = c.multipart;
		req.form_fields = c.fields;
		req.body = c.body;
		const HTTPFetchResult res = fetch(req);
		EXPECT_TRUE(res.succeeded);
		EXPECT_EQ(res.response_code, 200);
		EXPECT_EQ(res.data, c.method == HTTP_HEAD ? "" : "ok");

		const auto got = m_server.requests(path);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0]["method"].asString(), c.wire_method);
		const std::string body = got[0]["body"].asString();
		std::string content_type;
		HttpCaptureServer::header(got[0], "Content-Type", &content_type);
		if (c.multipart) {
			const auto &field = *c.fields.begin();
			EXPECT_NE(body.find("name=\"" + field.first + "\""), std::string::npos) << body;
			EXPECT_NE(body.find("\r\n\r\n" + field.second + "\r\n"), std::string::npos) << body;
		} else {
			EXPECT_EQ(body, c.wire_body);
		}
		EXPECT_EQ(content_type.rfind(c.content_type, 0), 0u) << content_type;
	}
}

TEST_F(HttpFetch, UnsafeHeadersAndUserAgentsAreLeftOut)
{
	// The default user agent names the product, its version and the system.
	{
		const HTTPFetchResult res = fetch(request("/echo?ua=default"));
		EXPECT_TRUE(res.succeeded);
		std::string ua;
		ASSERT_TRUE(HttpCaptureServer::header(m_server.requests("/echo?ua=default")[0],
				"User-Agent", &ua));
		EXPECT_EQ(ua, "Ostravelund/5.18.0-ov1 (" + porting::get_sysinfo() + ")");
		EXPECT_EQ(ua.find("Windows/"), std::string::npos);
	}

	const struct
	{
		const char *name;
		std::string bad;
		const char *shown;
	} cases[] = {
		// The log shows a line feed as it is, so that warning spans two lines.
		{"line feed", "a\nInjected: yes", "a\nInjected: yes"},
		{"carriage return", "a\rInjected: yes", "a< d>Injected: yes"},
		{"zero byte", std::string("a\0b", 3), "a< 0>b"},
	};
	for (size_t i = 0; i < std::size(cases); ++i) {
		const auto &c = cases[i];
		SCOPED_TRACE(c.name);
		vxtest::LogCapture warnings(LL_WARNING);
		const std::string path = "/echo?bad=" + std::to_string(i);
		HTTPFetchRequest req = request(path);
		req.user_agent = "Agent " + c.bad;
		req.extra_headers = {"X-One: 1", "X-Bad: " + c.bad, "X-Two: 2"};
		const HTTPFetchResult res = fetch(req);
		EXPECT_TRUE(res.succeeded);

		const auto got = m_server.requests(path);
		ASSERT_EQ(got.size(), 1u);
		std::string value;
		EXPECT_TRUE(HttpCaptureServer::header(got[0], "X-One", &value));
		EXPECT_TRUE(HttpCaptureServer::header(got[0], "X-Two", &value));
		EXPECT_FALSE(HttpCaptureServer::header(got[0], "X-Bad", &value));
		EXPECT_FALSE(HttpCaptureServer::header(got[0], "Injected", &value));
		EXPECT_FALSE(HttpCaptureServer::header(got[0], "User-Agent", &value));
		std::string logged;
		for (const std::string &line : warnings.lines())
			logged += line + "\n";
		EXPECT_EQ(logged, std::string("httpfetch: can't use user agent \"Agent ") + c.shown +
				"\" because it contains invalid characters\n" +
				"httpfetch: can't use request header \"X-Bad: " + c.shown +
				"\" because it contains invalid characters\n");
	}
}

TEST_F(HttpFetch, ErrorStatusSucceedsWithOneErrorLine)
{
	{
		vxtest::LogCapture errors(LL_ERROR);
		const HTTPFetchResult res = fetch(request("/status/404", 7));
		EXPECT_TRUE(res.succeeded);
		EXPECT_FALSE(res.timeout);
		EXPECT_EQ(res.response_code, 404);
		EXPECT_EQ(res.data, "status body 404");
		EXPECT_EQ(res.caller, m_caller);
		EXPECT_EQ(res.request_id, 7u);
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{
				"HTTPFetch for " + m_server.url("/status/404") + " returned response code 404"}));
	}
	{
		vxtest::LogCapture errors(LL_ERROR);
		HTTPFetchRequest req = request("/status/500");
		req.quiet = true;
		const HTTPFetchResult res = fetch(req);
		EXPECT_EQ(res.response_code, 500);
		EXPECT_TRUE(errors.lines().empty());
	}
	{
		// The error-printing caller also gets the body logged.
		vxtest::LogCapture errors(LL_ERROR);
		HTTPFetchRequest req = request("/status/403");
		req.caller = HTTPFETCH_PRINT_ERR;
		httpfetch_async(req);
		const auto deadline = std::chrono::steady_clock::now() + 10s;
		while (errors.lines().size() < 3 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(5ms);
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{
				"HTTPFetch for " + m_server.url("/status/403") + " returned response code 403",
				"Response body:", "status body 403"}));
	}
}

TEST_F(HttpFetch, FailureLinesHideCredentials)
{
	vxtest::LogCapture errors(LL_ERROR);
	HTTPFetchRequest req = request("/status/404");
	req.url = "http://user:secret@127.0.0.1:" + std::to_string(m_server.port()) + "/status/404";
	const HTTPFetchResult res = fetch(req);
	EXPECT_EQ(res.response_code, 404);
	// The server did receive the credentials.
	std::string auth;
	EXPECT_TRUE(HttpCaptureServer::header(m_server.requests("/status/404")[0], "Authorization",
			&auth));
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"HTTPFetch for " + m_server.url("/status/404") + " returned response code 404"}));
}

TEST_F(HttpFetch, StalledOrEndlessTransfersTimeOut)
{
	for (const char *path : {"/stall", "/endless"}) {
		SCOPED_TRACE(path);
		vxtest::LogCapture errors(LL_ERROR);
		HTTPFetchRequest req = request(path);
		req.timeout = 1000;
		const auto start = std::chrono::steady_clock::now();
		const HTTPFetchResult res = fetch(req);
		const auto took = std::chrono::steady_clock::now() - start;
		EXPECT_FALSE(res.succeeded);
		EXPECT_TRUE(res.timeout);
		EXPECT_LT(took, 10s);
		const auto lines = errors.lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].rfind("HTTPFetch for " + m_server.url(path) + " failed: ", 0), 0u)
				<< lines[0];
		EXPECT_TRUE(lines[0].ends_with(" (timeout = 1000ms)")) << lines[0];
	}
}

TEST_F(HttpFetch, FollowsAtMostThreeRedirects)
{
	{
		const HTTPFetchResult res = fetch(request("/redirect/3"));
		EXPECT_TRUE(res.succeeded);
		EXPECT_EQ(res.response_code, 200);
		EXPECT_EQ(res.data, "arrived");
		EXPECT_EQ(m_server.requests("/redirect/").size(), 4u);
	}
	{
		vxtest::LogCapture errors(LL_ERROR);
		const HTTPFetchResult res = fetch(request("/redirect/4?again"));
		EXPECT_FALSE(res.succeeded);
		EXPECT_FALSE(res.timeout);
		EXPECT_EQ(lines_containing(errors, "failed: ").size(), 1u);
	}
}

TEST_F(HttpFetch, OtherSchemesAreRefused)
{
	vxtest::TempDir files;
	files.write("secret.txt", "local file");
	const std::string urls[] = {
		"file://" + files.file("secret.txt"),
		"dict://127.0.0.1:" + std::to_string(m_server.port()) + "/x",
		"gopher://127.0.0.1:" + std::to_string(m_server.port()) + "/x",
	};
	for (const std::string &url : urls) {
		SCOPED_TRACE(url);
		vxtest::LogCapture errors(LL_ERROR);
		HTTPFetchRequest req = request("");
		req.url = url;
		const HTTPFetchResult res = fetch(req);
		EXPECT_FALSE(res.succeeded);
		EXPECT_EQ(res.data, "");
		EXPECT_EQ(lines_containing(errors, "failed: ").size(), 1u);
	}
	EXPECT_TRUE(m_server.requests().empty());
}

struct PeerChosenRequestCase
{
	std::string path_or_url;
	u64 max_body_size;
	bool succeeds;
	size_t body_size;
};

// Requests to addresses a peer chose: only web schemes, and a body over the
// cap ends the transfer as failed, whether or not its length was announced.
TEST_F(HttpFetch, PeerChosenRequestsStayOnTheWebWithinTheirCap)
{
	const std::string ftp = "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/x";
	const PeerChosenRequestCase cases[] = {
		{ftp, 0, false, 0},
		{"/bytes/" + std::string(200, 'a'), 100, true, 100},
		{"/bytes/" + std::string(202, 'a'), 100, false, 0},
		{"/endless", 5000, false, 0},
		{"/echo", 0, true, 2},
	};
	for (const PeerChosenRequestCase &c : cases) {
		SCOPED_TRACE(c.path_or_url);
		HTTPFetchRequest req = request(c.path_or_url);
		if (c.path_or_url.rfind("ftp:", 0) == 0)
			req.url = c.path_or_url;
		req.web_only = true;
		req.max_body_size = c.max_body_size;
		req.timeout = 10000;
		const auto start = std::chrono::steady_clock::now();
		const HTTPFetchResult res = fetch(req);
		EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
		EXPECT_EQ(res.succeeded, c.succeeds);
		EXPECT_FALSE(res.timeout);
		if (c.succeeds)
			EXPECT_EQ(res.data.size(), c.body_size);
	}
	// The ftp address never reached the server, in any protocol.
	for (const Json::Value &r : m_server.requests())
		EXPECT_NE(r["path"].asString(), "/x");
}

// A caller that does not collect its results holds the fetch thread back:
// the bodies waiting and the caps of the transfers in flight stay within
// the limit, and nothing is lost once the caller collects.
TEST_F(HttpFetch, UncollectedResultsHoldFurtherTransfersBack)
{
	constexpr u64 body = 500;
	constexpr u64 limit = 4 * body;
	httpfetch_set_waiting_bytes_limit(limit);
	const std::string path = "/bytes/" + std::string(2 * body, 'a');
	constexpr int requests = 12;
	vxtest::LogCapture info(LL_INFO);
	for (int n = 0; n < requests; ++n) {
		HTTPFetchRequest req = request(path, n);
		req.max_body_size = body;
		httpfetch_async(req);
	}
	// Until the fetch thread has held the others back and the transfers
	// it let run have all brought their results: with the caps of
	// transfers in flight counted, results of the limit leave none in
	// flight and no room for another.
	ASSERT_TRUE(vxtest::wait_until([&] {
		return info.contains("CurlFetch: transfers wait until callers take their results") &&
				httpfetch_results_bytes() == limit;
	})) << httpfetch_results_bytes() << " bytes waiting";
	EXPECT_EQ(m_server.requests(path).size(), (size_t)(limit / body));

	std::vector<bool> arrived(requests, false);
	for (int n = 0; n < requests; ++n) {
		HTTPFetchResult res;
		ASSERT_TRUE(wait_result(m_caller, res)) << n;
		ASSERT_LT(res.request_id, (u64)requests);
		EXPECT_FALSE(arrived[res.request_id]);
		arrived[res.request_id] = true;
		EXPECT_TRUE(res.succeeded);
		EXPECT_EQ(res.data.size(), body);
		EXPECT_LE(httpfetch_results_bytes(), limit);
	}
	EXPECT_EQ(httpfetch_results_bytes(), 0u);
	httpfetch_set_waiting_bytes_limit(HTTPFETCH_WAITING_BYTES_LIMIT);
}

TEST_F(HttpFetch, RequestsOfCallerZeroYieldNoResult)
{
	HTTPFetchRequest req = request("/echo?discard");
	req.caller = HTTPFETCH_DISCARD;
	httpfetch_async(req);
	EXPECT_EQ(m_server.waitForRequests("/echo?discard", 1).size(), 1u);
	// A later request of ours arrives after the discarded one finished.
	EXPECT_TRUE(fetch(request("/echo?after")).succeeded);
	HTTPFetchResult res;
	EXPECT_FALSE(httpfetch_async_get(HTTPFETCH_DISCARD, res));
	EXPECT_FALSE(httpfetch_async_get(m_caller, res));
}

TEST_F(HttpFetch, ParallelLimitBoundsRunningTransfers)
{
	struct Span
	{
		double start, end;
	};
	// Spans of the /slow requests, by request number.
	auto spans = [](const HttpCaptureServer &server, size_t count) {
		std::vector<Span> result(count);
		for (const Json::Value &v : server.records()) {
			if (!v.isMember("done"))
				continue;
			const std::string path = v["done"].asString();
			const size_t n = std::stoul(path.substr(path.find("n=") + 2));
			result.at(n) = {v["start"].asDouble(), v["end"].asDouble()};
		}
		return result;
	};
	auto max_overlap = [](const std::vector<Span> &s) {
		size_t best = 0;
		for (const Span &a : s) {
			size_t n = 0;
			for (const Span &b : s)
				n += (b.start <= a.start && a.start < b.end);
			best = std::max(best, n);
		}
		return best;
	};

	for (int limit : {1, 0, -3}) {
		SCOPED_TRACE(limit);
		vxtest::TempDir tmp;
		restartFetcher(limit);
		HttpCaptureServer server({capture_script(), tmp.file("log.jsonl"), "", ""});
		for (int n = 0; n < 3; ++n) {
			HTTPFetchRequest req = request("");
			req.url = server.url("/slow/50?n=" + std::to_string(n));
			req.request_id = n;
			httpfetch_async(req);
		}
		// One after the other, in the order sent, delivered in that order.
		for (u64 n = 0; n < 3; ++n) {
			HTTPFetchResult res;
			ASSERT_TRUE(wait_result(m_caller, res));
			EXPECT_EQ(res.request_id, n);
		}
		const auto s = spans(server, 3);
		EXPECT_EQ(max_overlap(s), 1u);
		EXPECT_LE(s[0].end, s[1].start);
		EXPECT_LE(s[1].end, s[2].start);
	}

	restartFetcher(8);
	for (int n = 0; n < 9; ++n) {
		HTTPFetchRequest req = request("/slow/800?n=" + std::to_string(n));
		httpfetch_async(req);
	}
	for (int n = 0; n < 9; ++n) {
		HTTPFetchResult res;
		ASSERT_TRUE(wait_result(m_caller, res));
	}
	const auto s = spans(m_server, 9);
	EXPECT_EQ(max_overlap(s), 8u);
	double first_end = s[0].end;
	for (int n = 0; n < 8; ++n)
		first_end = std::min(first_end, s[n].end);
	EXPECT_GE(s[8].start, first_end);
}

TEST_F(HttpFetch, FreeingACallerCancelsItsTransfers)
{
	restartFetcher(1);
	const u64 other = httpfetch_caller_alloc();
	HTTPFetchRequest stalled = request("/stall");
	stalled.caller = other;
	httpfetch_async(stalled);
	HTTPFetchRequest waiting = request("/echo?waiting");
	waiting.caller = other;
	httpfetch_async(waiting);
	ASSERT_EQ(m_server.waitForRequests("/stall", 1).size(), 1u);

	httpfetch_caller_free(other);
	// The running transfer no longer holds the one slot.
	const auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(fetch(request("/echo?next")).succeeded);
	EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
	HTTPFetchResult res;
	EXPECT_FALSE(httpfetch_async_get(other, res));
	EXPECT_TRUE(m_server.requests("/echo?waiting").empty());
}

TEST_F(HttpFetch, CleanupRightAfterACancelEndsTheThread)
{
	// A cancel wakes the idle fetch thread; a stop arriving while it drains
	// its queue once left it waiting for good. A watchdog turns a hang into
	// a failure instead of a time-out.
	std::atomic<bool> done{false};
	std::thread watchdog([&] {
		const auto deadline = std::chrono::steady_clock::now() + 60s;
		while (!done && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(10ms);
		if (!done) {
			fprintf(stderr, "httpfetch_cleanup never returned\n");
			std::abort();
		}
	});
	for (int round = 0; round < 50; ++round) {
		const HTTPFetchResult res = fetch(request("/echo"));
		ASSERT_TRUE(res.succeeded) << round;
		// A stream of cancels keeps the thread draining its queue when the
		// stop lands.
		for (u64 id = 1000; id < 3000; ++id)
			httpfetch_caller_free(id);
		httpfetch_caller_free(m_caller);
		httpfetch_cleanup();
		startFetcher(8);
	}
	done = true;
	watchdog.join();
}

TEST_F(HttpFetch, BindAddressIsUsedOnlyWhenSetAndAsked)
{
	for (const char *bind : {"", "127.0.0.1"}) {
		SCOPED_TRACE(bind);
		g_settings->set("bind_address", bind);
		HTTPFetchRequest req = request(std::string("/echo?bind=") + bind);
		req.use_bind_address = true;
		EXPECT_TRUE(fetch(req).succeeded);
	}
}

// The capture server over TLS with a fresh self-signed certificate.
TEST_F(HttpFetch, VerifyCertDecidesAboutASelfSignedServer)
{
	vxtest::TempDir tls;
	const vxtest::ProcessResult gen = vxtest::run_process("/usr/bin/openssl",
			{"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
					"-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
					"subjectAltName=IP:127.0.0.1", "-keyout", tls.file("key.pem"), "-out",
					tls.file("cert.pem")});
	ASSERT_TRUE(gen.exited && gen.exit_status == 0) << gen.err;
	HttpCaptureServer server({capture_script(), tls.file("log.jsonl"), tls.file("cert.pem"),
			tls.file("key.pem")});

	const struct
	{
		const char *verify;
		bool succeeded;
	} cases[] = {{"true", false}, {"false", true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.verify);
		g_settings->set("curl_verify_cert", c.verify);
		vxtest::LogCapture errors(LL_ERROR);
		HTTPFetchRequest req = request("");
		req.url = server.url("/echo", true);
		const HTTPFetchResult res = fetch(req);
		EXPECT_EQ(res.succeeded, c.succeeded);
		EXPECT_EQ(res.data, c.succeeded ? "ok" : "");
		EXPECT_EQ(lines_containing(errors, "failed: ").size(), c.succeeded ? 0u : 1u);
	}
}

// A worker thread that runs one synchronous fetch.
class SyncFetchThread : public Thread
{
public:
	SyncFetchThread(const HTTPFetchRequest &req) : Thread("SyncFetch"), m_request(req) {}

	std::atomic<bool> done{false};
	bool returned = false;
	HTTPFetchResult result;

protected:
	void *run() override
	{
		returned = httpfetch_sync_interruptible(m_request, result, 20);
		done = true;
		return nullptr;
	}

private:
	HTTPFetchRequest m_request;
};

TEST_F(HttpFetch, SynchronousFetchRunsOnWorkersOnly)
{
	HTTPFetchRequest req = request("/echo?sync", 11);
	try {
		HTTPFetchResult res;
		httpfetch_sync_interruptible(req, res);
		ADD_FAILURE() << "no exception on the main thread";
	} catch (const ModError &e) {
		EXPECT_EQ(std::string(e.what()),
				"You have tried to execute a synchronous HTTP request on the main thread! "
				"This offense shall be punished. (" + req.url + ")");
	}
	EXPECT_TRUE(m_server.requests("/echo?sync").empty());

	{
		SyncFetchThread worker(req);
		worker.start();
		worker.wait();
		EXPECT_TRUE(worker.returned);
		EXPECT_TRUE(worker.result.succeeded);
		EXPECT_EQ(worker.result.data, "ok");
		EXPECT_EQ(worker.result.request_id, 11u);
		// The result carries the secure id the fetch used.
		EXPECT_GE(worker.result.caller, HTTPFETCH_CID_START);
		EXPECT_NE(worker.result.caller, m_caller);
	}
	{
		SyncFetchThread worker(request("/stall", 12));
		worker.start();
		ASSERT_EQ(m_server.waitForRequests("/stall", 1).size(), 1u);
		worker.stop();
		worker.wait();
		EXPECT_FALSE(worker.returned);
		EXPECT_FALSE(worker.result.succeeded);
		EXPECT_FALSE(worker.result.timeout);
		EXPECT_EQ(worker.result.response_code, 0);
		EXPECT_EQ(worker.result.data, "");
		EXPECT_EQ(worker.result.caller, m_caller);
		EXPECT_EQ(worker.result.request_id, 12u);
	}
}

TEST(HttpFetchCallers, TimeoutDefaultFollowsTheSetting)
{
	FetchSettings settings;
	const struct
	{
		const char *setting;
		s32 timeout;
	} cases[] = {{"20000", 20000}, {"1500", 1500}, {"500", 1000}, {"0", 1000},
			{"-7", 1000}, {"soon", 1000}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.setting);
		g_settings->set("curl_timeout", c.setting);
		EXPECT_EQ(HTTPFetchRequest().timeout, c.timeout);
	}
	g_settings->set("curl_timeout", "20000");
	const HTTPFetchRequest req;
	EXPECT_EQ(req.connect_timeout, 10000);
	EXPECT_EQ(req.method, HTTP_GET);
	EXPECT_EQ(req.caller, HTTPFETCH_DISCARD);
	EXPECT_FALSE(req.multipart || req.quiet || req.use_bind_address);
}

TEST(HttpFetchCallers, IdsAreTheLowestFree)
{
	const u64 a = httpfetch_caller_alloc();
	const u64 b = httpfetch_caller_alloc();
	const u64 c = httpfetch_caller_alloc();
	EXPECT_EQ(a, 3u);
	EXPECT_EQ(b, 4u);
	EXPECT_EQ(c, 5u);
	// Without the fetch thread, freeing only gives the id back.
	httpfetch_caller_free(b);
	EXPECT_EQ(httpfetch_caller_alloc(), 4u);
	EXPECT_EQ(httpfetch_caller_alloc(), 6u);
	for (u64 id : {a, b, c, (u64)6})
		httpfetch_caller_free(id);

	HTTPFetchResult res;
	res.request_id = 99;
	EXPECT_FALSE(httpfetch_async_get(12345, res));
	EXPECT_FALSE(httpfetch_async_get(a, res));
	EXPECT_EQ(res.request_id, 99u);
}

TEST(HttpFetchCallers, SecureIdsAreNeverReservedOrInUse)
{
	std::vector<u64> ids;
	for (int i = 0; i < 2000; ++i) {
		const u64 id = httpfetch_caller_alloc_secure();
		EXPECT_GE(id, HTTPFETCH_CID_START);
		ids.push_back(id);
	}
	std::vector<u64> sorted = ids;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
	// Spread over the whole range, not counted up from a small start.
	EXPECT_GT(sorted.back(), (u64)1 << 60);
	// An allocated secure id is skipped by the plain allocator's search
	// only if it is small; the plain ids stay 3, 4, ...
	const u64 plain = httpfetch_caller_alloc();
	EXPECT_EQ(plain, 3u);
	httpfetch_caller_free(plain);
	for (u64 id : ids)
		httpfetch_caller_free(id);
}

TEST(HttpFetchCallers, CleanupWithoutInitAndInitAgain)
{
	FetchSettings settings;
	vxtest::TempDir tmp;
	HttpCaptureServer server({capture_script(), tmp.file("requests.jsonl"), "", ""});
	const u64 caller = httpfetch_caller_alloc();
	// Whether a request through a fresh fetcher comes back, and how.
	auto fetch_works = [&](const std::string &path) {
		HTTPFetchRequest req;
		req.url = server.url(path);
		req.caller = caller;
		httpfetch_async(req);
		HTTPFetchResult res;
		return wait_result(caller, res) && res.succeeded && res.response_code == 200 &&
				res.data == "ok" && server.requests(path).size() == 1;
	};
	auto fetching_refused = [] {
		try {
			httpfetch_async(HTTPFetchRequest());
		} catch (const BaseException &e) {
			return std::string(e.what()) == "HTTP fetching is used before httpfetch_init";
		}
		return false;
	};

	httpfetch_cleanup();
	EXPECT_TRUE(fetching_refused());
	httpfetch_init(2);
	EXPECT_TRUE(fetch_works("/echo?round=1"));
	httpfetch_cleanup();
	EXPECT_TRUE(fetching_refused());
	httpfetch_init(2);
	EXPECT_TRUE(fetch_works("/echo?round=2"));
	httpfetch_cleanup();
	EXPECT_TRUE(fetching_refused());
	httpfetch_caller_free(caller);
}

TEST(HttpFetchCallersDeathTest, SecondInitIsFatal)
{
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				httpfetch_init(1);
				httpfetch_init(1);
			},
			"httpfetch_init called twice");
}

} // namespace
