#!/usr/bin/env bash
# Hostile model files in place of the ship's and the asteroid's: the game shows its menu
# promptly, names each refused model in one line, plays on past the first asteroid spawn (which
# loads the asteroid model), stays small in memory and quits with 0.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 57

SHIP=models/enterprise/enterprise.fbx
ROCK=models/asteroid/asteroid.fbx

# fbx KIND [N]: writes a hostile FBX file of the given kind to standard output.
fbx() {
  perl -e '
    use strict;
    my ($kind, $n) = @ARGV;
    my $ascii = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n";
    # Binary records, written without recursion: Begin/End patch each record'"'"'s end offset.
    my ($out, @open);
    sub header { $out = "Kaydara FBX Binary  \0\x1a\0" . pack("V", $_[0]); @open = (); }
    sub begin { my ($name, $props, $count) = @_; $props //= ""; $count //= 0;
      $open[-1][1] = 1 if @open; push @open, [length $out, 0];
      $out .= pack("VVVC", 0, $count, length $props, length $name) . $name . $props; }
    sub end { my $r = pop @open; $out .= "\0" x 13 if $r->[1];
      substr($out, $r->[0], 4) = pack("V", length $out); }
    sub leaf { begin(@_); end(); }
    sub finish { end() while @open; $out .= "\0" x 173; }
    sub I { "I" . pack("l<", $_[0]) } sub L { "L" . pack("q<", $_[0]) }
    sub S { "S" . pack("V", length $_[0]) . $_[0] }
    sub A { my ($t, $count, $enc, $bytes) = @_; $t . pack("VVV", $count, $enc, length $bytes) . $bytes }
    sub headerext { my $v = shift; begin("FBXHeaderExtension"); leaf("FBXVersion", I($v), 1); end(); }
    # A mesh model (group "Group", mesh "Rock") whose index array is given.
    sub mesh { my $indices = shift;
      header(7400); headerext(7400); begin("Objects");
      begin("Geometry", L(100) . S("Rock\0\1Geometry") . S("Mesh"), 3);
      leaf("Vertices", A("d", 12, 0, pack("d<*", 0,0,0, 1,0,0, 1,1,0, 0,1,0)), 1);
      leaf("PolygonVertexIndex", $indices, 1); end();
      for my $m ([200, "Group", "Null"], [300, "Rock", "Mesh"]) {
        begin("Model", L($m->[0]) . S("$m->[1]\0\1Model") . S($m->[2]), 3); leaf("Version", I(232), 1); end(); }
      end(); begin("Connections");
      for my $c ([200, 0], [300, 200], [100, 300]) { leaf("C", S("OO") . L($c->[0]) . L($c->[1]), 3); }
      finish(); }
    if ($kind eq "ascii_chain") {       # flat in the file, $n levels deep in the scene
      print $ascii, "Objects:  {\n";
      print "\tModel: $_, \"Model::N$_\", \"Null\" {\n\t}\n" for 1 .. $n;
      print "}\nConnections:  {\n";
      print "\tC: \"OO\",$_,", $_ - 1, "\n" for 1 .. $n;
      print "}\n";
    } elsif ($kind eq "ascii_scopes") { # $n scopes inside each other
      print $ascii, "Objects:  {\n", "L: {\n" x $n, "}\n" x $n, "}\n";
    } elsif ($kind eq "ascii_huge") {   # an array declaring 2^32-1 values
      print $ascii, "Objects:  {\n\tGeometry: 1, \"Geometry::G\", \"Mesh\" {\n",
            "\t\tVertices: *4294967295 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n",
            "\tModel: 2, \"Model::Group\", \"Null\" {\n\t}\n\tModel: 3, \"Model::Rock\", \"Mesh\" {\n\t}\n}\n",
            "Connections:  {\n\tC: \"OO\",2,0\n\tC: \"OO\",3,2\n\tC: \"OO\",1,3\n}\n";
    } elsif ($kind eq "ascii_old") {
      print "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\nObjects:  {\n}\n";
    } elsif ($kind eq "binary_deep") {  # $n records inside each other
      header(7400); headerext(7400); begin("Level") for 1 .. $n; finish(); print $out;
    } elsif ($kind eq "binary_huge") {  # 2500 deflated bytes declaring 2^32-1 indices
      mesh(A("i", 0xffffffff, 1, "\x78\x01" . ("\0" x 2498))); print $out;
    } elsif ($kind eq "binary_wrap") {  # 2^30 raw indices in 0 bytes (4 * 2^30 wraps to 0)
      mesh(A("i", 1 << 30, 0, "")); print $out;
    } elsif ($kind eq "binary_cut") {   # a good mesh cut in half
      mesh(A("i", 4, 0, pack("l<*", 0, 1, 2, -4)));
      $out = substr($out, 0, length($out) / 2); print $out;
    } elsif ($kind eq "binary_old") {
      header(6100); headerext(6100); finish(); print $out;
    }
  ' "$@" 2>/dev/null
}

