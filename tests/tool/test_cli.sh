#!/bin/sh
# Command-line behaviour of kestrane: usage, exit codes and outputs of the
# foundation commands. Usage: test_cli.sh PATH_TO_KESTRANE
KESTRANE=$1
# shellcheck source-path=SCRIPTDIR source=cli_lib.sh
. "$(dirname "$0")/cli_lib.sh"

# Interval expressions ({n}) are left out: not every awk has them.
d2='[0-9][0-9]'
stamp="\[$d2:$d2:$d2\.[0-9][0-9][0-9]\]"
entry="Kestrane [FEWIDVX] $d2-$d2 $d2:$d2:$d2 +[0-9]+ +[0-9]+ "

expect "help" 0 'Usage: kestrane COMMAND.*' '' -- --help
expect "no command" 2 '' 'Usage: kestrane COMMAND.*' --
v='[0-9]+\.[0-9]+\.[0-9]+'
expect "version" 0 "kestrane $v
libkestrane_utils $v \(/.*libkestrane_utils\.so\.$v\)
" '' -- --version
expect "unknown command" 2 '' "kestrane: unknown command 'bogus'.*" -- bogus

for cmd in log fps clock prop subtitles play demo; do
  expect "$cmd --help" 0 "Usage: kestrane $cmd.*" '' -- "$cmd" --help
done

expect "log writes one line" 0 '' "${entry}${stamp} \[cmd_log\.cpp:[0-9]+\] hello 
" -- log --level 2 hello
expect "log joins words" 0 '' "Kestrane E .*\] two words 
" -- log two words
expect "log filtered by the threshold" 0 '' '' -- log --level 5 quiet
expect "log debug level overrides" 0 '' "Kestrane V .*\] loud 
" -- log --debug-level 5 --level 5 loud
expect "log threshold lowers" 0 '' '' -- log --threshold 1 --level 2 quiet
expect "log level 0 writes nothing" 0 '' '' -- log --level 0 nothing
expect "log refuses threshold 8" 2 '' 'kestrane log: --threshold 8 refused.*' -- log --threshold 8 x
expect "log refuses debug level 8" 2 '' 'kestrane log: --debug-level 8 refused.*' -- log --debug-level 8 x
expect "log needs a number" 2 '' "kestrane log: --level needs a number, not 'x'.*" -- log --level x y
expect "log needs a message" 2 '' 'kestrane log: no MESSAGE given.*' -- log --level 2
expect "log unknown option" 2 '' "kestrane log: unknown option '--loud'.*" -- log --loud x
expect "log message after --" 0 '' "Kestrane E .*\] --loud 
" -- log -- --loud

expect "fps" 0 '40
' '' -- fps 1920x1080
expect "fps wraps" 0 '0
' '' -- fps 70000x70000
expect "fps zero" 0 '40
' '' -- fps 0x1080
expect "fps bad size" 2 '' "kestrane fps: expected WIDTHxHEIGHT.*" -- fps 1920
expect "fps negative" 2 '' "kestrane fps: expected WIDTHxHEIGHT.*" -- fps -1x5

expect "clock" 0 'PlayerGetSysTime +[0-9]+
PlayerGetSysTime64 +[0-9]+
' '' -- clock
expect "clock takes no arguments" 2 '' 'kestrane clock: takes no arguments.*' -- clock now

expect "prop steps in one call" 0 '1
dflt

' '' -- prop set persist.a 1 get persist.a get persist.b dflt get persist.c
expect "prop ro set twice" 1 '' 'kestrane prop: set ro.x refused by the property store
' -- prop set ro.x 1 set ro.x 2
expect "prop value too long" 1 '' 'kestrane prop: set k refused.*' -- prop set k \
  0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789
expect "prop get needs a key" 2 '' 'kestrane prop: get needs KEY.*' -- prop get
expect "prop bad step runs nothing" 2 '' "kestrane prop: expected 'get' or 'set', not 'put'.*" -- prop set a 1 put b

expect "demo" 0 '.*== Logging ==.*== System properties ==.*' '.*Kestrane E .*' -- demo


# kestrane queue: the cap holds a fast video stream near 5 MiB and leaves the
# slower streams alone.
row='[^\n]*'
expect "queue --help" 0 'Usage: kestrane queue.*' '' -- queue --help
expect "queue defaults" 0 "3 streams, 10\.000 s of media, producer 4\.000 s ahead of the consumer \(paced\)$row
.* +0  video +synthetic +300 +300 +0 +0 +300 +0 +0 +0
 +1  audio +synthetic +469 +469 +0 +0 $row
 +2  subtitle +synthetic +5 +5 +0 +0 $row
.*Final state, consumer at 10\.000 s:
  stream 0 \(slot 0\): $row
  stream 1 \(slot 1\): $row
  stream 2 \(slot 2\): $row
after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed
" '' -- queue
# Paced, the cap discards only frames already played; its peak is above
# 5 MiB by less than one frame.
expect "queue video held at the cap" 0 ".* +0  video +synthetic +300 +300 +0 +[1-9][0-9]* $row
 +1  audio +synthetic +[0-9]+ +[0-9]+ +0 +0 $row
 +2  subtitle +synthetic +[0-9]+ +[0-9]+ +0 +0 .*
 +0  video +synthetic +[0-9]+ +[0-9]+ +[0-9]+ +5[2-5][0-9][0-9][0-9][0-9][0-9] .*" '' -- queue --seconds 10 --video-kbps 20000
