#!/usr/bin/env python3
"""The page's link, with the Asyncify list made from what the link leaves.

    asyncify_link.py CHAIN LIST -- <the link command>

CHAIN names, one a line, every function a wait can be called through, from
main down to the web backend's waits, as the source has them ('*' matches
any text, as in Emscripten's lists). The link command reads LIST
(-sASYNCIFY_ONLY=@LIST). Link-time optimisation inlines some of the chain
into its callers, and which ones changes with the code, so the list is made
by linking twice:

1. Every name of CHAIN must be a function of the objects linked (else the
   name is stale: renamed or removed), checked with llvm-nm.
2. A first link, with CHAIN as the list and the functions' names kept
   (--profiling-funcs) into a scratch folder, tells which of them were
   inlined: the linker warns of those it does not find.
3. In that module no function may be missing from the list: each that
   calls, directly or through other functions, one that sleeps
   (emscripten_sleep, or a function of the page's EM_ASYNC_JS), and each
   one reachable from main that calls a listed function, would be on the
   stack when a wait unwinds it.
4. LIST becomes CHAIN less the inlined names, and the real link runs; any
   warning it prints fails it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PREFIX = "plasmascape: the page's Asyncify list"
# What the first link says of a name it does not find.
GONE = re.compile(r"Asyncify onlylist contained a non-(?:existing function name|matching pattern): (.*)")
# The import a wait sleeps in, besides the page's own EM_ASYNC_JS functions
# (each defines a symbol of this prefix).
SLEEP = "emscripten_sleep"
ASYNC_JS = "__em_js____asyncjs__"


def fail(message):
    print(f"{PREFIX}: {message}", file=sys.stderr)
    sys.exit(1)


def pattern(name):
    return re.compile(".*".join(re.escape(part) for part in name.split("*")) + r"\Z")


def expand(args):
    """The command's words with its response files (@file) read in."""
    words = []
    for arg in args:
        if arg.startswith("@") and os.path.isfile(arg[1:]):
            with open(arg[1:]) as f:
                words += [w.strip('"') for w in f.read().split()]
        else:
            words.append(arg)
    return words


def defined_functions(command):
    inputs = [w for w in expand(command) if w.endswith((".o", ".a")) and os.path.isfile(w)]
    nm = shutil.which("llvm-nm") or fail("needs llvm-nm (Debian's llvm); install it")
    out = subprocess.run([nm, "--demangle", "--defined-only", "--format=just-symbols", *inputs],
                         capture_output=True, text=True, check=True).stdout
    return {line for line in out.splitlines() if line and not line.endswith(":")}


def call_graph(wasm):
    """Each function's name and the functions it calls directly."""
    dis = shutil.which("wasm-dis") or fail("needs wasm-dis (Debian's binaryen); install it")
    text = subprocess.run([dis, wasm], capture_output=True, text=True, check=True).stdout

    def unescape(s):
        return re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), s)

    calls, current = {}, None
    for line in text.splitlines():
        if m := re.match(r" \(func \$(\S+)", line):
            current = unescape(m.group(1))
            calls[current] = set()
        elif current is not None:
            calls[current].update(unescape(c) for c in re.findall(r"\(call \$([^\s)]+)", line))
    return calls


def main():
    chain_path, list_path, dashes, *command = sys.argv[1:]
    if dashes != "--" or not command:
        fail("usage: asyncify_link.py CHAIN LIST -- <link command>")
    with open(chain_path) as f:
        chain = [line.strip() for line in f if line.strip()]

    # 1. Stale names.
    defined = defined_functions(command)
    sleeps = {SLEEP} | {d[len(ASYNC_JS):] for d in defined if d.startswith(ASYNC_JS)}
    for name in chain:
        if not any(pattern(name).match(d) for d in defined):
            fail(f"names {name}, which no object of the page defines; "
                 f"update the chain in host/CMakeLists.txt")

    # 2. The first link, into a scratch folder.
    with open(list_path, "w") as f:
        f.write("\n".join(chain) + "\n")
    scratch = tempfile.mkdtemp(prefix="ps-asyncify-")
    try:
        probe = list(command)
        out = probe.index("-o") + 1
        probe[out] = os.path.join(scratch, os.path.basename(probe[out]))
        run = subprocess.run(probe + ["--profiling-funcs"], capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stdout + run.stderr)
            fail("the first link failed (above)")
        gone = set()
        for line in (run.stdout + run.stderr).splitlines():
            if m := GONE.search(line):
                gone.add(m.group(1).rsplit(" (", 1)[0])
        calls = call_graph(os.path.splitext(probe[out])[0] + ".wasm")
    finally:
        shutil.rmtree(scratch)
    kept = [name for name in chain if name not in gone]

    # 3. Missing names.
    patterns = [pattern(name) for name in kept]
    listed = {f for f in calls if any(p.match(f) for p in patterns)}
    reachable, todo = {"main"}, ["main"]
    while todo:
        for callee in calls.get(todo.pop(), ()):
            if callee in calls and callee not in reachable:
                reachable.add(callee)
                todo.append(callee)
    sleeping, grew = set(sleeps), True
    while grew:
        callers = {f for f, callees in calls.items() if callees & sleeping} - sleeping
        sleeping |= callers
        grew = bool(callers)
    for function, callees in sorted(calls.items()):
        if function in listed:
            continue
        if function in sleeping or (function in reachable and callees & listed):
            fail(f"leaves out {function}, which a wait can be called through; "
                 f"add it to the chain in host/CMakeLists.txt")

    # 4. The link itself.
    with open(list_path, "w") as f:
        f.write("\n".join(kept) + "\n")
    run = subprocess.run(command, capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        sys.exit(run.returncode)
    if "warning" in (run.stdout + run.stderr).lower():
        fail("the page's link printed a warning (above); it must print none")


if __name__ == "__main__":
    main()
