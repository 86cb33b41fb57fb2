"""The Windows build under wine against the Linux build: for a table of
headless runs, each run in a folder of its own by both binaries, the files
written are byte-identical, standard output and error are the same lines
(the exe ends them with CRLF, as Windows programs do), and the exit status
is the same. The Windows build's unit suites pass under wine. Then what
only the Windows side has: NUL as an output, a
replacing write over an existing file, Ctrl+C mid-run, and the window
under Xvfb with F12 and F9 (the kept frames' clip) pressed. Wine cannot show the console's close, logoff and shutdown
events (SIGTERM and SIGHUP end wine's process outright).

    python3 tests/windows/wine_test.py BUILD/plasmascape WINDOWS/plasmascape.exe

Skips (exit 77) when the exe or wine is not there, unless
PLASMASCAPE_WINDOWS_REQUIRED=1 (`make test` builds the exe first and sets
it). The wine prefix is WINEPREFIX (the windows preset's, in its build
folder).
"""

import os
import shutil
import signal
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
    # wine names Unix files through the locale's character set; C.UTF-8 is
    # in every Debian libc, so non-ASCII names survive under any locale.
    env['LC_ALL'] = 'C.UTF-8'
    env.pop('DISPLAY', None)
    return env


def start_wine(env=None):
    """Wine's services inherit the first wine call's output: started here
    with theirs on /dev/null, a test reading a run's pipes waits for the run
    alone. They keep the display they were started with (its desktop
    window): a server already up is ended first."""
    env = env or wine_env()
    devnull = subprocess.DEVNULL
    subprocess.run(['wineserver', '-k'], env=env, stdout=devnull, stderr=devnull, check=False)
    subprocess.run(['wineserver', '-w'], env=env, stdout=devnull, stderr=devnull, check=False)
    subprocess.run(['wineserver', '-p'], env=env, stdout=devnull, stderr=devnull, check=False)
    subprocess.run(['wineboot', '-i'], env=env, stdin=devnull, stdout=devnull, stderr=devnull,
                   timeout=300, check=False)


# Wine's own link between a process and its server can break as the
# process ends, now and then under load ("wine client error:0: recvmsg:
# Connection reset by peer", and status 1): that run is wine's failure,
# not the program's, and is made once more, said on standard error. Any
# other line of wine's (a page fault, say) is the program's and fails.
WINE_CLIENT_ERROR = b'wine client error:'