expect "queue rotation of streams" 0 ".* +3  video $row
 +4  audio $row
.*stream 4 \(slot 4\).*" '' -- queue --streams 5 --seconds 1 --lead 0.5 --fps 25 --audio-kbps 64
expect "queue refuses 65 streams" 2 '' 'kestrane queue: --streams 65 refused: a set has 1 to 64 streams.*' -- queue --streams 65
expect "queue refuses 0 seconds" 2 '' 'kestrane queue: --seconds 0 refused.*' -- queue --seconds 0
expect "queue refuses 4 decimals" 2 '' 'kestrane queue: --lead 1.2345 refused.*' -- queue --lead 1.2345
expect "queue refuses fps 0" 2 '' 'kestrane queue: --fps 0 refused.*' -- queue --fps 0
expect "queue needs a value" 2 '' 'kestrane queue: --video-kbps needs a value.*' -- queue --video-kbps
expect "queue unknown option" 2 '' "kestrane queue: unknown option '--loud'.*" -- queue --loud 1
expect "queue stray argument" 2 '' "kestrane queue: unexpected argument '10'.*" -- queue 10
# A trace that cannot be written fails the run, after the report.
if [ -w /dev/full ]; then
  full="$(literal "kestrane queue: writing the trace '/dev/full' failed: No space left on device")
"
  expect "queue trace onto a full disk" 1 '3 streams.*after SvrQueClrFrame: 0 frames.*' "$full" -- \
    queue --seconds 1 --trace /dev/full
  expect "queue --json trace onto a full disk" 1 '\{.*\}
' "$full" -- queue --seconds 1 --json --trace /dev/full
fi
expect "demo has the queue section" 0 '.*== Frame queues ==
Stream 1 holds frames.*2097409 bytes in 3 frames.*' '.*' -- demo

# The option scanner that every command shares: a value after the option or
# joined to it with '=', '--' ending the options, and usage errors that name
# the option. The subtitles and play tests have their commands' own cases.
log_help="Run 'kestrane log --help' for its usage.
"
expect "log --level=N" 0 '' "Kestrane E .*\] joined 
" -- log --level=2 joined
expect "log --level=N filters" 0 '' '' -- log --level=5 quiet
expect "log value with =, then one after" 0 '' "Kestrane V .*\] both 
" -- log --debug-level=5 --level 5 both
expect "log options after the message" 0 '' "Kestrane V .*\] late 
" -- log late --debug-level 5 --level=5
expect "log negative number is a word" 0 '' "Kestrane E .*\] -5 degrees 
" -- log -5 degrees
expect "log negative level" 0 '' "Kestrane X .*\] below 
" -- log --level=-1 below
expect "log -- ends the options" 0 '' "Kestrane E .*\] --level 5 
" -- log -- --level 5
expect "log --help after -- is a word" 0 '' "Kestrane E .*\] --help 
" -- log -- --help
expect "log missing value" 2 '' "kestrane log: --level needs a number
$log_help" -- log x --level
expect "log bad value after =" 2 '' "kestrane log: --level needs a number, not 'x'
$log_help" -- log --level=x y
expect "log empty value after =" 2 '' "kestrane log: --threshold needs a number, not ''
$log_help" -- log --threshold= y
expect "log unknown option with a value" 2 '' "kestrane log: unknown option '--loud'
$log_help" -- log --loud=3 x
expect "log unknown short option" 2 '' "kestrane log: unknown option '-q'
$log_help" -- log -q x
expect "help wins over a bad option" 0 'Usage: kestrane queue.*' '' -- queue --loud --help
expect "-h wins over a missing value" 0 'Usage: kestrane log.*' '' -- log -h --level
expect "--help=x" 2 '' "kestrane log: --help takes no value.*" -- log --help=x
expect "queue --opt=value" 0 "2 streams, 1\.500 s of media, producer 0\.500 s ahead.*" '' -- \
  queue --streams=2 --seconds=1.5 --lead=0.5 --fps=25 --video-kbps=100 --audio-kbps=64
expect "queue refuses a value after =" 2 '' 'kestrane queue: --streams 0 refused: a set has 1 to 64 streams.*' -- \
  queue --streams=0
expect "queue -- then an option" 2 '' "kestrane queue: unexpected argument '--streams'.*" -- queue -- --streams 3
expect "queue -- alone" 0 '3 streams, 10\.000 s of media.*' '' -- queue --
expect "prop -- then steps" 0 'v
' '' -- prop -- set a v get a
expect "prop values that look like options" 0 '--x
-y
' '' -- prop set k --x get k set j -y get j
expect "prop unknown option" 2 '' "kestrane prop: unknown option '--x'.*" -- prop --x get k
expect "fps unknown option" 2 '' "kestrane fps: unknown option '--x'.*" -- fps --x 1920x1080
expect "fps -- then the size" 0 '40
' '' -- fps -- 1920x1080
expect "clock unknown option" 2 '' "kestrane clock: unknown option '-x'.*" -- clock -x
expect "demo unknown option" 2 '' "kestrane demo: unknown option '--fast'.*" -- demo --fast

finish cli
