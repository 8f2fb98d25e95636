#!/usr/bin/env python3
"""Turns the plugin's thumbnail (an 8-bit RGBA PNG, as scripts/thumbnail.sh writes it)
into a C++ source holding its pixels, RGBA8 top row first, the order a host reads them.
Run as: python3 EmbedThumbnail.py IN.png OUT.cpp"""
import struct
import sys
import zlib


def fail(message):
    sys.exit(f"EmbedThumbnail: {sys.argv[1]}: {message}")


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG file")
    pos, header, compressed = 8, None, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        fail("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    # What ffmpeg writes for format=rgba; anything else means the script changed.
    if (depth, colour, interlace) != (8, 6, 0):
        fail(f"needs 8-bit RGBA without interlacing (depth {depth}, colour type {colour}, interlace {interlace})")
    raw = zlib.decompress(compressed)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        fail("pixel data of the wrong length")
    pixels = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                fail(f"unknown row filter {kind}")
        pixels += line
        previous = line
    return width, height, bytes(pixels)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: EmbedThumbnail.py IN.png OUT.cpp")
    width, height, pixels = read_png(sys.argv[1])
    rows = ",\n".join(", ".join(str(b) for b in pixels[i:i + 24]) for i in range(0, len(pixels), 24))
    text = (f"// Generated from {sys.argv[1]} by cmake/EmbedThumbnail.py; run scripts/thumbnail.sh instead.\n"
            "#include <cstdint>\n"
            "extern const uint32_t kThumbnailWidth;\nextern const uint32_t kThumbnailHeight;\n"
            "extern const unsigned char kThumbnailRgba[];\n"
            f"const uint32_t kThumbnailWidth = {width};\nconst uint32_t kThumbnailHeight = {height};\n"
            f"const unsigned char kThumbnailRgba[{len(pixels)}] = {{\n{rows}}};\n")
    try:
        if open(sys.argv[2]).read() == text:
            return
    except OSError:
        pass
    open(sys.argv[2], "w").write(text)


main()
