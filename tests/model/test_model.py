"""Holds the binary's terrain and headless frames to the Python model.

    python3 tests/model/test_model.py BUILD/plasmascape [unittest options]
"""

import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import model  # noqa: E402
import pngread  # noqa: E402

BINARY = os.environ.get('PLASMASCAPE_BIN', '')


def hold(key, first, until):
    """KEY down for passes first..until - 1; its break code at pass until."""
    return f'{first} down {key}\n{until} up {key}\n'


# Seeds whose corner seeding leaves a 0 (found with model.corner_seeds):
# 54 at (0, 0) and (0, 149), 1797 at (149, 0), 108 at (149, 149), 5945 at
# (0, 0) and (149, 149).
HEIGHTMAP_SEEDS = (0, 1, 12345, 65535, 54, 1797, 108, 5945)

# (name, seed, key script, --frames or None)
FRAME_CASES = (
    ('no keys', 7, '', 3),
    ('each key in turn, Escape from the script ends the run early',
     4242,
     hold('Q', 0, 3) + hold('A', 3, 5) + hold('O', 5, 8) + hold('P', 8, 10)
     + hold('SPACE', 10, 14) + hold('W', 14, 17) + hold('S', 17, 19)
     + hold('K', 19, 22) + hold('L', 22, 25) + hold('M', 25, 27)
     + '28 down M\n28 down ESC\n'
     + '29 down Q\n40 byte 0x01\n',          # passes that never run
     60),
    ('keys held together act in slot order',
     999,
     hold('Q', 0, 4) + hold('A', 0, 4)       # forth and back: no change
     + hold('SPACE', 4, 10) + hold('W', 4, 10)
     + hold('K', 6, 9) + hold('S', 7, 12) + hold('M', 9, 11),
     13),
    ('scan-code bytes: prefixes, noise, repeats',
     31337,
     '0 byte 0xE0\n0 byte 0x10\n'            # extended 10h: not Q
     '1 byte 0xE0\n1 byte 0xE0\n1 byte 0x10\n'  # second E0 skipped: Q down
     '2 byte 0x10\n2 byte 0x10\n'            # repeats keep it down
     '3 byte 0x00\n3 byte 0x9F\n3 byte 0x2C\n3 byte 0xAC\n'  # noise, S never down
     '4 byte 0xE0\n5 byte 0x90\n'            # the prefix swallows Q's break
     '6 byte 0x90\n'                         # Q up
     '7 byte 0x39\n7 byte 0x25\n8 byte 0xE0\n8 byte 0xB9\n'  # Space, K; E0 B9 ignored
     '9 byte 0xB9\n9 byte 0xA5\n'
     '10 byte 0xE0\n',                       # a prefix ahead of the headless Escape
     11),
    ('the default pass count follows the script\'s Escape', 5, '4 down ESC\n', None),
    ('window pushed into every corner of the map, with the map shown',
     2024,
     hold('Q', 0, 74) + hold('P', 0, 74) + hold('M', 66, 76)
     + hold('A', 70, 72)                     # Q refused at the edge, A not
     + hold('A', 76, 192) + hold('O', 76, 192) + hold('M', 184, 194),
     196),
    ('mesh driven through the eye and behind it',
     77,
     hold('SPACE', 0, 9) + hold('S', 9, 150) + hold('K', 20, 40) + hold('L', 60, 100),
     152),
    ('full turns, the pivot moved with the mesh',
     3,
     hold('SPACE', 0, 80) + hold('W', 20, 30) + hold('L', 40, 45)
     + hold('SPACE', 90, 110) + hold('S', 95, 100),
     112),
    ('far and wide: 16-bit products of the projection wrap',
     11,
     hold('W', 0, 300) + hold('L', 0, 300) + hold('SPACE', 250, 280),
     302),
)


class HeightmapTest(unittest.TestCase):
    def test_export_matches_generator(self):
        for seed in HEIGHTMAP_SEEDS:
            with self.subTest(seed=seed):
                compare.heightmap(BINARY, seed)

    def test_zero_corners_of_the_chosen_seeds(self):
        # What the seeds above are for: a seeded 0 stays at (0, 0) and
        # (149, 149), and is set again at the other two corners.
        cases = {54: ((0, 0), (0, 149)), 1797: ((149, 0),), 108: ((149, 149),)}
        for seed, corners in cases.items():
            order = ((0, 0), (149, 0), (149, 149), (0, 149))
            seeded = dict(zip(order, model.corner_seeds(seed)))
            heights = model.generate_heights(seed)
            for x, y in corners:
                with self.subTest(seed=seed, corner=(x, y)):
                    self.assertEqual(seeded[(x, y)], 0)
                    stays = (x, y) in ((0, 0), (149, 149))
                    self.assertEqual(heights[x][y] == 0, stays)


