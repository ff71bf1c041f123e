"""The exceptions the package raises."""


class ConnectError(ValueError):
    """A map that the library cannot take, or a call that the library refused.

    A ``ValueError``, as numpy's own refusals of unfit arguments are. The
    message names the likely cause: a map that is not 2-D, a side over
    32,767, a step that is 0, negative, not finite or not a number, a value
    that cannot be represented, or a result outside the 27-bit output range.
    """


class LibraryNotFoundError(OSError):
    """No shared library could be loaded; the message lists every place tried."""
