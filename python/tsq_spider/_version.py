"""The package's version, which follows the CMake project's."""

__version__ = "0.1.0"
