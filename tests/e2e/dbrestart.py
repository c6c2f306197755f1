#!/usr/bin/env python3
"""The database restarts under a running station, black-box.

Runs the headless kordo-station on a Torfresma line of a PostgreSQL cluster
this script starts (and restarts), with a conveyor peer written here:

1. `pg_ctl restart -m fast` while boxes flow; then the server stopped for a
   while, boxes sent meanwhile, and started again. Every box gets one reply;
   those the station could not handle are answered with an error; within 15 s
   of the server's return the next box is recorded; no pre-label is recorded
   twice; the events of the refused boxes are written once the server is back;
   the station never ended.
2. A table locked by another session, a box waiting on it, then SIGTERM: the
   station stops within a few seconds (its statement is cancelled).
3. The exit codes a service manager acts on: 78 for a configuration that is
   wrong (not restarted), 75 for a database that cannot be reached (tried again).

  tests/e2e/dbrestart.py --bin build/bin
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import OwnPostgres, Plant, Skip, recorded, send_box  # noqa: E402
from peers import FIRST_PRE_LABEL, Database, Station, TEMPLATE_LINE, Tools, check_invariants, count, free_port  # noqa: E402

BACK_WITHIN_S = 15


class Boxes:
    """New pre-labels in order, each sent once; every reply kept."""

    def __init__(self, sock):
        self.sock, self.next, self.replies = sock, FIRST_PRE_LABEL, {}

    def send(self, pre_label=None):
        if pre_label is None:
            pre_label, self.next = self.next, self.next + 1
        reply = send_box(self.sock, pre_label, timeout=15)
        self.replies.setdefault(pre_label, []).append(reply)
        return reply


def until_recorded(boxes, since):
    """New boxes until one is recorded; seconds from `since` to its reply."""
    while time.monotonic() - since < BACK_WITHIN_S + 5:
        if boxes.send().startswith("200"):
            return time.monotonic() - since
        time.sleep(0.2)
    return None


def restart_under_load(tools, pg, plant):
    st = plant.station()
    boxes = Boxes(st.connect())
    problems = []
    try:
        for _ in range(3):
            boxes.send()
        # restarted while the conveyor keeps sending
        restarting = threading.Thread(target=pg.ctl, args=("restart",))
        restarting.start()
        while restarting.is_alive():
            boxes.send()
            time.sleep(0.1)
        back = until_recorded(boxes, time.monotonic())
        if back is None:
            problems.append(f"no box recorded within {BACK_WITHIN_S} s of the restart")
        # away for a while: boxes meanwhile are answered with an error, and the conveyor diverts them
        pg.ctl("stop")
        away = [boxes.next + i for i in range(2)]
        during = [boxes.send() for _ in away]
        pg.ctl("start")
        back_after_stop = until_recorded(boxes, time.monotonic())
        if back_after_stop is None:
            problems.append(f"no box recorded within {BACK_WITHIN_S} s of the server's return")
        # a box the conveyor diverted, sent again once the line is back
        again = boxes.send(away[0])
        if st.proc.poll() is not None:
            problems.append(f"the station ended (exit {st.proc.returncode})")
        for p, r in boxes.replies.items():
            if any(not x or x.count(":") == 0 for x in r):
                problems.append(f"box {p} not answered: {r}")
        if not all(r.startswith("500") for r in during):
            problems.append(f"boxes while the server was away answered {during}")
        if not again.startswith("200") or recorded(tools, plant.db, away[0]) != 1:
            problems.append(f"diverted box sent again answered {again!r}")
        written_later = count(tools, plant.db, "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica WHERE "
                                               f"string_plc LIKE '%{away[1]:010d}%' AND mensagem_erro LIKE 'ERROR_9999%'")
        if written_later != 1:
            problems.append(f"event of the box refused while the server was away written {written_later} times")
        out = st.output()
        for said in ("Banco de dados indisponível", "Banco de dados restabelecido"):
            if said not in out:
                problems.append(f"the station did not say {said!r}")
        st.stop()
        if st.proc.returncode != 0:
            problems.append(f"normal stop exited {st.proc.returncode}")
        ok_inv, inv = check_invariants(tools, plant.db)
        if not ok_inv:
            problems.append(inv)
        seen = (f"{len(boxes.replies)} boxes, each answered; recorded again {back:.1f} s after the restart and "
                f"{back_after_stop:.1f} s after the return" if back and back_after_stop else "")
        return problems, seen
    except Exception:
        problems.append(f"broke off; station exit {st.proc.poll()}")
        raise
    finally:
        st.stop()
        if problems:
            print(problems, st.output()[-4000:])


def stop_while_locked(tools, pg, plant):
    """SIGTERM while the box in hand waits on a lock another session holds."""
    st = Station(tools, plant.db, TEMPLATE_LINE, plant.port, env_extra={"KORDO_DB_LOCK_TIMEOUT_MS": "60000"})
    sock = st.connect()
    holder = subprocess.Popen(["psql", "-q", "-t", "-A", plant.db.url.replace("postgresql://", "postgres://")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    problems = []
    try:
        holder.stdin.write("BEGIN; LOCK TABLE kordo_pcp.lote_entrada, kordo_pcp.producao_automatica IN ACCESS EXCLUSIVE MODE;"
                           " SELECT 'locked';\n")
        holder.stdin.flush()
        if holder.stdout.readline().strip() != "locked":  # held before the box is sent
            raise RuntimeError("the other session could not lock the tables")
        sender = threading.Thread(target=send_box, args=(sock, FIRST_PRE_LABEL + 39, 30))
        sender.start()
        time.sleep(1.5)
        asked = time.monotonic()
        st.proc.send_signal(signal.SIGTERM)
        try:
            st.proc.wait(timeout=15)
            took = time.monotonic() - asked
        except subprocess.TimeoutExpired:
            took = None
        if took is None or took > 8:
            problems.append(f"stop took {'over 15' if took is None else f'{took:.1f}'} s with the table locked")
        sender.join(timeout=30)
        return problems, f"stopped {took:.1f} s after SIGTERM" if took is not None else ""
    finally:
        holder.stdin.close()
        holder.terminate()
        holder.wait()
        st.stop()


def exit_codes(tools, pg, plant):
    """What systemd restarts and what it leaves alone."""
    station = tools.path("kordo-station")
    cases = [
        ("password in the URL", [plant.db.url.replace("kordo@", "kordo:segredo@"), "2"], 78, "KORDO_DB_PASSWORD"),
        ("a line that does not exist", [plant.db.url, "999"], 78, "999"),
        ("database not reachable", [f"postgresql://kordo@127.0.0.1:{free_port()}/x", "2"], 75, "127.0.0.1"),
    ]
    problems = []
    for what, (url, line), code, says in cases:
        r = subprocess.run([station, "--db", url, "--line", line], capture_output=True, text=True, timeout=30)
        if r.returncode != code or says not in r.stderr or "segredo" in r.stdout + r.stderr:
            problems.append(f"{what}: exit {r.returncode}, said {r.stderr.strip()[:200]!r}")
    return problems, "78 for a wrong configuration, 75 for a database out of reach"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-dbrestart.")
    try:
        pg = OwnPostgres()
    except Skip as s:
        print(f"skipped: {s}")
        return 0
    failed = False
    try:
        db = Database("postgresql", folder, pg.admin, name="dbrestart")
        plant = Plant(tools, db, 40)
        for name, run in (("database restarted under a running station", restart_under_load),
                          ("stop while a table is locked", stop_while_locked),
                          ("exit codes", exit_codes)):
            started = time.monotonic()
            problems, seen = run(tools, pg, plant)
            failed |= bool(problems)
            verdict = "NOT HANDLED: " + "; ".join(problems) if problems else "handled: " + seen
            print(f"== {name} ({time.monotonic() - started:.0f} s): {verdict}", flush=True)
    finally:
        pg.remove()
        subprocess.run(["rm", "-rf", folder])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
