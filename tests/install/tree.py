"""An installed tree against the list in the README's Install section.

    python3 tests/install/tree.py README.md ROOT [ZSH_DIR]

(The Windows zip's list, under its own heading, is read the same way:
tests/install/windows-check.)

ROOT is the prefix's folder of a staging tree (DESTDIR followed by the
prefix, or a .deb unpacked followed by /usr). The README lists the files
relative to the prefix, with {a,b} for alternatives, under the heading
"What is installed", and the zsh completion in share/zsh/site-functions;
ZSH_DIR names the folder a build put it in instead. Exits 1, naming the
files, when the tree holds a file the list lacks or lacks one it lists.
"""

import os
import re
import sys

HEADING = '### What is installed'
WINDOWS_HEADING = '#### What the Windows zip holds'
ZSH_LISTED = 'share/zsh/site-functions'


def expand(pattern):
    """Every path a pattern with {a,b} groups names (groups do not nest)."""
    m = re.search(r'\{([^{}]*)\}', pattern)
    if not m:
        return [pattern]
    head, tail = pattern[:m.start()], pattern[m.end():]
    return [p for alt in m.group(1).split(',') for p in expand(head + alt + tail)]


def listed(readme_text, zsh_dir=ZSH_LISTED, heading=HEADING):
    """The files the README lists under heading, relative to the prefix."""
    start = readme_text.find(heading)
    if start < 0:
        raise ValueError(f'the README has no "{heading}" heading')
    block = re.search(r'^```[a-z]*\n(.*?)^```', readme_text[start:], re.M | re.S)
    if not block:
        raise ValueError(f'no code block under "{heading}"')
    files = set()
    for line in block.group(1).splitlines():
        line = line.split('#', 1)[0].strip()
        if line:
            files.update(p.replace(ZSH_LISTED, zsh_dir.rstrip('/')) for p in expand(line))
    return files


def installed(root):
    """The files under root, relative to it."""
    files = set()
    for folder, _, names in os.walk(root):
        for name in names:
            files.add(os.path.relpath(os.path.join(folder, name), root))
    return files


def differences(listed_files, installed_files):
    """Lines naming what the list lacks and what the tree lacks."""
    lines = [f'installed but not listed in the README: {f}'
             for f in sorted(installed_files - listed_files)]
    lines += [f'listed in the README but not installed: {f}'
              for f in sorted(listed_files - installed_files)]
    return lines


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding='utf-8') as f:
        wanted = listed(f.read(), *argv[3:])
    lines = differences(wanted, installed(argv[2]))
    for line in lines:
        print(line)
    return 1 if lines else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
