#!/bin/bash
# Converts a DVD title with the stock output choice, the way the main window does it
# (velmo-cli dvd-scan: the checked title or a chosen row, its default tracks, the default levels filter, the
# letterbox layout, the stock MP4 profile), with the engine; and the same title, read out by
# dvdcat beforehand, with the ffmpeg CLI at the same settings (the same levels map, scale and
# pads, bitrates, sample rate and channels), in alternating pairs; and, when HandBrakeCLI is
# installed, the title read from the disc by HandBrakeCLI with matched settings (the same x264
# preset, bitrate and key-frame interval, size, pads and audio; it has no levels map), each
# round in a rotating order. Prints the medians of wall time, CPU time (user + system) and peak
# memory (max RSS) and the engine's ratios to each; with perf, also the CPU the engine and the
# ffmpeg CLI spend outside the codec libraries. Not part of CI.
#
# Usage: bench/dvd_title_bench.sh [BUILD_DIR] [PAIRS] [DISC_WORKDIR] [ROW] [PROFILE]
#   BUILD_DIR     default build/release (a Release build with velmo-cli, trivox_job and dvdcat
#                 staged)
#   PAIRS         default 5
#   DISC_WORKDIR  a folder made by make_anchor_dvd.sh (its DVD/VIDEO_TS is used); made when
#                 missing
#   ROW           the title tree's row to convert, e.g. Title-03 (default: the checked title)
#   PROFILE       default V_10_MP4/1 (the stock output choice, H.264 + AAC in MP4)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/release}
PAIRS=${2:-5}
WORK=${TMPDIR:-/tmp}/trivox_dvd_title_bench
ANCHOR=${3:-$WORK/anchor}
ROW=${4:-}
PROFILE=${5:-V_10_MP4/1}
STAGE=$BUILD/stage
MAKE_DISC=/work/shared/reference/make_anchor_dvd.sh

for tool in ffmpeg ffprobe /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
for program in trivox_free velmo-cli trivox_job dvdcat; do
  [ -x "$STAGE/$program" ] || { echo "build $STAGE/$program first" >&2; exit 1; }
done

. "$ROOT/bench/bench_lib.sh"
mkdir -p "$WORK"
engine_copy "$STAGE" "$WORK/engine"

DISC=$ANCHOR/DVD
if [ ! -f "$DISC/VIDEO_TS/VIDEO_TS.IFO" ]; then
  echo "making the anchor disc in $ANCHOR..."
  bash "$MAKE_DISC" "$ANCHOR" >"$WORK/make_disc.log" 2>&1 || { cat "$WORK/make_disc.log"; exit 1; }
fi

# The engine's job: the record the main window sends for the disc's checked title.
OUT_DIR=$WORK/engine_out
rm -rf "$OUT_DIR"; mkdir -p "$OUT_DIR"
"$STAGE/velmo-cli" dvd-scan "$DISC" ${ROW:+--select "$ROW"} --profile "$PROFILE" --folder "$OUT_DIR" \
  --out "$WORK/engine/default_0.dat" >"$WORK/scan.txt" 2>/dev/null
JOB=$("$STAGE/trivox_job" dump --kind convert "$WORK/engine/default_0.dat")
field() { sed -n "s/^$1: //p" <<<"$JOB" | head -n 1 | tr -d '"\\'; }
param() { grep -oE "(^|,)$1=[0-9]+" <<<"$2" | head -n 1 | cut -d= -f2; }
SOURCE=$(field 'source\[0\].path')
ENGINE_OUT=$(field output.path)
VBITRATE=$(field settings.vbitrate)
ABITRATE=$(field settings.abitrate)
RATE=$(field settings.sampleRate)
CHANNELS=$(field settings.channels)
[ -n "$SOURCE" ] && [ "$VBITRATE" -gt 0 ] && [ "$ABITRATE" -gt 0 ] || {
  echo "no usable job for $DISC with $PROFILE:" >&2; echo "$JOB" >&2; exit 1; }