class FramesTest(unittest.TestCase):
    def test_every_frame_matches(self):
        for name, seed, script, passes in FRAME_CASES:
            with self.subTest(name):
                compare.frames(BINARY, seed, script, passes)

    def test_rotation_angle_wraps_past_32767(self):
        # Pass p turns to 5 (p + 1) degrees: the pass 6552 draws at 32765
        # (index 5), then the angle wraps to -32766 and the lookups read 6,
        # 1, 356: the mesh turns back. N passes leave pass N - 1's drawing.
        compare.screenshots(BINARY, 5, '0 down SPACE\n', (6553, 6554, 6555, 6556))

    def test_quotient_that_overflows_16_bits(self):
        # 4060 steps right put vertex (38, 0) at tx 4096, whose 200 * tx
        # keeps the low 16 bits -32768; 36 steps nearer put it at tz -1.
        compare.screenshots(BINARY, 9, hold('L', 0, 4060) + hold('S', 0, 36), (4059, 4060))


class ModelTest(unittest.TestCase):
    """The few figures of the model that the binary is not asked about."""

    def test_trig_extremes(self):
        for degrees, sin, cos in ((0, 0, 65535), (90, 65534, 0), (180, 0, -65534),
                                  (270, -65534, 0), (30, 32767, 56754)):
            with self.subTest(degrees=degrees):
                self.assertEqual((model.vell_sin(degrees), model.vell_cos(degrees)),
                                 (sin, cos))
        self.assertEqual(model.vell_sin(-32768), model.vell_sin(8))
        self.assertEqual(model.vell_sin(-90), 65534)

    def test_draw_count_without_zero_corners(self):
        plasma = model.Plasma(1)
        plasma.generate()
        self.assertEqual(plasma.rand.draws, 1 + 4 + 16594)

    def test_png_reader_undoes_every_filter(self):
        # A 3 x 2 image stored with each filter type in turn on row 1.
        rows = (bytes([10, 200, 30]), bytes([40, 5, 250]))
        a = rows[1]
        prior = rows[0]

        def paeth(left, up, corner):
            p = left + up - corner
            if abs(p - left) <= abs(p - up) and abs(p - left) <= abs(p - corner):
                return left
            return up if abs(p - up) <= abs(p - corner) else corner

        encoded = {
            0: a,
            1: bytes([a[0]] + [(a[i] - a[i - 1]) & 255 for i in (1, 2)]),
            2: bytes((a[i] - prior[i]) & 255 for i in range(3)),
            3: bytes([(a[0] - prior[0] // 2) & 255]
                     + [(a[i] - (a[i - 1] + prior[i]) // 2) & 255 for i in (1, 2)]),
            4: bytes([(a[0] - prior[0]) & 255]
                     + [(a[i] - paeth(a[i - 1], prior[i], prior[i - 1])) & 255
                        for i in (1, 2)]),
        }
        for kind, row in encoded.items():
            with self.subTest(filter=kind):
                raw = b'\0' + rows[0] + bytes([kind]) + row
                path = os.path.join(self.tmp, f'f{kind}.png')
                with open(path, 'wb') as f:
                    f.write(pngread.SIGNATURE)
                    for tag, body in ((b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 0, 0, 0, 0)),
                                      (b'IDAT', zlib.compress(raw)), (b'IEND', b'')):
                        f.write(struct.pack('>I', len(body)) + tag + body
                                + struct.pack('>I', zlib.crc32(tag + body)))
                self.assertEqual(pngread.read(path).pixels, rows[0] + rows[1])

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.tmp = self._dir.name

    def tearDown(self):
        self._dir.cleanup()


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        BINARY = sys.argv.pop(1)
    if not BINARY:
        sys.exit('plasmascape: give the binary to test: test_model.py BUILD/plasmascape')
    unittest.main()
