#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Makes the image file fixtures with Pillow, an encoder independent of the kit.
# Run from this folder: /usr/bin/python3 make_fixtures.py
from PIL import Image

W, H = 40, 30


def quadrants(mode="RGB"):
    """Four flat quadrants (red, green, blue, white) and a black dot near the top-left:
    any turn, flip or channel swap shows."""
    im = Image.new("RGB", (W, H))
    px = im.load()
    for y in range(H):
        for x in range(W):
            if y < H // 2:
                px[x, y] = (220, 30, 30) if x < W // 2 else (30, 200, 40)
            else:
                px[x, y] = (20, 40, 210) if x < W // 2 else (250, 250, 250)
    for y in range(3, 7):
        for x in range(4, 8):
            px[x, y] = (0, 0, 0)
    return im.convert(mode)


colour = quadrants()
grey = quadrants("L")

colour.save("page.png", dpi=(150, 150))
grey.save("grey.png", dpi=(72, 72))
colour.save("page_300.jpg", quality=95, dpi=(300, 300))
grey.save("grey.jpg", quality=95, dpi=(96, 96))
colour.save("page.bmp", dpi=(300, 300))
grey.save("grey.bmp", dpi=(200, 200))
colour.save("page.tif", dpi=(400, 400))
colour.save("page_lossless.webp", lossless=True)
colour.convert("P", palette=Image.ADAPTIVE).save("page.gif")

# Exif resolution only (JFIF density without unit): 200 x 200 per inch.
exif = Image.Exif()
exif[0x011A] = 200  # XResolution
exif[0x011B] = 200  # YResolution
exif[0x0128] = 2  # ResolutionUnit: inch
colour.save("exif_200.jpg", quality=95, exif=exif.tobytes())

# Dots per centimetre in JFIF: 118 per cm = 299.72 dpi, read as 300.
colour.save("density_cm.jpg", quality=95)
with open("density_cm.jpg", "r+b") as f:
    data = bytearray(f.read())
    assert data[6:11] == b"JFIF\0"
    data[13] = 2
    data[14:16] = (118).to_bytes(2, "big")
    data[16:18] = (118).to_bytes(2, "big")
    f.seek(0)
    f.write(data)

# Alpha: the left half transparent, which loads as white paper.
rgba = colour.convert("RGBA")
px = rgba.load()
for y in range(H):
    for x in range(W // 2):
        px[x, y] = (0, 0, 0, 0)
rgba.save("alpha.png")

# Two frames: the first is the quadrants, the second all black.
second = Image.new("RGB", (W, H), (0, 0, 0))
colour.convert("P", palette=Image.ADAPTIVE).save("anim.gif", save_all=True, append_images=[second.convert("P", palette=Image.ADAPTIVE)],
                         duration=100, loop=0, interlace=True)
