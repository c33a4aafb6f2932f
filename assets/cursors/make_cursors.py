#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Draws the kit's four 32 x 32 cursors and writes each as a text picture the build embeds:
# the first line "hotspot X Y", then 32 rows of 32 characters: '.' transparent, '#' black,
# 'o' white. Run it from this folder after changing a shape; the .txt files are kept in the tree.
import math

SIZE = 32


def capsule(x0, y0, x1, y1, r):
    """Points within r of the segment (x0, y0)-(x1, y1)."""
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    return inside


def rounded_box(left, top, right, bottom, r):
    def inside(x, y):
        cx = min(max(x, left + r), right - r)
        cy = min(max(y, top + r), bottom - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def outlined(shape, lines=()):
    """White shape with a one-pixel black outline; 'lines' are black strokes inside it."""
    fill = [[shape(x + 0.5, y + 0.5) for x in range(SIZE)] for y in range(SIZE)]
    rows = []
    for y in range(SIZE):
        row = ''
        for x in range(SIZE):
            if not fill[y][x]:
                row += '.'
                continue
            edge = any(not (0 <= x + dx < SIZE and 0 <= y + dy < SIZE and fill[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            stroke = any(line(x + 0.5, y + 0.5) for line in lines)
            row += '#' if edge or stroke else 'o'
        rows.append(row)
    return rows


def open_hand():
    fingers = [capsule(10.5, 6, 10.5, 16, 2.2), capsule(14.5, 3.5, 14.5, 15, 2.2),
               capsule(18.5, 4, 18.5, 15, 2.2), capsule(22.5, 7, 22.5, 16, 2.2)]
    thumb = capsule(4.5, 13, 9.5, 21, 2.3)
    palm = rounded_box(8, 13, 25, 29, 4)
    gaps = [capsule(12.5, 9, 12.5, 14, 0.45), capsule(16.5, 7, 16.5, 14, 0.45),
            capsule(20.5, 8, 20.5, 14, 0.45)]
    return outlined(union(palm, thumb, *fingers), gaps)


def closed_hand():
    knuckles = [capsule(10.5, 11, 10.5, 15, 2.2), capsule(14.5, 10, 14.5, 15, 2.2),
                capsule(18.5, 10, 18.5, 15, 2.2), capsule(22.5, 11, 22.5, 15, 2.2)]
    thumb = capsule(6, 15, 9.5, 20, 2.3)
    palm = rounded_box(8, 12, 25, 28, 4)
    gaps = [capsule(12.5, 11, 12.5, 14, 0.45), capsule(16.5, 10, 16.5, 14, 0.45),
            capsule(20.5, 11, 20.5, 14, 0.45)]
    return outlined(union(palm, thumb, *knuckles), gaps)


def cross(arm):
    """A black cross of one-pixel lines through (15, 15), arms of 'arm' pixels, white border."""
    black = set()
    for d in range(-arm, arm + 1):
        black.add((15 + d, 15))
        black.add((15, 15 + d))
    rows = []
    for y in range(SIZE):
        row = ''
        for x in range(SIZE):
            if (x, y) in black:
                row += '#'
            elif any((x + dx, y + dy) in black for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                row += 'o'
            else:
                row += '.'
        rows.append(row)
    return rows


CURSORS = {
    'closed_hand': ((6, 5), closed_hand()),
    'small_cross': ((15, 15), cross(6)),
    'open_hand': ((7, 7), open_hand()),
    'large_cross': ((15, 15), cross(15)),
}

if __name__ == '__main__':
    for name, ((hx, hy), rows) in CURSORS.items():
        assert len(rows) == SIZE and all(len(row) == SIZE for row in rows)
        with open(name + '.txt', 'w') as out:
            out.write('hotspot %d %d\n' % (hx, hy))
            out.write('\n'.join(rows) + '\n')
