#!/usr/bin/python3
"""Writes hand-made gettext binary catalogues, good and broken, into the
folder given as the only argument, one file per case (names below)."""
import os
import struct
import sys

LE_MAGIC = 0x950412DE


def catalogue(entries, endian="<", magic=LE_MAGIC, revision=0, count=None,
              src_table=None, dst_table=None, patch=None, tail=b""):
    """entries: (source bytes, translated bytes). Strings are NUL-ended and
    follow the two tables; patch(descriptors) may rewrite descriptors."""
    n = len(entries)
    src_at, dst_at = 28, 28 + 8 * n
    strings = bytearray()
    base = dst_at + 8 * n
    src_desc, dst_desc = [], []
    for src, dst in entries:
        src_desc.append([len(src), base + len(strings)])
        strings += src + b"\0"
        dst_desc.append([len(dst), base + len(strings)])
        strings += dst + b"\0"
    if patch:
        patch(src_desc, dst_desc, strings)
    head = struct.pack(endian + "IIIIIII", magic, revision,
                       n if count is None else count,
                       src_at if src_table is None else src_table,
                       dst_at if dst_table is None else dst_table, 0, 0)
    body = b"".join(struct.pack(endian + "II", *d) for d in src_desc + dst_desc)
    return head + body + bytes(strings) + tail


HEADER = (b"", b"Content-Type: text/plain; charset=UTF-8\n"
          b"Plural-Forms: nplurals=2; plural=n != 1;\n")
GOOD = [HEADER, (b"hello", b"hallo"), (b"apple\0apples", b"Apfel\0\xc3\x84pfel"),
        (b"ctx\x04bye", b"tsch\xc3\xbcss")]


def out_of_file(src, dst, strings):
    dst[1][0] = 1 << 20  # "hello"'s translation runs far past the end


def no_nul(src, dst, strings):
    # The byte after "hallo" becomes 'X': the string is not terminated.
    at = dst[1][1] - 28 - 16 * len(src) + dst[1][0]
    strings[at] = ord("X")


def main(folder):
    cases = {
        "short.mo": struct.pack("<IIII", LE_MAGIC, 0, 0, 0) + b"abc",
        "empty_catalogue.mo": struct.pack("<IIIII", LE_MAGIC, 0, 0, 20, 20),
        "bad_magic.mo": bytes([0, 1, 2, 3]) + bytes(24),
        "revision1.mo": catalogue(GOOD, revision=1),
        "tables_past_end.mo": catalogue(GOOD, src_table=1000),
        "count_overflows.mo": catalogue(GOOD, count=0x20000000, src_table=0xFFFFFF00),
        "string_past_end.mo": catalogue(GOOD, patch=out_of_file),
        "missing_nul.mo": catalogue(GOOD, patch=no_nul),
        "second_header.mo": catalogue(
            GOOD + [(b"", b"Plural-Forms: nplurals=1; plural=0;\n")]),
        "bad_plural_forms.mo": catalogue(
            [(b"", b"Plural-Forms: nplurals=2; plural=n +;\n"),
             (b"apple\0apples", b"Apfel\0\xc3\x84pfel"), (b"hello", b"hallo")]),
        "good_be.mo": catalogue(GOOD, endian=">", magic=LE_MAGIC),
        "good_le.mo": catalogue(GOOD),
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
