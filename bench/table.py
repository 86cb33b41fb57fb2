#!/usr/bin/env python3
"""The viewer's budgets, measured and printed as one table.

    bench/table.py [BUILD_DIR] [--runs N] [--flight-runs N] [--bench-runs N]

Each row is a pair of measures taken in turn (A B A B ...), in one run of
this script, so that what the machine does meanwhile falls on both alike;
the figure is the median of each side, the ratio A / B of the medians:

  frame pass      one pass of the frame loop with the frame's conversion,
                  against the memory work no pass can avoid (Google
                  Benchmark, plasmascape-bench, repetitions interleaved;
                  the median of every repetition of three runs)
  start-up        plasmascape --headless --seed 1 --frames 1, against an
                  empty C++ program built with the same compiler and flags
  dumps           the 2,000-pass flight of bench/flight.txt with --dump,
                  against the same run without it; and the light flight of
                  bench/light.txt (2,000 passes that draw little, so that
                  writing the frames is most of the run) the same way
  clips           the same flight with --gif, and with --clip FILE.webp,
                  against the run without it (n/a when the binary has no
                  --gif, no --clip); and both again with each side pinned
                  to two cores (taskset -c 0,1)
  clip sizes      the 30 s turning flight of bench/turning.txt: the .webp
                  clip's bytes, and the --clip-scale 1 GIF's, against the
                  640 x 480 GIF's (one run each: the files are the same
                  every time)
  memory          peak resident memory (/usr/bin/time's): a 10-minute turning flight's WebP
                  clip at --clip-scale 3 against 64 MB, and against the 30 s
                  one's (a clip's memory does not grow with its length);
                  --keys of a 300 MB file (refused by its size) against
                  32 MB, and of a GIF whose comment is 150 MB (read up to
                  the note's limit) against 64 MB
  videos          the 30 s turning flight as --clip FILE.mp4 and FILE.webm
                  (scale 4, 60 fps): each file's bytes against FFmpeg's own
                  command encoding the same frames (the flight's --dump,
                  each pixel 4 x 4, BT.709) with the same encoder and
                  settings, which the measure names; and the run's wall
                  time against the flight's own 30 s, on every core and on
                  two (taskset -c 0,1); and the peak resident memory of a
                  10-minute turning flight's clip beyond a 1-minute one's,
                  against 64 MB (a clip's memory does not grow with its
                  length); one run each (n/a without ffmpeg or --clip-rate)
  first frame     from exec to the first mesh frame presented in the window
                  (standard input at its end, so the key wait answers at
                  once), against a minimal SDL program that opens a window
                  of the same size and presents one frame, same driver, same
                  virtual X server; median of 11, in turn
  last seconds    the window's F9 after a flight of 5 minutes, against after
                  30 s; and after 5 minutes and after an hour, against the
                  0.5 s budget: from the key to the clip of the last 10 s
                  written, made from the frames the window keeps
                  (BM_SaveLastSeconds, in-process; the median of every
                  repetition of its runs)
  window at rest  the window's CPU (a share of one core) with no key held,
                  so that every frame is the last one again, against one
                  core, and against the window flying (Space held), under a
                  virtual X server (bench/window_load.sh; median of three)
  page flying     the browser's CPU (all its processes) while the page in
                  build/web/site flies with Space held, against the minimal
                  70 Hz canvas page (bench/minimal.html) in a browser of its
                  own at the same time, at 1280 x 800 and at 2560 x 1440
                  with device pixel ratio 2 (bench/web.mjs, Debian's
                  headless Chromium, software compositing; the medians of
                  five 10 s runs of each side; left out without the site)

Whole runs are timed from the start of the process to its end, standard
output and error thrown away. The machine's load average at the start and
at the end is printed above the table. Exits 1 when a budget does not hold.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FLIGHT = os.path.join(HERE, 'flight.txt')
FLIGHT_PASSES = '2000'
LIGHT = os.path.join(HERE, 'light.txt')
TURNING = os.path.join(HERE, 'turning.txt')


def run_once(argv, null):
    """Wall seconds of one run of argv; fails on a non-zero exit."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                       (os.POSIX_SPAWN_DUP2, null, 1),
                                       (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'table.py: {" ".join(argv)} failed (status '
                 f'{os.waitstatus_to_exitcode(status)}); run it by hand to see why')
    return elapsed