# make_models CASE: writes the ship's and the asteroid's model files of CASE into $GAME.
make_models() {
  rm -rf "${GAME:?}/$SHIP" "$GAME/$ROCK"
  case $1 in
    deep_chain)  fbx ascii_chain 20000 > "$GAME/$SHIP"; fbx binary_deep 100000 > "$GAME/$ROCK" ;;
    deep_scopes) fbx ascii_scopes 100000 > "$GAME/$SHIP"; fbx ascii_chain 129 > "$GAME/$ROCK" ;;
    huge_arrays) fbx binary_huge > "$GAME/$SHIP"; fbx ascii_huge > "$GAME/$ROCK" ;;
    wrapped)     fbx binary_wrap > "$GAME/$SHIP"; fbx binary_cut > "$GAME/$ROCK" ;;
    old_version) fbx ascii_old > "$GAME/$SHIP"; fbx binary_old > "$GAME/$ROCK" ;;
    not_files)   mkfifo "$GAME/$SHIP"; mkdir "$GAME/$ROCK" ;;
  esac
}

# refused_line FILE: the game's line for a refused model file (prints it); fails when missing.
refused_line() { grep -m1 "^Model ./$1 refused: ." "$GAME/out.log"; }



# run_case CASE: start, menu, one naming line per model, play past the first asteroid, quit.
run_case() {
  local c=$1 ok=0 line
  make_models "$c"
  e2e_start "$GAME"
  # The refusals come from helpers at low priority that may run to their CPU limits.
  e2e_poll_cpu 60 e2e_is_menu || { echo "  $c: no main menu within 60 s of CPU"; tail -3 "$GAME/out.log"; ok=1; }
  line=$(refused_line "$SHIP") || { echo "  $c: no line naming the ship's model"; ok=1; }
  [ -n "$line" ] && echo "  $line"
  e2e_key Return
  # The asteroid model is loaded with the first asteroid, a few seconds into play.
  e2e_poll_cpu 60 refused_line "$ROCK" || { echo "  $c: no line naming the asteroid's model"; ok=1; }
  refused_line "$ROCK" | sed 's/^/  /'
  sleep 2
  kill -0 "$E2E_GPID" 2>/dev/null || { echo "  $c: died in play"; tail -5 "$GAME/out.log"; E2E_GPID=""; return 1; }
  local peak; peak=$(e2e_peak_kb)
  [ "${peak:-0}" -lt 1500000 ] || { echo "  $c: peak memory ${peak} kB"; ok=1; }
  [ "$(grep -c '^Model ' "$GAME/out.log")" = 2 ] || { echo "  $c: not one line per model"; grep '^Model ' "$GAME/out.log"; ok=1; }
  e2e_key Escape Down Down Return
  e2e_wait_exit 20
  [ "$E2E_RC" = 0 ] || { echo "  $c: exit code $E2E_RC"; tail -5 "$GAME/out.log"; ok=1; }
  return $ok
}

CASES=${E2E_CASES:-"deep_chain deep_scopes huge_arrays wrapped old_version not_files"}
for c in $CASES; do
  GAME=$E2E_TMP/$c
  e2e_game_dir "$GAME"
  e2e_copy_assets "$GAME"
  e2e_check "$c" run_case "$c"
done
e2e_finish
