"""Where the test prefix is, and small helpers shared by the install tests."""
import os
import shutil
import struct
import subprocess
import zlib

PREFIX = os.environ.get("RASTREL_PREFIX", "")
SOURCE_DIR = os.environ.get("RASTREL_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("RASTREL_BUILD_DIR", "")


def installed(*parts):
    return os.path.join(PREFIX, *parts)


def run(args, **kwargs):
    """Runs a program and returns its completed process (output as text)."""
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def build_jobs():
    """Compile jobs for the builds the tests start: CMAKE_BUILD_PARALLEL_LEVEL,
    else one per core."""
    return int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 2)


def copy_checkout(dest):
    """Copies the checkout's files as they are in the work tree (those git
    tracks or would track; without build folders) to dest."""
    listed = subprocess.run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True)
    if listed.returncode != 0:  # not a git checkout: everything but builds
        shutil.copytree(SOURCE_DIR, dest, symlinks=True,
                        ignore=shutil.ignore_patterns(".git", "build*", "dist", "out"))
        return
    for name in filter(None, listed.stdout.decode().split("\0")):
        source = os.path.join(SOURCE_DIR, name)
        if not os.path.lexists(source):  # deleted in the work tree
            continue
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target, follow_symlinks=False)


def read_png(data):
    """Decodes an 8-bit RGBA PNG (as our writer makes them) into
    (width, height, rows of bytes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, width, height, idat = 8, 0, 0, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), "not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 4])