def peak_mb(argv):
    """Peak resident memory of one run of argv in MB (standard streams
    thrown away; its exit status not looked at), as /usr/bin/time tells
    it: a child this script started itself would count this script's own
    memory, which the kernel carries across exec."""
    with tempfile.NamedTemporaryFile(mode='r', suffix='.txt') as said:
        subprocess.run(['/usr/bin/time', '-f', '%M', '-o', said.name] + argv,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return int(said.read().split()[-1]) / 1e3  # kilobytes


def turning_flight(path, passes):
    """bench/turning.txt's keys in turn (Space held; Q, M, O ten seconds
    each) for `passes` passes, written to `path`."""
    lines = ['seed 42', '0 down SPACE']
    for i, start in enumerate(range(0, passes, 700)):
        key = 'QMO'[i % 3]
        lines += [f'{start} down {key}', f'{start + 700} up {key}']
    lines.append(f'{passes - 1} down ESC')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def memory_rows(binary, scratch):
    """The memory rows: clips that do not grow, files read by their size."""
    rows = []
    long_flight = os.path.join(scratch, 'ten-minutes.txt')
    turning_flight(long_flight, 10 * 60 * 70)
    clip = os.path.join(scratch, 'memory.webp')
    long = peak_mb([binary, '--headless', '--keys', long_flight, '--clip', clip,
                    '--clip-scale', '3'])
    short = peak_mb([binary, '--headless', '--keys', TURNING, '--clip', clip,
                     '--clip-scale', '3'])
    os.remove(clip)
    rows.append(('memory: 10 min .webp at scale 3 / 64 MB', long, 64.0, 'MB', 1.0))
    rows.append(('memory: 10 min .webp / 30 s .webp', long, short, 'MB', 1.25))
    large = os.path.join(scratch, 'large.txt')
    with open(large, 'wb') as f:
        f.write(b'0 down Q\n')
        f.truncate(300 << 20)  # sparse
    rows.append(('memory: --keys of a 300 MB file / 32 MB',
                 peak_mb([binary, '--headless', '--keys', large]), 32.0, 'MB', 1.0))
    os.remove(large)
    gif = os.path.join(scratch, 'comment.gif')
    subprocess.run([binary, '--headless', '--seed', '1', '--frames', '10', '--gif', gif],
                   check=True, capture_output=True)
    with open(gif, 'rb') as f:
        data = f.read()
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    text = b'# plasmascape flight, crc32 00000000\n' + b'#' * (150 << 20)
    with open(gif, 'wb') as f:
        f.write(data[:at] + b'\x21\xfe')
        for i in range(0, len(text), 255):
            block = text[i:i + 255]
            f.write(bytes([len(block)]) + block)
        f.write(b'\x00' + data[at:])
    del text, data
    rows.append(('memory: --keys of a GIF with a 150 MB comment / 64 MB',
                 peak_mb([binary, '--headless', '--keys', gif]), 64.0, 'MB', 1.0))
    os.remove(gif)
    return rows


def side_by_side(make_a, make_b, runs, warmup=2):
    """Medians of `runs` runs of A and of B, taken in turn.

    make_a and make_b give the command for each run (and may prepare a
    fresh output folder); the second item they return, if not None, is
    called after the run to clean up."""
    null = os.open(os.devnull, os.O_RDWR)
    a, b = [], []
    try:
        for i in range(warmup + runs):
            for make, times in ((make_a, a), (make_b, b)):
                argv, cleanup = make()
                t = run_once(argv, null)
                if cleanup is not None:
                    cleanup()
                if i >= warmup:
                    times.append(t)
    finally:
        os.close(null)
    return statistics.median(a), statistics.median(b)


def frame_pass(build, invocations):
    """Medians of BM_FramePass and BM_FrameFloor in microseconds, over the
    repetitions of `invocations` runs of the benchmark program (each runs
    both, repetitions interleaved)."""
    bench = os.path.join(build, 'plasmascape-bench')
    times = {'BM_FramePass': [], 'BM_FrameFloor': []}
    for _ in range(invocations):
        # The file has every repetition; the console, the aggregates only.
        with tempfile.NamedTemporaryFile(suffix='.json') as out:
            subprocess.run(
                [bench, '--benchmark_filter=^BM_Frame(Pass|Floor)/',
                 '--benchmark_enable_random_interleaving=true',
                 f'--benchmark_out={out.name}', '--benchmark_out_format=json'],
                check=True, capture_output=True)
            rows = json.load(out)['benchmarks']
        for row in rows:
            if row.get('run_type') != 'iteration':
                continue
            scale = {'ns': 1e-3, 'us': 1.0, 'ms': 1e3}[row['time_unit']]
            times[row['run_name'].split('/')[0]].append(row['real_time'] * scale)
    return statistics.median(times['BM_FramePass']), statistics.median(times['BM_FrameFloor'])


def save_last_seconds(build, invocations):
    """Medians of BM_SaveLastSeconds in seconds, by the flight's seconds."""
    bench = os.path.join(build, 'plasmascape-bench')
    times = {}
    for _ in range(invocations):
        with tempfile.NamedTemporaryFile(suffix='.json') as out:
            subprocess.run(
                [bench, '--benchmark_filter=^BM_SaveLastSeconds/',
                 f'--benchmark_out={out.name}', '--benchmark_out_format=json'],
                check=True, capture_output=True)
            rows = json.load(out)['benchmarks']
        for row in rows:
            if row.get('run_type') != 'iteration':
                continue
            scale = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}[row['time_unit']]
            seconds = int(row['run_name'].split('flight_s:')[1].split('/')[0])
            times.setdefault(seconds, []).append(row['real_time'] * scale)
    return {k: statistics.median(v) for k, v in times.items()}


