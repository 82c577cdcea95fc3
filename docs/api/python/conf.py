"""Sphinx configuration of the Python API reference (scripts/docs.sh builds it)."""

project = "morvelt"
extensions = ["sphinx.ext.autodoc"]
# The signatures carry the types; the descriptions stay as the docstrings say.
autodoc_typehints = "signature"
autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": False}
# The package's version comes from the built extension, which reads the header.
import morvelt  # noqa: E402

version = release = morvelt.__version__
html_theme = "alabaster"
html_static_path = []
