"""The links of both guides (README.md, README.ja.md): every link to a section
(`#...`, in the same guide or the other) names a heading that exists, and
every link to a file names a file of the repository. A heading renamed in one
place would otherwise leave a dead link that only a reader finds. Needs no
Wine."""
import re
import unicodedata

import pytest

from conftest import ROOT

GUIDES = ["README.md", "README.ja.md"]
LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.+?) *#*$")


def slug(heading):
    """The anchor a Markdown renderer (GitHub's) gives a heading: lower case,
    letters, marks, digits, connectors, blanks and hyphens kept, every other
    character dropped, each blank a hyphen."""
    kept = (c for c in heading.lower()
            if c in " -" or unicodedata.category(c)[0] in "LMN" or unicodedata.category(c) == "Pc")
    return "".join(kept).replace(" ", "-")


def anchors(guide):
    """The anchors of a guide's headings, outside code blocks; a repeated
    heading gets -1, -2, ... as the renderer numbers it."""
    found, fenced = set(), False
    for line in (ROOT / guide).read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        m = None if fenced else HEADING.match(line)
        if m:
            base = anchor = slug(m.group(1))
            n = 0
            while anchor in found:
                n += 1
                anchor = f"{base}-{n}"
            found.add(anchor)
    return found


@pytest.mark.parametrize("heading,anchor", [
    ("FILE2MD5 について", "file2md5-について"),
    ("#N/A と #VALUE! になる場合", "na-と-value-になる場合"),
    ("The release package: `make dist`", "the-release-package-make-dist"),
    ("会社でお使いの場合: 署名とファイルの確認", "会社でお使いの場合-署名とファイルの確認"),
])
def test_anchor_of_a_heading(heading, anchor):
    assert slug(heading) == anchor


@pytest.mark.parametrize("guide", GUIDES)
def test_every_link_reaches_its_target(guide):
    links = LINK.findall((ROOT / guide).read_text(encoding="utf-8"))
    assert links, f"{guide}: no link found, so the pattern no longer reads the guide"
    broken = []
    for link in links:
        if re.match(r"[a-z]+:", link):  # a web address: not checked here
            continue
        path, _, anchor = link.partition("#")
        target = path or guide
        if not (ROOT / target).is_file():
            broken.append(f"{link}: no file {target}")
        elif anchor and target in GUIDES and anchor not in anchors(target):
            broken.append(f"{link}: no heading in {target} has the anchor #{anchor}")
    assert not broken, f"{guide}: dead links:\n" + "\n".join(broken)
