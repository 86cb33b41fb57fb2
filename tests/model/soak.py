"""Longer comparisons of the binary with the model, run by hand.

    python3 tests/model/soak.py BIN heightmaps [--count N]
        N seeds spread over 0..65535, plus every seed whose corner seeding
        leaves a 0, each --export-heightmap against the generator.
    python3 tests/model/soak.py BIN scripts [--count N] [--start S]
        N random key scripts (random holds of every key, raw bytes and E0h
        prefixes, runs of up to 400 passes), every frame against the model.
    python3 tests/model/soak.py BIN rotation
        Space held for 6560 passes: every frame, across the angle's wrap.

Work is spread over --jobs processes (default: every core); the first mismatch of each job is
printed, and the exit status is 1 when there was any.
"""

import argparse
import multiprocessing
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import model  # noqa: E402

KEYS = tuple(model.KEY_CODES)


def random_script(rng):
    passes = rng.randint(1, 400)
    lines = []
    for _ in range(rng.randint(0, 25)):
        key = rng.choice(KEYS)
        if key == 'ESC' and rng.random() < 0.7:
            continue
        first = rng.randrange(passes)
        lines.append(f'{first} down {key}')
        if rng.random() < 0.8:
            lines.append(f'{first + rng.randint(1, 150)} up {key}')
    for _ in range(rng.randint(0, 6)):
        byte = rng.choice((0xE0, 0xE0, 0x00, 0x2C, 0xAC, 0x9F, 0x90, 0xB9,
                           rng.randrange(256)))
        lines.append(f'{rng.randrange(passes)} byte 0x{byte:02X}')
    rng.shuffle(lines)
    return passes, '\n'.join(lines) + '\n'


def job_heightmap(args):
    binary, seed = args
    try:
        compare.heightmap(binary, seed)
        return None
    except AssertionError as e:
        return f'seed {seed}: {e}'


def job_script(args):
    binary, index = args
    rng = random.Random(index)
    seed = rng.randrange(65536)
    passes, script = random_script(rng)
    try:
        compare.frames(binary, seed, script, passes)
        return None
    except AssertionError as e:
        return f'script {index} (seed {seed}, --frames {passes}):\n{script}{e}'


def job_rotation(binary):
    try:
        compare.frames(binary, 5, '0 down SPACE\n', 6560)
        return None
    except AssertionError as e:
        return f'rotation: {e}'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('binary')
    parser.add_argument('what', choices=('heightmaps', 'scripts', 'rotation'))
    parser.add_argument('--count', type=int, default=200)
    parser.add_argument('--start', type=int, default=0)
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    args = parser.parse_args()
    # A rebuild during a long soak must not pull the binary from under it.
    keep = tempfile.TemporaryDirectory()
    args.binary = shutil.copy(args.binary, keep.name)

    if args.what == 'heightmaps':
        step = max(1, 65536 // max(1, args.count))
        seeds = set(range(0, 65536, step))
        seeds |= {s for s in range(65536) if 0 in model.corner_seeds(s)}
        jobs = [(args.binary, s) for s in sorted(seeds)]
        work = job_heightmap
    elif args.what == 'scripts':
        jobs = [(args.binary, i) for i in range(args.start, args.start + args.count)]
        work = job_script
    else:
        jobs = [args.binary]
        work = job_rotation

    failures = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for result in pool.imap_unordered(work, jobs):
            if result:
                failures += 1
                print(result, flush=True)
    print(f'{len(jobs) - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