# The same video filters for the CLI: the levels map the task puts first, then the picture
# scaled into the frame between the letterbox pads, with square pixels.
VFILTERS=()
while read -r key; do
  i=${key%%]*}; i=${i#videoFilters[}
  text=$(field "videoFilters\\[$i\\].params")
  case ${key##*: } in
    *VLEVELS*)
      lo=$(param SRCMIN "$text"); hi=$(param SRCMAX "$text")
      c="clip((val-128)*255/($hi-$lo)+128\,0\,255)"
      VFILTERS+=("lutyuv=y=clip((val-$lo)*255/($hi-$lo)\,0\,255):u=$c:v=$c") ;;
    *VRESIZE*)
      w=$(param WIDTH "$text"); h=$(param HEIGHT "$text")
      l=$(param LEFTPAD "$text"); r=$(param RIGHTPAD "$text")
      t=$(param TOPPAD "$text"); b=$(param BOTTOMPAD "$text")
      VFILTERS+=("scale=$((w - l - r)):$((h - t - b))" "pad=$w:$h:$l:$t" "setsar=1")
      PAD_W=$((w - l - r)); PAD_H=$((h - t - b)); PAD_L=$l; PAD_R=$r; PAD_T=$t; PAD_B=$b ;;
  esac
done < <(grep -E '^videoFilters\[[0-9]+\]\.key' <<<"$JOB")
VF=$(IFS=,; echo "${VFILTERS[*]}")

# The title's program stream as the engine reads it, for the CLI (not timed).
TITLE_VOB=$WORK/title.vob
"$STAGE/dvdcat" "$SOURCE" >"$TITLE_VOB"
CLI_OUT=$WORK/ffmpeg_title.mp4
CLI=(ffmpeg -nostdin -y -loglevel error -i "$TITLE_VOB" -map 0:v:0 -map 0:a:0 -vf "$VF" -c:v libx264
  -b:v "$VBITRATE" -threads 0 -c:a aac -b:a "$ABITRATE" -ac "$CHANNELS" -ar "$RATE" "$CLI_OUT")

# HandBrakeCLI reads the same title and chapters from the disc, with the job's first audio
# track, its filters off and x264's key-frame interval at the CLI's (250, at least 25).
PROGRAMS=(engine ffmpeg)
if command -v HandBrakeCLI >/dev/null; then
  IFS=, read -r TITLE FIRST LAST _ <<<"${SOURCE#dvd:}"
  AUDIO=0
  DESCS=$(grep -E '^source\[0\]\.desc\[[0-9]+\]:' <<<"$JOB")
  for s in $(field 'source\[0\]\.streams' | tr , ' '); do
    if sed -n "$((s + 1))p" <<<"$DESCS" | grep -q 'TYPE\\"=1'; then
      AUDIO=$(head -n $((s + 1)) <<<"$DESCS" | grep -c 'TYPE\\"=1')
      break
    fi
  done
  [ "$CHANNELS" -eq 1 ] && MIXDOWN=mono || MIXDOWN=stereo
  HB_OUT=$WORK/handbrake_title.mp4
  HB=(HandBrakeCLI -i "$DISC" -t "$TITLE" -c "$FIRST-$LAST" -o "$HB_OUT" -f av_mp4 -e x264
    --encoder-preset medium -x keyint=250:min-keyint=25 -b $((VBITRATE / 1000)) --no-two-pass --cfr
    -E av_aac -B $((ABITRATE / 1000)) -R "$(awk -v r="$RATE" 'BEGIN { printf "%g", r / 1000 }')"
    -6 "$MIXDOWN" --crop-mode none --crop 0:0:0:0 --non-anamorphic --no-comb-detect --no-decomb
    --no-deinterlace --no-detelecine --no-hqdn3d --no-nlmeans --no-chroma-smooth --no-unsharp
    --no-lapsharp --no-deblock --no-grayscale --no-markers)
  [ "$AUDIO" -gt 0 ] && HB+=(-a "$AUDIO") || HB+=(-a none)
  [ -n "${PAD_W:-}" ] && HB+=(-w "$PAD_W" -l "$PAD_H" --pad "left=$PAD_L:right=$PAD_R:top=$PAD_T:bottom=$PAD_B")
  PROGRAMS+=(handbrake)
fi

