#!/usr/bin/env bash
# scripts/check-layers passes on this checkout, and fails on a copy of it with an include planted
# across the layers, naming the file, the line and the include.
#   check-layers-test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

"$source_dir/scripts/check-layers" "$source_dir" >/dev/null

fails_with() {
  local expected=$1 out
  if out=$("$source_dir/scripts/check-layers" "$work/tree" 2>&1); then
    echo "check-layers passed a tree it should fail: $expected" >&2
    exit 1
  fi
  if ! grep -qF -- "$expected" <<<"$out"; then
    echo "check-layers did not say: $expected" >&2
    echo "$out" >&2
    exit 1
  fi
}

plant() {  # plant FILE LINE: a copy of the sources with LINE added at the top of FILE
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/src" "$source_dir/tools" "$work/tree/"
  local file=$work/tree/$1
  { echo "$2"; cat "$file"; } >"$file.new"
  mv "$file.new" "$file"
}

# Upward: the portable page layer reaching into the panel.
plant src/forms/ReadPage.cpp '#include "ui/EntrywardenWnd.h"'
fails_with 'src/forms/ReadPage.cpp:1: #include "ui/EntrywardenWnd.h": src/forms may not use ui'
# Sideways: the host program reaching into the plugin's store.
plant tools/spxhost/main.cpp '#include "store/Records.h"'
fails_with 'tools/spxhost/main.cpp:1: #include "store/Records.h": tools/spxhost may not use store'
# A portable layer taking in Windows.
plant src/commands/Clear.cpp '#include <windows.h>'
fails_with 'src/commands/Clear.cpp:1: #include <windows.h>: src/commands is portable'
# A new folder nobody placed in the table.
plant src/forms/ReadPage.cpp ''
mkdir -p "$work/tree/src/extra"
fails_with 'src/extra is not in the table of layers'
echo "check-layers: passes here, fails on each planted include"
