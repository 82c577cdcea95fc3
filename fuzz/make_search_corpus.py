#!/usr/bin/env python3
"""Writes the seed corpus of search_fuzzer to fuzz/corpus/search/.

The harness reads its arguments with FuzzedDataProvider, which takes integers
from the end of the input (most significant byte first) and the spectrum
bytes from what is left at the front; this encoder mirrors that order.
Every double is passed as its raw bits, so the seeds do not depend on the
harness's table of special values.
"""

import math
import os
import struct
import sys


class Seed:
    def __init__(self):
        self.tail = []  # bytes in the order the harness consumes them

    def integral(self, lo, hi, value, bits):
        span, offset, out = hi - lo, 0, []
        while offset < bits and (span >> offset) > 0:
            out.append(offset)
            offset += 8
        raw = value - lo
        width = len(out)
        self.tail += list(raw.to_bytes(width, "big")) if width else []

    def boolean(self, value):
        self.integral(0, 255, 1 if value else 0, 8)

    def double(self, value):
        self.integral(0, 3, 3, 32)  # kind: raw bits
        (bits,) = struct.unpack("<Q", struct.pack("<d", value))
        self.integral(0, 2**64 - 1, bits, 64)

    def file(self, body):
        return bytes(body) + bytes(reversed(self.tail))


def search_seed(count, mode, body, sigma_factor=3.0, fwhm=4.0, model=(2.0, 0.1, 0.001),
                block_span=300, reserved=0.0, fills=(0.0, 0.0)):
    seed = Seed()
    short = 0 < count <= 64
    seed.boolean(short)
    seed.integral(-4, 64 if short else 1024, count, 32)
    if count > 0:
        seed.integral(0, 3, mode, 32)
        for value in (sigma_factor, fwhm, *model):
            seed.double(value)
        seed.boolean(True)
        seed.integral(-2**31, 2**31 - 1, block_span, 32)
        for value in (reserved, *fills):
            seed.double(value)
    return seed.file(body)


def counts16(values):
    return b"".join(struct.pack("<H", max(0, min(65535, int(v)))) for v in values)


def gaussians(count, background, peaks):
    out = []
    for i in range(count):
        y = background
        for centre, fwhm, area in peaks:
            s = fwhm / 2.3548
            y += area / (s * math.sqrt(2 * math.pi)) * math.exp(-0.5 * ((i - centre) / s) ** 2)
        out.append(y)
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "corpus", "search")
    os.makedirs(target, exist_ok=True)
    nan, inf = float("nan"), float("inf")
    seeds = {
        "count_not_positive": search_seed(-3, 0, b""),
        "one_peak_fwhm4": search_seed(100, 1, counts16(gaussians(100, 10, [(50.3, 4, 1000)]))),
        "two_peaks_two_blocks": search_seed(
            300, 1, counts16(gaussians(300, 5, [(100.4, 3, 2000), (199.7, 3.5, 800)]))),
        "wide_kernels_many_blocks": search_seed(
            1024, 1, counts16(gaussians(1024, 50, [(300, 40, 90000), (800, 12, 20000)])),
            fwhm=300.0, model=(300.0, 0.0, 0.0), block_span=2**31 - 1),
        "invalid_widths_raw_values": search_seed(
            40, 2, struct.pack("<5d", 1.0, nan, -inf, 1e308, -0.0), sigma_factor=nan,
            fwhm=nan, model=(-1.0, 0.5, 0.0), block_span=640, reserved=nan),
        "single_tap_kernel": search_seed(
            9, 3, bytes([0, 0, 26, 0, 0, 249, 0, 0, 0]), sigma_factor=1.0, fwhm=0.1,
            model=(0.157, 0.0, 0.0), block_span=0),
        "tiny_spectrum": search_seed(3, 0, bytes([0, 9, 0]), fwhm=0.1, model=(0.157, 0.0, 0.0),
                                     block_span=-1),
        "untouched_tail_prefilled": search_seed(
            700, 0, bytes(range(0, 250, 7)), model=(2.0, 0.1, 0.0), block_span=256,
            fills=(5.0, 1.0)),
    }
    for name, data in seeds.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(seeds)} seeds to {target}")


if __name__ == "__main__":
    main()
