#!/usr/bin/env bash
# The build's check of the links across the layers (cmake/Layers.cmake): a small project with a
# table of its own configures as it stands, and fails, naming the target and the link, with each
# planted link that its table does not allow.
#   layer-links-test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
project=$work/project
mkdir -p "$project/cmake"
cp "$source_dir/cmake/Layers.cmake" "$project/cmake/"
cat >"$project/cmake/layers.txt" <<'EOF'
# folder       may include        runs       its Windows side
src/win        -                  windows
src/store      win                portable   PlatformWin32.cpp
src/forms      store              portable
src/ui         forms,store,win    windows
tools/tool     store              native
EOF
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(layer_links CXX)
include(cmake/Layers.cmake)
file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/tools/*)
foreach(folder ${folders})
  add_subdirectory(${folder})
endforeach()
EOF
folder() {  # folder DIR CMAKE-TEXT SOURCE...: a folder of the project with its CMakeLists
  local dir=$project/$1 text=$2
  shift 2
  mkdir -p "$dir"
  printf '%s\ninclude(${CMAKE_CURRENT_SOURCE_DIR}/plant.cmake OPTIONAL)\n' "$text" >"$dir/CMakeLists.txt"
  for source in "$@"; do
    : >"$dir/$source"
  done
}
folder src/win 'add_library(win STATIC Win.cpp)' Win.cpp
# A private link passes the library on, not its headers: forms reaches store, never win.
folder src/store 'add_library(store STATIC Store.cpp)
add_library(platform STATIC PlatformWin32.cpp)
target_link_libraries(platform PUBLIC store PRIVATE win)' Store.cpp PlatformWin32.cpp
folder src/forms 'add_library(forms STATIC Forms.cpp)
target_link_libraries(forms PUBLIC platform)' Forms.cpp
folder src/ui 'add_library(ui STATIC Ui.cpp)
add_library(layer::ui ALIAS ui)
target_link_libraries(ui PUBLIC forms win)' Ui.cpp
folder tools/tool 'add_library(tool STATIC Tool.cpp)
target_link_libraries(tool PRIVATE store)' Tool.cpp

configure() {
  cmake -S "$project" -B "$work/build" >"$work/out" 2>&1
}
configure || {
  echo "the project as it stands does not configure:" >&2
  cat "$work/out" >&2
  exit 1
}

failures=0
# plant_fails FOLDER CMAKE-TEXT EXPECTED...: with CMAKE-TEXT added to FOLDER, configuring fails
# and says each EXPECTED.
plant_fails() {
  local dir=$project/$1 text=$2 expected
  shift 2
  if [[ $dir == */src/extra ]]; then
    folder src/extra "$text" Extra.cpp
  else
    echo "$text" >"$dir/plant.cmake"
  fi
  if configure; then
    echo "configured with a link the table does not allow: $text" >&2
    failures=$((failures + 1))
  else
    for expected in "$@"; do
      if ! grep -qF -- "$expected" "$work/out"; then
        echo "configuring with '$text' did not say: $expected" >&2
        cat "$work/out" >&2
        failures=$((failures + 1))
      fi
    done
  fi
  rm -rf "$dir/plant.cmake" "$project/src/extra"
}

# Upward, through an alias.
plant_fails src/forms 'target_link_libraries(forms PRIVATE layer::ui)' \
  'forms (src/forms) links ui (src/ui), which src/forms may not use'
# A portable layer's own code reaching the Windows layer: the layer itself fails, and so does
# the one above it that the link hands the Windows layer's headers to.
plant_fails src/store 'target_link_libraries(store PUBLIC win)' \
  'store (src/store, portable) links win, but is built from Store.cpp, which is not its Windows side' \
  'forms (src/forms) links win (src/win), which src/forms may not use'
# A layer using a tool.
plant_fails src/ui 'target_link_libraries(ui PRIVATE tool)' \
  'ui (src/ui) links tool (tools/tool), which src/ui may not use'
# A tool using a layer its line does not name.
plant_fails tools/tool 'target_link_libraries(tool PRIVATE win)' \
  'tool (tools/tool) links win (src/win), which tools/tool may not use'
# A folder nobody placed in the table.
plant_fails src/extra 'add_library(extra STATIC Extra.cpp)' \
  'extra is made in src/extra, which is not in the table of layers'

configure || {
  echo "the project does not configure again once the plants are gone:" >&2
  cat "$work/out" >&2
  exit 1
}
((failures == 0)) || exit 1
echo "layer links: the project configures, and fails on each planted link"
