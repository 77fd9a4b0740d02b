#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/CMakeLists.txt with clang in its own
# build folder (build/fuzz, or $VELLORAN_FUZZ_BUILD_DIR) and runs each for a
# bounded time ($VELLORAN_FUZZ_SECONDS, 20 by default) from a small seed corpus
# made in a temporary folder. Exits non-zero when a build fails or a target
# finds a crash; the crashing input is kept and its path printed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLORAN_FUZZ_BUILD_DIR:-${VELLORAN_BUILD_DIR:-$here/build}/fuzz}
seconds=${VELLORAN_FUZZ_SECONDS:-20}

cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLORAN_TEST_BUILD=OFF -DVELLORAN_BUILD_APP=OFF -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=OFF \
  -DVELLORAN_FUZZ=ON >/dev/null
cmake --build "$build" --target velloran_fuzz_all -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seeds every target gets: small JSON texts of each kind, valid and not.
seeds=(
  '{}' '[]' 'null' 'true' '-0' '1.5e-7' '18446744073709551616' '"abc"' '"\u00e9\n"'
  '{"a":[1,{"b":null}],"a":2}' '[[[[[]]]]]' '{"request":{}}' '{"request":[]}'
)

status=0
while read -r name; do
  [[ -n "$name" ]] || continue
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  i=0
  for seed in "${seeds[@]}"; do
    printf '%s' "$seed" >"$corpus/seed-$i"
    i=$((i + 1))
  done
  # Inputs that need more than one line are files in fuzz/<name>.corpus/.
  if [[ -d "$here/fuzz/$name.corpus" ]]; then
    cp "$here/fuzz/$name.corpus/"* "$corpus/"
  fi
  if [[ -f "$here/fuzz/$name.seeds" ]]; then
    while IFS= read -r seed || [[ -n "$seed" ]]; do
      printf '%s' "$seed" >"$corpus/seed-$i"
      i=$((i + 1))
    done <"$here/fuzz/$name.seeds"
  fi
  dict="$here/fuzz/$name.dict"
  [[ -f "$dict" ]] || dict="$here/fuzz/json.dict"
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict="$dict" -artifact_prefix="$work/$name/artifacts/" \
      -print_final_stats=0 "$corpus" >"$work/$name/log" 2>&1; then
    status=1
    kept="$build/fuzz/crashes/$name"
    mkdir -p "$kept"
    cp "$work/$name/artifacts/"* "$kept/" 2>/dev/null || true
    tail -n 40 "$work/$name/log"
    echo "fuzz: $name FAILED; inputs kept in $kept"
  else
    tail -n 1 "$work/$name/log"
  fi
done <"$build/fuzz/targets.txt"
exit $status
