"""The exceptions the package raises."""


class ConnectError(Exception):
    """A map that the library cannot take, or a call that the library refused.

    The message names the likely cause: a map that is not 2-D, a side over
    32,767, a step of 0, a value that cannot be represented, or a result
    outside the 27-bit output range.
    """


class LibraryNotFoundError(OSError):
    """No shared library could be loaded; the message lists every place tried."""
