#!/usr/bin/env python3
"""The README's examples, run as they are written, in a scratch folder.

The commands are read from README.md itself (every ```sh line and every
inline code span that runs `plasmascape -...`), as are its error messages
and its key script; each is looked up in the table below, which says what
it must do. A README command the table does not know fails, and so does a
row whose command the README no longer shows, so that the two cannot
drift apart. Only docs/flight.txt and docs/clip.txt are copied into the
scratch folder, and no example may change them or add a file beside them:
none writes into the tree.

Usage: readme_test.py BINARY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
README = os.path.join(SOURCE, 'README.md')
BINARY = ''
INPUTS = ['docs/flight.txt', 'docs/clip.txt', 'bench/turning.txt']

try:
    from PIL import Image
except ImportError:  # the test set (scripts/install-deps test) has it
    Image = None


def readme_commands(text):
    """The commands the README shows, in its order: ```sh lines and inline
    code spans that run plasmascape with an option."""
    runs = re.compile(r'(^|[ /])plasmascape -')
    found = []
    block = None
    for line in text.split('\n'):
        if line.startswith('```'):
            block = None if block is not None else line[3:].strip()
            continue
        if block is not None:
            if block == 'sh' and runs.search(line):
                found.append(line.strip())
            continue
        for span in re.findall(r'`([^`]+)`', line):
            if runs.search(span):
                found.append(span)
    return found


def plain_blocks(text):
    """The contents of the README's ``` blocks that name no language."""
    blocks = []
    block = None
    for line in text.split('\n'):
        if line.startswith('```'):
            if block is None:
                block = [] if line == '```' else False
            else:
                if block is not False:
                    blocks.append('\n'.join(block) + '\n')
                block = None
        elif block:
            block.append(line)
        elif block == []:
            block.append(line)
    return blocks


def pixels(path):
    with Image.open(path) as im:
        return im.mode, im.size, im.getpalette(), im.tobytes()