run_engine() { measure "$WORK" engine bash -c "cd '$WORK/engine' && exec ./trivox_free -m test"; }
run_ffmpeg() { measure "$WORK" ffmpeg "${CLI[@]}"; }
run_handbrake() { measure "$WORK" handbrake "${HB[@]}"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$SOURCE ($PROFILE); ffmpeg -vf $VF; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "${#PROGRAMS[@]}" -eq 3 ] || echo "HandBrakeCLI: not installed, skipped"
# Each round rotates which program runs first, so a change in the machine's load hits all alike.
# pairs.txt: wall, cpu and peak of each program, in the order of PROGRAMS.
: >"$WORK/pairs.txt"
declare -A RESULT
for i in $(seq 1 "$PAIRS"); do
  n=${#PROGRAMS[@]}
  for k in $(seq 0 $((n - 1))); do
    p=${PROGRAMS[$(((i - 1 + k) % n))]}
    "run_$p"; RESULT[$p]="$WALL $CPU $PEAK"
  done
  line=""; say=""
  for p in "${PROGRAMS[@]}"; do
    line="$line ${RESULT[$p]}"
    read -r w c _ <<<"${RESULT[$p]}"; say="$say; $p $w s wall, $c s cpu"
  done
  echo "${line# }" >>"$WORK/pairs.txt"
  echo "round $i:${say#;}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

col() { awk -v c="$1" '{ print $c }' "$WORK/pairs.txt" | median; }
ratio() { echo "$(col "$1") / $(col "$2")" | bc -l; }
printf '%-10s %8s %8s %10s\n' "program" "wall s" "cpu s" "peak kB"
for k in "${!PROGRAMS[@]}"; do
  printf '%-10s %8s %8s %10s\n' "${PROGRAMS[$k]}" "$(col $((3 * k + 1)))" "$(col $((3 * k + 2)))" "$(col $((3 * k + 3)))"
done
for k in $(seq 1 $((${#PROGRAMS[@]} - 1))); do
  printf '%-10s %8.2f %8.2f %10.2f\n' "/${PROGRAMS[$k]}" "$(ratio 1 $((3 * k + 1)))" \
    "$(ratio 2 $((3 * k + 2)))" "$(ratio 3 $((3 * k + 3)))"
done
for f in "$ENGINE_OUT" "$CLI_OUT" ${HB_OUT:+"$HB_OUT"}; do
  printf '%s  %s\n' "$(basename "$f")" "$(ffprobe -v error -show_entries stream=codec_name,width,height,sample_aspect_ratio,nb_frames \
    -of csv=p=0 "$f" | tr '\n' ' ')"
done

# CPU outside the codec libraries (x264, libavcodec, libavutil), the scaler and the resamplers,
# for the engine and for the ffmpeg CLI: PERF_RUNS runs of each (default 3) under perf with call
# graphs, each sample counted for the library whose code it ran or called the C runtime or the
# kernel from; the median share, and the split by library of the first run.
CODECS='lib(x264|avcodec|avutil|swscale|swresample|samplerate)'
PERF_RUNS=${PERF_RUNS:-3}
split_run() { # perf.data -> "codec% outside% unattributed%" then the libraries outside
  perf script -i "$1" -F ip,sym,dso 2>/dev/null >"$1.script"
  awk -v codecs="$CODECS" -f "$ROOT/bench/outside_codecs.awk" "$1.script"
}
outside_share() { # label, median cpu seconds, command...
  local label=$1 cpu=$2 data=$WORK/perf_$1.data r shares=()
  shift 2
  for r in $(seq 1 "$PERF_RUNS"); do
    (cd "$WORK/engine" && perf record -q -o "$data" -F 499 --call-graph dwarf,8192 -- "$@" >/dev/null 2>&1)
    local split
    split=$(split_run "$data")
    shares+=("$(head -n 1 <<<"$split" | cut -d' ' -f2)")
    if [ "$r" -eq 1 ]; then
      echo "$label CPU by library (perf; where the samples ran):"
      perf report -i "$data" --no-children --sort dso --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' | head -n 8
      echo "$label outside the codec libraries, run 1 (codec / outside / unattributed %: $(head -n 1 <<<"$split")):"
      tail -n +2 <<<"$split"
    fi
  done
  local share
  share=$(printf '%s\n' "${shares[@]}" | median)
  printf '%s outside the codec libraries: %s%% of its CPU (runs: %s), about %.2f s of the median %s s\n' \
    "$label" "$share" "${shares[*]}" "$(echo "$share * $cpu / 100" | bc -l)" "$cpu"
}
if command -v perf >/dev/null && perf record -q -o "$WORK/perf.data" -F 499 -- true >/dev/null 2>&1; then
  outside_share engine "$(col 2)" ./trivox_free -m test
  outside_share ffmpeg "$(col 5)" "${CLI[@]}"
else
  echo "perf: not available, the CPU outside the codecs is not measured"
fi
