"""Clips to share, end to end: WebP clips, the three clip sizes and clips
of a pass range, held by Pillow to the dumped frames colour for colour; and
the flight every picture carries, flown again with --keys, refused when
missing or damaged, while other tools still open the files.

    python3 tests/e2e/share_test.py BUILD/plasmascape [unittest options]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))

import clip_check  # noqa: E402
from PIL import Image  # noqa: E402

BINARY = os.environ.get('PLASMASCAPE_BIN', '')

# Turns, moves and shows the map; no Escape: the run's own ends it.
FLIGHT = '''seed 5
0 down SPACE
30 up SPACE
12 down P
33 up P
20 down M
40 up M
'''
PASSES = 51


def run(args):
    return subprocess.run([BINARY] + args, capture_output=True, text=True, timeout=120)


class Share(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='plasmascape-share-')
        cls.dir = cls.tmp.name
        cls.keys = os.path.join(cls.dir, 'keys')
        with open(cls.keys, 'w') as f:
            f.write(FLIGHT)
        r = run(['--headless', '--keys', cls.keys, '--frames', str(PASSES),
                 '--dump', os.path.join(cls.dir, 'frames')])
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def fly(self, *extra, keys=None):
        r = run(['--headless', '--keys', keys or self.keys, '--frames', str(PASSES)] + list(extra))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def test_every_kind_scale_and_range_holds_the_dumped_frames(self):
        # (extension, scale, first pass, last pass)
        cases = (
            ('.webp', 2, None, None),
            ('.webp', 1, None, None),
            ('.webp', 3, 7, 30),
            ('.gif', 1, None, None),
            ('.gif', 3, None, None),
            ('.gif', 2, 9, 40),
        )
        for ext, scale, first, last in cases:
            with self.subTest(ext=ext, scale=scale, first=first, last=last):
                clip = self.path('clip' + ext)
                args = ['--clip', clip, '--clip-scale', str(scale)]
                if first is not None:
                    args += ['--from', str(first), '--to', str(last)]
                self.fly(*args)
                # Every frame at its time: the same clock as the whole
                # flight's clip, frame k at round(2k * 100 / 70) cs.
                problems, count = clip_check.compare_colours(
                    clip, self.path('frames'), scale, first or 0)
                self.assertEqual(problems, [])
                begin, end = first or 0, min(last if last is not None else PASSES - 1, PASSES - 1)
                self.assertEqual(count, (end - begin) // 2 + 1)
                os.remove(clip)

    def test_pictures_fly_again_to_the_same_pixels(self):
        shot, clip, gif = self.path('shot.png'), self.path('c.webp'), self.path('c.gif')
        self.fly('--screenshot', shot, '--clip', clip, '--gif', gif, '--to', '30')
        kinds = subprocess.run(['file', '-b', shot, clip, gif], capture_output=True, text=True).stdout
        self.assertRegex(kinds, r'(?s)PNG image data, 320 x 200.*Web/P image.*GIF image data')
        again = self.path('again.png')
        r = run(['--headless', '--keys', shot, '--screenshot', again])
        self.assertEqual(r.returncode, 0, r.stderr)
        with Image.open(shot) as a, Image.open(again) as b:
            self.assertEqual((a.tobytes(), a.getpalette()), (b.tobytes(), b.getpalette()))
        # The clips end with the frame shown after pass 30: so does their
        # flight, the frames before it the same.
        for picture in (clip, gif):
            with self.subTest(picture=os.path.basename(picture)):
                frames = self.path('again')
                r = run(['--headless', '--keys', picture, '--dump', frames])
                self.assertEqual(r.returncode, 0, r.stderr)
                names = sorted(os.listdir(frames))
                self.assertEqual(names[-1], 'frame-00030.png')
                self.assertEqual(len(names), 31)
                for name in names:
                    with open(os.path.join(frames, name), 'rb') as a, \
                            open(os.path.join(self.path('frames'), name), 'rb') as b:
                        self.assertEqual(a.read(), b.read(), name)
                shutil.rmtree(frames)
        with Image.open(shot) as image:
            self.assertIn('plasmascape', image.info)
        for name in ('shot.png', 'c.webp', 'c.gif'):
            os.remove(self.path(name))

    def test_a_picture_without_a_flight_or_with_a_damaged_one_is_refused(self):
        shot, clip, gif = self.path('s.png'), self.path('s.webp'), self.path('s.gif')
        self.fly('--screenshot', shot, '--clip', clip, '--gif', gif)
        with open(shot, 'rb') as f:
            png = f.read()
        with open(clip, 'rb') as f:
            webp = f.read()
        with open(gif, 'rb') as f:
            gif_bytes = f.read()

        def flipped(data, marker):
            at = data.index(marker) + len(marker) + 3
            return data[:at] + bytes([data[at] ^ 0x20]) + data[at + 1:]

        # A PNG with its zTXt whole but re-packed around a changed script
        # passes the chunk's CRC: the note's own check refuses it.
        at = png.index(b'zTXtplasmascape\0\0')
        length = int.from_bytes(png[at - 4:at], 'big')
        text = zlib.decompress(png[at + 17:at + 4 + length])
        body = zlib.compress(text.replace(b'down SPACE', b'down P', 1))
        chunk = b'zTXtplasmascape\0\0' + body
        forged = (png[:at - 4] + len(chunk[4:]).to_bytes(4, 'big') + chunk +
                  zlib.crc32(chunk).to_bytes(4, 'big') + png[at + 4 + length + 4:])
        cases = (
            ('frame.png', open(os.path.join(self.path('frames'), 'frame-00000.png'), 'rb').read(),
             'a PNG without a flight'),
            ('chunk.png', flipped(png, b'zTXtplasmascape'), 'damaged'),
            ('forged.png', forged, 'damaged'),
            ('note.webp', flipped(webp, b'<plasmascape:flight>'), 'damaged'),
            ('note.gif', flipped(gif_bytes, b'# plasmascape flight, crc32 '), 'damaged'),
        )
        for name, data, message in cases:
            with self.subTest(name=name):
                with open(self.path(name), 'wb') as f:
                    f.write(data)
                r = run(['--headless', '--keys', self.path(name), '--record', self.path('r.txt')])
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, '')
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertRegex(r.stderr, '^plasmascape: .*' + message)
                self.assertFalse(os.path.exists(self.path('r.txt')))
                os.remove(self.path(name))
        # The damaged files still open as pictures.
        with Image.open(self.path('s.webp')) as image:
            image.seek(image.n_frames - 1)
        for name in ('s.png', 's.webp', 's.gif'):
            os.remove(self.path(name))

    def test_a_picture_refused_says_what_is_wrong_with_it(self):
        shot, clip, gif = self.path('w.png'), self.path('w.webp'), self.path('w.gif')
        self.fly('--screenshot', shot, '--clip', clip, '--gif', gif)
        with open(shot, 'rb') as f:
            png = f.read()
        with open(clip, 'rb') as f:
            webp = f.read()
        with open(gif, 'rb') as f:
            gif_bytes = f.read()
        # A note whose check holds but whose script has a line this program
        # does not fly (a later version's key, say): the line and its reason.
        at = png.index(b'zTXtplasmascape\0\0')
        length = int.from_bytes(png[at - 4:at], 'big')
        note = zlib.decompress(png[at + 17:at + 4 + length])
        body = note[note.index(b'\n') + 1:].replace(b'0 down SPACE', b'0 down Z', 1)
        note = b'# plasmascape flight, crc32 %08x\n' % zlib.crc32(body) + body
        chunk = b'zTXtplasmascape\0\0' + zlib.compress(note)
        bad_line = (png[:at - 4] + len(chunk[4:]).to_bytes(4, 'big') + chunk +
                    zlib.crc32(chunk).to_bytes(4, 'big') + png[at + 4 + length + 4:])
        cases = (
            ('line.png', bad_line, "cannot be flown: its script's line 3: unknown key 'Z'"),
            # Cut before the note: a damaged file, not one without a flight.
            ('cut.png', png[:40], 'this PNG is cut short'),
            ('cut.gif', gif_bytes[:len(gif_bytes) // 2], 'this GIF is cut short'),
            ('cut.webp', webp[:len(webp) // 2], 'this WebP is cut short'),
            ('broken.gif', gif_bytes[:800] + b'\x99' + gif_bytes[801:], 'this GIF is damaged'),
            # Named as a picture and none: never flown as a key script.
            ('empty.png', b'', 'empty.png: an empty file, not a PNG'),
            ('empty.webp', b'', 'an empty file, not a WebP'),
            ('script.gif', b'0 down Q\n', 'script.gif: not a GIF'),
        )
        for name, data, message in cases:
            with self.subTest(name=name):
                with open(self.path(name), 'wb') as f:
                    f.write(data)
                r = run(['--headless', '--keys', self.path(name)])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, '')
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
                os.remove(self.path(name))
        for name in ('w.png', 'w.webp', 'w.gif'):
            os.remove(self.path(name))

    def test_a_file_is_refused_by_its_size_and_a_note_read_up_to_its_limit(self):
        # Under a 200 MB address space: reading any of these whole (or a
        # device to the 256 MiB limit) cannot be done in it. The sanitizers'
        # build maps its shadow memory first: the words alone are checked.
        gif = self.path('long.gif')
        self.fly('--gif', gif)
        with open(gif, 'rb') as f:
            data = f.read()
        flags = data[10]
        at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
        text = b'# plasmascape flight, crc32 00000000\n' + b'#' * (100 << 20)
        blocks = b''.join(bytes([len(text[i:i + 255])]) + text[i:i + 255]
                          for i in range(0, len(text), 255))
        with open(gif, 'wb') as f:
            f.write(data[:at] + b'\x21\xfe' + blocks + b'\x00' + data[at:])
        large = self.path('large.txt')
        with open(large, 'wb') as f:
            f.write(b'0 down Q\n')
            f.truncate(300 << 20)  # sparse

        def limited():
            if not os.environ.get('PS_SANITIZED'):
                import resource
                resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))

        cases = (
            ('/dev/zero', '/dev/zero: line 1: a NUL byte'),
            (large, 'larger than 256 MiB, not a key script'),
            (gif, 'the flight in this GIF is larger than 16 MiB'),
        )
        for path, message in cases:
            with self.subTest(path=path):
                r = subprocess.run([BINARY, '--headless', '--keys', path], capture_output=True,
                                   text=True, timeout=120, preexec_fn=limited)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
        os.remove(gif)
        os.remove(large)


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        BINARY = sys.argv.pop(1)
    if not BINARY:
        sys.exit('usage: share_test.py BUILD/plasmascape')
    if not clip_check.have_pillow():
        print('plasmascape: Pillow (python3-pil) is missing; run scripts/install-deps test', file=sys.stderr)
        sys.exit(1)
    unittest.main()
