#!/usr/bin/python3
"""Reads the version resource (VS_VERSION_INFO) of a Windows PE file and checks it.

Usage: version_resource.py FILE [NAME=VALUE ...] [--fixed=MAJOR.MINOR.PATCH.BUILD]
Prints every string of the resource as NAME=VALUE; exits 1 when a NAME=VALUE given differs
(or is missing), when the fixed part's file and product versions differ from --fixed, or when
the file has no version resource; 2 on a file that is no PE file.
"""
import struct
import sys

RT_VERSION = 16


class NotPE(Exception):
    pass


def sections(data):
    if data[:2] != b"MZ":
        raise NotPE("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPE("no PE signature")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    # The data directories follow the optional header's fixed fields; entry 2 is the resources.
    directories = pe + 24 + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = pe + 24 + optional_size
    result = []
    for i in range(count):
        name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        result.append((rva, max(vsize, rawsize), rawptr))
    return resource_rva, result


def offset_of(rva, table):
    for start, size, raw in table:
        if start <= rva < start + size:
            return raw + rva - start
    raise NotPE("address 0x%x outside every section" % rva)


def directory_entries(data, base, offset):
    named, ids = struct.unpack_from("<HH", data, offset + 12)
    for i in range(named + ids):
        ident, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
        yield ident, target


def version_blocks(data):
    resource_rva, table = sections(data)
    if resource_rva == 0:
        return []
    base = offset_of(resource_rva, table)
    found = []
    for ident, target in directory_entries(data, base, base):
        if ident != RT_VERSION or not target & 0x80000000:
            continue
        names = base + (target & 0x7FFFFFFF)
        for _, name_target in directory_entries(data, base, names):
            languages = base + (name_target & 0x7FFFFFFF)
            for _, leaf in directory_entries(data, base, languages):
                rva, size = struct.unpack_from("<II", data, base + leaf)[:2]
                start = offset_of(rva, table)
                found.append(data[start:start + size])
    return found


def align4(n):
    return (n + 3) & ~3


def read_node(block, offset):
    """One node of the version tree: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[key_start:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    if kind == 1:  # text: value_length counts 16-bit characters
        raw = block[value_start:value_start + 2 * value_length]
        value = raw.decode("utf-16-le").rstrip("\0")
        children_start = align4(value_start + 2 * value_length)
    else:
        value = block[value_start:value_start + value_length]
        children_start = align4(value_start + value_length)
    children = []
    child = children_start
    while child < end:
        node = read_node(block, child)
        children.append(node)
        child = align4(node[3])
    return key, value, children, end


def parse(block):
    key, fixed, children, _ = read_node(block, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise NotPE("not a VS_VERSION_INFO block")
    signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise NotPE("bad VS_FIXEDFILEINFO signature")
    version = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, entries, _ in tables:
            for name, value, _, _ in entries:
                strings[name] = value
    return version(fms, fls), version(pms, pls), strings


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        blocks = version_blocks(data)
        if not blocks:
            print("%s: no version resource" % argv[1])
            return 1
        file_version, product_version, strings = parse(blocks[0])
    except (NotPE, struct.error, UnicodeDecodeError) as e:
        print("%s: %s" % (argv[1], e))
        return 2
    print("fixed FileVersion=%s ProductVersion=%s" % (file_version, product_version))
    for name in sorted(strings):
        print("%s=%s" % (name, strings[name]))
    failures = []
    for expectation in argv[2:]:
        if expectation.startswith("--fixed="):
            want = expectation[len("--fixed="):]
            if file_version != want or product_version != want:
                failures.append("fixed versions %s, %s, expected %s" %
                                (file_version, product_version, want))
            continue
        name, _, want = expectation.partition("=")
        if strings.get(name) != want:
            failures.append("%s is %r, expected %r" % (name, strings.get(name), want))
    for failure in failures:
        print("MISMATCH: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
