# Pure Python over ctypes: installs offline with the interpreter's own setuptools. A copy of
# the shared library placed in inklayout/ (make python) is installed with the package.
from setuptools import setup

setup(
    name="inklayout",
    version="1.0.0",
    description="Layout analysis of binarised pages: text lines and blocks as rectangles",
    packages=["inklayout"],
    package_data={"inklayout": ["libinklayout.so*", "*.dylib", "*.dll"]},
    python_requires=">=3.7",
)