def knows_option(binary, option):
    text = subprocess.run([binary, '--help'], capture_output=True, text=True).stdout
    return option in text


def flight(binary, extra=None, scratch=None, keys=FLIGHT):
    """A maker for the 2,000-pass flight of `keys`; `extra(folder)` adds
    the output options, written into a fresh folder under `scratch` that is
    removed after the run."""
    base = [binary, '--headless', '--keys', keys, '--frames', FLIGHT_PASSES]

    def make():
        if extra is None:
            return base, None
        folder = tempfile.mkdtemp(prefix='run-', dir=scratch)
        return base + extra(folder), lambda: shutil.rmtree(folder)
    return make


# The yardsticks: FFmpeg's command with the writer's own encoder settings
# (formats/video.cpp).
VIDEO_SETTINGS = {
    'mp4': ['-c:v', 'libx264', '-preset', 'medium', '-crf', '18'],
    'webm': ['-c:v', 'libvpx-vp9', '-crf', '24', '-b:v', '0', '-deadline', 'good',
             '-cpu-used', '5', '-row-mt', '1'],
}


def flight_seconds(keys):
    """How long the flight of `keys` lasts on screen: its last event's pass
    + 1 passes of 800 x 449 dots at 25.175 MHz."""
    last = 0
    with open(keys) as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            if words and words[0].isdigit():
                last = max(last, int(words[0]))
    return (last + 1) * 800 * 449 / 25175000


