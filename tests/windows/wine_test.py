"""The Windows build under wine against the Linux build: for a table of
headless runs, each run in a folder of its own by both binaries, the files
written are byte-identical, standard output and error are the same lines
(the exe ends them with CRLF, as Windows programs do), and the exit status
is the same. Then what only the Windows side has: NUL as an output, a
replacing write over an existing file, and the window under Xvfb.

    python3 tests/windows/wine_test.py BUILD/plasmascape WINDOWS/plasmascape.exe

Skips (exit 77) when the exe or wine is not there, unless
PLASMASCAPE_WINDOWS_REQUIRED=1 (`make test` builds the exe first and sets
it). The wine prefix is WINEPREFIX (the windows preset's, in its build
folder).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

LINUX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ''
EXE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ''
del sys.argv[1:3]

# Pressed and released keys, a turn, the map, an E0h-prefixed pair (the
# right Ctrl, which the program sees as an unknown key), a stray byte and
# comments: the script parser and the keyboard on both sides.
FLIGHT = '''# a flight for both builds
seed 4711
2 down Q
5 down SPACE   # turning while moving
30 up SPACE
31 byte 0xE0
31 byte 0x1D
33 byte 0xE0
33 byte 0x9D
34 down M
40 up M
41 up Q
42 byte 0x7F
45 down K
60 up K
'''

# name, arguments (FILE names relative to the run's folder), the files it
# writes, the input files it is given.
RUNS = [
    ('every output', ['--headless', '--keys', 'flight.keys', '--frames', '70',
                      '--screenshot', 'shot.png', '--record', 'flight.rec', '--gif', 'clip.gif',
                      '--dump', 'frames'],
     ['shot.png', 'flight.rec', 'clip.gif', 'frames'], {'flight.keys': FLIGHT}),
    ('webp clip of a pass range', ['--headless', '--keys', 'flight.keys', '--clip', 'clip.webp',
                                   '--from', '10', '--to', '50', '--clip-scale', '1'],
     ['clip.webp'], {'flight.keys': FLIGHT}),
    ('key script on standard input', ['--headless', '--keys', '-', '--screenshot', 'stdin.png'],
     ['stdin.png'], {'<stdin>': FLIGHT}),
    ('seeded screenshot, no script', ['--headless', '--seed', '123', '--frames', '40',
                                      '--screenshot', 'seed.png'], ['seed.png'], {}),
    ('height map', ['--seed', '999', '--export-heightmap', 'height.png'], ['height.png'], {}),
    ('UTF-8 names', ['--headless', '--keys', 'flüge.keys', '--frames', '20',
                     '--screenshot', 'bilder ä/ 雪.png', '--gif', 'bilder ä/ё.gif'],
     ['bilder ä/ 雪.png', 'bilder ä/ё.gif'], {'flüge.keys': FLIGHT, 'bilder ä/': None}),
    ('a replay from a picture', ['--headless', '--keys', 'old.png', '--screenshot', 'again.png'],
     ['again.png'], {'old.png': 'shot.png of every output'}),
    ('help', ['--help'], [], {}),
    ('version', ['--version'], [], {}),
    ('unknown option', ['--bogus'], [], {}),
    ('bad seed', ['--headless', '--seed', '70000'], [], {}),
    ('no such folder', ['--headless', '--screenshot', 'nowhere/shot.png'], [], {}),
    ('two outputs in one file', ['--headless', '--gif', 'a.gif', '--clip', './a.gif'], [], {}),
    ('a folder as the screenshot', ['--headless', '--screenshot', 'sub'], [], {'sub/': None}),
    ('missing key script', ['--headless', '--keys', 'none.keys'], [], {}),
    ('broken key script', ['--headless', '--keys', 'bad.keys'], [], {'bad.keys': '3 down ZZ\n'}),
    ('dump folder with frames', ['--headless', '--dump', 'full'], [],
     {'full/frame-00000.png': 'x'}),
]


def wine_env():
    env = dict(os.environ)
    env.setdefault('WINEPREFIX', os.path.join(os.path.dirname(os.path.abspath(EXE)), 'wine'))
    env['WINEDEBUG'] = '-all'  # wine's own notes would join standard error
    env.pop('DISPLAY', None)
    return env


def start_wine():
    """Wine's services inherit the first wine call's output: started here
    with theirs on /dev/null, a test reading a run's pipes waits for the run
    alone."""
    env = wine_env()
    devnull = subprocess.DEVNULL
    subprocess.run(['wineserver', '-p'], env=env, stdout=devnull, stderr=devnull, check=False)
    subprocess.run(['wineboot', '-i'], env=env, stdin=devnull, stdout=devnull, stderr=devnull,
                   timeout=300, check=False)


def files_of(folder):
    """Every file under `folder`, relative name to bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class Wine(unittest.TestCase):
    outputs = {}  # run name -> {file: bytes}, the Linux side's

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='plasmascape-wine-')
        start_wine()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_in(self, side, name, args, inputs, command):
        folder = os.path.join(self.work, side, name.replace(' ', '_'))
        os.makedirs(folder)
        stdin = None
        for path, text in inputs.items():
            if path == '<stdin>':
                stdin = text.encode()
                continue
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if text is None:
                continue
            if text.endswith(' of every output'):  # a file the first run wrote
                with open(full, 'wb') as f:
                    f.write(self.outputs['every output'][text.split(' ')[0]])
                continue
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)
        before = set(files_of(folder))
        result = subprocess.run(command + args, cwd=folder, input=stdin or b'',
                                capture_output=True, timeout=120,
                                env=wine_env() if side == 'windows' else None)
        written = {k: v for k, v in files_of(folder).items() if k not in before}
        return result, written

    def test_runs_match_the_linux_build(self):
        for name, args, outputs, inputs in RUNS:
            with self.subTest(run=name):
                linux, linux_files = self.run_in('linux', name, args, inputs, [LINUX])
                self.outputs[name] = linux_files
                windows, windows_files = self.run_in('windows', name, args, inputs, ['wine', EXE])
                self.assertEqual(windows.returncode, linux.returncode, windows.stderr)
                for stream in ('stdout', 'stderr'):
                    linux_text = getattr(linux, stream)
                    windows_text = getattr(windows, stream)
                    self.assertNotIn(b'\r', linux_text)
                    self.assertEqual(windows_text.replace(b'\r\n', b'\n'), linux_text, stream)
                    self.assertEqual(windows_text.count(b'\n'), windows_text.count(b'\r\n'))
                self.assertEqual(sorted(windows_files), sorted(linux_files))
                for path in linux_files:
                    self.assertEqual(windows_files[path], linux_files[path], path)
                for output in outputs:
                    self.assertTrue(any(p == output or p.startswith(output + os.sep)
                                        for p in linux_files), output)

    def test_windows_only_outputs(self):
        """NUL takes a screenshot and a clip and is left as it is; a file
        written over is replaced whole, with no temporary left beside it."""
        folder = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(folder, 'shot.png'), 'wb') as f:
            f.write(b'an older, longer file than the picture that replaces it' * 1000)
        args = ['--headless', '--seed', '5', '--frames', '9']
        command = ['wine', EXE] + args
        result = subprocess.run(command + ['--screenshot', 'NUL', '--gif', 'nul.gif'], cwd=folder,
                                capture_output=True, timeout=120, env=wine_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b'')
        result = subprocess.run(command + ['--screenshot', 'shot.png'], cwd=folder,
                                capture_output=True, timeout=120, env=wine_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        subprocess.run([LINUX] + args + ['--screenshot', 'linux.png'], cwd=folder, check=True,
                       capture_output=True)
        self.assertEqual(sorted(os.listdir(folder)), ['linux.png', 'shot.png'])
        with open(os.path.join(folder, 'shot.png'), 'rb') as a, \
                open(os.path.join(folder, 'linux.png'), 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_window_under_xvfb(self):
        """The window flies its key script under wine's X11 driver and ends
        at its Escape, writing the run's files as headless runs do."""
        if shutil.which('Xvfb') is None:
            self.skipTest('no Xvfb')
        display = ':%d' % (90 + os.getpid() % 100)
        xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            folder = tempfile.mkdtemp(dir=self.work)
            with open(os.path.join(folder, 'flight.keys'), 'w') as f:
                f.write(FLIGHT + '140 down ESC\n')
            env = wine_env()
            env['DISPLAY'] = display
            started = time.monotonic()
            result = subprocess.run(['wine', EXE, '--keys', 'flight.keys', '--scale', '1',
                                     '--record', 'flown.rec'], cwd=folder, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            seconds = time.monotonic() - started
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b'FPS: ', result.stdout)
            self.assertTrue(os.path.exists(os.path.join(folder, 'flown.rec')))
            # 140 passes at 70 Hz: two seconds of flight, not a headless dash.
            self.assertGreater(seconds, 1.9)
        finally:
            xvfb.terminate()
            xvfb.wait()


if __name__ == '__main__':
    required = os.environ.get('PLASMASCAPE_WINDOWS_REQUIRED') == '1'
    if not (os.path.isfile(EXE) and shutil.which('wine') and os.path.isfile(LINUX)):
        print('wine_test: no Windows build or no wine (make windows)', file=sys.stderr)
        sys.exit(1 if required else 77)
    unittest.main()
