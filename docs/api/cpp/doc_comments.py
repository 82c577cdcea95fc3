"""Doxygen's input filter for the public headers: their plain // comments are
the documentation, so the reference cannot drift from what a reader of the
header sees. A file's leading comment describes the file, a comment above a
declaration describes it (above several, with no blank line between, all of
them), a comment after one on its line describes that."""

import re
import sys

LEADING = re.compile(r"^(\s*)//(?!/)\s?(.*)$")
TRAILING = re.compile(r"^(.*?\S.*?[;,{}])(\s+)//(?!/)\s?(.*)$")
DOC = re.compile(r"^(\s*)///(?!<)")


class Tables:
    """Indented lines right after an empty comment line are a table (the
    arguments of a function, say): they stay one, as Markdown's code block."""

    def __init__(self):
        self.previous = None
        self.inside = False

    def text_of(self, comment):
        indented = comment.startswith("  ")
        if indented and (self.inside or self.previous == ""):
            self.inside = not comment.lstrip().startswith("- ")
        elif not indented:
            self.inside = False
        self.previous = comment
        return "    " + comment if self.inside else comment


def before_directive(lines, i):
    """Whether the comment block at line i stands above a preprocessor test,
    as a note on a section rather than on the declaration after it."""
    while i < len(lines) and LEADING.match(lines[i]):
        i += 1
    after = lines[i].strip() if i < len(lines) else ""
    return after.startswith("#") and not after.startswith("#define")


def convert(lines):
    out = []
    in_header = True
    trailing_column = None  # where the last line's trailing comment began
    plain_block = False  # the current comment block stays a plain comment
    text_of = Tables().text_of
    for i, line in enumerate(lines):
        text = line.rstrip("\n")
        own = LEADING.match(text)
        if not own:
            plain_block = False
        elif i == 0 or not LEADING.match(lines[i - 1]):
            plain_block = not in_header and before_directive(lines, i)
        if plain_block:
            out.append(text)
            continue
        if in_header and own and not own.group(1):
            if not out:
                out.append("/// \\file")
            out.append("/// " + text_of(own.group(2)))
            continue
        in_header = False
        if own and len(own.group(1)) == trailing_column:
            # A trailing comment continued on the next line, aligned under it.
            out.append(f"{own.group(1)}///< {own.group(2)}")
            continue
        trailing_column = None
        if own:
            out.append(f"{own.group(1)}/// {text_of(own.group(2))}")
            continue
        after = TRAILING.match(text)
        if after:
            trailing_column = len(after.group(1)) + len(after.group(2))
            out.append(f"{after.group(1)}{after.group(2)}///< {after.group(3)}")
            continue
        out.append(text)
    return out


def declaration(text):
    """A one-line declaration or macro without a comment of its own."""
    stripped = text.strip()
    if "//" in stripped:
        return False
    return stripped.startswith("#define ") or (stripped.endswith(";") and stripped[0] != "#")


def group_shared_comments(lines):
    """Wraps the declarations that share the comment above them in a member
    group, which DISTRIBUTE_GROUP_DOC documents with that comment."""
    out = []
    i = 0
    while i < len(lines):
        out.append(lines[i])
        own = DOC.match(lines[i])
        after_comment = own and i + 1 < len(lines) and not DOC.match(lines[i + 1])
        if after_comment:
            indent = own.group(1)
            j = i + 1
            while j < len(lines) and declaration(lines[j]) and lines[j].startswith(indent) \
                    and not lines[j][len(indent)].isspace():
                j += 1
            if j - (i + 1) >= 2:
                out.append(f"{indent}///@{{")
                out.extend(lines[i + 1:j])
                out.append(f"{indent}///@}}")
                i = j
                continue
        i += 1
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        lines = group_shared_comments(convert(source.readlines()))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
