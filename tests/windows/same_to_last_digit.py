"""Exit 0 when two tool outputs agree, each number to within one unit of its
last printed digit; else print the first lines that differ and exit 1.

A fit stops at a tolerance, and the Windows C runtime's exp and erf differ
from glibc's in their last bits, so a fitted area may round the other way
in its last digit. Everything else (words, channels, flags, the order of
the rows) must be the same."""

import re
import sys
from decimal import Decimal, InvalidOperation

NUMBER = re.compile(r"^[-+]?\d+(\.\d+)?$")


def close(a: str, b: str) -> bool:
    if a == b:
        return True
    if not (NUMBER.match(a) and NUMBER.match(b)):
        return False
    places = len(a.split(".")[1]) if "." in a else 0
    if places != (len(b.split(".")[1]) if "." in b else 0):
        return False
    try:
        return abs(Decimal(a) - Decimal(b)) <= Decimal(1).scaleb(-places)
    except InvalidOperation:
        return False


def main() -> int:
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        native = f.read().splitlines()
    with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
        windows = f.read().splitlines()
    if len(native) != len(windows):
        print(f"{len(windows)} lines, natively {len(native)}")
        return 1
    for number, (n, w) in enumerate(zip(native, windows), 1):
        a, b = n.split(), w.split()
        if len(a) != len(b) or not all(close(x, y) for x, y in zip(a, b)):
            print(f"line {number}:\n  native:  {n}\n  windows: {w}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
