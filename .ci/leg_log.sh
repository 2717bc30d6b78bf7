# The progress and failure lines of one leg of continuous integration, sourced by the leg:
#   source .ci/leg_log.sh NAME
# log TEXT prints "=== NAME: TEXT (Ns)", N the seconds since the leg started; fail TEXT prints
# "NAME: FAILED: TEXT" on standard error and ends the leg with status 1.
leg_name=$1
start=$SECONDS

log() { printf '\n=== %s: %s (%ss)\n' "$leg_name" "$*" "$((SECONDS - start))"; }
fail() {
    printf '%s: FAILED: %s\n' "$leg_name" "$*" >&2
    exit 1
}
