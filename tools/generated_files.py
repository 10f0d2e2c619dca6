"""The command line that every generator of committed files shares.

    <generator> [--root DIR]           write the files into the checkout
    <generator> --check [--root DIR]   build them in memory and compare with
                                       the files on disk (exit 1 on a difference)

`outputs` is called once and returns each file's path, relative to the
checkout, with its bytes.
"""

import argparse
import pathlib
import sys


def run(description, outputs, root):
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the files on disk instead of writing")
    parser.add_argument("--root", default=str(root), help="the checkout to write into or compare with")
    args = parser.parse_args()
    checkout = pathlib.Path(args.root)
    stale = []
    for relative, data in outputs().items():
        target = checkout / relative
        if args.check:
            if not target.is_file() or target.read_bytes() != data:
                stale.append(relative)
                print("out of date: " + relative, file=sys.stderr)
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        print("wrote %s (%d bytes)" % (relative, len(data)))
    return 1 if stale else 0
