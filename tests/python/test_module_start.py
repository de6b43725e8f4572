import pytest

import Vendrix as V

MESSAGE = (
    "Python version mismatch: module was compiled for Python {}, "
    "but the interpreter version is incompatible: {}."
)


@pytest.mark.parametrize(
    "built, running, ok",
    [
        ("3.11", "3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", True),
        ("3.11", "3.11", True),
        ("3.11", "3.11+", True),
        ("3.14", "3.14.2", True),
        ("3.14", "3.140", False),
        ("3.14", "3.13.1", False),
        ("3.14", "3.15.0", False),
        ("3.14", "3.1", False),
        ("3.11", "", False),
    ],
)
def test_version_rule(built, running, ok):
    expected = None if ok else MESSAGE.format(built, running)
    assert V._versionMismatch(built, running) == expected


def test_doc_and_registration_order():
    assert V.__doc__.startswith("Python bindings for Vendrix library (")
    names = [n for n in vars(V) if not n.startswith("_")]
    assert names[:5] == ["String", "DoubleVector", "ComplexVector", "UintVector", "StringVector"]
