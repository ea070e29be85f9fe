#!/usr/bin/env python3
"""Packs square PNG images into one Windows icon file (.ico), each image kept
as PNG, as Windows reads them since Vista:
    python3 make_icon.py nimbra.ico 16.png 24.png ... 256.png

Standard library only. The sizes are read from each PNG's header.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"make_icon.py: {name} is not a PNG image")
    width, height = struct.unpack(">II", data[16:24])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"make_icon.py: {name} is {width} x {height}; an icon image is square, at most 256")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_icon.py OUTPUT.ico IMAGE.png...")
    images = []
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        images.append((png_size(data, name), data))

    # ICONDIR, then one ICONDIRENTRY (16 bytes) per image, then the images.
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
