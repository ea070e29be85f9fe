# shellcheck shell=bash
# What Nimbra's scripts share, so that each of them says only what it does:
# installing missing Debian packages, the number of build jobs, a private
# virtual display, clean-up on exit and the step headings.
#
# Source it after `set -euo pipefail`, from the repository's root:
#   cd "$(dirname "$0")/.." && source script/lib.sh
# It sets no shell options of its own and runs nothing when sourced.

# step <words>: a heading between the stages of a long script. The stage
# before it ends there, and its time is printed (and kept for step_times),
# so that a run's log shows where its minutes went.
step_titles=()
step_durations=()
step() {
  end_step
  echo
  echo "==> $*"
  current_step=$*
  current_step_start=$SECONDS
}

# end_step: ends the current stage, if any, printing its time.
end_step() {
  [[ -n "${current_step:-}" ]] || return 0
  local took=$((SECONDS - current_step_start))
  echo "==> ${current_step}: ${took} s"
  step_titles+=("$current_step")
  step_durations+=("$took")
  current_step=""
}

# step_times: ends the current stage and lists every stage's time.
step_times() {
  end_step
  echo
  echo "Time per step:"
  local i
  for i in "${!step_titles[@]}"; do
    printf '  %5d s  %s\n' "${step_durations[$i]}" "${step_titles[$i]}"
  done
  printf '  %5d s  in all\n' "$SECONDS"
}

# job_count: parallel build and test jobs: NIMBRA_JOBS when set, else half
# the cores, at least two and at most eight. The machines we build on may be
# shared, and half of them keeps a build from starving the tests running
# beside it; on two cores that is both.
job_count() {
  if [[ -n "${NIMBRA_JOBS:-}" ]]; then
    echo "$NIMBRA_JOBS"
    return
  fi
  local cores half
  cores=$(nproc)
  half=$((cores / 2))
  ((half < 2)) && half=$((cores < 2 ? cores : 2))
  echo $((half > 8 ? 8 : half))
}

# ensure_packages <package>...: installs with apt-get those of the Debian
# packages that are not installed yet. Asks apt nothing when all are there,
# so it costs a dpkg query per package on a ready machine.
ensure_packages() {
  local package status missing=()
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0

  echo "${0##*/}: installing ${missing[*]}"
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  # Another install may hold the lock on a shared machine; wait for it.
  # `env` sets the front end after sudo, which would drop it from ours.
  local apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  "${apt_get[@]}" update -qq
  "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Clean-up on exit. A script may start several background processes, and a
# second `trap ... EXIT` would replace the first, so every script registers
# its clean-up here and one trap runs them all, the latest first.
_nimbra_exit_actions=()

_nimbra_run_exit_actions() {
  local i
  for ((i = ${#_nimbra_exit_actions[@]} - 1; i >= 0; i--)); do
    eval "${_nimbra_exit_actions[i]}" || true
  done
  wait 2>/dev/null || true
}

# on_exit <command>: runs the command when the script ends, however it ends.
on_exit() {
  _nimbra_exit_actions+=("$1")
  trap _nimbra_run_exit_actions EXIT
}

# stop_on_exit <pid>: ends the background process when the script ends.
stop_on_exit() {
  on_exit "kill $1 2>/dev/null"
}

# start_virtual_display <log folder> [<width>x<height>x<depth>]: starts Xvfb
# on a display number that is free (Xvfb picks it and tells us through
# -displayfd, so two runs never race for one) and exports DISPLAY. The
# server ends with the script. Its log and number go to the log folder.
start_virtual_display() {
  local log_dir=$1 screen=${2:-1920x1080x24}
  mkdir -p "$log_dir"
  : >"$log_dir/display"
  Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp >"$log_dir/display" 2>"$log_dir/xvfb.log" &
  stop_on_exit $!
  local _
  for _ in $(seq 100); do
    [[ -s "$log_dir/display" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$log_dir/display" ]]; then
    echo "${0##*/}: Xvfb did not start; see $log_dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$log_dir/display")"
}
