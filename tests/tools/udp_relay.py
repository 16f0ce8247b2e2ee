#!/usr/bin/env python3
"""A lossy UDP relay on 127.0.0.1 for transport tests.

Listens on a port of its own (printed as "PORT <n>" on stdout), takes the
first sender as the client and forwards its datagrams to the target port;
datagrams from the target go back to the client. Each datagram is dropped,
duplicated (only reliable and split packets, unless --dup-all) or held back
behind the next one with the given probabilities, independently in both
directions; --drop-set-peer-id drops exactly the server's peer-id
assignments. The log file gets the first datagrams of
each direction in hex ("C2S 4f45..." / "S2C ..."), before any loss, and
when the relay ends (SIGTERM or SIGINT) a count line per direction
("COUNT C2S seen=...") and per direction and channel byte of the
datagrams ("CHANNEL C2S 0 seen=...").
"""

import argparse
import random
import select
import signal
import socket
import sys
import time

LOGGED_PER_DIRECTION = 64
# A held-back datagram goes out at the latest after this long.
HOLD_MAX_S = 0.02


class Counts:
    def __init__(self):
        self.seen = 0
        self.dropped = 0
        self.duplicated = 0
        self.reordered = 0

    def __str__(self):
        return "seen=%d dropped=%d duplicated=%d reordered=%d" % (
            self.seen, self.dropped, self.duplicated, self.reordered)


class Direction(Counts):
    def __init__(self, name):
        super().__init__()
        self.name = name
        self.held = None
        self.held_since = 0.0
        self.channels = {}


def is_set_peer_id(data):
    """A reliable packet that carries the control packet SET_PEER_ID."""
    return len(data) >= 14 and data[7] == 3 and data[10] == 0 and data[11] == 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target-port", type=int, required=True)
    ap.add_argument("--loss", type=float, default=0.0)
    ap.add_argument("--dup", type=float, default=0.0)
    ap.add_argument("--dup-all", action="store_true")
    ap.add_argument("--reorder", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--log", required=True)
    ap.add_argument("--drop-set-peer-id", action="store_true",
                    help="drop every SET_PEER_ID the server sends, and only those")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    target = ("127.0.0.1", args.target_port)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    sock.bind(("127.0.0.1", 0))
    sock.setblocking(False)
    log = open(args.log, "w")
    print("PORT", sock.getsockname()[1], flush=True)

    client = None
    c2s, s2c = Direction("C2S"), Direction("S2C")
    running = [True]

    def stop(*_):
        running[0] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def send(data, to):
        try:
            sock.sendto(data, to)
        except (BlockingIOError, OSError):
            pass

    def forward(d, data, to):
        d.seen += 1
        if d.seen <= LOGGED_PER_DIRECTION:
            log.write("%s %s\n" % (d.name, data.hex()))
            log.flush()
        ch = d.channels.setdefault(data[6] if len(data) > 6 else None, Counts())
        ch.seen += 1
        if d is s2c and args.drop_set_peer_id and is_set_peer_id(data):
            d.dropped += 1
            ch.dropped += 1
            return
        r = rng.random()
        if r < args.loss:
            d.dropped += 1
            ch.dropped += 1
            return
        # Only packets with a sequence number can be told apart from a
        # message sent twice; others (unreliable whole messages,
        # acknowledgements) are duplicated only by --dup-all.
        numbered = len(data) > 7 and data[7] in (2, 3)
        copies = 2 if (numbered or args.dup_all) and rng.random() < args.dup else 1
        d.duplicated += copies - 1
        ch.duplicated += copies - 1
        if d.held is None and rng.random() < args.reorder:
            d.held, d.held_since = (data, to), time.monotonic()
            d.reordered += 1
            ch.reordered += 1
            return
        for _ in range(copies):
            send(data, to)
        if d.held is not None:
            send(*d.held)
            d.held = None

    while running[0]:
        try:
            ready, _, _ = select.select([sock], [], [], HOLD_MAX_S)
        except InterruptedError:
            continue
        if ready:
            for _ in range(256):
                try:
                    data, src = sock.recvfrom(65536)
                except BlockingIOError:
                    break
                if src[1] == args.target_port:
                    if client is not None:
                        forward(s2c, data, client)
                else:
                    if client is None:
                        client = src
                    if src == client:
                        forward(c2s, data, target)
        now = time.monotonic()
        for d in (c2s, s2c):
            if d.held is not None and now - d.held_since >= HOLD_MAX_S:
                send(*d.held)
                d.held = None

    for d in (c2s, s2c):
        log.write("COUNT %s %s\n" % (d.name, d))
        for channel in sorted(c for c in d.channels if c is not None):
            log.write("CHANNEL %s %d %s\n" % (d.name, channel, d.channels[channel]))
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
