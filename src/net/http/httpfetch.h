// The process's one HTTP client. Any thread fills in an HTTPFetchRequest and
// hands it over with httpfetch_async; the "CurlFetch" thread runs the
// transfer through libcurl and files the outcome as an HTTPFetchResult in
// the queue of the request's caller id, where the caller collects it with
// httpfetch_async_get. Worker threads may instead wait for one result with
// httpfetch_sync_interruptible; the main thread may not.
//
// Start-up calls httpfetch_init once after the settings are loaded and the
// end of the process calls httpfetch_cleanup. Caller ids and their queues
// work without the fetch thread; sending requests needs it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

struct EnumString;

enum HttpMethod : u8
{
	HTTP_GET,
	HTTP_HEAD,
	HTTP_POST,
	HTTP_PUT,
	HTTP_PATCH,
	HTTP_DELETE,
};

extern const EnumString es_HttpMethod[];

// Caller ids with a fixed meaning; httpfetch_caller_alloc hands out ids from
// HTTPFETCH_CID_START on.
// The response body is not kept and no result is queued.
constexpr u64 HTTPFETCH_DISCARD = 0;
// Never allocated.
constexpr u64 HTTPFETCH_SYNC = 1;
// Like any caller, but a failed status also logs the response body.
constexpr u64 HTTPFETCH_PRINT_ERR = 2;
constexpr u64 HTTPFETCH_CID_START = 3;

struct HTTPFetchRequest
{
	// Reads the setting "curl_timeout" for the time-out.
	HTTPFetchRequest();

	std::string url;
	u64 caller = HTTPFETCH_DISCARD;
	// Of the caller's choosing; copied into the result.
	u64 request_id = 0;
	// Milliseconds for the whole transfer; "curl_timeout", at least 1000.
	s32 timeout;
	// Milliseconds for establishing the connection.
	s32 connect_timeout = 10000;
	// Send the form fields as a multipart form (whatever the method).
	bool multipart = false;
	HttpMethod method = HTTP_GET;
	std::unordered_map<std::string, std::string> form_fields;
	// Sent when there are no form fields.
	std::string body;
	// Whole header lines: name, colon, value.
	std::vector<std::string> extra_headers;
	// "Ostravelund/<version> (<system>)"
	std::string user_agent;
	// No log lines about failures of this request.
	bool quiet = false;
	// Send from the local address of the setting "bind_address".
	bool use_bind_address = false;
	// Only http and https, for the request and every redirect: for URLs
	// that a peer chose.
	bool web_only = false;
	// A body growing past this many bytes ends the transfer as failed;
	// 0 keeps everything.
	u64 max_body_size = 0;
};

struct HTTPFetchResult
{
	HTTPFetchResult() = default;
	// Defaults with the request's caller and request id.
	explicit HTTPFetchResult(const HTTPFetchRequest &request) :
		caller(request.caller), request_id(request.request_id)
	{}

	// The transfer finished without a transport error; an HTTP error status
	// still counts as succeeded.
	bool succeeded = false;
	bool timeout = false;
	// 0 when there was none.
	s32 response_code = 0;
	std::string data;
	u64 caller = HTTPFETCH_DISCARD;
	u64 request_id = 0;
};

// Fatal when called twice without httpfetch_cleanup between. A limit below
// 1 counts as 1. The thread starts with the first request.
void httpfetch_init(int parallel_limit);
// Stops and joins the fetch thread; safe without httpfetch_init.
void httpfetch_cleanup();

// Queues a copy of the request on the fetch thread.
void httpfetch_async(const HTTPFetchRequest &fetch_request);
// Takes the caller's oldest result; false, result untouched, when none.
bool httpfetch_async_get(u64 caller, HTTPFetchResult &fetch_result);

// Results wait for their callers in memory: the fetch thread starts a
// transfer only while the bodies of the waiting results and the caps of
// the transfers in flight (a transfer without a cap: what it holds so far)
// stay within this many bytes; one transfer runs whatever it may hold.
constexpr u64 HTTPFETCH_WAITING_BYTES_LIMIT = u64(256) << 20;
void httpfetch_set_waiting_bytes_limit(u64 bytes);
// The body bytes of the results waiting for their callers.
u64 httpfetch_results_bytes();

// The lowest free id from HTTPFETCH_CID_START on.
u64 httpfetch_caller_alloc();
// An id drawn from the system's secure random source, so that mods cannot
// guess each other's ids.
u64 httpfetch_caller_alloc_secure();
// Drops the id's queued results and cancels its waiting and running
// transfers; for id 0 only the transfers.
void httpfetch_caller_free(u64 caller);

// Waits on the calling worker thread for one transfer, polling every
// `interval` ms. Throws ModError on a thread that no Thread started (the
// main thread). Returns false, with a failed result carrying the request's
// caller and request id, when the calling thread is asked to stop.
bool httpfetch_sync_interruptible(const HTTPFetchRequest &fetch_request,
		HTTPFetchResult &fetch_result, long interval = 100);
