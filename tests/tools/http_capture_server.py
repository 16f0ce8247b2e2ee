#!/usr/bin/env python3
"""A small HTTP(S) server on 127.0.0.1 for the HTTP fetching tests.

It records every request it receives as one JSON line in the log file
(method, path, headers, body as Latin-1 text, arrival time) and answers by
the path:

  /echo            200 "ok"
  /status/<code>   that status, body "status body <code>"
  /stall           reads the request and never answers
  /slow/<ms>       answers after <ms>; also logs {"done": path, "start",
                   "end"} so that tests can see which transfers overlapped
  /redirect/<n>    302 to /redirect/<n-1>; /redirect/0 answers 200 "arrived"
  /endless         200 without a length, then body bytes until the client
                   goes away
  /bytes/<hex>     200 with the bytes the hexadecimal digits spell
  /files/<name>    200 with the file of that name in the --root folder, 404
                   when there is none (names with "/" or ".." find nothing);
                   when <name>.delay exists, the answer waits the number of
                   milliseconds it holds

On start it prints "PORT <number>" on standard output. With --cert and
--key it speaks HTTPS.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes; with Nagle on, the body
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    log_lock = threading.Lock()
    log_file = None
    root = None

    def log_message(self, fmt, *args):
        pass

    def record(self, entry):
        with Handler.log_lock:
            Handler.log_file.write(json.dumps(entry) + "\n")
            Handler.log_file.flush()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        start = time.monotonic()
        body = self.read_body()
        path = self.path.split("?", 1)[0]
        self.record({
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
            "start": start,
        })
        parts = path.strip("/").split("/")
        if parts[0] == "echo":
            self.answer(200, b"ok")
        elif parts[0] == "status":
            code = int(parts[1])
            self.answer(code, ("status body %d" % code).encode())
        elif parts[0] == "stall":
            time.sleep(3600)
        elif parts[0] == "slow":
            time.sleep(int(parts[1]) / 1000.0)
            self.record({"done": self.path, "start": start, "end": time.monotonic()})
            self.answer(200, b"slow")
        elif parts[0] == "redirect":
            left = int(parts[1])
            if left > 0:
                self.answer(302, b"", [("Location", "/redirect/%d" % (left - 1))])
            else:
                self.answer(200, b"arrived")
        elif parts[0] == "endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"x" * 1024
            try:
                while True:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    time.sleep(0.01)
            except OSError:
                pass
            self.close_connection = True
        elif parts[0] == "bytes" and len(parts) == 2:
            self.answer(200, bytes.fromhex(parts[1]))
        elif parts[0] == "files" and len(parts) == 2 and Handler.root \
                and parts[1] not in ("", ".", ".."):
            delay_path = os.path.join(Handler.root, parts[1] + ".delay")
            if os.path.exists(delay_path):
                with open(delay_path) as f:
                    time.sleep(int(f.read()) / 1000.0)
            try:
                with open(os.path.join(Handler.root, parts[1]), "rb") as f:
                    self.answer(200, f.read())
            except OSError:
                self.answer(404, b"no such file")
        else:
            self.answer(404, b"no such path")

    do_GET = do_HEAD = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    # The default backlog of 5 drops the SYNs of a burst of connections,
    # which then arrive a second late and look like a fetcher that waits.
    request_queue_size = 64
    daemon_threads = True


def exit_with_parent():
    # A test that crashes never stops us; an orphan would keep the test's
    # output pipe open and hang whoever reads it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--root")
    args = parser.parse_args()
    Handler.root = args.root

    Handler.log_file = open(args.log, "a", encoding="utf-8")
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
