"""Video clips end to end: headless flights written with --clip FILE.mp4 or
FILE.webm and --dump, the video probed and decoded by Debian's ffprobe and
ffmpeg, and held to the dumped frames: the stream's description, every
frame's time, and every frame's colours against the exact frame on screen
at its moment.

    python3 tests/e2e/video_test.py BUILD/plasmascape [unittest options]
"""

import json
import math
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

BINARY = os.environ.get('PLASMASCAPE_BIN', '')

# Turns, moves the terrain and the mesh, and shows the map: most passes
# differ from the one before.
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
PASSES = 61
# Longer, turning again from pass 70 on: a 30 fps WebM of it is two spans
# of key frames (60 frames each), encoded apart and joined.
LONG = FLIGHT + '70 down SPACE\n190 up SPACE\n'
LONG_PASSES = 200

# One pass of the screen, in seconds: 800 x 449 dots at 25.175 MHz.
PASS = Fraction(800 * 449, 25175000)

# (name, key script, passes, extension, --clip-scale, --clip-rate (None:
# the default), more options, first pass, last pass): each kind, each
# scale and each rate once.
CASES = (
    ('mp4 at the defaults', FLIGHT, PASSES, 'mp4', None, None, [], 0, PASSES - 1),
    ('mp4, scale 2, every pass', FLIGHT, PASSES, 'mp4', 2, 70, [], 0, PASSES - 1),
    ('webm, 30 a second, two spans', LONG, LONG_PASSES, 'webm', 4, 30, [], 0, LONG_PASSES - 1),
    ('webm, scale 2, part of the flight', FLIGHT, PASSES, 'webm', 2, 60,
     ['--from', '10', '--to', '40'], 10, 40),
)

# The lowest PSNR a frame may have against the exact frame, by scale.
LEAST_PSNR = {2: 35.0, 4: 38.0}


def run(args, **kwargs):
    return subprocess.run([BINARY] + args, capture_output=True, timeout=300, **kwargs)


def have_tools():
    try:
        from PIL import Image  # noqa: F401
    except ImportError:
        return False
    return shutil.which('ffprobe') is not None and shutil.which('ffmpeg') is not None


def probe(path):
    out = subprocess.run(
        ['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
         'stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,r_frame_rate,'
         'time_base,color_range,color_space,color_primaries,color_transfer'
         ':frame=pts,key_frame', '-of', 'json', path],
        check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    return info['streams'][0], info['frames']


def decoded_frames(path, width, height):
    """Every frame as 8-bit RGB bytes, decoded as BT.709 at TV range, chroma
    taken as it is stored (no smoothing across samples)."""
    raw = subprocess.run(
        ['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough',
         '-vf', 'scale=in_color_matrix=bt709:in_range=tv:out_range=pc:'
                'flags=neighbor+full_chroma_int+accurate_rnd',
         '-pix_fmt', 'rgb24', '-f', 'rawvideo', '-'],
        check=True, capture_output=True).stdout
    size = width * height * 3
    return [raw[i:i + size] for i in range(0, len(raw), size)]


def packets(path):
    """Each packet's time, size and checksum, as the container gives them."""
    return subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-c', 'copy', '-f', 'framemd5',
                           '-'], check=True, capture_output=True, text=True).stdout


def mse(a, b):
    from PIL import ImageChops, ImageStat
    stat = ImageStat.Stat(ImageChops.difference(a, b))
    return sum(stat.sum2) / (a.width * a.height * 3)


def psnr(error):
    return math.inf if error == 0 else 10 * math.log10(255 * 255 / error)


def top_level_boxes(data):
    at, boxes = 0, []
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        boxes.append(kind.decode('latin-1'))
        at += size if size else len(data)
    return boxes


