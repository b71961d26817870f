#!/usr/bin/env bash
# Times the command-line host rendering a 60 s stereo 44.1 kHz file through the chorus
# against the chorus effects of other Linux tools found on this machine, whole process
# (start-up, reading, processing, writing), in one run: every round runs each tool once,
# in turn, so load from elsewhere falls on all of them alike. Prints the median of the
# rounds per tool and its ratio to ours in normal mode (above 1: slower than ours).
#
# Run by hand, not in CI:  bench/compare-peers.sh [build-dir] [rounds] [earlier-build-dir]
# An earlier build (of another checkout) is timed in the same rounds, and the audio both
# builds write is compared byte for byte: a change for speed must not change a sample.
# Peers it looks for (Debian packages): applyplugin (ladspa-sdk) with TAP Chorus/Flanger
# (tap-plugins), sox with its own chorus and with CAPS ChorusI (caps) and swh Multivoice
# (swh-plugins) through its ladspa effect, lv2file with Calf Multi Chorus (calf-plugins).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-9}
host=$build/tools/wavendrift-host
bundle=$build/Wavendrift.vst
[[ -x $host ]] || { echo "no $host: build the wavendrift-host target" >&2; exit 1; }
[[ -d $bundle ]] || { echo "no $bundle: build the wavendrift_vst target" >&2; exit 1; }
[[ -n ${EPOCHREALTIME:-} ]] || { echo "needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }
earlier=${3:-}
if [[ -n $earlier ]]; then
    [[ -x $earlier/tools/wavendrift-host && -d $earlier/Wavendrift.vst ]] \
        || { echo "no host and bundle in $earlier" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.wav

# 60 s of a plucked-string-like chord with a little noise, 16-bit, at -6 dBFS or so, so
# that no tool clips. sox makes it when present, else Python's wave module.
if command -v sox >/dev/null; then
    sox -n -r 44100 -c 2 -b 16 "$input" synth 60 pluck 220 pluck 277 synth 60 pinknoise mix 0.1 vol 0.4
else
    python3 - "$input" <<'EOF'
import math, random, struct, sys, wave
rate, seconds = 44100, 60
random.seed(1)
frames = bytearray()
for n in range(rate * seconds):
    t = n / rate
    env = math.exp(-3.0 * (t % 2.0))
    l = 0.35 * env * math.sin(2 * math.pi * 220 * t) + 0.02 * (random.random() - 0.5)
    r = 0.35 * env * math.sin(2 * math.pi * 277 * t) + 0.02 * (random.random() - 0.5)
    frames += struct.pack('<hh', int(l * 32767), int(r * 32767))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
EOF
fi

# Each tool writes its own file, removed before every timed run (and outside the timing):
# deleting the last round's file is the file system's work, not the tool's, and costs most
# for whoever writes the largest file (ours: 32-bit float).
names=()
commands=()
outputs=()
add() { names+=("$1"); outputs+=("$work/$2"); commands+=("$3"); }

add "wavendrift (normal)" ours.wav "'$host' --in '$input' --out '$work/ours.wav' '$bundle'"
add "wavendrift (Spindlewarp)" ours-sw.wav "'$host' --in '$input' --out '$work/ours-sw.wav' '$bundle' 'Spindlewarp Mode=1'"
if [[ -n $earlier ]]; then
    add "earlier build (normal)" earlier.wav \
        "'$earlier/tools/wavendrift-host' --in '$input' --out '$work/earlier.wav' '$earlier/Wavendrift.vst'"
    add "earlier build (Spindlewarp)" earlier-sw.wav \
        "'$earlier/tools/wavendrift-host' --in '$input' --out '$work/earlier-sw.wav' '$earlier/Wavendrift.vst' 'Spindlewarp Mode=1'"
fi

ladspa=${LADSPA_PATH:-/usr/lib/ladspa:/usr/local/lib/ladspa}
export LADSPA_PATH=$ladspa
findLadspa() { local d; IFS=: read -ra dirs <<<"$ladspa"; for d in "${dirs[@]}"; do [[ -f $d/$1 ]] && return 0; done; return 1; }

if command -v applyplugin >/dev/null && findLadspa tap_chorusflanger.so; then
    add "TAP Chorus/Flanger (applyplugin)" tap.wav \
        "applyplugin '$input' '$work/tap.wav' tap_chorusflanger.so tap_chorusflanger 1.25 90 75 25 100 0 0"
fi
if command -v sox >/dev/null; then
    add "sox chorus, 3 voices" sox.wav \
        "sox '$input' '$work/sox.wav' chorus 0.7 0.9 55 0.4 0.25 2 -t 60 0.32 0.4 2.3 -t 40 0.3 0.3 1.3 -s"
    if findLadspa caps.so; then
        add "CAPS ChorusI (sox ladspa)" caps.wav "sox '$input' '$work/caps.wav' ladspa -r caps.so ChorusI"
    fi
    if findLadspa multivoice_chorus_1201.so; then
        add "swh Multivoice (sox ladspa)" swh.wav \
            "sox '$input' '$work/swh.wav' ladspa -r multivoice_chorus_1201.so multivoiceChorus 4"
    fi
fi
calf=http://calf.sourceforge.net/plugins/MultiChorus
# (The list is taken whole first: grep -q stopping early would fail the pipe.)
if command -v lv2file >/dev/null && [[ $(lv2file -l 2>/dev/null) == *"$calf"* ]]; then
    add "Calf Multi Chorus (lv2file)" calf.wav "lv2file -i '$input' -o '$work/calf.wav' '$calf'"
fi

# Each command once, untimed: it must work, and the files and libraries are then cached.
for i in "${!commands[@]}"; do
    if ! eval "${commands[$i]}" >/dev/null 2>"$work/error.txt"; then
        echo "${names[$i]} failed:" >&2
        cat "$work/error.txt" >&2
        exit 1
    fi
done

declare -A times
for ((round = 0; round < rounds; ++round)); do
    for i in "${!commands[@]}"; do
        rm -f "${outputs[$i]}"
        start=$EPOCHREALTIME
        eval "${commands[$i]}" >/dev/null 2>&1
        end=$EPOCHREALTIME
        times[$i]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }') "
    done
done

if [[ -n $earlier ]]; then
    # The samples only, from the data chunk on: the header's PEAK chunk carries the time
    # of writing.
    samples() { local at; at=$(LC_ALL=C grep -obUa data "$1" | head -n 1 | cut -d: -f1); tail -c +$((at + 9)) "$1"; }
    for pair in "ours earlier" "ours-sw earlier-sw"; do
        read -r a b <<<"$pair"
        if cmp -s <(samples "$work/$a.wav") <(samples "$work/$b.wav"); then
            echo "$a.wav: the same samples as the earlier build's"
        else
            echo "$a.wav: DIFFERENT samples from the earlier build's" >&2
        fi
    done
fi

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=$(median "${times[0]}")
printf "60 s stereo 44.1 kHz, whole process, median of %d interleaved rounds\n" "$rounds"
printf "%-34s %10s %12s\n" "tool" "median ms" "vs ours"
for i in "${!commands[@]}"; do
    m=$(median "${times[$i]}")
    printf "%-34s %10.1f %11.2fx\n" "${names[$i]}" "$m" "$(awk -v a="$m" -v b="$ours" 'BEGIN { print a / b }')"
done
