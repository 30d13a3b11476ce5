#!/bin/bash
# A one-node Slurm cluster on this machine, for the farm tests: munged, slurmctld and slurmd with
# their state, spool, logs, pid files and sockets all under one scratch folder, on ports of their
# own, so that several can run side by side and nothing is left behind.
#   slurm_local_cluster.sh start DIR   starts it; prints the slurm.conf path; status 0 once it takes jobs
#   slurm_local_cluster.sh stop DIR    stops the daemons it started (by their pid files)
#   slurm_local_cluster.sh logs DIR    prints the daemons' logs
# Needs root (slurmd runs jobs as their users) and the Debian packages slurm-wlm and munge.
set -u
command=${1:?start, stop or logs}
dir=${2:?scratch folder}

logs() {
  for f in "$dir"/log/daemons.out "$dir"/munge/munged.log "$dir"/log/slurmctld.log "$dir"/log/slurmd.log; do
    [ -f "$f" ] && { echo "==== $f"; tail -n 60 "$f"; }
  done
}

stop() {
  for pidfile in "$dir"/run/slurmd.pid "$dir"/run/slurmctld.pid "$dir"/munge/munged.pid; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  return 0
}

fail() {
  echo "slurm_local_cluster: $*" >&2
  logs >&2
  stop
  exit 1
}

free_port() {
  # A port nobody listens on, away from the well-known ones.
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo 0
}

start() {
  [ "$(id -u)" -eq 0 ] || fail "needs root"
  for program in munged slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null || fail "$program is not installed (scripts/install-deps installs slurm-wlm and munge)"
  done
  mkdir -p "$dir"/state "$dir"/spool "$dir"/log "$dir"/run "$dir"/munge "$dir"/munge-key || fail "cannot make $dir"
  chmod 755 "$dir"
  runuser -u munge -- test -x "$dir" || fail "the munge user cannot reach $dir: make the folders above it searchable"
  # munged wants its socket folder open to all and its key readable by itself alone.
  chown munge:munge "$dir"/munge "$dir"/munge-key && chmod 755 "$dir"/munge && chmod 700 "$dir"/munge-key ||
    fail "cannot hand $dir/munge to the munge user"
  head -c 1024 /dev/urandom > "$dir"/munge-key/munge.key
  chown munge:munge "$dir"/munge-key/munge.key && chmod 400 "$dir"/munge-key/munge.key
  runuser -u munge -- munged --socket="$dir"/munge/munge.socket --key-file="$dir"/munge-key/munge.key \
    --pid-file="$dir"/munge/munged.pid --log-file="$dir"/munge/munged.log --seed-file="$dir"/munge/munged.seed \
    --num-threads=2 </dev/null >>"$dir"/log/daemons.out 2>&1 || fail "munged did not start"

  host=$(hostname -s)
  node=orvalis$$
  ctld_port=$(free_port); d_port=$(free_port)
  [ "$ctld_port" != 0 ] && [ "$d_port" != 0 ] || fail "no free port"
  cpus=$(nproc)
  cat > "$dir"/slurm.conf <<CONF
ClusterName=orvalis$$
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=600
KillWait=5
Waittime=0
NodeName=$node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=farm Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir"/slurm.conf
  # The daemons keep no descriptor of the caller's, or a caller reading our output would wait for ever.
  slurmctld -f "$SLURM_CONF" -i </dev/null >>"$dir"/log/daemons.out 2>&1 || fail "slurmctld did not start"
  slurmd -f "$SLURM_CONF" -N "$node" </dev/null >>"$dir"/log/daemons.out 2>&1 || fail "slurmd did not start"
  for _ in $(seq 100); do
    state=$(sinfo -h -N -o %t 2>/dev/null | head -n 1)
    case "$state" in idle*|mix*|alloc*) echo "$SLURM_CONF"; return 0 ;; esac
    sleep 0.2
  done
  fail "the node did not become idle within 20 s (state: '${state:-none}')"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  logs) logs ;;
  *) echo "slurm_local_cluster: unknown command $command" >&2; exit 2 ;;
esac
