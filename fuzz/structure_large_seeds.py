#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_structure_large: each seed a page described in the order that
fuzz_structure_large.cpp reads its input (big-endian fields; a value that keeps its usual size
is written as its distance from it). Usage: structure_large_seeds.py FOLDER

Also a way to write an input by hand for a page to try, e.g. a stack of 4,000 words:
    page(7, 96, 192016, [words(h=16, pitch10=30)])
"""
import os
import struct
import sys


def whole(low, v):  # in.Range(low, ...)
    return struct.pack('>H', v - low)


def around(usual, low, high, v):  # Around(in, usual, low, high)
    return struct.pack('>H', (v - usual) % (high - low + 1))


def byte(v):
    return bytes([v])


def size(n, usual_bits):  # LogSize(in, usual_bits, ...)
    bits = max(0, n.bit_length() - 1)
    return byte((bits - usual_bits) % 19) + struct.pack('>I', n - (1 << bits))[1:]


def area(l=0, t=0, wspan=256, hspan=256):  # in 256ths of the page; the default is all of it
    return bytes([l, t, 256 - wspan, 256 - hspan])


def style(h, pitch10, gap10, words):  # x-height; pitch and word gap in tenths of it
    return around(12, 1, 64, h) + around(25, 5, 40, pitch10) + around(8, 2, 30, gap10) + around(8, 1, 40, words)


def text(h=12, pitch10=25, gap10=8, words=8, **a):
    return whole(0, 0) + area(**a) + style(h, pitch10, gap10, words)


def words(h=12, pitch10=25, gap10=8, **a):
    return whole(0, 1) + area(**a) + style(h, pitch10, gap10, 1)


def table(rows, cols, thick, h, **a):
    return whole(0, 2) + area(**a) + around(20, 1, 2000, rows) + around(5, 1, 60, cols) + \
        around(1, 0, 4, thick) + around(10, 2, 40, h)


def columns(n, gutter, h=12, pitch10=25, gap10=8, words=6, rules=0, **a):
    return whole(0, 3) + area(**a) + around(2, 2, 12, n) + around(30, 1, 80, gutter) + \
        style(h, pitch10, gap10, words) + byte(rules)


def noise(permille, **a):
    return whole(0, 4) + area(**a) + around(30, 1, 1000, permille)


def marks(n, largest, **a):
    return whole(0, 5) + area(**a) + around(3, 1, 12, n) + around(128, 1, 256, largest)


def rules(n, thickest, **a):
    return whole(0, 6) + area(**a) + around(8, 1, 64, n) + around(3, 1, 12, thickest)


def page(seed, w, h, layers, scale=0, res=0, force=0, how=0, changes=(), classic=0):
    """scale and res index the target's tables; how: 0 no context, 1 a fresh one, 2 rules
    changed, each change (rule index, how, [raw value bytes])."""
    out = struct.pack('>I', seed) + size(h, 11) + size(w, 10) + whole(1, len(layers)) + b''.join(layers)
    out += byte(scale) + byte(res) + (byte(force) if res % 6 else b'') + byte(how)
    if how % 3 == 2:
        out += whole(1, len(changes)) + b''.join(bytes(c) for c in changes)
    return out + byte(classic)


SEEDS = {
    'defaults': b'\0\0\0\0',
    'columns-a4': page(9, 2480, 3508, [columns(3, 60, h=20, pitch10=22, words=12, rules=1)], res=1),
    'table-ruled': page(3, 1600, 1200, [text(h=14, words=10, hspan=40), table(30, 6, 2, 10, t=48, hspan=200)],
                        how=1),
    'table-bare': page(4, 3000, 900, [table(60, 12, 0, 8)], scale=3, classic=1),
    'stacked-words': page(7, 96, 24000, [words(h=12, pitch10=30)]),
    'stacked-lines': page(8, 600, 20000, [text(h=12, pitch10=25, words=10)], how=1),
    'mixed': page(5, 2000, 2000, [text(h=16, words=12), marks(4, 90), rules(12, 4), noise(5, t=200, hspan=40)],
                  how=2, changes=[(0, 9), (1, 7), (2, 2, 0x10, 0)]),
    'rules-extreme': page(6, 1200, 1600, [columns(2, 40, h=10, words=8), rules(6, 2)],
                          how=2, changes=[(0, 13), (1, 4), (2, 10), (3, 0)]),
    'wide-short': page(10, 16384, 256, [text(h=10, pitch10=20, words=40)], scale=4, res=2, force=1),
    'marks-halftone': page(11, 1500, 1500, [marks(8, 200), text(h=10, t=128, hspan=100)], classic=1),
    'tiny': page(12, 7, 3, [noise(500)]),
}

if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, data in SEEDS.items():
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(data)
