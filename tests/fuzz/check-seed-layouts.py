#!/usr/bin/env python3
"""Checks that make-seeds.py and the fuzz targets agree on the targets' input layouts.

    check-seed-layouts.py BIN_DIR TARGET...

For every seed make-seeds.py makes for the given targets: the file under corpus/<target>/ holds
the bytes the script makes now (the script was run after its last change), and the target, run
once over the seed with MURMEL_FUZZ_DESCRIBE set, describes the input as the script meant it
(tests/fuzz/FuzzLayout.h). A layout changed in the script or in a target alone fails here.
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def load_seeds():
    found = importlib.util.spec_from_file_location("make_seeds", os.path.join(HERE, "make-seeds.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.all_seeds(), module.CORPUS


def describe(binary, seed_path, scratch):
    """The lines the target writes for one run over the seed."""
    out = os.path.join(scratch, "description")
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, MURMEL_FUZZ_DESCRIBE=out, QT_QPA_PLATFORM="offscreen", TMPDIR=scratch)
    # No leak check: it would run the input a second time when the run keeps memory.
    run = subprocess.run([binary, "-detect_leaks=0", seed_path], env=env, cwd=scratch, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=240)
    if run.returncode != 0:
        tail = run.stdout.decode(errors="replace").splitlines()[-15:]
        return None, "the target failed (exit %d):\n    %s" % (run.returncode, "\n    ".join(tail))
    if not os.path.exists(out):
        return [], None
    with open(out, encoding="utf-8") as f:
        return f.read().splitlines(), None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, targets = os.path.abspath(argv[1]), argv[2:]
    seeds, corpus = load_seeds()
    problems = []
    checked = 0
    for target in targets:
        if target not in seeds:
            problems.append("%s: make-seeds.py makes no seeds for it" % target)
            continue
        binary = os.path.join(bin_dir, target)
        if not os.access(binary, os.X_OK):
            problems.append("%s: no target at %s" % (target, binary))
            continue
        with tempfile.TemporaryDirectory(prefix="murmel-seed-layouts-") as scratch:
            for name, data, expected in seeds[target]:
                where = "%s/%s" % (target, name)
                committed = os.path.join(corpus, target, name)
                if not os.path.exists(committed):
                    problems.append("%s: not in the corpus (run make-seeds.py)" % where)
                else:
                    with open(committed, "rb") as f:
                        if f.read() != data:
                            problems.append("%s: the corpus file differs from what make-seeds.py "
                                            "makes (run it)" % where)
                seed_path = os.path.join(scratch, "seed")
                with open(seed_path, "wb") as f:
                    f.write(data)
                lines, failure = describe(binary, seed_path, scratch)
                checked += 1
                if failure:
                    problems.append("%s: %s" % (where, failure))
                elif lines != [expected]:
                    problems.append("%s: read otherwise than meant\n    meant: %s\n    read:  %s"
                                    % (where, expected, " | ".join(lines) or "(nothing)"))
    for problem in problems:
        print(problem)
    print("%d seeds of %d targets checked, %d problems" % (checked, len(targets), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
