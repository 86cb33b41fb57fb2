"""A zip of a folder that depends on its files alone: entries in name
order (folders before what they hold), every entry dated EPOCH, no extra
fields, deflated.

    python3 zip.py OUT.zip BASE NAME EPOCH

zips BASE/NAME as NAME/... (the folder a user's unzip makes).
"""

import os
import sys
import time
import zipfile


def entries(base, name):
    """(path in the zip, path on disk) of NAME and everything under it."""
    found = []
    for folder, dirs, files in os.walk(os.path.join(base, name)):
        dirs.sort()
        rel = os.path.relpath(folder, base).replace(os.sep, '/')
        found.append((rel + '/', folder))
        found.extend((f'{rel}/{f}', os.path.join(folder, f)) for f in sorted(files))
    return sorted(found)


def main(argv):
    if len(argv) != 5:
        print('plasmascape: usage: zip.py OUT.zip BASE NAME EPOCH', file=sys.stderr)
        return 2
    out, base, name, epoch = argv[1], argv[2], argv[3], int(argv[4])
    # Zip dates are local times without a zone, from 1980 on: UTC is the one
    # that reads the same everywhere.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, 'w') as z:
        for arc, path in entries(base, name):
            info = zipfile.ZipInfo(arc, date)
            info.create_system = 3  # Unix, so that the modes below are read
            if arc.endswith('/'):
                info.external_attr = (0o40755 << 16) | 0x10  # and the MS-DOS folder bit
                z.writestr(info, b'')
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, 'rb') as f:
                    z.writestr(info, f.read(), compresslevel=9)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
