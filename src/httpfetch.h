// HTTP fetching over libcurl: process-wide set-up and shut-down. Requests
// run on the "CurlFetch" thread, which starts with the first request.
#pragma once

// Once per process, before any request; a limit below 1 counts as 1.
void httpfetch_init(int parallel_limit);
// Safe to call when httpfetch_init never ran.
void httpfetch_cleanup();
