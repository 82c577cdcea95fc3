"""Doxygen's input filter for the public headers: their plain // comments are
the documentation, so the reference cannot drift from what a reader of the
header sees. A file's leading comment describes the file, a comment above a
declaration describes it, a comment after one on its line describes that."""

import re
import sys

LEADING = re.compile(r"^(\s*)//(?!/)\s?(.*)$")
TRAILING = re.compile(r"^(.*?\S.*?[;,{}])(\s+)//(?!/)\s?(.*)$")


def convert(lines):
    out = []
    in_header = True
    for line in lines:
        text = line.rstrip("\n")
        own = LEADING.match(text)
        if in_header and own and not own.group(1):
            if not out:
                out.append("/// \\file")
            out.append("/// " + own.group(2))
            continue
        in_header = False
        if own:
            out.append(f"{own.group(1)}/// {own.group(2)}")
            continue
        after = TRAILING.match(text)
        if after:
            out.append(f"{after.group(1)}{after.group(2)}///< {after.group(3)}")
            continue
        out.append(text)
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        sys.stdout.write("\n".join(convert(source.readlines())) + "\n")


if __name__ == "__main__":
    main()
