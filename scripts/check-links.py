#!/usr/bin/env python3
"""Checks the relative links of the README and of the documents in docs/.

Every link or image in Markdown ([text](target), ![alt](target), [name]: target)
and every href/src in inline HTML that is not an address with a scheme must lead
to a file or folder inside the source tree; a link to a heading (file.md#heading,
or #heading within the same file) must name a heading of that file, spelt as
GitHub spells its anchors. Code blocks and code spans are left alone. Prints each
broken link with its file and line and exits 1 when there is one.

Usage: scripts/check-links.py [file.md ...]   (default: README.md and docs/**/*.md)
"""
import os
import re
import sys
import unicodedata
from urllib.parse import unquote

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML = re.compile(r"""\b(?:href|src)\s*=\s*(?:"([^"]*)"|'([^']*)')""", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks, as (number, line), code spans blanked."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)[0]
            continue
        if fence is not None:
            if match and match.group(1)[0] == fence:
                fence = None
            continue
        yield number, re.sub(r"(`+)(?:(?!\1).)+?\1", lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """The anchor GitHub gives a heading: its text lower-cased, everything but letters,
    marks, digits, connector punctuation, blanks and hyphens left out, blanks as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").replace("**", "").lower()
    kept = "".join(c for c in text if c in " -" or unicodedata.category(c)[0] in "LMN"
                   or unicodedata.category(c) == "Pc")
    return kept.replace(" ", "-")


anchor_cache = {}


def anchors(path):
    if path not in anchor_cache:
        seen = {}
        found = set()
        with open(path, encoding="utf-8") as source:
            for _, line in prose_lines(source.read()):
                match = HEADING.match(line)
                if not match:
                    continue
                base = slug(match.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
        anchor_cache[path] = found
    return anchor_cache[path]


def targets(line):
    for match in INLINE.finditer(line):
        yield match.group(1)
    match = REFERENCE.match(line)
    if match:
        yield match.group(1)
    for match in HTML.finditer(line):
        yield match.group(1) if match.group(1) is not None else match.group(2)


def check(path):
    broken = []
    with open(path, encoding="utf-8") as source:
        text = source.read()
    here = os.path.dirname(path)
    for number, line in prose_lines(text):
        for target in targets(line):
            target = target.strip("<>")
            if not target or SCHEME.match(target) or target.startswith("//"):
                continue
            file_part, _, fragment = target.partition("#")
            file_part = unquote(file_part.split("?")[0])
            resolved = os.path.realpath(os.path.join(here, file_part)) if file_part else path
            where = f"{os.path.relpath(path, ROOT)}:{number}: {target}"
            if resolved != ROOT and not resolved.startswith(ROOT + os.sep):
                broken.append(f"{where}: leads out of the source tree")
            elif not os.path.exists(resolved):
                broken.append(f"{where}: no such file")
            elif fragment and resolved.endswith(".md") and os.path.isfile(resolved):
                if unquote(fragment).lower() not in anchors(resolved):
                    broken.append(f"{where}: no such heading in {os.path.relpath(resolved, ROOT)}")
    return broken


def main(arguments):
    if arguments:
        files = [os.path.realpath(name) for name in arguments]
    else:
        files = [os.path.join(ROOT, "README.md")]
        for folder, _, names in sorted(os.walk(os.path.join(ROOT, "docs"))):
            files += [os.path.join(folder, name) for name in sorted(names) if name.endswith(".md")]
    broken = [line for name in files for line in check(name)]
    for line in broken:
        print(f"broken link: {line}", file=sys.stderr)
    if broken:
        return 1
    print(f"links: {len(files)} files, every relative link resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