class Video(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix='plasmascape-video-')
        self.dir = self.tmp.name
        with open(self.path('keys'), 'w') as f:
            f.write(FLIGHT)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def fly(self, ext, scale, rate, extra, script=FLIGHT, passes=PASSES):
        with open(self.path('keys'), 'w') as f:
            f.write(script)
        shutil.rmtree(self.path('frames'), ignore_errors=True)
        args = ['--headless', '--keys', self.path('keys'), '--frames', str(passes),
                '--dump', self.path('frames'), '--clip', self.path('clip.' + ext)] + extra
        if scale is not None:
            args += ['--clip-scale', str(scale)]
        if rate is not None:
            args += ['--clip-rate', str(rate)]
        r = run(args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b'')
        return self.path('clip.' + ext)

    def dumped(self, p):
        from PIL import Image
        names = sorted(os.listdir(self.path('frames')))
        with Image.open(os.path.join(self.path('frames'), names[p])) as image:
            return image.convert('RGB')

    def test_each_kind_shows_the_frame_of_its_moment(self):
        from PIL import Image
        for name, script, passes, ext, scale, rate, extra, first, last in CASES:
            with self.subTest(name):
                clip = self.fly(ext, scale, rate, extra, script, passes)
                scale = scale or 4
                rate = rate or 60
                stream, frames = probe(clip)
                width, height = 320 * scale, 200 * scale
                self.assertEqual((stream['width'], stream['height']), (width, height))
                self.assertEqual(stream['sample_aspect_ratio'], '5:6')
                self.assertEqual(stream['pix_fmt'], 'yuv420p')
                self.assertEqual(stream['color_range'], 'tv')
                self.assertEqual(stream['color_space'], 'bt709')
                if ext == 'mp4':
                    self.assertEqual((stream['codec_name'], stream['profile']), ('h264', 'High'))
                    self.assertEqual((stream['color_primaries'], stream['color_transfer']),
                                     ('bt709', 'bt709'))
                    with open(clip, 'rb') as f:
                        boxes = top_level_boxes(f.read())
                    self.assertLess(boxes.index('moov'), boxes.index('mdat'), 'the index first')
                else:
                    self.assertEqual(stream['codec_name'], 'vp9')
                per_second = 1 / PASS if rate == 70 else Fraction(rate)
                self.assertEqual(Fraction(stream['r_frame_rate']), per_second)

                # Frame j at j / rate; the pass on screen then is the last
                # one begun by that time.
                shown = last - first + 1
                count = math.ceil(shown * PASS * per_second)
                self.assertEqual(len(frames), count)
                base = Fraction(stream['time_base'])
                times = [f['pts'] * base for f in frames]
                for j, t in enumerate(times):
                    exact = Fraction(j) / per_second
                    if ext == 'mp4':
                        self.assertEqual(t, exact, f'frame {j}')
                    else:  # WebM counts milliseconds
                        self.assertLessEqual(abs(t - exact), Fraction(1, 2000), f'frame {j}')
                keys = [t for t, f in zip(times, frames) if f['key_frame']]
                self.assertEqual(keys[0], 0)
                self.assertLessEqual(max(b - a for a, b in zip(keys, keys + [times[-1]])), 2)

                pictures = decoded_frames(clip, width, height)
                self.assertEqual(len(pictures), count)
                for j, picture in enumerate(pictures):
                    p = first + math.floor(Fraction(j) / per_second / PASS)
                    got = Image.frombytes('RGB', (width, height), picture)
                    exact = self.dumped(p).resize((width, height), Image.NEAREST)
                    error = mse(got, exact)
                    self.assertGreaterEqual(psnr(error), LEAST_PSNR[scale], f'frame {j}, pass {p}')
                    for other in (p - 1, p + 1):
                        if other < 0 or other >= passes:
                            continue
                        near = self.dumped(other).resize((width, height), Image.NEAREST)
                        if near.tobytes() != exact.tobytes():
                            self.assertLess(error, mse(got, near), f'frame {j}: pass {other}')

    def test_the_flight_in_each_kind_flies_again_and_a_damaged_one_is_refused(self):
        for ext in ('mp4', 'webm'):
            with self.subTest(ext):
                clip = self.fly(ext, 2, None, ['--to', '40'])
                again = self.path('again')
                shutil.rmtree(again, ignore_errors=True)
                r = run(['--headless', '--keys', clip, '--dump', again])
                self.assertEqual(r.returncode, 0, r.stderr)
                names = sorted(os.listdir(again))
                self.assertEqual(len(names), 41)
                for n in names:
                    with open(os.path.join(again, n), 'rb') as a, \
                            open(os.path.join(self.path('frames'), n), 'rb') as b:
                        self.assertEqual(a.read(), b.read(), n)

                with open(clip, 'rb') as f:
                    data = bytearray(f.read())
                at = data.index(b'\nseed 3\n')
                data[at + 6] = ord('4')
                damaged = self.path('damaged.' + ext)
                with open(damaged, 'wb') as f:
                    f.write(data)
                r = run(['--headless', '--keys', damaged])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b'is damaged', r.stderr)

    def test_each_kind_into_a_pipe_is_the_file_it_writes_to_disk(self):
        # A pipe cannot be sought: the container must be made whole before
        # any of it goes out, and the flight still carried.
        for ext in ('mp4', 'webm'):
            with self.subTest(ext):
                on_disk = self.fly(ext, 2, None, ['--to', '40'])
                fifo = self.path('fifo.' + ext)
                os.mkfifo(fifo)
                got = self.path('piped.' + ext)
                with open(got, 'wb') as f, subprocess.Popen(['cat', fifo], stdout=f):
                    r = run(['--headless', '--keys', self.path('keys'), '--frames', str(PASSES),
                             '--to', '40', '--clip-scale', '2', '--clip', fifo])
                self.assertEqual(r.returncode, 0, r.stderr)
                os.remove(fifo)
                self.assertEqual(packets(got), packets(on_disk))
                again = self.path('again')
                shutil.rmtree(again, ignore_errors=True)
                r = run(['--headless', '--keys', got, '--dump', again])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(os.listdir(again)), 41)

    def test_a_clip_that_cannot_grow_fails_in_one_line_and_leaves_nothing(self):
        # Files past 64 KB refused (EFBIG, not SIGXFSZ): the clip's file
        # stops growing while its packets are muxed into it.
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))
        for ext in ('mp4', 'webm'):
            with self.subTest(ext):
                clip, shot = self.path('clip.' + ext), self.path('last.png')
                r = run(['--headless', '--keys', self.path('keys'), '--frames', str(PASSES),
                         '--clip-scale', '2', '--clip', clip, '--screenshot', shot],
                        preexec_fn=small_files)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), f'plasmascape: cannot write {clip}: '
                                 'File too large; choose a writable path\n')
                self.assertEqual(sorted(os.listdir(self.dir)), ['keys', 'last.png'])
                os.remove(shot)

    def test_without_ffmpeg_one_line_and_the_other_outputs_written(self):
        lib = self.path('lib')
        os.mkdir(lib)
        open(os.path.join(lib, 'libavformat.so.59'), 'w').close()
        env = dict(os.environ, LD_LIBRARY_PATH=lib)
        r = run(['--headless', '--keys', self.path('keys'), '--clip', self.path('clip.mp4'),
                 '--screenshot', self.path('last.png')], env=env)
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        self.assertEqual(err.count('\n'), 1, err)
        self.assertTrue(err.startswith('plasmascape: cannot write ' + self.path('clip.mp4') +
                                       ": cannot load FFmpeg's libraries (libavformat.so.59): "),
                        err)
        self.assertTrue(err.endswith('install libavformat59 (with libavcodec59), '
                                     'or write a .gif or .webp\n'), err)
        self.assertEqual(sorted(os.listdir(self.dir)), ['keys', 'last.png', 'lib'])


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        BINARY = sys.argv.pop(1)
    if not BINARY:
        sys.exit('usage: video_test.py BUILD/plasmascape')
    if not have_tools():
        sys.exit('plasmascape: ffmpeg, ffprobe or Pillow (python3-pil) is missing; '
                 'run scripts/install-deps test')
    unittest.main()
