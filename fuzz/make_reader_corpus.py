#!/usr/bin/env python3
"""Writes seed inputs for the reader fuzzers of the formats labs' instruments
write (Amptek MCA, IEC 61455, PCF, SPC binary and text, CNF) and the two-column
energy text, to fuzz/corpus/<reader>_reader/. Every seed is built here from the
layouts the readers document, small enough for the fuzzer to mutate quickly;
none is a copy of a measured file.
"""

import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(reader, name, data):
    folder = os.path.join(ROOT, reader + "_reader")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def amptek(counts, mcac=None, end=True):
    lines = ["<<PMCA SPECTRUM>>", "TAG - live_data", "LIVE_TIME - 21.5", "REAL_TIME - 23.25",
             "<<CALIBRATION>>", "LABEL - keV", "10 20", "30 60", "<<DATA>>"]
    lines += [str(c) for c in counts]
    if end:
        lines.append("<<END>>")
    if mcac is not None:
        lines += ["<<DP5 CONFIGURATION>>", "MCAC=%d;    MCA/MCS channels" % mcac,
                  "<<DP5 CONFIGURATION END>>"]
    return "\r\n".join(lines) + "\r\n"


def iec(counts, declared):
    cards = ["NUCICA   HPGE   0   0     0",
             "     3564.00     3600.00%6d" % declared,
             "09/12/21 10:54:31 08/25/21 11:34:36",
             "-1.55656000E-02 8.00000000E-01-2.97939000E-08 0.00000000E+00",
             " 1.00000000E-01 2.00000000E-02 3.00000000E-03 4.00000000E-04",
             "                                                   Seed",
             " 0.000000000E+00 0.000000000E+00 0.000000000E+00 0.000000000E+00"]
    for start in range(0, len(counts), 5):
        cards.append("%6d" % start + "".join("%10d" % c for c in counts[start:start + 5]))
    return "".join("A004" + c + "\r\n" for c in cards)


def spc(counts, first=0, real_counts=False):
    records = 2 + (4 * len(counts) + 127) // 128
    b = bytearray(128 * records)
    struct.pack_into("<hh", b, 0, 1, 5 if real_counts else 1)
    struct.pack_into("<h", b, 34, 2)
    struct.pack_into("<hhhh", b, 60, 3, records - 2, len(counts), first)
    struct.pack_into("<ff", b, 90, 905.42, 900.0)
    struct.pack_into("<fff", b, 128 + 20, 0.5783, 0.374436, 2.985859e-7)
    for i, c in enumerate(counts):
        struct.pack_into("<f" if real_counts else "<I", b, 256 + 4 * i, c)
    return bytes(b)


def pcf(counts, spectra=1, low_energy=0.0):
    per = 1 + (4 * len(counts) + 255) // 256
    b = bytearray(struct.pack("<h", per) + b" " * 254)
    for _ in range(spectra):
        r = bytearray(256 * per)
        r[0:4] = b"seed"
        struct.pack_into("<ff", r, 204, 841.42, 849.51)
        struct.pack_into("<5f", r, 224, -0.5695, 2944.99, 0.0, 0.0, low_energy)
        struct.pack_into("<i", r, 252, len(counts))
        for i, c in enumerate(counts):
            struct.pack_into("<f", r, 256 + 4 * i, c)
        b += r
    return bytes(b)


def pdp11(value):
    bits = struct.unpack("<I", struct.pack("<f", value * 4.0))[0]
    return struct.pack("<I", ((bits >> 16) | (bits << 16)) & 0xFFFFFFFF)


def cnf(counts):
    b = bytearray(0xA00 + 4 * len(counts))
    struct.pack_into("<I", b, 0x70, 0x12000)
    struct.pack_into("<I", b, 0x70 + 10, 0x200)
    struct.pack_into("<I", b, 0xA0, 0x12005)
    struct.pack_into("<I", b, 0xA0 + 10, 0x800)
    struct.pack_into("<HH", b, 0x200 + 0x22, 0x100, 0x40)
    b[0x330 + 0x44:0x330 + 0x4C] = pdp11(-0.20971) + pdp11(0.718993)
    struct.pack_into("<qq", b, 0x270 + 0x09, -8495100000, 0)
    struct.pack_into("<q", b, 0x270 + 0x11, -8414200000)
    struct.pack_into("<HH", b, 0x800 + 0x28, 0x1D0, len(counts))
    for i, c in enumerate(counts):
        struct.pack_into("<I", b, 0xA00 + 4 * i, c)
    return bytes(b)


def spc_text(counts, length):
    head = ["SpectrumName          : seed.spc", "Length                : %d" % length,
            "Realtime              : 849.510", "Livetime              : 841.420",
            "CalibCoeff            : a=0.0e+000 b=0.0e+000 c=7.18993e-001 d=-2.1e-001"]
    rows = [",".join(str(c) for c in counts[i:i + 8]) for i in range(0, len(counts), 8)]
    return "\r\n".join(head + rows) + "\r\n"


def main():
    peak = [3, 5, 9, 40, 120, 40, 9, 5, 3, 2, 1, 0, 0, 1]
    write("mca", "basic.mca", amptek(peak, mcac=len(peak)))
    write("mca", "declared_more_no_end.mca", amptek(peak, mcac=64, end=False))
    write("iec", "basic.iec", iec(peak, len(peak)))
    write("iec", "declared_less.iec", iec(peak, 5))
    write("spc", "integer.spc", spc(peak, first=2))
    write("spc", "real.spc", spc(peak, real_counts=True))
    write("pcf", "one_spectrum.pcf", pcf(peak))
    write("pcf", "two_spectra_low_energy.pcf", pcf(peak, spectra=2, low_energy=1.0))
    write("cnf", "basic.cnf", cnf(peak))
    write("spc_text", "basic.spc", spc_text(peak, len(peak)))
    write("text", "energy_column.csv",
          "Energy, Data\n" + "".join("%f, %d\n" % (-0.21 + 0.718993 * i, c)
                                     for i, c in enumerate(peak)))
    write("text", "three_columns.csv",
          "Channel, Energy (keV), Counts\n" + "".join("%d, %.3f, %d\n" % (i, 0.5 * i, c)
                                                    for i, c in enumerate(peak)))
    write("text", "invisible.txt", "\u00a05\n\u200b7\u3000\n\ufeff9\n")
    for name, data in (("basic.mca", amptek(peak)), ("basic.iec", iec(peak, len(peak))),
                       ("integer.spc", spc(peak)), ("one_spectrum.pcf", pcf(peak)),
                       ("basic.cnf", cnf(peak))):
        write("any", name, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
