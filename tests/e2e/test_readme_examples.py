"""The worked examples of both guides (README.md, README.ja.md): every table row
that shows a formula and, in code, its result is computed here independently,
with hashlib and a small evaluator of the few Excel functions the examples
use, so a guide can never show a wrong digest. Needs no Wine."""
import hashlib
import re

import pytest

from conftest import FLAVOURS, ROOT

GUIDES = ["README.md", "README.ja.md"]


class NotEvaluable(Exception):
    """A formula that needs what the guide does not give: a file's contents
    or a cell's value."""


def cp932(text):
    """The guides' ANSI code page is Japanese Windows' (932)."""
    return text.encode("cp932")


def text_function(flavour, name):
    """An add-in's text function: its digest of the text in the bytes it
    hashes, the ANSI ones in the guides' code page."""
    def function(text=""):  # a missing argument is the empty text
        return flavour.encodings(text, cp932(text))[name]
    return function


def asc(text):
    """Excel's ASC in Japanese Excel, for what the examples use: full-width
    ASCII letters, digits and symbols to their half-width forms. Any other
    full-width or kana character fails the test rather than be guessed."""
    out = []
    for c in text:
        if 0xFF01 <= ord(c) <= 0xFF5E:
            out.append(chr(ord(c) - 0xFEE0))
        elif 0x3000 <= ord(c) <= 0x30FF or 0xFF00 <= ord(c) <= 0xFFEF:
            raise AssertionError(f"ASC of {c!r} is not modelled here; keep the example to full-width ASCII")
        else:
            out.append(c)
    return "".join(out)


def trim(text):
    """Excel's TRIM: no blank (U+0020) before or after, one between words."""
    return " ".join(part for part in text.split(" ") if part)


FUNCTIONS = {
    **{name: text_function(flavour, name) for flavour in FLAVOURS for name in flavour.text_functions},
    "LOWER": str.lower,
    "TRIM": trim,
    "ASC": asc,
    "SUBSTITUTE": lambda text, old, new: text.replace(old, new),
    "REPLACE": lambda text, start, count, new: text[:int(start) - 1] + new + text[int(start) - 1 + int(count):],
    "EXACT": lambda a, b: a == b,
}
TOKEN = re.compile(r'\s*(?:(?P<string>"(?:[^"]|"")*")|(?P<name>[A-Z][A-Z0-9]*)\(|(?P<ref>[A-Z]+[0-9]+)|'
                   r'(?P<number>\d+)|(?P<op>[(),&=]))')


def evaluate(formula):
    """The value of a formula in the subset the guides use: text and number
    constants, function calls, & and = (which compares texts ignoring case,
    as Excel's does)."""
    assert formula.startswith("="), formula
    tokens, at = [], 1
    while at < len(formula):
        m = TOKEN.match(formula, at)
        assert m, f"cannot read {formula!r} at {formula[at:]!r}"
        kind = m.lastgroup
        tokens.append((kind, m.group(kind)))
        at = m.end()
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else (None, None)

    def take(expected=None):
        nonlocal position
        token = peek()
        assert expected is None or token == ("op", expected), f"{formula}: expected {expected}, got {token}"
        position += 1
        return token

    def primary():
        kind, value = take()
        if kind == "string":
            return value[1:-1].replace('""', '"')
        if kind == "number":
            return int(value)
        if kind == "ref":
            raise NotEvaluable(value)
        if kind == "op" and value == "(":
            inner = comparison()
            take(")")
            return inner
        assert kind == "name", f"{formula}: unexpected {value}"
        if value.startswith("FILE2"):
            raise NotEvaluable(value)
        assert value in FUNCTIONS, f"{formula}: {value} is not modelled here"
        args = []
        if peek() != ("op", ")"):
            args.append(comparison())
            while peek() == ("op", ","):
                take(",")
                args.append(comparison())
        take(")")
        return FUNCTIONS[value](*args)

    def concatenation():
        value = primary()
        while peek() == ("op", "&"):
            take("&")
            value = f"{value}{primary()}"
        return value

    def comparison():
        value = concatenation()
        if peek() == ("op", "="):
            take("=")
            other = concatenation()
            return str(value).lower() == str(other).lower()
        return value

    result = comparison()
    assert position == len(tokens), f"{formula}: left over {tokens[position:]}"
    return result


def shown(result):
    return ("TRUE" if result else "FALSE") if isinstance(result, bool) else str(result)


def examples(guide):
    """Every table row whose first cell shows formulas in code and whose
    second cell begins with a result in code: (formulas, result). The
    formulas of rows whose result is described in words are listed apart."""
    checked, described = [], []
    for line in (ROOT / guide).read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")] if line.startswith("|") else []
        if len(cells) < 2:
            continue
        formulas = [f for f in re.findall(r"`([^`]*)`", cells[0]) if f.startswith("=")]
        if not formulas:
            continue
        result = re.match(r"`([^`]*)`", cells[1])
        (checked.append((formulas, result.group(1))) if result else described.extend(formulas))
    return checked, described


@pytest.mark.parametrize("guide", GUIDES)
def test_every_worked_example_gives_the_result_shown(guide):
    checked, described = examples(guide)
    wrong = [(f, want, shown(evaluate(f))) for formulas, want in checked for f in formulas
             if shown(evaluate(f)) != want]
    assert not wrong, "\n".join(f"{guide}: {f} gives {got}, the guide shows {want}" for f, want, got in wrong)
    # Only what needs a file or a cell is left to words.
    for formula in described:
        with pytest.raises(NotEvaluable):
            evaluate(formula)
    # The examples were found: every function each guide demonstrates.
    used = {name for formulas, _ in checked for f in formulas for name in re.findall(r"([A-Z][A-Z0-9]*)\(", f)}
    assert set(FUNCTIONS) <= used, f"{guide}: no worked example of {sorted(set(FUNCTIONS) - used)}"


@pytest.mark.parametrize("formula,result", [
    ('=MBSTR2MD5("abc")', "900150983cd24fb0d6963f7d28e17f72"),
    ("=MBSTR2SHA256()", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
    ('=WCSTR2SHA256("a""b")', hashlib.sha256('a"b'.encode("utf-16-le")).hexdigest()),
    ('=TRIM("  a   b ")', "a b"),
    ('=ASC("ＡＢｃ１＠")', "ABc1@"),
    ('=REPLACE("090","1",1,"+81")', "+8190"),
    ('="ABC"="abc"', "TRUE"),
    ('=EXACT("ABC","abc")', "FALSE"),
    ('=LOWER(SUBSTITUTE("A-B","-",""))&"c"', "abc"),
])
def test_the_evaluator_itself(formula, result):
    """The evaluator against results known without it, so that a fault of its
    own cannot make a wrong example pass."""
    assert shown(evaluate(formula)) == result
