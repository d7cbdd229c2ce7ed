#!/bin/sh
# Builds consumer.c the way a user would, with nothing but the compiler and
# `pkg-config --cflags --libs kestrane_utils`, then runs it: the program must
# find the installed library when it starts.
# Usage: pkg_config_cli.sh CC PKGCONFIG_DIR OUT_DIR "CFLAGS" "LDFLAGS"
set -eu
cc=$1 pcdir=$2 out=$3 cflags=$4 ldflags=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
mkdir -p "$out"
printf '#include "svr_common.h"\n#include "svr_squeue.h"\n' >"$out/kestrane_all_headers.h"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs kestrane_utils)
# The flags are word lists by design.
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic-errors $cflags -I"$out" "$here/consumer.c" -o "$out/consumer" \
  $flags $ldflags
# No LD_LIBRARY_PATH: the run path that the .pc carries must do.
env -u LD_LIBRARY_PATH "$out/consumer"
