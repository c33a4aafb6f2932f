#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Independent bit-by-bit model of the kit's DES variant, used by the tests as a second opinion.
#
#   des_reference.py [--classic] encrypt|decrypt KEYHEX DATAHEX   -> prints the result in hex
#
# Bits are kept as lists of 0/1 numbered from 1, exactly as the cipher's tables are written.
# The kit numbers bit k as bit (k-1) % 8 of byte (k-1) // 8 counted from the least significant
# bit, and its PC-2 takes bit 47 as its 36th entry. --classic switches both back to the
# published cipher (bit 1 = most significant bit of byte 0, PC-2 entry 36 = 48), which lets the
# tests check this model itself against openssl.
import sys

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]

E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
     16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]

P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]

PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
       10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
       63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
       14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]

PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
       23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
       44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]

SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]

S = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]


def to_bits(data, classic):
    """8 bytes -> [None, bit1, ..., bit64]."""
    bits = [None]
    for k in range(1, 65):
        byte = data[(k - 1) // 8]
        shift = 7 - (k - 1) % 8 if classic else (k - 1) % 8
        bits.append((byte >> shift) & 1)
    return bits


def from_bits(bits, classic):
    out = bytearray(8)
    for k in range(1, 65):
        shift = 7 - (k - 1) % 8 if classic else (k - 1) % 8
        out[(k - 1) // 8] |= bits[k] << shift
    return bytes(out)


def permute(bits, table):
    """Returns [None] + the selected bits, so the result is again numbered from 1."""
    return [None] + [bits[i] for i in table]


def rotate(half, n):
    body = half[1:]
    return [None] + body[n:] + body[:n]


def round_keys(key, classic):
    pc2 = list(PC2)
    if not classic:
        pc2[36 - 1] = 47
    cd = permute(to_bits(key, classic), PC1)
    c = [None] + cd[1:29]
    d = [None] + cd[29:57]
    keys = []
    for shift in SHIFTS:
        c = rotate(c, shift)
        d = rotate(d, shift)
        keys.append(permute(c + d[1:], pc2))
    return keys


def feistel(right, key):
    x = permute(right, E)
    x = [None] + [x[i] ^ key[i] for i in range(1, 49)]
    out = [None]
    for s in range(8):
        six = x[6 * s + 1: 6 * s + 7]
        row = six[0] * 2 + six[5]
        column = six[1] * 8 + six[2] * 4 + six[3] * 2 + six[4]
        value = S[s][row][column]
        out += [(value >> 3) & 1, (value >> 2) & 1, (value >> 1) & 1, value & 1]
    return permute(out, P)


def crypt_block(block, keys, classic):
    bits = permute(to_bits(block, classic), IP)
    left = [None] + bits[1:33]
    right = [None] + bits[33:65]
    for key in keys:
        f = feistel(right, key)
        left, right = right, [None] + [left[i] ^ f[i] for i in range(1, 33)]
    pre = right + left[1:]
    inverse = [None] * 64
    for position, source in enumerate(IP):
        inverse[source - 1] = position + 1
    return from_bits(permute(pre, inverse), classic)


def crypt(data, key, decrypt, classic):
    keys = round_keys(key, classic)
    if decrypt:
        keys = keys[::-1]
    return b"".join(crypt_block(data[i:i + 8], keys, classic) for i in range(0, len(data), 8))


def main(argv):
    classic = "--classic" in argv
    args = [a for a in argv if a != "--classic"]
    if len(args) != 3 or args[0] not in ("encrypt", "decrypt"):
        sys.stderr.write(__doc__ or "usage: des_reference.py [--classic] encrypt|decrypt KEY DATA\n")
        return 2
    key = bytes.fromhex(args[1])
    data = bytes.fromhex(args[2])
    if len(key) != 8 or len(data) == 0 or len(data) % 8:
        sys.stderr.write("key must be 8 bytes and data a positive multiple of 8\n")
        return 2
    print(crypt(data, key, args[0] == "decrypt", classic).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