def webp_length_ms(path):
    """How long a WebP animation lasts: the sum of its frames' (ANMF
    chunks') durations."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WEBP', f'{path} is not a WebP file'
    total, at = 0, 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'little')
        if data[at:at + 4] == b'ANMF':
            total += int.from_bytes(data[at + 20:at + 23], 'little')
        at += 8 + size + (size & 1)
    return total


# Each command of the README: what must hold once it ran (exit status 0 is
# asked of them all). `before` is run first where the example takes a file
# the reader has from elsewhere.
def check_file(name, tracked):
    def check(t, folder, run):
        with open(os.path.join(folder, name), 'rb') as f, open(os.path.join(SOURCE, tracked), 'rb') as g:
            t.assertTrue(f.read() == g.read(),
                         f'{name} is not {tracked} byte for byte: write {tracked} again with its command')
    return check


def check_same_pixels(a, b):
    def check(t, folder, run):
        if Image is None:
            t.fail('plasmascape: Pillow (python3-pil) is missing; run scripts/install-deps test')
        t.assertEqual(pixels(os.path.join(folder, a)), pixels(os.path.join(folder, b)), f'{a} and {b} differ')
    return check


def check_help(t, folder, run):
    t.assertTrue(run.stdout.startswith(b'plasmascape'), run.stdout[:200])


def check_part(t, folder, run):
    # The frames shown after passes 70, 72, ... 140, each two passes long
    # (in whole milliseconds; their exact times are the clip tests').
    t.assertAlmostEqual(webp_length_ms(os.path.join(folder, 'part.webp')), 72 * 1000 / 70, delta=2)


def check_record_on_stdout(t, folder, run):
    t.assertIn(b'# plasmascape flight:', run.stdout)
    t.assertIn(b'175 down ESC', run.stdout)


def check_video(t, folder, run):
    probe = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                            'stream=codec_name,width,height,sample_aspect_ratio,avg_frame_rate',
                            '-of', 'default=nw=1', os.path.join(folder, 'turning.mp4')],
                           capture_output=True, text=True, timeout=60)
    t.assertEqual(probe.returncode, 0, probe.stderr)
    for line in ('codec_name=h264', 'width=1280', 'height=800', 'sample_aspect_ratio=5:6',
                 'avg_frame_rate=60/1'):
        t.assertIn(line, probe.stdout.splitlines())


def check_time(t, folder, run):
    t.assertIn(b'Maximum resident set size', run.stderr)


TABLE = {
    'plasmascape --headless --keys docs/flight.txt --screenshot plasmascape.png':
        dict(check=check_file('plasmascape.png', 'docs/plasmascape.png')),
    'plasmascape --help': dict(check=check_help),
    'plasmascape --headless --keys docs/clip.txt --record /dev/stdout | less':
        dict(check=check_record_on_stdout),
    'plasmascape --headless --keys docs/clip.txt --gif /dev/stdout > clip.gif':
        dict(check=check_file('clip.gif', 'docs/flight.gif')),
    'plasmascape --headless --keys flight.txt --screenshot last.png':
        dict(before='plasmascape --headless --keys docs/clip.txt --record flight.txt --screenshot flown.png',
             check=check_same_pixels('last.png', 'flown.png')),
    'plasmascape --headless --keys docs/clip.txt --gif flight.gif':
        dict(check=check_file('flight.gif', 'docs/flight.gif')),
    'plasmascape --headless --keys docs/clip.txt --clip part.webp --from 70 --to 140   # its second second':
        dict(check=check_part),
    'plasmascape --headless --keys docs/flight.txt --screenshot shot.png': dict(),
    'plasmascape --headless --keys shot.png --screenshot again.png   # the same pixels':
        dict(check=check_same_pixels('again.png', 'shot.png')),
    'plasmascape --headless --keys bench/turning.txt --clip turning.mp4': dict(check=check_video),
    '/usr/bin/time -v build/release/plasmascape --headless --seed 1 --frames 10000 >/dev/null':
        dict(check=check_time),
}

# The README's messages for bad input, and the arguments that give each.
MESSAGES = {
    "plasmascape: unknown option --sed (did you mean --seed?); see 'plasmascape --help'": ['--sed', '1'],
    "plasmascape: -headless has one dash; the option is --headless; see 'plasmascape --help'": ['-headless'],
    "plasmascape: --seed given twice; see 'plasmascape --help'": ['--seed', '1', '--seed', '2'],
    "plasmascape: --record /nonexistent/f.txt: there is no folder /nonexistent; see 'plasmascape --help'":
        ['--record', '/nonexistent/f.txt'],
}


class ReadmeExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(README, encoding='utf-8') as f:
            cls.text = f.read()
        cls.folder = tempfile.mkdtemp(prefix='plasmascape-readme-')
        for name in INPUTS:
            os.makedirs(os.path.join(cls.folder, os.path.dirname(name)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, name), os.path.join(cls.folder, name))
        # `plasmascape` on the PATH, and where the README's build tree has it.
        cls.bin = os.path.join(cls.folder, '.bin')
        os.makedirs(cls.bin)
        os.symlink(BINARY, os.path.join(cls.bin, 'plasmascape'))
        os.makedirs(os.path.join(cls.folder, 'build/release'))
        os.symlink(BINARY, os.path.join(cls.folder, 'build/release/plasmascape'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def sh(self, command):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get('PATH', ''))
        return subprocess.run(['sh', '-c', command], cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def test_the_table_is_the_readmes_commands(self):
        shown = readme_commands(self.text)
        self.assertEqual(sorted(set(shown) - set(TABLE)), [],
                         'the README shows commands this test does not know: add them to TABLE')
        self.assertEqual(sorted(set(TABLE) - set(shown)), [], 'TABLE has commands the README no longer shows')

    def test_every_command_does_what_the_readme_says(self):
        for command in readme_commands(self.text):
            row = TABLE.get(command)
            if row is None:
                continue  # told by the test above
            with self.subTest(command=command):
                if 'before' in row:
                    done = self.sh(row['before'])
                    self.assertEqual(done.returncode, 0, done.stderr.decode(errors='replace'))
                run = self.sh(command)
                try:
                    self.assertEqual(run.returncode, 0, run.stderr.decode(errors='replace'))
                    if 'check' in row:
                        row['check'](self, self.folder, run)
                except AssertionError as e:
                    if 'known_fault' not in row:
                        raise
                    print(f'known fault ({row["known_fault"]}): {command}: {str(e).splitlines()[0]}',
                          file=sys.stderr)
                else:
                    self.assertNotIn('known_fault', row, 'this example now works: take its known_fault off')
        for name in INPUTS:
            with open(os.path.join(self.folder, name), 'rb') as f, open(os.path.join(SOURCE, name), 'rb') as g:
                self.assertTrue(f.read() == g.read(), f'an example changed {name}')
        for folder in sorted({os.path.dirname(n) for n in INPUTS}):
            self.assertEqual(sorted(os.listdir(os.path.join(self.folder, folder))),
                             sorted(os.path.basename(n) for n in INPUTS if os.path.dirname(n) == folder),
                             f'an example wrote into {folder}/')

    def test_the_messages_for_bad_input_are_the_programs(self):
        shown = [line for block in plain_blocks(self.text) for line in block.split('\n')
                 if line.startswith('plasmascape: ')]
        self.assertEqual(sorted(shown), sorted(MESSAGES), 'the README\'s messages and MESSAGES differ')
        for message, args in MESSAGES.items():
            with self.subTest(message=message):
                run = subprocess.run([BINARY] + args, cwd=self.folder, stdin=subprocess.DEVNULL,
                                     capture_output=True, timeout=30)
                self.assertEqual((run.returncode, run.stdout, run.stderr.decode()), (2, b'', message + '\n'))

    def test_the_key_script_flies(self):
        scripts = [b for b in plain_blocks(self.text) if re.search(r'^seed \d+$', b, re.M)]
        self.assertEqual(len(scripts), 1, 'the README shows one key script')
        with open(os.path.join(self.folder, 'example.keys'), 'w', encoding='utf-8') as f:
            f.write(scripts[0])
        run = self.sh('plasmascape --headless --keys example.keys')
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors='replace'))
        self.assertRegex(run.stdout.decode(), r'FPS: [\d.]+\n$')


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().split('\n')[-1])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
