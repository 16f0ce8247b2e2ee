#!/usr/bin/env python3
"""The server's side of an SRP-6a login, from the formulas of RFC 5054
(section 2.5 and 2.6) with SHA-256 and the 2048-bit group of its appendix A,
and the proof M of SRP-6a (M = H(H(N) xor H(g) | H(I) | s | A | B | K),
K = H(S)). It knows nothing of the engine's code: the test hands it the
bytes the client sent and asks whether a server would accept them.

    srp6a_check.py challenge FILE  ->  the verifier v and B (hex), one
                                       line "v B" per login
    srp6a_check.py verify FILE     ->  "ok" or why not, one line per login;
                                       exits 1 when any is not ok

FILE is a JSON list of logins, each with hexadecimal byte strings: "name" (as typed), "password",
"salt", "b", and for verify also "A" and "M". The verifier is made for the
name with its ASCII letters lower-cased, as servers store it.
"""
import hashlib
import json
import sys

N_HEX = (
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050"
    "A37329CBB4A099ED8193E0757767A13DD52312AB4B03310DCD7F48A9DA04FD50"
    "E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
    "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773B"
    "CA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748"
    "544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
    "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73"
)
N = int(N_HEX, 16)
g = 2
N_LEN = (N.bit_length() + 7) // 8


def H(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p)
    return h.digest()


def to_bytes(n):
    """A number as its shortest big-endian byte string."""
    return n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")


def pad(n):
    """PAD(): left-padded with zeros to the length of N."""
    return n.to_bytes(N_LEN, "big")


def from_bytes(b):
    return int.from_bytes(b, "big")


def load(path):
    with open(path) as f:
        raw = json.load(f)
    return [{k: bytes.fromhex(v) for k, v in login.items()} for login in raw]


def verifier(d):
    # x = H(s | H(I | ":" | P))
    # bytes.lower() changes the ASCII letters only.
    x = from_bytes(H(d["salt"], H(d["name"].lower(), b":", d["password"])))
    return pow(g, x, N)


def server_B(d, v):
    k = from_bytes(H(pad(N), pad(g)))
    b = from_bytes(d["b"])
    return (k * v + pow(g, b, N)) % N


def verify(d, v, B):
    A = from_bytes(d["A"])
    if A % N == 0:
        return "A is a multiple of N"
    u = from_bytes(H(pad(A), pad(B)))
    if u == 0:
        return "u is 0"
    S = pow(A * pow(v, u, N) % N, from_bytes(d["b"]), N)
    K = H(to_bytes(S))
    hn = H(to_bytes(N))
    hg = H(to_bytes(g))
    xor = bytes(a ^ b for a, b in zip(hn, hg))
    M = H(xor, H(d["name"]), d["salt"], to_bytes(A), to_bytes(B), K)
    if M != d["M"]:
        return "M differs: expected " + M.hex() + ", got " + d["M"].hex()
    return "ok"


def main():
    mode, path = sys.argv[1], sys.argv[2]
    failed = False
    for d in load(path):
        v = verifier(d)
        B = server_B(d, v)
        if mode == "challenge":
            print(to_bytes(v).hex() + " " + to_bytes(B).hex())
        else:
            verdict = verify(d, v, B)
            failed = failed or verdict != "ok"
            print(verdict)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
