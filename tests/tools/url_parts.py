#!/usr/bin/python3
"""Prints the parts Python's urllib finds in each URL given as an argument,
one line each: scheme|user|password|host|port|path|query|fragment."""
import sys
from urllib.parse import urlsplit

for url in sys.argv[1:]:
    p = urlsplit(url)
    parts = [p.scheme, p.username or "", p.password or "", p.hostname or "",
             str(p.port) if p.port is not None else "", p.path, p.query, p.fragment]
    print("|".join(parts))
