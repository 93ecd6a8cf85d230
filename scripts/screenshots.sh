#!/bin/sh
# Takes the README's screenshots of the main window under Xvfb on a fresh demo
# server: docs/mainwindow-browse.png, docs/mainwindow-new.png while a new group
# is entered, then the table picker and the key-column picker of the first
# table row (docs/tablepicker.png, docs/keypicker.png), the notice for a
# group name too long for its field (docs/length-notice.png) and the
# subscriptions by site (docs/subscriptions.png); in a second session
# the context menu of the table grid (docs/gridmenu.png) and the data
# clipboard's topic dialog (docs/topicdialog.png); in a third session, with
# one trigger dropped, the drift list (docs/drift.png) and the preview of
# saving the first group (docs/preview.png); in a fourth the help context
# editor that Ctrl+F1 opens on the main window, a page name being typed
# (docs/helpcontext.png). Needs a build
# (scripts/build.sh) and installs xdotool.
set -eu
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
command -v xdotool >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y -q xdotool || sudo apt-get install -y -q xdotool; }
DEMO="$(mktemp -d)"
trap 'rm -rf "$DEMO"' EXIT
mkdir -p "$DEMO/demo"
cd "$DEMO/demo"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
  '$ROOT/$BUILD_DIR/bin/hqhost' --demo '$DEMO/demo' --open hqcopy:DLLFormShow & pid=\$!
  sleep 6
  import -window root '$ROOT/docs/mainwindow-browse.png'
  xdotool mousemove 28 37 click 1; sleep 1
  xdotool mousemove 250 123 click 1; xdotool type 'G03'; xdotool key Return
  xdotool type '门店盘点'; xdotool key Return; sleep 1
  import -window root '$ROOT/docs/mainwindow-new.png'
  xdotool mousemove 305 37 click 1; sleep 1
  xdotool mousemove 97 37 click 1; sleep 1
  xdotool mousemove 486 104 click 1; xdotool key ctrl+Return; sleep 2
  import -window root '$ROOT/docs/tablepicker.png'
  xdotool key Escape; sleep 1
  xdotool mousemove 900 110 click 1; xdotool key ctrl+Return; sleep 2
  import -window root '$ROOT/docs/keypicker.png'
  xdotool key Escape; sleep 1
  xdotool mousemove 220 156 click 1; xdotool key ctrl+a
  xdotool type 'a_group_name_far_too_long_for_its_field_of_eighty_bytes_shows_a_notice_box_instead'
  xdotool key Tab; sleep 1
  import -window root '$ROOT/docs/length-notice.png'
  xdotool key Return; sleep 1
  xdotool mousemove 305 37 click 1; sleep 1
  xdotool mousemove 118 69 click 1; sleep 1
  import -window root '$ROOT/docs/subscriptions.png'
  kill \$pid"
# The demo window has no product-code column, so its menus hide the
# clipboard items: for the topic dialog the dictionary takes 表名 for one.
rm -rf "$DEMO/menus"
mkdir -p "$DEMO/menus"
cd "$DEMO/menus"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
  '$ROOT/$BUILD_DIR/bin/hqhost' --demo '$DEMO/menus' --open hqcopy:DLLFormShow & pid=\$!
  sleep 6
  xdotool mousemove 560 104 click 1; sleep 0.5
  xdotool mousemove 560 104 click 3; sleep 1
  import -window root '$ROOT/docs/gridmenu.png'
  xdotool key Escape; sleep 0.5
  '$ROOT/$BUILD_DIR/bin/hqsql' -S '$DEMO/menus' -d zndata \\
    -Q \"insert into efield_cfield (efieldname, cfieldname) values ('self_code', 'tablename')\" >/dev/null
  xdotool mousemove 560 104 click 3; sleep 1
  xdotool mousemove 640 160 click 1; sleep 2
  import -window root '$ROOT/docs/topicdialog.png'
  xdotool key Escape; sleep 1
  kill \$pid"
# A dropped trigger shows as drift; the preview lists what 保存 would run.
rm -rf "$DEMO/drift"
mkdir -p "$DEMO/drift"
cd "$DEMO/drift"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
  '$ROOT/$BUILD_DIR/bin/hqhost' --demo '$DEMO/drift' --open hqcopy:DLLFormShow & pid=\$!
  sleep 6
  kill \$pid; sleep 1
  '$ROOT/$BUILD_DIR/bin/hqsql' -S '$DEMO/drift' -d zndata -Q 'drop trigger dbo.tr_supplier' >/dev/null
  '$ROOT/$BUILD_DIR/bin/hqhost' --demo '$DEMO/drift' --open hqcopy:DLLFormShow & pid=\$!
  sleep 6
  xdotool mousemove 205 69 click 1; sleep 1
  import -window root '$ROOT/docs/drift.png'
  xdotool mousemove 38 69 click 1; sleep 0.5
  xdotool mousemove 97 37 click 1; sleep 1
  xdotool mousemove 442 37 click 1; sleep 2
  import -window root '$ROOT/docs/preview.png'
  kill \$pid"
# Ctrl+F1 in the main window: the demo's admin group has the help-context right.
rm -rf "$DEMO/help"
mkdir -p "$DEMO/help"
cd "$DEMO/help"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
  '$ROOT/$BUILD_DIR/bin/hqhost' --demo '$DEMO/help' --open hqcopy:DLLFormShow & pid=\$!
  sleep 6
  xdotool mousemove 560 104 click 1; sleep 0.5
  xdotool key ctrl+F1; sleep 2
  xdotool mousemove 780 326 click 1; sleep 0.5
  xdotool key F2; xdotool key ctrl+a; xdotool type 'hq_copy_pages.html'; sleep 1
  import -window root '$ROOT/docs/helpcontext.png'
  xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 1
  kill \$pid"
