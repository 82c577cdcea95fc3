"""Sphinx configuration of the Python API reference (scripts/docs.sh builds it)."""

import re

import morvelt

project = "morvelt"
# The package's version comes from the built extension, which reads the header.
version = release = morvelt.__version__
extensions = ["sphinx.ext.autodoc"]
# The signatures carry the types; the descriptions stay as the docstrings say.
autodoc_typehints = "signature"
autodoc_type_aliases = {"ArrayLike": "ArrayLike", "SpectrumLike": "SpectrumLike"}
autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": False}
html_theme = "alabaster"

# The docstrings are written for help(): arguments and attributes as aligned
# tables, "name   what it is", continued under the description. Each such
# paragraph becomes a definition list here, so the docstrings stay as they read.
_ENTRY = re.compile(r"^(\s*)([\w.]+(?:, [\w.]+)*)(\s{2,})(\S.*)$")


def _table(paragraph):
    first = _ENTRY.match(paragraph[0])
    if not first:
        return None
    indent = first.group(1)
    entries = []
    for line in paragraph:
        entry = _ENTRY.match(line)
        if entry and entry.group(1) == indent:
            entries.append([entry.group(2), [entry.group(4)]])
        elif entries and line.startswith(indent + "  "):
            entries[-1][1].append(line.strip())
        else:
            return None
    out = []
    for names, description in entries:
        out.append(f"{indent}``{names}``")
        out.extend(f"{indent}    {text}" for text in description)
    return out


def _tables_as_definition_lists(app, what, name, obj, options, lines):
    out, paragraph = [], []
    for line in lines + [""]:
        if line.strip():
            paragraph.append(line)
            continue
        if paragraph:
            out.extend(_table(paragraph) or paragraph)
        out.append(line)
        paragraph = []
    lines[:] = out[:-1]


def setup(app):
    app.connect("autodoc-process-docstring", _tables_as_definition_lists)
