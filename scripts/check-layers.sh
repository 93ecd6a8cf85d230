#!/bin/sh
# Checks that includes follow the layers' arrows: every #include of a source
# folder must name a header of its own layer or of a layer it may use. The
# project includes from its root ("platform/ui/tform.h") and, inside a folder,
# by plain name ("tform.h"); both are resolved as the compiler does (beside the
# including file first, then from the root). A generated export header
# (<target>_export.h) belongs to the folder that declares <target> with
# hq_library; ui_*.h and *.moc belong to the including folder. Each include
# that breaks an arrow, or that cannot be resolved, is named with its file and
# line, and the check fails. tests/ and bench/ may use every layer and are not
# checked.
set -eu
cd "$(dirname "$0")/.."

# The layers a folder may include, its own first. Arrows point down only:
# replication -> framework -> host/core -> platform (ui -> data -> server -> core);
# capture (the capture triggers) sits on platform/data, below replication and sync;
# capture/procedures, the server's procedure module, on the server's procedure
# interface alone (the server loads it at run time and includes nothing of it).
# host/app may use the delivery agent's library sync, which uses capture and platform.
# platform/tds (the network face, hqserver) sits beside the data layer on the server.
# Two layers hold no widgets, so that tools link them without a window:
# replication/core (the save, drift, the catalogue file) and host/options (the
# host's command line, settings file and sign-on).
PLATFORM="platform/ui platform/data platform/server platform/core"
allowed() {
  case $1 in
    platform/core)   echo "platform/core" ;;
    platform/server) echo "platform/server platform/core" ;;
    platform/tds)    echo "platform/tds platform/server platform/core" ;;
    platform/data)   echo "platform/data platform/server platform/core" ;;
    platform/ui)     echo "$PLATFORM" ;;
    host/core)       echo "host/core $PLATFORM" ;;
    host/siblings)   echo "host/siblings host/core $PLATFORM" ;;
    host/options)    echo "host/options db platform/core" ;;
    host/app)        echo "host/app host/options host/core sync db $PLATFORM" ;;
    framework)       echo "framework host/core $PLATFORM" ;;
    capture/procedures) echo "capture/procedures platform/server platform/core" ;;
    capture)         echo "capture platform/data platform/server platform/core" ;;
    replication/core) echo "replication/core capture platform/data platform/core" ;;
    replication)     echo "replication replication/core capture framework host/core $PLATFORM" ;;
    plugin)          echo "plugin replication replication/core capture framework host/core $PLATFORM" ;;
    db)              echo "db platform/tds $PLATFORM" ;;
    sync)            echo "sync capture capture/procedures $PLATFORM" ;;
    tools)           echo "tools host/options replication/core capture sync db platform/data platform/server platform/core" ;;
    *)               return 1 ;;
  esac
}
# A folder inside another layer's folder comes before it.
LAYERS="platform/core platform/server platform/tds platform/data platform/ui host/core host/options host/siblings
  host/app capture/procedures capture framework replication/core replication plugin db sync tools"

# The layer of a path relative to the root; empty when it is in none.
layer_of() {
  for l in $LAYERS; do
    case $1 in "$l"/*) echo "$l"; return ;; esac
  done
  case $1 in tests/*) echo tests ;; bench/*) echo bench ;; esac
}

# <target> <folder> for every hq_library of the tree.
EXPORTS=$(grep -rs --include=CMakeLists.txt -E '^[[:space:]]*hq_library\([A-Za-z0-9_]+' . |
  sed -E 's|^\./(.*)/CMakeLists.txt:[[:space:]]*hq_library\(([A-Za-z0-9_]+).*|\2 \1|')

export_layer() {
  target=${1%_export.h}
  echo "$EXPORTS" | while read -r t dir; do
    [ "$t" = "$target" ] && layer_of "$dir/" && break
  done
}

status=0
includes=$(mktemp)
trap 'rm -f "$includes"' EXIT
report() {
  echo "$1:$2: $3" >&2
  status=1
}

files=$(find $LAYERS -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) | sort -u)
for file in $files; do
  from=$(layer_of "$file")
  may=$(allowed "$from")
  dir=$(dirname "$file")
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]*)[">].*/\1 \2 \3/' >"$includes" || true
  while read -r line kind name; do
    target=""
    if [ "$kind" = '"' ] && [ -e "$dir/$name" ]; then
      target=$(realpath -m --relative-to=. "$dir/$name")
      to=$(layer_of "$target")
    elif [ -e "$name" ] && [ -n "$(layer_of "$name")" ]; then
      to=$(layer_of "$name")
    elif [ "$kind" = '<' ]; then
      # A system or Qt header, unless it names a folder of ours.
      case $name in
        platform/*|host/*|capture/*|framework/*|replication/*|plugin/*|db/*|sync/*|tools/*|tests/*|bench/*)
          report "$file" "$line" "#include <$name> names no file of the tree" ;;
      esac
      continue
    else
      case $name in
        */*) to="" ;;
        *_export.h) to=$(export_layer "$name") ;;
        ui_*.h|*.moc|moc_*.cpp) to=$from ;;
        *) to="" ;;
      esac
      if [ -z "$to" ]; then
        report "$file" "$line" "#include \"$name\" cannot be resolved to a layer"
        continue
      fi
    fi
    if [ -z "$to" ]; then
      report "$file" "$line" "#include \"$name\" is outside every layer"
      continue
    fi
    ok=0
    for l in $may; do [ "$l" = "$to" ] && ok=1; done
    [ $ok -eq 1 ] || report "$file" "$line" "$from may not include $to (\"$name\")"
  done <"$includes"
done
if [ $status -eq 0 ]; then
  echo "check-layers: every include follows the arrows"
else
  echo "check-layers: includes against the arrows (see above)" >&2
fi
exit $status