def run_wine(command, before_again=None, **kwargs):
    """subprocess.run of a wine command, made again once when wine's link
    to its server broke; `before_again` puts things back first."""
    result = subprocess.run(command, **kwargs)
    if WINE_CLIENT_ERROR in result.stderr:
        print(f'wine_test: {result.stderr.decode(errors="replace").strip()}; made again',
              file=sys.stderr)
        if before_again:
            before_again()
        result = subprocess.run(command, **kwargs)
    return result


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
        # The prefix's server, kept for the runs, goes with them.
        subprocess.run(['wineserver', '-k'], env=wine_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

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

        def remove_written():
            for path in set(files_of(folder)) - before:
                os.remove(os.path.join(folder, path))
        run = run_wine if side == 'windows' else subprocess.run
        extra = {'before_again': remove_written} if side == 'windows' else {}
        result = run(command + args, cwd=folder, input=stdin or b'', capture_output=True,
                     timeout=120, env=wine_env() if side == 'windows' else None, **extra)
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

    def test_unit_suites(self):
        """The program's units and the shared pieces, as the Windows
        compiler builds them from the Linux build's suites: the Windows
        build's CTest runs each under wine (tests/windows/CMakeLists.txt),
        now that wine's services are up."""
        result = subprocess.run(['ctest', '--test-dir', os.path.dirname(EXE), '-j', '4',
                                 '--no-tests=error', '--output-on-failure'],
                                capture_output=True, timeout=600, env=wine_env())
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode(errors='replace'))

    def test_windows_only_outputs(self):
        """NUL takes a screenshot and a clip and is left as it is; a file
        written over is replaced whole, with no temporary left beside it."""
        folder = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(folder, 'shot.png'), 'wb') as f:
            f.write(b'an older, longer file than the picture that replaces it' * 1000)
        args = ['--headless', '--seed', '5', '--frames', '9']
        command = ['wine', EXE] + args
        result = run_wine(command + ['--screenshot', 'NUL', '--gif', 'nul.gif'], cwd=folder,
                          capture_output=True, timeout=120, env=wine_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b'')
        result = run_wine(command + ['--screenshot', 'shot.png'], cwd=folder,
                          capture_output=True, timeout=120, env=wine_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        subprocess.run([LINUX] + args + ['--screenshot', 'linux.png'], cwd=folder, check=True,
                       capture_output=True)
        self.assertEqual(sorted(os.listdir(folder)), ['linux.png', 'shot.png'])
        with open(os.path.join(folder, 'shot.png'), 'rb') as a, \
                open(os.path.join(folder, 'linux.png'), 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_videos_decode_to_the_linux_passes(self):
        """An MP4 and a WebM from the FFmpeg DLLs beside the exe (OpenH264
        and libvpx, where Linux has Debian's x264 and libvpx): as many
        frames, the same size, aspect and rate, each frame within the PSNR
        the clips hold to the exact frames of the Linux file's, and the
        flight in each flown again to the same last frame."""
        if not shutil.which('ffprobe'):
            self.fail('plasmascape: ffmpeg is missing; run scripts/install-deps test')
        for kind, codec in (('mp4', 'h264'), ('webm', 'vp9')):
            with self.subTest(kind=kind):
                folder = tempfile.mkdtemp(dir=self.work)
                with open(os.path.join(folder, 'flight.keys'), 'w', encoding='utf-8') as f:
                    f.write(FLIGHT)
                args = ['--headless', '--keys', 'flight.keys', '--frames', '70', '--clip-scale', '2']
                subprocess.run([LINUX] + args + ['--clip', f'linux.{kind}'], cwd=folder, check=True,
                               capture_output=True, timeout=120)
                result = run_wine(['wine', EXE] + args + ['--clip', f'windows.{kind}'], cwd=folder,
                                  capture_output=True, timeout=300, env=wine_env())
                self.assertEqual(result.returncode, 0, result.stderr)
                probe = {}
                for side in ('linux', 'windows'):
                    probe[side] = subprocess.run(
                        ['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0',
                         '-show_entries', 'stream=codec_name,width,height,sample_aspect_ratio,'
                         'avg_frame_rate,nb_read_frames', '-of', 'default=nw=1', f'{side}.{kind}'],
                        cwd=folder, capture_output=True, text=True, check=True).stdout
                self.assertIn(f'codec_name={codec}', probe['windows'].splitlines())
                self.assertEqual(probe['windows'].replace('codec_name=h264', ''),
                                 probe['linux'].replace('codec_name=h264', ''))
                stats = os.path.join(folder, 'psnr.txt')
                subprocess.run(['ffmpeg', '-v', 'error', '-i', f'windows.{kind}', '-i', f'linux.{kind}',
                                '-lavfi', 'psnr=stats_file=psnr.txt', '-f', 'null', '-'],
                               cwd=folder, check=True, capture_output=True, timeout=120)
                with open(stats, encoding='utf-8') as f:
                    worst = min(float(field.split(':')[1]) for line in f for field in line.split()
                                if field.startswith('psnr_avg:'))
                self.assertGreaterEqual(worst, 35.0)
                again = {}
                for side, command in (('linux', [LINUX]), ('windows', ['wine', EXE])):
                    run = run_wine if side == 'windows' else subprocess.run
                    result = run(command + ['--headless', '--keys', f'{side}.{kind}', '--screenshot',
                                            f'again-{side}.png'], cwd=folder, capture_output=True,
                                 timeout=120, env=wine_env() if side == 'windows' else None)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(os.path.join(folder, f'again-{side}.png'), 'rb') as f:
                        again[side] = f.read()
                self.assertEqual(again['windows'], again['linux'])

    def test_names_compared_as_windows_compares_them(self):
        """Windows names ignore case and drop the dots and spaces a name ends
        with: two outputs that differ only so are one file, and a name that
        ends so would be written under another; each is refused before the
        run (status 2, one line, nothing written)."""
        cases = [
            (['--screenshot', 'S.png', '--record', 's.png'], b'both name'),
            (['--screenshot', 'x.png', '--record', 'X.PNG. '], b'both name'),
            (['--dump', 'dd', '--record', 'DD/x'], b'is inside the --dump folder dd'),
            (['--record', 'x.'], b'--record x.: its name ends with a dot or a space'),
            (['--record', 'x '], b'--record x : its name ends with a dot or a space'),
        ]
        for extra, message in cases:
            with self.subTest(args=extra):
                folder = tempfile.mkdtemp(dir=self.work)
                result = run_wine(['wine', EXE, '--headless', '--seed', '5', '--frames', '3']
                                  + extra, cwd=folder, capture_output=True, timeout=120,
                                  env=wine_env())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertTrue(result.stderr.startswith(b'plasmascape: '), result.stderr)
                self.assertEqual(result.stderr.count(b'\n'), 1, result.stderr)
                self.assertEqual(os.listdir(folder), [])

    def test_exe_in_a_folder_with_a_space_and_an_umlaut(self):
        """Moved with its DLLs to such a folder, the exe still finds them
        (beside itself, never in the current folder) and writes the same
        PNG and WebP files."""
        home = os.path.join(tempfile.mkdtemp(dir=self.work), 'Plasma Scape ö')
        os.makedirs(home)
        built = os.path.dirname(EXE)
        for name in os.listdir(built):
            if name.endswith(('.exe', '.dll')):
                shutil.copy(os.path.join(built, name), home)
        folder = tempfile.mkdtemp(dir=self.work)
        args = ['--headless', '--seed', '77', '--frames', '30', '--screenshot', 'shot.png',
                '--clip', 'clip.webp']
        result = run_wine(['wine', os.path.join(home, 'plasmascape.exe')] + args,
                          cwd=folder, capture_output=True, timeout=120, env=wine_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        linux = tempfile.mkdtemp(dir=self.work)
        subprocess.run([LINUX] + args, cwd=linux, check=True, capture_output=True)
        self.assertEqual(files_of(folder), files_of(linux))

    def test_ctrl_c_writes_the_files(self):
        """Wine turns SIGINT into the console's Ctrl+C: the run ends as
        Escape does, with status 130 and its files, and the flight it
        recorded flies again on Linux to the same picture."""
        folder = tempfile.mkdtemp(dir=self.work)
        run = subprocess.Popen(['wine', EXE, '--headless', '--frames', '100000000',
                                '--screenshot', 'shot.png', '--record', 'flight.rec'],
                               cwd=folder, env=wine_env(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(1.5)
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 130, err)
        self.assertIn(b'FPS: ', out)
        subprocess.run([LINUX, '--headless', '--keys', 'flight.rec', '--screenshot', 'linux.png'],
                       cwd=folder, check=True, capture_output=True)
        with open(os.path.join(folder, 'shot.png'), 'rb') as a, \
                open(os.path.join(folder, 'linux.png'), 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_window_under_xvfb(self):
        """The window flies its key script under wine's X11 driver, with its
        keys pressed on the X server: F12 writes the frame, F9 the last
        seconds as a GIF from the frames it kept, which the Linux build
        flies again to the same bytes; the key script's Escape ends it."""
        for tool in ('Xvfb', 'xdotool'):
            if shutil.which(tool) is None:
                self.fail(f'plasmascape: {tool} is missing; run scripts/install-deps test')
        # A free display, which Xvfb itself picks and tells once it serves.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24',
                                 '-nolisten', 'tcp'], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as told:
                number = told.readline().strip()
            self.assertTrue(number.isdigit(), 'Xvfb did not start')
            folder = tempfile.mkdtemp(dir=self.work)
            with open(os.path.join(folder, 'flight.keys'), 'w') as f:
                f.write(FLIGHT + '420 down ESC\n')
            env = wine_env()
            env['DISPLAY'] = ':' + number
            start_wine(env)
            started = time.monotonic()
            run = subprocess.Popen(['wine', EXE, '--keys', 'flight.keys', '--scale', '1',
                                    '--record', 'flown.rec'], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            subprocess.run(['xdotool', 'search', '--sync', '--name', 'plasmascape'], env=env,
                           capture_output=True, timeout=60, check=True)
            time.sleep(0.5)
            subprocess.run(['xdotool', 'key', 'F12'], env=env, check=True, timeout=10)
            time.sleep(1)
            subprocess.run(['xdotool', 'key', 'F9'], env=env, check=True, timeout=10)
            out, err = run.communicate(timeout=120)
            seconds = time.monotonic() - started
            self.assertEqual(run.returncode, 0, err)
            self.assertIn(b'FPS: ', out)
            self.assertTrue(os.path.exists(os.path.join(folder, 'flown.rec')))
            # 420 passes at 70 Hz: six seconds of flight, not a headless dash.
            self.assertGreater(seconds, 5.9)
            with open(os.path.join(folder, 'plasmascape-0000.png'), 'rb') as f:
                self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')
            # The replay may finish its clip after the flight.
            clip = os.path.join(folder, 'plasmascape-0000.gif')
            for _ in range(300):
                if os.path.exists(clip):
                    break
                time.sleep(0.1)
            subprocess.run([LINUX, '--headless', '--keys', clip, '--gif', 'linux.gif'], cwd=folder,
                           check=True, capture_output=True)
            with open(clip, 'rb') as a, open(os.path.join(folder, 'linux.gif'), 'rb') as b:
                self.assertEqual(a.read(), b.read())
        finally:
            start_wine()  # the other tests' server, without this display
            xvfb.terminate()
            xvfb.wait()


if __name__ == '__main__':
    required = os.environ.get('PLASMASCAPE_WINDOWS_REQUIRED') == '1'
    if not (os.path.isfile(EXE) and shutil.which('wine') and os.path.isfile(LINUX)):
        print('wine_test: no Windows build or no wine (make windows)', file=sys.stderr)
        sys.exit(1 if required else 77)
    unittest.main()
