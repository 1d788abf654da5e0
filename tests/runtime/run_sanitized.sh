#!/bin/sh
# Runs a test command of a sanitizer build with what JavaScriptCore needs:
#
# - detect_stack_use_after_return=0: its garbage collector finds values by
#   scanning the machine stack, and would miss those that AddressSanitizer
#   moved to its heap-allocated "fake stack".
# - fast_unwind_on_malloc=0: the library has no frame pointers, so the fast
#   unwinder stops at its first frame and an allocation that the project made
#   through it (a JSString never released) would show no project frame.
# - tsan.supp: reports that arise inside the library only.
# - Under ThreadSanitizer, JSC_useConcurrentGC=false: the concurrent collector
#   suspends threads with signals, and under ThreadSanitizer's own signal
#   handling that has been seen to hang (the collector waiting in
#   WTF::Thread::suspend for ever) and to be reported as "signal handler
#   spoils errno". The collector then runs on the JavaScript thread itself.
# - Under ThreadSanitizer, JSC_usePollingTraps=true: tear-down ends a running
#   script by interrupting the JavaScript thread, by default with a signal,
#   whose handler ThreadSanitizer holds back until the thread calls into
#   instrumented code (a compiled endless loop never does) and then reports
#   as "signal handler spoils errno". With polling traps the compiled code
#   checks for the request itself.
#
# LeakSanitizer's own suppressions match a pattern against any frame of a
# leak's stack, so suppressing the library would also hide the project's
# leaks made through its calls. Instead, leaks are judged here: the command
# passes when it failed only because of leaks whose every frame lies in
# JavaScriptCore or the system libraries below it; a leak with any other frame
# (the project's code, or anything unknown) still fails it.
#
# Usage: run_sanitized.sh address|thread COMMAND [ARGUMENT...]

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
sanitizer=$1
shift
if [ "$sanitizer" = thread ]; then
  JSC_useConcurrentGC=false
  JSC_usePollingTraps=true
  export JSC_useConcurrentGC JSC_usePollingTraps
fi
ASAN_OPTIONS="detect_stack_use_after_return=0:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
TSAN_OPTIONS="suppressions=$here/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export ASAN_OPTIONS TSAN_OPTIONS

logs=$(mktemp -d) || exit 1
trap 'rm -rf "$logs"' EXIT
"$@" >"$logs/out" 2>"$logs/err"
status=$?
cat "$logs/out"
cat "$logs/err" >&2

[ "$status" -ne 0 ] || exit 0
grep -q "ERROR: LeakSanitizer: detected memory leaks" "$logs/err" || exit "$status"
# Any other finding, or a failed test, keeps the failure.
if grep -q -e "ERROR: AddressSanitizer" -e "runtime error:" -e "WARNING: ThreadSanitizer" \
    "$logs/err" || grep -q "^\[  FAILED  \]" "$logs/out"; then
  exit "$status"
fi

# Counts the leaks that have a frame outside the allowed libraries. Frame #0
# belongs to the sanitizer runtime, glibc's frames may show its source paths
# (sysdeps/, nptl/, csu/) instead of its file name, and a frame of
# "<unknown module>" is code that JavaScriptCore generated at run time.
reportable=$(awk '
  BEGIN {
    allowed = "libjavascriptcoregtk|/libc\\.so|sysdeps/|nptl/|csu/|/libglib-|/libgobject-" \
              "|/libgio-|/libstdc\\+\\+\\.so|/libgcc_s\\.so|/ld-linux|libsanitizer|/libasan\\.so" \
              "|<unknown module>"
  }
  /^(Direct|Indirect) leak of / { inLeak = 1; foreign = 0; next }
  inLeak && /^[[:space:]]*#[0-9]+ / { if ($0 !~ allowed) foreign = 1; next }
  inLeak { count += foreign; inLeak = 0 }
  END { if (inLeak) count += foreign; print count + 0 }
' "$logs/err")
if [ "$reportable" -gt 0 ]; then
  echo "run_sanitized.sh: $reportable leak(s) with a frame outside JavaScriptCore" >&2
  exit "$status"
fi
echo "run_sanitized.sh: ignored leaks made inside JavaScriptCore only" >&2
exit 0
