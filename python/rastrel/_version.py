# The version of this module and of the library built with it; the project's
# CMakeLists.txt and debian/changelog carry the same number.
__version__ = "0.1.0"