def videos(binary, scratch):
    """Rows for the video clips of the turning flight."""
    rows = []
    null = os.open(os.devnull, os.O_RDWR)
    try:
        frames = os.path.join(scratch, 'turning-frames')
        run_once([binary, '--headless', '--keys', TURNING, '--dump', frames], null)
        pattern = os.path.join(frames, sorted(os.listdir(frames))[0].replace('00000', '%05d'))
        seconds = flight_seconds(TURNING)
        one_minute = os.path.join(scratch, 'one-minute.txt')
        turning_flight(one_minute, 60 * 70)
        ten_minutes = os.path.join(scratch, 'ten-minutes.txt')
        turning_flight(ten_minutes, 10 * 60 * 70)
        ffmpeg = shutil.which('ffmpeg')
        for ext, settings in VIDEO_SETTINGS.items():
            out = os.path.join(scratch, 'turning.' + ext)
            every = run_once([binary, '--headless', '--keys', TURNING, '--clip', out], null)
            two = run_once([shutil.which('taskset'), '-c', '0,1', binary, '--headless', '--keys', TURNING,
                            '--clip', out], null)
            ours = os.path.getsize(out) / 1e6
            yardstick = os.path.join(scratch, 'yardstick.' + ext)
            run_once([ffmpeg, '-v', 'error', '-y', '-framerate', '25175000/359200', '-i', pattern,
                      '-vf', 'scale=1280:800:flags=neighbor:out_color_matrix=bt709:out_range=tv,'
                             'setsar=5/6',
                      '-pix_fmt', 'yuv420p', '-r', '60'] + settings + [yardstick], null)
            theirs = os.path.getsize(yardstick) / 1e6
            shown = ' '.join(s for s in settings if s not in ('-c:v', '-b:v', '0'))
            rows.append((f'videos: 30 s turning .{ext} / ffmpeg {shown}', ours, theirs, 'MB', 1.2))
            rows.append((f'videos: .{ext} run / the flight\'s own time', every, seconds, 's', 3.0))
            rows.append((f'videos: .{ext} run on two cores / the flight\'s own time', two, seconds,
                         's', 8.0))
            short = peak_mb([binary, '--headless', '--keys', one_minute, '--clip', out])
            long = peak_mb([binary, '--headless', '--keys', ten_minutes, '--clip', out])
            rows.append((f'videos: .{ext} memory, 10 min flight beyond 1 min / 64 MB', long - short,
                         64.0, 'MB', 1.0))
    finally:
        os.close(null)
    return rows


def pinned(make):
    """The maker's command on the first two cores (taskset -c 0,1)."""
    def make_pinned():
        argv, cleanup = make()
        return [shutil.which('taskset'), '-c', '0,1'] + argv, cleanup
    return make_pinned


def fixed(argv):
    return lambda: (argv, None)


