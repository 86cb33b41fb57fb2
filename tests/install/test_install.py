"""What `cmake --install` puts on a system, checked as the system's own
tools check it.

    python3 tests/install/test_install.py [unittest options, e.g. a class name]

Environment: PLASMASCAPE_BIN (the binary), PLASMASCAPE_BUILD_DIR (the build
to install, which holds the completions made from the option table),
PLASMASCAPE_VERSION (the project's version), CMAKE_COMMAND,
PLASMASCAPE_OPTION_FILES (the program that prints the option table's rows).
"""

import gzip
import json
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
OPTION_FILES = os.environ.get('PLASMASCAPE_OPTION_FILES', '')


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

    def test_the_readmes_removal_leaves_no_folder_of_ours(self):
        # The README's commands after "Remove it", run over a staged install
        # whose every file stands for the install's list.
        text = read(os.path.join(SOURCE, 'README.md'))
        block = re.search(r'^Remove it.*?^```sh\n(.*?)^```$', text, re.S | re.M).group(1)
        commands = [line.removeprefix('sudo ') for line in block.strip().split('\n')]
        self.assertRegex(commands[0], r'^xargs .* rm -f < build/release/install_manifest.txt$')
        with tempfile.TemporaryDirectory() as stage:
            result = run([CMAKE, '--install', BUILD, '--prefix', '/usr/local'], env=dict(os.environ, DESTDIR=stage))
            self.assertEqual(result.returncode, 0, result.stderr)
            files = [os.path.join(d, f) for d, _, fs in os.walk(stage) for f in fs]
            for path in files:
                os.remove(path)
            for command in commands[1:]:
                result = run(['sh', '-c', command.replace('/usr/local', stage + '/usr/local')])
                self.assertEqual(result.returncode, 0, f'{command}: {result.stderr}')
            left = [os.path.relpath(d, stage) for d, _, _ in os.walk(stage) if 'plasmascape' in d[len(stage):]]
            self.assertEqual(left, [], 'folders of ours left after the README\'s removal')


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
    BASH = os.path.join(BUILD, 'dist', 'completions', 'plasmascape.bash')
    ZSH = os.path.join(BUILD, 'dist', 'completions', '_plasmascape')
    FISH = os.path.join(BUILD, 'dist', 'completions', 'plasmascape.fish')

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


def rows():
    """The option table's rows, as the build's ps_option_files prints them."""
    result = run([OPTION_FILES, 'rows'])
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def man(name):
    """An option's name as the man page writes it: --seed is \\-\\-seed."""
    return name.replace('-', '\\-')


class AgainstTheOptionTable(unittest.TestCase):
    """The man page and the README say of each option what its row says."""

    @classmethod
    def setUpClass(cls):
        cls.rows = rows()
        cls.man_page = read(dist('plasmascape.6'))
        cls.readme = read(os.path.join(SOURCE, 'README.md'))

    def man_section(self, title):
        return re.search(rf'^\.SH {title}\n(.*?)(?=^\.SH )', self.man_page, re.M | re.S).group(1)

    def test_man_page_options(self):
        # Each option's item: .BI \-\-seed " N" for a value, .B for a flag,
        # in the table's order with --help and --version last; its range as
        # "lo to hi"; its mode in its words.
        items = re.split(r'^\.TP\n', self.man_section('OPTIONS'), flags=re.M)[1:]
        heads = [item.split('\n', 1)[0] for item in items]
        rows = [r for r in self.rows if r['kind'] not in ('help', 'version')]
        rows += [r for r in self.rows if r['kind'] in ('help', 'version')]
        expected = []
        for row in rows:
            if row['kind'] == 'help':
                expected.append('.BR \\-h ", " \\-\\-help')
            elif row['type_name']:
                expected.append(f'.BI {man(row["name"])} " {row["type_name"]}"')
            else:
                expected.append(f'.B {man(row["name"])}')
        self.assertEqual(heads, expected)
        for row, item in zip(rows, items):
            with self.subTest(option=row['name']):
                if row['kind'] == 'number':
                    self.assertIn(f'{row["lo"]} to {row["hi"]}', item)
                if row['run'] == 'window':
                    self.assertRegex(item, r'A window option')
                if row['run'] == 'headless':
                    self.assertTrue(item.split('\n', 1)[1].startswith('With\n.BR \\-\\-headless'), item)

    def test_man_page_synopsis(self):
        # The window's line, the headless line, the export's line: each
        # names the options its run takes, and only those.
        synopsis = self.man_section('SYNOPSIS')
        lines = synopsis.split('.br\n')
        window, headless, export = lines[0], lines[1], lines[2]
        for row in self.rows:
            if row['kind'] in ('help', 'version') or row['run'] == 'export' or row['name'] == '--headless':
                continue
            name = man(row['name'])
            with self.subTest(option=row['name']):
                self.assertEqual(name in window, row['run'] != 'headless')
                self.assertEqual(name in headless, row['run'] != 'window')
                if name in export:
                    self.assertTrue(row['with_export'])

    def test_readme_options(self):
        # The Options table: a row each, in the table's order, with its value's
        # type, its range, and "with --headless" for a headless option.
        section = self.readme.split('\n## Options\n', 1)[1].split('\n## ', 1)[0]
        shown = re.findall(r'^\| `(--[a-z-]+)(?: ([A-Z]+))?`(?:, `(--[a-z-]+)`)? \| (.*) \|$', section, re.M)
        listed = []
        for name, type_name, second, effect in shown:
            listed.append((name, type_name, effect))
            if second:
                listed.append((second, '', effect))
        order = [r['name'] for r in self.rows if r['kind'] not in ('help', 'version')] + ['--help', '--version']
        self.assertEqual([n for n, _, _ in listed], order)
        by_name = {r['name']: r for r in self.rows}
        for name, type_name, effect in listed:
            row = by_name[name]
            with self.subTest(option=name):
                self.assertEqual(type_name, row['type_name'])
                if row['kind'] == 'number':
                    self.assertRegex(effect, rf'{row["lo"]}\.\.{row["hi"]}|{row["lo"]} to {row["hi"]}')
                if row['run'] == 'headless':
                    self.assertTrue(effect.startswith('with `--headless`'), effect)
        # The outputs, in the order their checks take them.
        outputs = sorted((r for r in self.rows if r['output']), key=lambda r: r['output'])
        listed_outputs = '(' + ', '.join(f'`{r["name"]}`' for r in outputs) + ')'
        self.assertIn(listed_outputs, ' '.join(section.split()))

    def test_readme_page_parameters(self):
        # The page's address takes the rows' page names, checked as their options.
        section = self.readme.split('\n## In the browser\n', 1)[1].split('\n## ', 1)[0]
        text = ' '.join(section.split())
        taken = [r for r in self.rows if r['from_address']]
        said = re.search(r'The address takes (.*?) in the query or the fragment, '
                         r'checked as the command line checks (.*?):', text)
        self.assertIsNotNone(said, 'the README no longer says what the address takes')
        self.assertEqual(re.findall(r'`(\w+)=', said.group(1)), [r['page'] for r in taken])
        self.assertEqual(re.findall(r'`(--[\w-]+)`', said.group(2)), [r['name'] for r in taken])


if __name__ == '__main__':
    unittest.main()
