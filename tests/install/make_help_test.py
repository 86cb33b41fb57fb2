#!/usr/bin/env python3
"""`make help` names every target the Makefile declares, each with what it
does, so that a new target cannot be left out of the list.

Usage: make_help_test.py   (run from anywhere; make is run in the tree)
"""
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

with open(os.path.join(SOURCE, 'Makefile'), encoding='utf-8') as f:
    makefile = f.read()
phony = re.search(r'^\.PHONY:((?:.*\\\n)*.*)$', makefile, re.M).group(1)
targets = set(phony.replace('\\\n', ' ').split())
run = subprocess.run(['make', '--no-print-directory', '-C', SOURCE, 'help'], capture_output=True, text=True,
                     timeout=60)
if run.returncode != 0:
    sys.exit(f'make help failed: {run.stderr}')
listed = {}
for line in run.stdout.splitlines():
    m = re.match(r'^  (\S.*?)\s{2,}(\S.*)$', line)
    if m:
        for name in m.group(1).split():
            listed[name] = m.group(2)
missing = sorted(targets - set(listed))
unknown = sorted(set(listed) - targets)
if missing or unknown:
    sys.exit(f'make help leaves out {missing} and lists undeclared {unknown}:\n{run.stdout}')
print(f'make help: {len(listed)} targets, each with what it does')
