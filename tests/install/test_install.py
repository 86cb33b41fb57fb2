"""What `cmake --install` puts on a system, checked as the system's own
tools check it.

    python3 tests/install/test_install.py [unittest options, e.g. a class name]

Environment: PLASMASCAPE_BIN (the binary), PLASMASCAPE_BUILD_DIR (the build
to install), PLASMASCAPE_VERSION (the project's version), CMAKE_COMMAND.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DIST = os.path.join(SOURCE, 'dist')
APP_ID = 'example.plasmascape.Plasmascape'
sys.path.insert(0, HERE)

import tree  # noqa: E402

BINARY = os.environ.get('PLASMASCAPE_BIN', '')
BUILD = os.environ.get('PLASMASCAPE_BUILD_DIR', '')
VERSION = os.environ.get('PLASMASCAPE_VERSION', '')
CMAKE = os.environ.get('CMAKE_COMMAND', 'cmake')


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def dist(*parts):
    return os.path.join(DIST, *parts)


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


class InstalledTree(unittest.TestCase):
    def test_holds_what_the_readme_lists(self):
        cache = read(os.path.join(BUILD, 'CMakeCache.txt'))
        prefix = re.search(r'^CMAKE_INSTALL_PREFIX:PATH=(.*)$', cache, re.M).group(1)
        zsh_dir = re.search(r'^PLASMASCAPE_ZSH_COMPLETIONDIR:STRING=(.*)$', cache, re.M).group(1)
        with tempfile.TemporaryDirectory() as stage:
            result = run([CMAKE, '--install', BUILD], env=dict(os.environ, DESTDIR=stage))
            self.assertEqual(result.returncode, 0, result.stderr)
            root = stage + prefix
            lines = tree.differences(tree.listed(read(os.path.join(SOURCE, 'README.md')), zsh_dir),
                                     tree.installed(root))
            self.assertEqual(lines, [])
            # The installed man page is the one in dist/, compressed.
            with gzip.open(os.path.join(root, 'share/man/man6/plasmascape.6.gz'), 'rt') as f:
                self.assertEqual(f.read(), read(dist('plasmascape.6')))


class FilesValid(unittest.TestCase):
    def test_desktop_entry(self):
        result = run(['desktop-file-validate', dist(APP_ID + '.desktop')])
        # Warnings and hints come with status 0: none is wanted either.
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ''))

    def test_metainfo(self):
        result = run(['appstreamcli', 'validate', '--no-net', '--explain',
                      dist(APP_ID + '.metainfo.xml')])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_man_page_renders_without_warnings(self):
        result = run(['man', '--warnings', '-l', dist('plasmascape.6')],
                     env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, '')
        self.assertIn('EXIT STATUS', result.stdout)

    def test_every_file_names_the_same_version(self):
        self.assertTrue(VERSION)
        shown = run([BINARY, '--version']).stdout.strip()
        man = re.search(r'^\.TH \S+ 6 \S+ "plasmascape (\S+)"', read(dist('plasmascape.6')), re.M)
        release = re.search(r'<release version="([^"]+)"', read(dist(APP_ID + '.metainfo.xml')))
        changelog = re.match(r'plasmascape \(([^)]+)\)', read(dist('changelog')))
        self.assertEqual(
            {'--version': shown, 'man page': man and man.group(1),
             'newest release in the metainfo': release and release.group(1),
             'changelog': changelog and changelog.group(1)},
            {'--version': 'plasmascape ' + VERSION, 'man page': VERSION,
             'newest release in the metainfo': VERSION, 'changelog': VERSION})


class Completions(unittest.TestCase):
    BASH = dist('completions', 'plasmascape.bash')
    ZSH = dist('completions', '_plasmascape')
    FISH = dist('completions', 'plasmascape.fish')

    @classmethod
    def setUpClass(cls):
        # A folder to complete names in: one of each kind of file.
        cls.tmp = tempfile.TemporaryDirectory()
        os.mkdir(os.path.join(cls.tmp.name, 'sub'))
        for name in ('a.png', 'b.gif', 'c.txt'):
            open(os.path.join(cls.tmp.name, name), 'w').close()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_option_of_help_is_documented_and_completed(self):
        help_text = run([BINARY, '--help']).stdout
        options = re.findall(r'^\s+(?:-\w,)?(--[a-z][a-z-]*)', help_text, re.M)
        self.assertIn('--seed', options)
        places = {
            'man page': lambda o: o.replace('-', '\\-') in read(dist('plasmascape.6')),
            'bash': lambda o: re.search(rf'(?<![\w-]){o}(?![\w-])', read(self.BASH)),
            'zsh': lambda o: re.search(rf"(?<![\w-]){o}(}}')?\[", read(self.ZSH)),
            'fish': lambda o: re.search(rf'-l {o[2:]}(?![\w-])', read(self.FISH)),
        }
        missing = [f'{o} in the {where}' for o in options
                   for where, has in places.items() if not has(o)]
        self.assertEqual(missing, [])

    def test_bash(self):
        cases = [
            (['--sc'], ['--scale', '--screenshot']),
            (['--seed', '3', '--s'], ['--scale', '--screenshot']),  # each option once
            (['--screenshot', ''], ['a.png', 'sub']),
            (['--export-heightmap', ''], ['a.png', 'sub']),
            (['--gif', ''], ['b.gif', 'sub']),
            (['--dump', ''], ['sub']),
            (['--keys', ''], ['a.png', 'b.gif', 'c.txt', 'sub']),
            (['--scale', '1'], ['1', '10', '11', '12', '13', '14', '15', '16']),
            (['--seed', ''], []),
        ]
        script = ('source "$1"; shift; COMP_WORDS=(plasmascape "$@"); COMP_CWORD=$#; '
                  '_plasmascape; printf "%s\\n" "${COMPREPLY[@]}"')
        for words, expected in cases:
            with self.subTest(words=words):
                result = run(['bash', '-c', script, 'bash', self.BASH] + words, cwd=self.tmp.name)
                self.assertEqual(result.stderr, '')
                self.assertEqual(sorted(filter(None, result.stdout.split('\n'))), expected)

    def test_fish(self):
        cases = [
            ('plasmascape --sc', ['--scale', '--screenshot']),
            ('plasmascape --dump ', ['sub/']),
            ('plasmascape --scale 1', ['1', '10', '11', '12', '13', '14', '15', '16']),
            ('plasmascape --screenshot ', ['a.png', 'b.gif', 'c.txt', 'sub/']),
            ('plasmascape ', []),  # no bare file names: the program takes none
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                result = run(['fish', '--no-config', '-c', 'source $argv[1]; complete -C $argv[2]',
                              self.FISH, line], cwd=self.tmp.name)
                self.assertEqual(result.stderr, '')
                got = sorted(row.split('\t')[0] for row in result.stdout.splitlines())
                self.assertEqual(got, expected)

    def test_zsh_parses(self):
        result = run(['zsh', '-n', self.ZSH])
        self.assertEqual((result.returncode, result.stderr), (0, ''))


if __name__ == '__main__':
    unittest.main()
