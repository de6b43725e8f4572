import pytest

import Vendrix as V


@pytest.mark.parametrize(
    "text, length, glyphs, shown",
    [
        (None, 0, 0, ""),
        ("", 0, 0, ""),
        ("abc", 3, 3, "abc"),
        ("\u00e9", 2, 1, "\u00e9"),          # two bytes, one character
        ("\u20ac\U0001f600", 7, 2, "\u20ac\U0001f600"),
        ("ab\0cd", 2, 2, "ab"),               # the bytes up to the first NUL
    ],
)
def test_construction_and_reading(text, length, glyphs, shown):
    s = V.String(text)
    assert (s.length(), s.glyphLength()) == (length, glyphs)
    assert s.c_str() == str(s) == repr(s) == shown


def test_default_is_empty():
    s = V.String()
    assert (s.c_str(), s.length(), s.glyphLength()) == ("", 0, 0)


@pytest.mark.parametrize("arg, error", [(b"abc", TypeError), (3, TypeError), ("\udcff", UnicodeEncodeError)])
def test_refused_arguments(arg, error):
    with pytest.raises(error):
        V.String(arg)


def test_text_beyond_the_length_field_is_refused():
    # The block header holds 28 bits of length.
    with pytest.raises(ValueError):
        V.String("a" * (1 << 28))


def test_str_converts_implicitly_where_a_string_is_taken():
    v = V.StringVector(2)
    v[0] = "x\u00e9"
    v.setAll("yz")
    assert str(v) == "yz yz"
    assert v[1].length() == 2


def test_doc_strings():
    assert V.String.__doc__ == "Wrapper arround Kavro td::String"
    docs = {
        "c_str": "Returns a pointer to the underlying C-string.",
        "length": "Returns length of the string in bytes",
        "glyphLength": "Returns length of the string in number of glyphs",
    }
    for name, doc in docs.items():
        assert getattr(V.String, name).__doc__.rstrip().endswith(doc)
