"""Clips end to end: headless flights written with --gif and --dump, the
clip decoded by Pillow and held to the dumped frames, its delays to the
flight's clock.

    python3 tests/e2e/clip_test.py BUILD/plasmascape [unittest options]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))

import clip_check  # noqa: E402

BINARY = os.environ.get('PLASMASCAPE_BIN', '')

# Turns, moves the terrain and the mesh, and shows the map, each for a while.
FLIGHT = '''seed 3
0 down SPACE
24 up SPACE
10 down P
30 up P
22 down M
41 up M
35 down S
52 up S
46 down Q
58 up Q
'''

# (name, key script, passes)
FLIGHTS = (
    ('turns, moves and shows the map, an odd number of passes', FLIGHT, 61),
    ('the same, an even number', FLIGHT, 60),
    ('one pass', 'seed 3\n', 1),
)


def run(args, **kwargs):
    return subprocess.run([BINARY] + args, capture_output=True, text=True, timeout=120, **kwargs)


class Clip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix='plasmascape-clip-')
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def fly(self, script, passes):
        with open(self.path('keys'), 'w') as f:
            f.write(script)
        # A dump folder takes the frames of one run only.
        shutil.rmtree(self.path('frames'), ignore_errors=True)
        r = run(['--headless', '--keys', self.path('keys'), '--frames', str(passes),
                 '--dump', self.path('frames'), '--gif', self.path('clip.gif')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, '')
        self.assertEqual(sorted(os.listdir(self.dir)), ['clip.gif', 'frames', 'keys'],
                         'a temporary file was left')

    def test_every_composed_frame_is_its_dumped_frame(self):
        for name, script, passes in FLIGHTS:
            with self.subTest(name):
                self.fly(script, passes)
                problems, count = clip_check.compare(self.path('clip.gif'), self.path('frames'))
                self.assertEqual(problems, [])
                # One clip frame for every two passes, the first included.
                self.assertEqual(count, (passes + 1) // 2)

    def test_delays_follow_the_flights_clock_and_the_clip_loops(self):
        for name, script, passes in FLIGHTS:
            with self.subTest(name):
                self.fly(script, passes)
                with open(self.path('clip.gif'), 'rb') as f:
                    data = f.read()
                self.assertEqual(data[:6], b'GIF89a')
                self.assertIn(b'NETSCAPE2.0\x03\x01\x00\x00\x00', data)
                with clip_check.open_clip(self.path('clip.gif')) as clip:
                    self.assertEqual(clip.info.get('loop'), 0)
                    durations = []
                    for k in range(clip.n_frames):
                        clip.seek(k)
                        durations.append(clip.info['duration'])
                self.assertEqual([d % 10 for d in durations], [0] * len(durations))
                delays = [d // 10 for d in durations]
                self.assertEqual(delays[:7], [3, 3, 3, 2, 3, 3, 3][:len(delays)])
                elapsed = 0
                for k, delay in enumerate(delays):
                    self.assertIn(delay, (2, 3), f'clip frame {k}')
                    elapsed += delay
                    # Clip frame k + 1 starts with pass 2k + 2 of the flight.
                    self.assertLessEqual(abs(elapsed - (2 * k + 2) * 100 / 70), 0.5,
                                         f'clip frame {k}')

    def test_frames_store_only_what_changed(self):
        self.fly(FLIGHT, 80)
        areas = []
        with clip_check.open_clip(self.path('clip.gif')) as clip:
            for k in range(clip.n_frames):
                clip.seek(k)
                x0, y0, x1, y1 = clip.dispose_extent
                areas.append((x1 - x0) * (y1 - y0))
        self.assertEqual(areas[0], 640 * 480)
        # The mesh moves in part of the picture only; once the keys are up
        # (pass 58), frame-00058 on are the same: one frame pixel each.
        self.assertLess(sum(areas[1:30]), 0.7 * 29 * 640 * 480)
        self.assertEqual(set(areas[30:]), {2 * 3})

    def test_a_signal_ends_the_flight_with_the_clip_written(self):
        proc = subprocess.Popen([BINARY, '--headless', '--seed', '2', '--frames', '100000000',
                                 '--gif', self.path('clip.gif')],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM, err)
        self.assertIn('FPS: ', out)
        with clip_check.open_clip(self.path('clip.gif')) as clip:
            self.assertGreater(clip.n_frames, 1)
            clip.seek(clip.n_frames - 1)
            clip.load()
        self.assertEqual(os.listdir(self.dir), ['clip.gif'])

    def test_a_clip_into_standard_output_is_the_clip_alone(self):
        # The README's `--gif /dev/stdout > clip.gif`, into a pipe and into a
        # file: the texts go to standard error, the GIF decodes whole.
        with open(self.path('keys'), 'w') as f:
            f.write(FLIGHT)
        args = [BINARY, '--headless', '--keys', self.path('keys'), '--frames', '40', '--gif',
                '/dev/stdout']
        piped = subprocess.run(args, capture_output=True, timeout=120)
        with open(self.path('so.gif'), 'wb') as out:
            to_file = subprocess.run(args, stdout=out, stderr=subprocess.PIPE, timeout=120)
        with open(self.path('so.gif'), 'rb') as f:
            written = f.read()
        for name, r, data in (('a pipe', piped, piped.stdout), ('a file', to_file, written)):
            with self.subTest(into=name):
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stderr.startswith(b"OK, here's the keys:\n"), r.stderr)
                self.assertIn(b'FPS: ', r.stderr)
                with open(self.path('clip.gif'), 'wb') as f:
                    f.write(data)
                with clip_check.open_clip(self.path('clip.gif')) as clip:
                    self.assertEqual(clip.n_frames, 20)
                    clip.seek(clip.n_frames - 1)
                    clip.load()


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        BINARY = sys.argv.pop(1)
    if not BINARY:
        sys.exit('usage: clip_test.py BUILD/plasmascape')
    if not clip_check.have_pillow():
        print('plasmascape: Pillow (python3-pil) is missing; run scripts/install-deps test', file=sys.stderr)
        sys.exit(1)
    unittest.main()
