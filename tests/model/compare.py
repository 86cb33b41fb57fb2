"""Runs the binary headless and holds its output to the model."""

import os
import subprocess
import tempfile

import model
import pngread


class Mismatch(AssertionError):
    pass


def run_binary(binary, args, timeout=600):
    result = subprocess.run([binary] + args, capture_output=True, text=True,
                            timeout=timeout)
    if result.returncode != 0:
        raise Mismatch(f'{binary} {" ".join(args)} exited {result.returncode}: '
                       f'{result.stderr.strip()}')
    return result


def describe_difference(name, got, want):
    diffs = [i for i in range(len(want)) if got[i] != want[i]]
    first = diffs[0]
    x, y = first % model.WIDTH, first // model.WIDTH
    return (f'{name}: {len(diffs)} pixels differ; first at ({x}, {y}): '
            f'binary {got[first]}, model {want[first]}')


def check_frame(name, image, want_pixels, want_palette):
    if (image.width, image.height, image.colour_type) != (model.WIDTH, model.HEIGHT, 3):
        raise Mismatch(f'{name}: {image.width} x {image.height}, '
                       f'colour type {image.colour_type}')
    if image.palette != want_palette:
        entries = [i for i in range(256)
                   if image.palette[3 * i:3 * i + 3] != want_palette[3 * i:3 * i + 3]]
        raise Mismatch(f'{name}: PLTE differs at entries {entries[:10]}')
    if image.pixels != want_pixels:
        raise Mismatch(describe_difference(name, image.pixels, want_pixels))


def check_console(stdout, passes):
    lines = stdout.split('\n')
    want = list(model.KEY_LIST)
    fps = model.fps_line(passes)
    if lines[:6] != want or len(lines) != 8 or lines[7] != '':
        raise Mismatch(f'standard output {stdout!r}, want the key list and one FPS line')
    if fps is not None and lines[6] != fps:
        raise Mismatch(f'after {passes} passes the binary printed {lines[6]!r}, '
                       f'the model {fps!r}')


def heightmap(binary, seed):
    """Compares --export-heightmap for one seed with the generator model."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'heights.png')
        result = run_binary(binary, ['--seed', str(seed), '--export-heightmap', path])
        if result.stdout:
            raise Mismatch(f'seed {seed}: --export-heightmap printed {result.stdout!r}')
        image = pngread.read(path)
    if (image.width, image.height, image.colour_type) != (model.SIDE, model.SIDE, 0):
        raise Mismatch(f'seed {seed}: heightmap is {image.width} x {image.height}, '
                       f'colour type {image.colour_type}')
    heights = model.generate_heights(seed)
    want = bytes(heights[x][y] for y in range(model.SIDE) for x in range(model.SIDE))
    if image.pixels != want:
        i = next(i for i in range(len(want)) if image.pixels[i] != want[i])
        raise Mismatch(f'seed {seed}: height ({i % model.SIDE}, {i // model.SIDE}) '
                       f'is {image.pixels[i]} in the binary, {want[i]} in the model')


def frames(binary, seed, script, passes, wanted=None):
    """Runs `--headless --seed S --keys F --frames N --dump D --screenshot F`
    and compares the frames in `wanted` (all when None) and the last one
    drawn with the model. `passes` None leaves --frames out."""
    _, events = model.parse_keyscript(script)
    if passes is None:
        # Without --frames a script that presses Escape runs until it acts.
        limit = 1 if 0x01 not in {b for bs in events.values() for b in bs} else 1 << 30
    else:
        limit = passes
    run = model.run_headless(seed, events, limit, wanted)
    palette = model.png_palette(run.palette)
    with tempfile.TemporaryDirectory() as tmp:
        keys = os.path.join(tmp, 'keys.txt')
        with open(keys, 'w') as f:
            f.write(script)
        dump = os.path.join(tmp, 'dump')
        shot = os.path.join(tmp, 'last.png')
        args = ['--headless', '--seed', str(seed), '--keys', keys,
                '--dump', dump, '--screenshot', shot]
        if passes is not None:
            args += ['--frames', str(passes)]
        result = run_binary(binary, args)
        check_console(result.stdout, run.passes)
        names = sorted(os.listdir(dump))
        expected = [f'frame-{p:05d}.png' for p in range(run.passes)]
        if names != expected:
            raise Mismatch(f'seed {seed}: the binary dumped {len(names)} frames '
                           f'({names[:1]}..{names[-1:]}), the model ran {run.passes} passes')
        for p in sorted(run.frames):
            check_frame(f'frame {p}', pngread.read(os.path.join(dump, expected[p])),
                        run.frames[p], palette)
        check_frame('screenshot', pngread.read(shot), run.last_drawn, palette)
    return run


def screenshots(binary, seed, script, counts):
    """For each N in `counts`, runs `--headless --frames N --screenshot F`
    without a dump, and compares the last frame drawn with the model's
    (one model run serves them all)."""
    _, events = model.parse_keyscript(script)
    longest = max(counts)
    run = model.run_headless(seed, events, longest, set(counts))
    palette = model.png_palette(run.palette)
    with tempfile.TemporaryDirectory() as tmp:
        keys = os.path.join(tmp, 'keys.txt')
        with open(keys, 'w') as f:
            f.write(script)
        for n in counts:
            shot = os.path.join(tmp, f'last-{n}.png')
            result = run_binary(binary, ['--headless', '--seed', str(seed), '--keys', keys,
                                         '--frames', str(n), '--screenshot', shot])
            check_console(result.stdout, n)
            want = run.last_drawn if n == longest else run.frames[n]
            check_frame(f'screenshot after {n} passes', pngread.read(shot), want, palette)
    return run
