#!/usr/bin/env bash
# scripts/check-layers passes on this checkout, and fails on a copy of it with one fault planted
# at a time (an include across the layers, a table or a page that says otherwise), naming the
# file, the line and the include; the includes that the layers allow still pass.
#   check-layers-test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
tree=$work/tree
rm -rf "$work"
mkdir -p "$tree"
folders=(src tools tests bench fuzz cmake docs)
for folder in "${folders[@]}"; do
  cp -r "$source_dir/$folder" "$tree/"
done

"$source_dir/scripts/check-layers" "$source_dir" >/dev/null

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}

# Each case: what it does to the copy, the file(s), its text, and what check-layers must say
# ("passes" for a change it must accept).
#   plant  FILE     TEXT          TEXT added as the first line of FILE
#   edit   FILES    SED-SCRIPT    each of FILES run through sed
#   folder DIR      -             a new folder with one source file
failures=0
while IFS='|' read -r kind files text expected; do
  kind=$(trim "$kind")
  [[ -z $kind || $kind == \#* ]] && continue
  files=$(trim "$files")
  text=$(trim "$text")
  expected=$(trim "$expected")
  case $kind in
    plant) { echo "$text"; cat "$tree/$files"; } >"$tree/$files.new" && mv "$tree/$files.new" "$tree/$files" ;;
    edit) for file in $files; do sed -i -e "$text" "$tree/$file"; done ;;
    folder) mkdir -p "$tree/$files" && echo '#include "store/Records.h"' >"$tree/$files/New.cpp" ;;
    *) echo "no such kind of case: $kind" >&2 && exit 2 ;;
  esac
  if out=$("$source_dir/scripts/check-layers" "$tree" 2>&1); then
    if [[ $expected != passes ]]; then
      echo "check-layers passed a tree it should fail: $expected" >&2
      failures=$((failures + 1))
    fi
  elif [[ $expected == passes ]]; then
    echo "check-layers failed on $kind $files $text, which the layers allow:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "check-layers did not say: $expected" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
  # Back to the checkout as it is.
  if [[ $kind == folder ]]; then
    rm -rf "${tree:?}/$files"
  else
    for file in $files; do cp "$source_dir/$file" "$tree/$file"; done
  fi
