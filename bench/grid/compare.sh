#!/usr/bin/env bash
# The grid executor against a plain OpenMPI program on the same work: a
# broadcast of 256 MB to 4 units and 10,000 chunk round trips. Checksums are
# compared first, then the ratios of the run times are printed (target: the
# mpi backend at most 1.2 x the plain program; threads no slower than mpi).
# Usage: bench/grid/compare.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
units=4 n=$((256 * 1024 * 1024 / 8)) chunks=10000
export OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

plain=$(mpirun -np $((units + 1)) "$build/bin/bench_grid_plain" $n $chunks)
mpi=$("$build/bin/bench_grid" mpi $units $n $chunks)
threads=$("$build/bin/bench_grid" threads $units $n $chunks)
echo "$plain"; echo "$mpi"; echo "$threads"

field() { sed -n "s/.*$2=\([^ ]*\).*/\1/p" <<<"$1"; }
for run in "$mpi" "$threads"; do
  if [ "$(field "$run" checksum)" != "$(field "$plain" checksum)" ]; then
    echo "checksums differ: $run" >&2
    exit 1
  fi
done
python3 - "$(field "$plain" seconds)" "$(field "$mpi" seconds)" "$(field "$threads" seconds)" <<'PY'
import sys
plain, mpi, threads = map(float, sys.argv[1:])
print(f"mpi / plain     = {mpi / plain:.3f}  (target <= 1.2)")
print(f"threads / mpi   = {threads / mpi:.3f}  (target <= 1.0)")
PY
