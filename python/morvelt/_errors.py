"""ArgumentError made on the Python side, for what only Python sees."""

from ._morvelt import ArgumentError


def argument_error(argument: str, why: str) -> ArgumentError:
    """An ArgumentError as the layer makes one: the message starts with the
    argument's name, which is also its `argument` attribute."""
    error = ArgumentError(f"{argument} {why}")
    error.argument = argument
    return error
