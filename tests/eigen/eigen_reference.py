#!/usr/bin/python3
"""Reference eigenvalues of symmetric matrices by numpy.linalg.eigh.

Reads cases from the file named first: a line "case TAG N", then one line
"i,j,v" per stored entry (entries at the same position are summed). Prints
for each case "TAG v1 v2 ... vN", the eigenvalues in ascending order."""
import sys

import numpy as np


def main():
    out = []
    tag, a = None, None

    def flush():
        if tag is not None:
            w = np.linalg.eigh(a)[0]
            out.append(tag + " " + " ".join(repr(float(x)) for x in w))

    with open(sys.argv[1]) as f:
        for line in f:
            if line.startswith("case "):
                flush()
                _, tag, n = line.split()
                a = np.zeros((int(n), int(n)))
            elif line.strip():
                i, j, v = line.split(",")
                a[int(i), int(j)] += float(v)
    flush()
    print("\n".join(out))


if __name__ == "__main__":
    main()