done <<'CASES'
# A layer of src/ reaching up, in both forms, and a tool reaching sideways.
plant | src/forms/ReadPage.cpp       | #include "ui/EntrywardenWnd.h"     | src/forms/ReadPage.cpp:1: #include "ui/EntrywardenWnd.h": src/forms may not use ui
plant | src/forms/ReadPage.cpp       | #include <ui/EntrywardenWnd.h>     | src/forms/ReadPage.cpp:1: #include <ui/EntrywardenWnd.h>: src/forms may not use ui
plant | src/win/CodePage.cpp         | #include <store/Records.h>         | src/win/CodePage.cpp:1: #include <store/Records.h>: src/win may not use store
plant | tools/spxhost/main.cpp       | #include "store/Records.h"         | tools/spxhost/main.cpp:1: #include "store/Records.h": tools/spxhost may not use store
plant | tools/ewdat/Ewdat.cpp        | #include <commands/Commands.h>     | tools/ewdat/Ewdat.cpp:1: #include <commands/Commands.h>: tools/ewdat may not use commands
plant | src/store/Files.cpp          | #include "../forms/Page.h"         | src/store/Files.cpp:1: #include "../forms/Page.h": reaches out of src/store
# A portable layer taking in Windows: the header, a Windows-only layer (which the store's own
# Windows side may use), another layer's Windows side.
plant | src/commands/Clear.cpp       | #include <windows.h>               | src/commands/Clear.cpp:1: #include <windows.h>: src/commands is portable
plant | src/store/Files.cpp          | #include "win/Unique.h"            | src/store/Files.cpp:1: #include "win/Unique.h": src/store is portable, win is not
plant | src/store/PlatformWin32.cpp  | #include <win/CodePage.h>          | passes
plant | src/commands/Clear.cpp       | #include "spx/SpxApi.h"            | src/commands/Clear.cpp:1: #include "spx/SpxApi.h": src/commands is portable, spx/SpxApi.h is the Windows side of spx
# Tests may include every layer, a tool's headers, their own files and the shared support ...
plant | tests/forms/FormsTest.cpp    | #include <ui/EntrywardenWnd.h>     | passes
plant | tests/store/DataFileTest.cpp | #include "../support/Fakes.h"      | passes
plant | bench/Main.cpp               | #include "page/PageTesting.h"      | passes
# ... but no file of another tests folder, of bench or of fuzz, by name or by a path out.
plant | tests/host/PeTest.cpp        | #include "KilledSaveImages.h"      | tests/host/PeTest.cpp:1: #include "KilledSaveImages.h": private to tests/store
plant | tests/host/PeTest.cpp        | #include <EwdatFixture.h>          | tests/host/PeTest.cpp:1: #include <EwdatFixture.h>: private to tests/ewdat
plant | tests/forms/FormsTest.cpp    | #include "../store/KilledSaveImages.h" | tests/forms/FormsTest.cpp:1: #include "../store/KilledSaveImages.h": private to tests/store
plant | tests/store/RecordsTest.cpp  | #include "Bench.h"                 | tests/store/RecordsTest.cpp:1: #include "Bench.h": private to bench
plant | tests/support/Fakes.h        | #include "EwdatFixture.h"          | tests/support/Fakes.h:1: #include "EwdatFixture.h": private to tests/ewdat
# Nor a header of src/ by another name than its layer's, nor a tool's by its place in the tree
# or its sources.
plant | tests/forms/FormsTest.cpp    | #include "Layout.h"                | tests/forms/FormsTest.cpp:1: #include "Layout.h": src/store/Layout.h is published as store/Layout.h
plant | tests/forms/FormsTest.cpp    | #include "../../src/store/Layout.h" | tests/forms/FormsTest.cpp:1: #include "../../src/store/Layout.h": src/store/Layout.h is published as store/Layout.h
plant | tests/spxhost/HoldingsTest.cpp | #include "tools/spxhost/Host.h"  | tests/spxhost/HoldingsTest.cpp:1: #include "tools/spxhost/Host.h": tools/spxhost/Host.h is published by tools/spxhost's target
plant | tests/spxhost/HoldingsTest.cpp | #include "Host.cpp"              | tests/spxhost/HoldingsTest.cpp:1: #include "Host.cpp": tools/spxhost/Host.cpp is a source file of tools/spxhost, not a header
# The benchmarks and the fuzz targets likewise.
plant | bench/Main.cpp               | #include "KilledSaveImages.h"      | bench/Main.cpp:1: #include "KilledSaveImages.h": private to tests/store
plant | bench/StoreBench.cpp         | #include "../tests/ewdat/EwdatFixture.h" | bench/StoreBench.cpp:1: #include "../tests/ewdat/EwdatFixture.h": private to tests/ewdat
plant | fuzz/SalvageFuzzer.cpp       | #include "StorePages.h"            | fuzz/SalvageFuzzer.cpp:1: #include "StorePages.h": private to bench
plant | fuzz/DecodeStoreFuzzer.cpp   | #include <Records.h>               | fuzz/DecodeStoreFuzzer.cpp:1: #include <Records.h>: src/store/Records.h is published as store/Records.h
# The table rules: a folder it does not place, a layer it does not know, a page that shows it
# otherwise; and a change to it changes what passes.
folder | src/extra                   | -                                  | src/extra is not in the table of layers (cmake/layers.txt)
edit  | cmake/layers.txt docs/architecture.md | s#^\(src/forms  *\)store #\1store,gui# | src/forms may include gui, which is no layer of src/
edit  | docs/architecture.md         | s#^\(src/forms  *\)store #\1commands#  | docs/architecture.md does not show cmake/layers.txt as it is
edit  | cmake/layers.txt docs/architecture.md | s#^\(src/commands  *\)forms,store,spx #\1forms,store    # | #include "spx/Codes.h": src/commands may not use spx
edit  | cmake/layers.txt docs/architecture.md | s#^\(src/store .*\)PlatformWin32.cpp#\1PlatformWin64.cpp# | src/store holds no PlatformWin64.cpp, its Windows side
CASES

((failures == 0)) || exit 1
echo "check-layers: passes here, fails on each planted fault"
