#!/usr/bin/env bash
# End to end: the real program on a virtual X server. It starts build/release/app/ombrin (or
# $OMBRIN_APP_BIN) with the xcb platform under Xvfb, adds a few files of the shared corpus through
# File > Open, saves them through File > Save into an empty output folder, checks the written GIFs
# with giflib (and, where the team's gifref is there, that they play as their sources do), takes
# screenshots, and ends the program through File > Exit while an add batch of large files runs
# (within the time of one file; a drop meanwhile is refused).
#
# Exit 0 when all holds, 1 on a failure, 77 when it cannot run here (no corpus, no Xvfb, no
# xdotool): ctest reports that as skipped. Screenshots go to $OMBRIN_E2E_SHOTS (default
# build/e2e). Every step waits for what the program shows (a window of a given title, the totals
# under the list, files written, the clipboard), never for a fixed time, so a slow or loaded
# machine (a sanitizer build) only takes longer. Every wait has a generous time-out; the whole run
# is bounded by $OMBRIN_E2E_TIMEOUT seconds.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "e2e: SKIP: $*"; exit 77; }

if [ "${OMBRIN_E2E_INSIDE:-}" != 1 ]; then
  corpus=${OMBRIN_CORPUS_DIR:-${OMBRIN_CORPUS:-$here/../shared/corpus}}
  [ -d "$corpus/gif" ] || skip "no corpus at $corpus"
  for tool in xvfb-run Xvfb xdotool import xauth; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  app=${OMBRIN_APP_BIN:-$here/build/release/app/ombrin}
  if [ ! -x "$app" ]; then
    echo "e2e: building $app"
    cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIN_APP=ON >/dev/null &&
      cmake --build "$here/build/release" -j "${OMBRIN_JOBS:-6}" --target ombrin >/dev/null || { echo "e2e: build failed"; exit 1; }
  fi
  export OMBRIN_E2E_INSIDE=1 OMBRIN_APP_BIN=$app OMBRIN_E2E_CORPUS=$corpus
  export OMBRIN_E2E_SHOTS=${OMBRIN_E2E_SHOTS:-$here/build/e2e}
  # xvfb-run -a picks a free server number; the run as a whole is bounded.
  exec timeout -k 5 "${OMBRIN_E2E_TIMEOUT:-600}" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