def first_frame(build, runs):
    """Medians of exec-to-first-frame for the viewer and the minimal SDL
    program, in seconds, each run told where to write the monotonic clock
    at its first frame (PLASMASCAPE_FIRST_FRAME_FD)."""
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten',
                             'tcp'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ':' + xvfb.stdout.readline().strip()
    keys = tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False)
    keys.write('3 down ESC\n')  # the first frame is shown as pass 1 waits
    keys.close()
    viewer = [os.path.join(build, 'plasmascape'), '--seed', '5', '--keys', keys.name]
    minimal = [os.path.join(build, 'plasmascape-sdl-first-frame')]
    times = {0: [], 1: []}
    try:
        for i in range(2 + runs):
            for side, argv in enumerate((viewer, minimal)):
                read, write = os.pipe()
                env = dict(os.environ, DISPLAY=display, PLASMASCAPE_FIRST_FRAME_FD=str(write))
                start = time.perf_counter()  # CLOCK_MONOTONIC, as the runs read it
                subprocess.run(argv, env=env, pass_fds=(write,), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                os.close(write)
                with os.fdopen(read) as mark:
                    shown = int(mark.read().split()[0]) / 1e9
                if i >= 2:
                    times[side].append(shown - start)
    finally:
        xvfb.terminate()
        xvfb.wait()
        os.unlink(keys.name)
    return statistics.median(times[0]), statistics.median(times[1])


def window_load(build, seconds, runs, keys):
    """The window's CPU as a share of one core: the median of `runs`."""
    script = os.path.join(HERE, 'window_load.sh')
    env = dict(os.environ)
    env.pop('DISPLAY', None)  # its own virtual X server
    shares = []
    for _ in range(runs):
        out = subprocess.run([script, build, str(seconds)] + keys, env=env, check=True,
                             capture_output=True, text=True).stdout
        shares.append(float(out.split()[-1]))
    return statistics.median(shares)


def page_rows(seconds):
    """The page flying against the minimal canvas page: bench/web.mjs's
    cores of each run, both sizes."""
    out = subprocess.run(['node', os.path.join(HERE, 'web.mjs'), str(seconds), 'cpu,big', 'json'],
                         check=True, capture_output=True, text=True).stdout
    cores = {}
    for line in out.splitlines():
        if line.startswith('{'):
            said = json.loads(line)
            cores[said['part']] = (statistics.median(said['page']),
                                   statistics.median(said['reference']))
    return [('page flying 1280 x 800 / minimal page', *cores['cpu'], 'cores', 1.4),
            ('page flying 2560 x 1440 x 2 / minimal page', *cores['big'], 'cores', 1.5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('build', nargs='?', default='build/release')
    parser.add_argument('--runs', type=int, default=20,
                        help='runs of each side for start-up (default 20)')
    parser.add_argument('--flight-runs', type=int, default=10,
                        help='runs of each side for dumps and clips (default 10)')
    parser.add_argument('--window-runs', type=int, default=3,
                        help='runs of the window at rest and flying, 8 s each (default 3; '
                             '0 leaves them out)')
    parser.add_argument('--videos', type=int, default=1,
                        help='0 leaves the video clips out (about fifteen minutes of runs)')
    parser.add_argument('--page', type=int, default=1,
                        help='0 leaves the page flying out (about five minutes of runs)')
    parser.add_argument('--bench-runs', type=int, default=3,
                        help='runs of the benchmark program for the frame pass, '
                             '5 repetitions each (default 3)')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binary = os.path.join(build, 'plasmascape')
    empty = os.path.join(build, 'plasmascape-empty')

    rows = []  # (measure, a, b, unit, budget)
    load_before = os.getloadavg()[0]

    a, b = frame_pass(build, args.bench_runs)
    rows.append(('frame pass / memory floor', a, b, 'us', 2.0))

    last = save_last_seconds(build, args.bench_runs)
    rows.append(('last 10 s: F9 after 5 min / after 30 s', last[300] * 1e3, last[30] * 1e3, 'ms', 1.3))
    rows.append(('last 10 s: F9 after 5 min / 0.5 s', last[300] * 1e3, 500.0, 'ms', 1.0))
    rows.append(('last 10 s: F9 after 1 hour / 0.5 s', last[3600] * 1e3, 500.0, 'ms', 1.0))

    if args.window_runs > 0 and shutil.which('xvfb-run'):
        a, b = first_frame(build, 11)
        rows.append(('launch to first frame / minimal SDL window', a * 1e3, b * 1e3, 'ms', 1.5))
        rest = window_load(build, 8, args.window_runs, [])
        flying = window_load(build, 8, args.window_runs, ['SPACE'])
        rows.append(('window at rest / one core', 100 * rest, 100.0, '%', 0.01))
        rows.append(('window at rest / flying (Space held)', 100 * rest, 100 * flying, '%', 0.2))

    site = os.path.join(HERE, '..', 'build', 'web', 'site', 'plasmascape.wasm')
    if args.page and os.path.exists(site) and shutil.which('node'):
        rows += page_rows(10)
    elif args.page:
        print('page flying: left out, no build/web/site (make web) or no node')

    a, b = side_by_side(fixed([binary, '--headless', '--seed', '1', '--frames', '1']),
                        fixed([empty]), args.runs)
    rows.append(('start-up: --headless --frames 1 / empty program', a * 1e3, b * 1e3, 'ms', 2.0))

    # The files go where the build is: on the disk, as a user's would.
    scratch = tempfile.mkdtemp(prefix='bench-', dir=build)
    try:
        a, b = side_by_side(
            flight(binary, lambda d: ['--dump', os.path.join(d, 'frames')], scratch),
            flight(binary), args.flight_runs)
        rows.append(('dumps: 2,000 passes --dump / without', a, b, 's', 1.5))
        a, b = side_by_side(
            flight(binary, lambda d: ['--dump', os.path.join(d, 'frames')], scratch, LIGHT),
            flight(binary, keys=LIGHT), args.flight_runs)
        rows.append(('dumps: light flight --dump / without', a, b, 's', 1.5))

        if knows_option(binary, '--gif'):
            a, b = side_by_side(
                flight(binary, lambda d: ['--gif', os.path.join(d, 'clip.gif')], scratch),
                flight(binary), args.flight_runs)
            rows.append(('clips: 2,000 passes --gif / without', a, b, 's', 1.5))
        else:
            rows.append(('clips: 2,000 passes --gif / without', None, None, 's', 1.5))
        if knows_option(binary, '--clip'):
            a, b = side_by_side(
                flight(binary, lambda d: ['--clip', os.path.join(d, 'clip.webp')], scratch),
                flight(binary), args.flight_runs)
            rows.append(('clips: 2,000 passes .webp / without', a, b, 's', 3.0))
            sizes = {}
            null = os.open(os.devnull, os.O_RDWR)
            try:
                for name, extra in (('gif', []), ('webp', []), ('small.gif', ['--clip-scale', '1'])):
                    out = os.path.join(scratch, 'turning.' + name)
                    run_once([binary, '--headless', '--keys', TURNING, '--clip', out] + extra, null)
                    sizes[name] = os.path.getsize(out) / 1e6
            finally:
                os.close(null)
            rows.append(('clip sizes: 30 s turning .webp / .gif', sizes['webp'], sizes['gif'], 'MB', 0.4))
            rows.append(('clip sizes: --clip-scale 1 .gif / .gif', sizes['small.gif'], sizes['gif'], 'MB', 0.3))
            rows += memory_rows(binary, scratch)
        if shutil.which('taskset') and knows_option(binary, '--clip'):
            # On two cores, as on a small laptop: both sides pinned to the
            # same two (taskset -c 0,1), the clip's encoders and the flight
            # sharing them.
            for name, extra, budget in (('--gif', lambda d: ['--gif', os.path.join(d, 'clip.gif')], 2.0),
                                        ('.webp', lambda d: ['--clip', os.path.join(d, 'clip.webp')], 5.0)):
                a, b = side_by_side(pinned(flight(binary, extra, scratch)), pinned(flight(binary)),
                                    args.flight_runs)
                rows.append((f'clips: 2,000 passes {name} / without, on two cores', a, b, 's', budget))
        if args.videos and knows_option(binary, '--clip-rate') and shutil.which('ffmpeg') \
                and shutil.which('taskset'):
            rows += videos(binary, scratch)
        elif args.videos:
            rows.append(('videos: 30 s turning .mp4 / ffmpeg', None, None, 'MB', 1.2))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    # What else the machine did meanwhile: each row's two sides shared it.
    print(f'load: {load_before:.1f} at the start, {os.getloadavg()[0]:.1f} at the end '
          f'(1-minute load average), {os.cpu_count()} cores')
    width = max(len(r[0]) for r in rows)
    print(f'{"measure":<{width}}  {"figure":>21}  {"budget":>7}  {"ratio":>6}')
    held = True
    for measure, a, b, unit, budget in rows:
        if a is None:
            print(f'{measure:<{width}}  {"n/a (no --gif)":>21}  {"<= " + str(budget):>7}  {"n/a":>6}')
            continue
        digits = 3 if unit in ('ms', 's', 'MB', 'cores') else 1
        figure = f'{a:.{digits}f} / {b:.{digits}f} {unit}'
        ratio = a / b
        verdict = '' if ratio <= budget else '  over budget'
        held = held and ratio <= budget
        # A budget under 0.1 (a share of one core) shows a third digit.
        shown = f'{ratio:>6.3f}' if budget < 0.1 else f'{ratio:>6.2f}'
        print(f'{measure:<{width}}  {figure:>21}  {"<= " + str(budget):>7}  {shown}{verdict}')
    return 0 if held else 1


if __name__ == '__main__':
    sys.exit(main())
