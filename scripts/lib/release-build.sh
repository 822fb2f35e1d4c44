# The Release build of scripts/demo: the tool and the sample-region generator (sourced, bash).
#
#   source scripts/lib/release-build.sh
#   release_build DIR [cmake args...]   # configure DIR with the extra args, then build
#
# scripts/test builds the same targets with warnings as errors, so the demo's build stays clean.

release_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRASSEL_BUILD_TESTS=OFF -DTRASSEL_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target trassel trassel-sample-data
}