# ---- on the virtual server ----
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
corpus=$OMBRIN_E2E_CORPUS
shots=$OMBRIN_E2E_SHOTS
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrin-e2e.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; sleep 0.5; kill -9 "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e: FAIL: $*"
  shot "failure" || true
  cp "$work"/*.log "$shots/" 2>/dev/null
  if [ -n "$pid" ]; then
    echo "e2e: the program's visible windows:"
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      echo "  $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xdotool getwindowgeometry "$w" 2>/dev/null | tr -s '\n ' ' ')"
    done
    [ -s "$work/ombrin.log" ] && { echo "e2e: the program said:"; tail -20 "$work/ombrin.log" | sed 's/^/  /'; }
  fi
  exit 1
}
shot() { import -window root "$shots/$1.png" 2>/dev/null && echo "e2e: screenshot $shots/$1.png"; }

# The program in a folder of its own: its settings file and temporary files live beside it.
bin=$work/bin in=$work/in out=$work/out
mkdir -p "$bin" "$in" "$out" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
cp "$OMBRIN_APP_BIN" "$bin/ombrin"
[ -d "$(dirname "$OMBRIN_APP_BIN")/help" ] && cp -r "$(dirname "$OMBRIN_APP_BIN")/help" "$bin/"

# A still picture, a large still one, animations (one with a local colour table per frame) and
# an interlaced one: the kinds a user meets first.
files=(
  deb-bambam/data_dog.gif
  deb-gbrowse/figures_figure10.gif
  deb-gdk-pixbuf-tests/gdk-pixbuf_test-animation.gif
  deb-crmsh-doc/img_loader.gif
  deb-fvwm-crystal/fvwm-crystal_dancing-tux.gif
  deb-apache2-data/icons_diskimg.gif
)
names=()
for f in "${files[@]}"; do
  [ -f "$corpus/gif/$f" ] || continue
  cp "$corpus/gif/$f" "$in/"
  names+=("$(basename "$f")")
done
[ "${#names[@]}" -ge 2 ] || { echo "e2e: SKIP: the chosen corpus files are missing"; exit 77; }
# And a true-colour bitmap, which the window converts to a GIF.
bmp=$corpus/import/bmp/bmpsuite/g_rgb24pal.bmp
[ -f "$bmp" ] && cp "$bmp" "$in/" && names+=("$(basename "$bmp")")

# gifprobe takes the window's road for one file: what it writes is what the window saves.
probe=${OMBRIN_GIFPROBE_BIN:-$(dirname "$OMBRIN_APP_BIN")/../bench/gifprobe}
[ -x "$probe" ] || { echo "e2e: no gifprobe at $probe (OMBRIN_GIFPROBE_BIN): the saved bytes are not compared"; probe=; }

# Settings: the open dialog starts in the input folder, the output folder is the empty one, and
# Save writes there (not beside the sources).
cat > "$bin/ombrin.ini" <<INI
[State]
Left=40
Top=30
Width=1000
Height=700

[Dir]
Open=$in/
Save=$out/

[Options]
SameDir=0
ClearOnAdd=1
INI

# giflib reads every written file; gifref, where the team's tools are, compares playback.
cat > "$work/gifcheck.c" <<'C'
#include <gif_lib.h>
#include <stdio.h>
int main(int argc, char** argv) {
  int err = 0;
  GifFileType* g = DGifOpenFileName(argv[1], &err);
  if (!g) { printf("open failed: %s\n", GifErrorString(err)); return 1; }
  if (DGifSlurp(g) != GIF_OK) { printf("decode failed: %s\n", GifErrorString(g->Error)); return 1; }
  printf("%dx%d frames %d\n", g->SWidth, g->SHeight, g->ImageCount);
  int ok = g->ImageCount > 0;
  DGifCloseFile(g, &err);
  return ok ? 0 : 1;
}
C
gcc -O1 -o "$work/gifcheck" "$work/gifcheck.c" -lgif 2>/dev/null || skip "giflib (libgif-dev) is needed to check the output"
gifref=
tools=${OMBRIN_TOOLS:-$(dirname "$corpus")/tools}
if [ -f "$tools/gifref.c" ] && gcc -O2 -o "$work/gifref" "$tools/gifref.c" -lgif 2>/dev/null; then
  gifref=$work/gifref
else
  echo "e2e: no gifref in $tools (OMBRIN_TOOLS): playback is not compared"
fi

# poll TENTHS CMD...: runs CMD every 0.1 s until it holds (0), or gives 1 once TENTHS tenths of a
# second have passed. Leaves the tenths of a second waited in $waited.
poll() {
  local start
  start=$(date +%s%N)
  until "${@:2}"; do
    waited=$((($(date +%s%N) - start) / 100000000))
    [ "$waited" -ge "$1" ] && return 1
    sleep 0.1
  done
  waited=$((($(date +%s%N) - start) / 100000000))
}
# The visible window of the program titled exactly $1 (its id printed), if any. By its title:
# a tool tip or a closing menu is a window of the program too, titled with the program's name.
titled() {
  xdotool search --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | grep -vx "$main" | sort -n | tail -1 | grep .
}
# Waits (up to $2 s) for the window titled $1, and prints its id.
wait_dialog() { poll $(($2 * 10)) titled "$1" >/dev/null && titled "$1"; }
# Whether window $1 is closed or hidden; wait_gone waits (up to $2 s) for it.
gone() { ! { xdotool getwindowname "$1" >/dev/null 2>&1 && [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -x "$1")" ]; }; }
wait_gone() { poll $(($2 * 10)) gone "$1"; }
# No window manager here: focus is given by hand, and keys go to the focused window.
# Whether window $1 has the focus; when not, it is asked for again.
focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
  timeout 5 xdotool windowfocus "$1" >/dev/null 2>&1
  return 1
}
focus() {
  timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  # Keys sent before the window has the focus are lost.
  poll 300 focused "$1" || fail "window $1 never got the keyboard focus"
}
# The pointer out of every window of the program (the corner of the screen), so no tool tip
# opens where a menu or a dialog is looked for.
park() { xdotool mousemove 1275 1019; }
visible_ids() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort -n; }
# A visible window of the program that is not among the ids in $1 (its id printed), if any.
new_visible() { comm -13 <(echo "$1") <(visible_ids) | grep . | tail -1; }
menu() {  # menu LETTER ITEM: a menu by Alt and its letter, then the item's mnemonic
  local before popup try
  park
  focus "$main"
  before=$(visible_ids)
  xdotool key --clearmodifiers "alt+$1"
  # The menu's popup is a window of its own: wait until it shows.
  poll 300 new_visible "$before" >/dev/null || fail "the menu alt+$1 did not open"
  popup=$(new_visible "$before")
  # Until the popup has gone: a closing popup still listed would pass for the dialog that the
  # item opens. A key that came before the popup took the keyboard is lost: the menu stays
  # open, and the key is given again.
  for try in 1 2 3; do
    xdotool key "$2"
    wait_gone "$popup" 10 && return 0
  done
  fail "the menu alt+$1 did not close on $2"
}
# Waits (up to $2 s) until the screen's crop $1 (WxH+X+Y) holds still: the same in two captures
# a quarter of a second apart.
settled() {
  import -window root -crop "$1" "$work/settle-a.png" && sleep 0.25 && import -window root -crop "$1" "$work/settle-b.png" &&
    [ "$(compare -metric AE "$work/settle-a.png" "$work/settle-b.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]
}
wait_settled() { poll $(($2 * 10)) settled "$1"; }
# The window's picture, for screenshots taken once it has been drawn.
window_crop=1000x700+40+30

cd "$bin"
"$bin/ombrin" > "$work/ombrin.log" 2>&1 &
pid=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name '^Ombrin$' 2>/dev/null | head -1)
[ -n "$main" ] || fail "the main window did not appear ($(cat "$work/ombrin.log"))"
# The settings place the window: it is ready once it stands there, drawn.
placed() { xdotool getwindowgeometry "$main" 2>/dev/null | grep -q "Geometry: 1000x700"; }
poll 600 placed || fail "the main window never took the size of its settings: $(xdotool getwindowgeometry "$main")"
wait_settled "$window_crop" 60 || fail "the main window never finished drawing"
geometry=$(xdotool getwindowgeometry "$main" | tr '\n' ' ')
echo "e2e: main window $main: $geometry"
shot 1-started
# Where the totals labels are (below the list, right-aligned to it, at the window's place and size
# set above).
totals=230x50+200+655
mark_totals() { import -window root -crop "$totals" "$work/totals0.png"; }
# The totals differ from the marked ones and hold still: they are set once, as a batch ends.
totals_changed() {
  import -window root -crop "$totals" "$work/totals.png" &&
    [ "$(compare -metric AE "$work/totals0.png" "$work/totals.png" null: 2>&1 | cut -d' ' -f1)" != 0 ] &&
    settled "$totals"
}
# A batch of files a user adds: a sanitizer build under load takes a minute.
batch_tenths=1800
mark_totals

# File > Open, the files typed into the dialog's name field.
menu f o
dialog=$(wait_dialog Open 60) || fail "no open dialog"
echo "e2e: open dialog: $(xdotool getwindowname "$dialog")"
focus "$dialog"
typed=""
for n in "${names[@]}"; do typed+="\"$n\" "; done
xdotool type --delay 5 "$typed"
shot 2-open-dialog
xdotool key Return
wait_gone "$dialog" 60 || fail "the open dialog stayed open"
# The add batch has ended when the totals under the list show numbers.
poll "$batch_tenths" totals_changed || fail "the totals never changed: the add batch did not end"
echo "e2e: the add batch ended after about $((waited / 10)).$((waited % 10)) s"
wait_settled "$window_crop" 60
shot 3-files-added

# A click on the dancing Tux's row previews it, and the preview plays: two pictures of the
# preview a moment apart differ. The window's place and size come from the settings above; the
# rows are about 14 pixels high, the first one's middle 102 pixels below the window's top.
tux=-1
for i in "${!names[@]}"; do [ "${names[$i]}" = fvwm-crystal_dancing-tux.gif ] && tux=$i; done
preview=620x490+410+180
# The preview differs from the one captured in $work/preview0.png.
preview_changed() {
  import -window root -crop "$preview" "$work/preview.png" &&
    [ "$(compare -metric AE "$work/preview0.png" "$work/preview.png" null: 2>&1 | cut -d' ' -f1)" != 0 ]
}
# Two pictures of the preview 350 ms apart differ: it plays.
moving() {
  import -window root -crop "$preview" "$work/a.png" && sleep 0.35 && import -window root -crop "$preview" "$work/b.png" || return 1
  # compare exits 1 when the pictures differ: its count is what tells.
  moved=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | cut -d' ' -f1)
  [ "${moved%.*}" -gt 0 ] 2>/dev/null
}
if [ "$tux" -ge 0 ]; then
  import -window root -crop "$preview" "$work/preview0.png"
  xdotool mousemove --window "$main" 60 $((132 + 14 * tux)) click 1
  park
  poll 600 preview_changed || fail "a click on the animation's row did not preview it"
  shot 3b-animation-a
  poll 300 moving || fail "the animated preview does not move"
  shot 3c-animation-b
  echo "e2e: the animated preview changed $moved pixels in 350 ms"
fi

# File > Save: the folder browser starts in the output folder; OK takes it.
menu f s
dialog=$(wait_dialog "Browse for Output Folder" 60) || fail "no folder browser on Save"
echo "e2e: save asks: $(xdotool getwindowname "$dialog")"
focus "$dialog"
shot 4-save-folder
xdotool key Return
wait_gone "$dialog" 60 || fail "the folder browser stayed open"
# Each GIF is written to a temporary file and renamed: the batch is done when all are there and
# no temporary one is left.
all_written() { [ "$(ls "$out" | grep -c '\.gif$')" -ge "${#names[@]}" ] && ! ls -A "$out" | grep -qv '\.gif$'; }
poll "$batch_tenths" all_written || fail "only $(ls "$out" | wc -l) of ${#names[@]} files written to the output folder"
shot 5-saved

# The written files: every one read by giflib, none larger than its source (a larger result is
# unticked and not saved), each the bytes gifprobe optimize writes, and, with gifref, each GIF
# plays as its source does.
status=0
for n in "${names[@]}"; do
  o=$out/${n%.*}.gif
  [ -f "$o" ] || { echo "e2e: missing $o"; status=1; continue; }
  info=$("$work/gifcheck" "$o") || { echo "e2e: giflib cannot read $o: $info"; status=1; continue; }
  before=$(stat -c %s "$in/$n") after=$(stat -c %s "$o")
  [ "$after" -le "$before" ] || { echo "e2e: $n grew from $before to $after bytes"; status=1; }
  if [ -n "$probe" ]; then
    "$probe" optimize "$in/$n" "$work/probe.gif" >/dev/null 2>&1 && cmp -s "$o" "$work/probe.gif" ||
      { echo "e2e: $n: the window saved other bytes than gifprobe optimize writes"; status=1; }
  fi
  played=
  if [ -n "$gifref" ] && [ "${n##*.}" = gif ]; then
    played=", plays as its source"
    [ "$("$gifref" play "$in/$n")" = "$("$gifref" play "$o")" ] || { echo "e2e: $n plays differently after saving"; status=1; }
  fi
  echo "e2e: $n: $before -> $after bytes, $info${probe:+, as gifprobe writes it}$played"
done
ls "$out" | grep -v '\.gif$' | grep -q . && { echo "e2e: stray files in the output folder: $(ls "$out")"; status=1; }

# Another program on the server (tests/app/xpeer): a file manager's drag, a clipboard reader, a
# paint program's copy.
peer=${OMBRIN_PEER_BIN:-$(dirname "$OMBRIN_APP_BIN")/../tests/app/ombrin_xpeer}
# drag_files LOG FILE...: the peer drags the files onto the list, as a file manager does; LOG
# gets the drop action the peer heard back ("drop copy", "drop none").
drag_files() {
  local log=$1 dpid xy
  shift
  "$peer" drag "$@" > "$log" 2>&1 &
  dpid=$!
  timeout 60 xdotool search --sync --onlyvisible --pid "$dpid" --name '^Drag source$' >/dev/null 2>&1 ||
    fail "the drag source did not appear"
  xdotool mousemove 1160 120 mousedown 1
  for xy in "1100 150" "1000 200" "800 300" "500 400" "300 420" "200 430"; do
    xdotool mousemove $xy
    sleep 0.15
  done
  sleep 0.3
  xdotool mouseup 1
  park
  poll 600 grep -q "^drop" "$log" || { kill "$dpid"; fail "the drag did not end: $(cat "$log")"; }
  # Under X the drag ends at the drop, before the target has asked the source for the files: the
  # source must live on until they were taken (killed earlier, the drop holds no files). It ends
  # by itself then, or at once after a refused drop.
  poll 600 grep -q -e "^data " -e "^drop none" "$log" || { kill "$dpid"; fail "the drag source never ended: $(cat "$log")"; }
  wait "$dpid" 2>/dev/null
  cp "$log" "$shots/" 2>/dev/null
}

# A drop from a file manager: a JPEG, a bitmap and a GIF dragged onto the list (Clear On Add is
# on, so they replace the rows). The drag source reports the drop action it got back.
dropped=()
mkdir -p "$work/drop"
for f in import/jpeg/debsrc-firefox-esr/downscaled.jpg import/bmp/bmpsuite/g_rgb24pal.bmp gif/deb-euler-doc/images_shot8.gif; do
  src=$(dirname "$corpus")/$(basename "$corpus")/$f
  [ -f "$src" ] && cp "$src" "$work/drop/" && dropped+=("$work/drop/$(basename "$f")")
done
if [ ! -x "$peer" ]; then
  echo "e2e: no peer program at $peer (OMBRIN_PEER_BIN): drop and clipboard are not tried"
elif [ "${#dropped[@]}" -gt 0 ]; then
  mark_totals
  drag_files "$work/drag.log" "${dropped[@]}"
  grep -q "drop copy" "$work/drag.log" || fail "the window did not take the drop with the copy action: $(cat "$work/drag.log")"
  grep -q "data taken" "$work/drag.log" || fail "the window never asked the drag source for the files: $(cat "$work/drag.log")"
  poll "$batch_tenths" totals_changed || fail "the dropped files were not added"
  wait_settled "$window_crop" 60
  echo "e2e: dropped ${#dropped[@]} files with the copy action"
  shot 6-dropped

  # copy_row ROW WANT: a click on the row previews it, then the tool bar's Copy button copies
  # the preview; another program reads the clipboard until it holds WANT ("gif BYTES image
  # WxH", BYTES "+" for any but 0). Copy is pressed again while the clipboard holds another
  # picture: the click's preview may not have come yet.
  copy_row() {
    xdotool mousemove --window "$main" 60 $((132 + 14 * $1)) click 1
    copied_as() {
      xdotool mousemove 188 63 click 1
      park
      copied=$("$peer" clipboard-gif "$work/copied.gif") || return 1
      case $2 in
        "gif + "*) [ "${copied%% image*}" != "gif 0" ] && [ "${copied##*image }" = "${2##*image }" ] ;;
        *) [ "$copied" = "$2" ] ;;
      esac
    }
    poll 600 copied_as "$1" "$2"
  }
  # Copy of the dropped GIF's preview: another program finds "image/gif" bytes, a GIF of the
  # picture's size, beside an image of that size.
  gifsize=$("$work/gifcheck" "${dropped[2]}") || fail "giflib cannot read ${dropped[2]}"
  copy_row 2 "gif + image ${gifsize%% *}" || fail "another program does not find the GIF's copy: $copied"
  echo "e2e: another program reads the copy: $copied"
  gifinfo=$("$work/gifcheck" "$work/copied.gif") || fail "the copied image/gif bytes are no GIF giflib reads"
  size=${copied##*image }
  [ "$size" != 0x0 ] && [ "${gifinfo%% *}" = "$size" ] || fail "the copied GIF ($gifinfo) and image ($size) differ"
  if [ -n "$gifref" ] && [ "$("$gifref" play "${dropped[2]}")" != "$("$gifref" play "$work/copied.gif")" ]; then
    fail "the copied GIF does not play as the file it shows"
  fi

  # Copy of the dropped JPEG's preview: a picture without GIF bytes, an image of its size.
  copy_row 0 "gif 0 image 100x100" || fail "the JPEG's copy is not its 100 x 100 picture: $copied"
  echo "e2e: another program reads the JPEG's copy: $copied"

  # Paste of a paint program's true-colour picture: it becomes a row of its own.
  "$peer" set-image 120 80 > "$work/peer.log" 2>&1 &
  ppid=$!
  poll 600 grep -q ready "$work/peer.log" || fail "the peer never owned the clipboard"
  mark_totals
  menu e p
  poll "$batch_tenths" totals_changed || fail "the pasted picture was not added"
  wait_settled "$window_crop" 60
  echo "e2e: pasted another program's 120 x 80 true-colour picture"
  shot 7-pasted
  kill "$ppid" 2>/dev/null
fi

# Names as old archives and long-winded exports have them: one that is no UTF-8 (Latin-1
# "caf\xE9") and one of 240 bytes, far wider than the window: dropped, added, saved under the
# same bytes, and the window no wider for them.
if [ -x "$peer" ] && [ "${#names[@]}" -ge 2 ]; then
  latin1=$(printf 'caf\xe9.gif')
  long=$(printf 'long-name-%0226d.gif' 0)
  mkdir -p "$work/names"
  cp "$in/${names[0]}" "$work/names/$latin1"
  cp "$in/${names[1]}" "$work/names/$long"
  window_width() { xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
  width_before=$(window_width)
  mark_totals
  drag_files "$work/drag-names.log" "$work/names/$latin1" "$work/names/$long"
  grep -q "drop copy" "$work/drag-names.log" || fail "the names were not taken: $(cat "$work/drag-names.log")"
  grep -q "data taken" "$work/drag-names.log" || fail "the window never asked for the names: $(cat "$work/drag-names.log")"
  poll "$batch_tenths" totals_changed || fail "the names were not added"
  wait_settled "$window_crop" 60
  shot 7b-names-added
  [ "$(window_width)" = "$width_before" ] || fail "the long name widened the window from $width_before to $(window_width) pixels"
  # The long name's row, previewed: its path and name are cut in the labels, not the window.
  import -window root -crop "$preview" "$work/preview0.png"
  xdotool mousemove --window "$main" 60 $((132 + 14)) click 1
  park
  poll 600 preview_changed || fail "a click on the long name's row did not preview it"
  wait_settled "$window_crop" 60
  shot 7c-long-name-previewed
  [ "$(window_width)" = "$width_before" ] || fail "the long name's preview widened the window from $width_before to $(window_width) pixels"
  menu f s
  dialog=$(wait_dialog "Browse for Output Folder" 60) || fail "no folder browser on Save"
  focus "$dialog"
  xdotool key Return
  wait_gone "$dialog" 60 || fail "the folder browser stayed open"
  both_written() { [ -f "$out/$latin1" ] && [ -f "$out/$long" ] && ! ls -A "$out" | grep -qv '\.gif$'; }
  poll "$batch_tenths" both_written || fail "the names were not saved under their own bytes: $(ls "$out" | od -c | head -5)"
  wait_settled "$window_crop" 60
  shot 7d-names-saved
  # Each is its source's GIF: the same bytes as the first save of that source.
  for pair in "$latin1:${names[0]}" "$long:${names[1]}"; do
    saved=$out/${pair%%:*}
    first=$out/$(basename "${pair##*:}" .gif).gif
    "$work/gifcheck" "$saved" >/dev/null || fail "giflib cannot read $saved"
    cmp -s "$saved" "$first" || fail "$saved is not the GIF of its source"
  done
  echo "e2e: a name that is no UTF-8 and a 240-byte name were added and saved under their own bytes; the window kept its width ($width_before px)"
fi

ended() { ! kill -0 "$pid" 2>/dev/null; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# File > Exit during an add batch ends the program once the file in hand is done, as Esc stops
# the batch, not once the whole batch is; a drop meanwhile is refused in the drag protocol. The
# time of one file is gifprobe's on the same road, measured before and after (the slower of the
# two, as the machine's load changes), with room for the file in hand having just begun.
big=$corpus/gif/deb-psi-notify/psi-notify_demo.gif
if [ -f "$big" ] && [ -x "$peer" ] && [ "${#dropped[@]}" -gt 0 ]; then
  mkdir -p "$work/big"
  bigs=()
  for i in $(seq 1 16); do cp "$big" "$work/big/big$i.gif"; bigs+=("$work/big/big$i.gif"); done
  one=
  one_file() {
    local t0
    t0=$(now)
    "$probe" optimize "${bigs[0]}" "$work/big.out.gif" >/dev/null || fail "gifprobe could not optimize $big"
    seconds "$t0" "$(now)"
  }
  [ -n "$probe" ] && one=$(one_file) && echo "e2e: one large file takes gifprobe $one s"
  drag_files "$work/drag-big.log" "${bigs[@]}"
  grep -q "drop copy" "$work/drag-big.log" || fail "the large files were not taken: $(cat "$work/drag-big.log")"
  drag_files "$work/drag-busy.log" "${dropped[0]}"
  grep -q "drop none" "$work/drag-busy.log" ||
    fail "a drop during the batch was not refused in the drag protocol: $(cat "$work/drag-busy.log")"
  echo "e2e: a drop during the add batch was refused (the drag source heard: $(grep '^drop' "$work/drag-busy.log"))"
  shot 8-exit-during-batch
  menu f x
  t0=$(now)
  poll 1200 ended || fail "the program did not end after File > Exit during an add batch"
  took=$(seconds "$t0" "$(now)")
  echo "e2e: File > Exit during a batch of ${#bigs[@]} large files ended the program in $took s"
  if [ -n "$one" ]; then
    after=$(one_file)
    echo "e2e: one large file takes gifprobe $after s now"
    awk -v t="$took" -v a="$one" -v b="$after" 'BEGIN { o = a > b ? a : b; exit !(t <= 2 * o + 1) }' ||
      fail "File > Exit during an add batch took $took s, longer than one file ($one s, then $after s)"
  fi
else
  # File > Exit ends the program, which writes its settings.
  menu f x
  poll 600 ended || fail "the program did not end after File > Exit"
fi
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || { echo "e2e: the program ended with $rc: $(cat "$work/ombrin.log")"; status=1; }
leftover=$(find "$bin" "${XDG_CACHE_HOME:-$HOME/.cache}/Ombrin" -maxdepth 1 -name '~Clipboard*' 2>/dev/null)
[ -z "$leftover" ] || { echo "e2e: the paste's temporary files outlived the program: $leftover"; status=1; }
grep -q "^Save=$out/\$" "$bin/ombrin.ini" || { echo "e2e: the settings file lost the output folder:"; cat "$bin/ombrin.ini"; status=1; }
[ -s "$work/ombrin.log" ] && { echo "e2e: the program said:"; sed 's/^/  /' "$work/ombrin.log" | head -20; }
[ "$status" -eq 0 ] && echo "e2e: passed (${#names[@]} files)"
exit "$status"
