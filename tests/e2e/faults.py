#!/usr/bin/env python3
"""Faults a plant meets, run black-box against the built station.

Each fault runs the headless kordo-station on the demo plant's Torfresma line
with a conveyor peer and a printer sink written here, apart from the product;
then checks that the station said what happened, recorded no box twice or by
half, and that the next start works. Prints a table; exit 1 when a fault is
not handled.

  tests/e2e/faults.py --bin build/bin [--only NAME]

The database-server fault starts a PostgreSQL cluster of its own (it kills
it); the disk-full fault mounts a small tmpfs (root only; skipped otherwise).
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, Database, PrinterSink, Station, Tools, add_lines,  # noqa: E402
                   add_pre_labels, box_string, check_invariants, count, free_port, keep_order_open, point_printer,
                   LoopbackPrinter)

PG_BIN = "/usr/lib/postgresql/15/bin"


class Skip(Exception):
    pass


def send_box(sock, pre_label, timeout=20, quiet=0.3):
    """One box; every reply it got (a recorded box whose label failed gets two),
    or '' when the station closed the connection."""
    sock.settimeout(timeout)
    sock.sendall(box_string(pre_label).encode("cp1252"))
    replies = b""
    try:
        replies = sock.recv(4096)
        sock.settimeout(quiet)
        while True:
            more = sock.recv(4096)
            if not more:
                break
            replies += more
    except (ConnectionResetError, TimeoutError, OSError):
        pass
    return replies.decode("cp1252", "replace")


def recorded(tools, db, pre_label):
    return count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = {int(pre_label)}")


class Plant:
    """The demo plant on one database with a Torfresma line ready for `boxes` boxes."""

    def __init__(self, tools, db, boxes):
        self.tools, self.db = tools, db
        tools.init(db.url)
        self.port = add_lines(tools, db, 1)[TEMPLATE_LINE]
        add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, boxes)
        keep_order_open(tools, db, boxes)
        self.sink = PrinterSink()
        self.sink.start()
        self.printer(self.sink.port)

    def printer(self, port):
        point_printer(self.tools, self.db, port)

    def station(self):
        return Station(self.tools, self.db, TEMPLATE_LINE, self.port)


def as_pg(cmd):
    if os.getuid() == 0:
        return subprocess.run(["su", "postgres", "-s", "/bin/sh", "-c", cmd], capture_output=True, text=True)
    return subprocess.run(["sh", "-c", cmd], capture_output=True, text=True)


class OwnPostgres:
    """A cluster this run may kill and start again."""

    def __init__(self):
        if not os.path.exists(PG_BIN + "/initdb"):
            raise Skip("PostgreSQL 15 is not installed")
        self.dir = tempfile.mkdtemp(prefix="kordo-faults-pg.")
        os.chmod(self.dir, 0o755)
        self.port = __import__("peers").free_port()
        pw = os.path.join(self.dir, "pw")
        self.password = "faults" + str(os.getpid())
        with open(pw, "w") as f:
            f.write(self.password)
        if os.getuid() == 0:
            subprocess.run(["chown", "-R", "postgres:postgres", self.dir], check=True)
        r = as_pg(f"{PG_BIN}/initdb -D '{self.dir}/data' -U kordo --pwfile='{pw}' -A scram-sha-256 -E UTF8 --locale=C.UTF-8")
        if r.returncode != 0:
            raise Skip("initdb failed: " + r.stderr[-300:])
        self.start()
        os.environ["PGPASSWORD"] = self.password
        self.admin = f"postgresql://kordo@127.0.0.1:{self.port}/postgres"

    def start(self):
        r = as_pg(f"{PG_BIN}/pg_ctl -D '{self.dir}/data' -l '{self.dir}/log' -w -o \"-p {self.port} -k '{self.dir}' "
                  f"-c listen_addresses=127.0.0.1 -c fsync=off -c timezone=America/Sao_Paulo\" start")
        if r.returncode != 0:
            raise RuntimeError("pg_ctl start failed: " + r.stderr)

    def kill(self):
        as_pg(f"{PG_BIN}/pg_ctl -D '{self.dir}/data' -m immediate stop")

    def remove(self):
        self.kill()
        subprocess.run(["rm", "-rf", self.dir])


def fault_database_server(tools, folder):
    pg = OwnPostgres()
    try:
        db = Database("postgresql", folder, pg.admin, name="faults_db")
        plant = Plant(tools, db, 20)
        st = plant.station()
        sock = st.connect()
        first = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(5)]
        pg.kill()
        during = send_box(sock, FIRST_PRE_LABEL + 5)
        st.proc.wait(timeout=60) if st.proc.poll() is None and not during else None
        pg.start()
        time.sleep(0.5)
        # the station either carried on or ended; a new start must work in any case
        still_running = st.proc.poll() is None
        st.stop()
        st2 = plant.station()
        sock2 = st2.connect()
        after = [send_box(sock2, FIRST_PRE_LABEL + i) for i in range(5, 10)]
        st2.stop()
        ok_inv, inv = check_invariants(tools, db)
        ok = (all(r.startswith("200") for r in first) and not during.startswith("200")
              and all(r.startswith("200") for r in after) and ok_inv and recorded(tools, db, FIRST_PRE_LABEL + 5) == 1)
        seen = (f"box during the outage answered {during.strip()[:70]!r}; station "
                f"{'kept running' if still_running else 'ended the run'}; after the restart 5/5 accepted"
                if ok else f"replies {first} / {during!r} / {after}")
        return ok, seen, inv
    finally:
        pg.remove()


def fault_conveyor_reconnects(tools, folder):
    db = Database("sqlite", folder, name="faults_conveyor")
    plant = Plant(tools, db, 10)
    st = plant.station()
    try:
        sock = st.connect()
        first = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(3)]
        sock.close()
        sock = st.connect()
        second = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(3, 6)]
        sock.close()
    finally:
        st.stop()
    ok_inv, inv = check_invariants(tools, db)
    ok = all(r.startswith("200") for r in first + second) and ok_inv
    return ok, "3 boxes, conveyor drops the connection, reconnects: next 3 boxes accepted" if ok else f"{first} {second}", inv


def fault_disk_full(tools, folder):
    if os.getuid() != 0:
        raise Skip("needs root to mount a small tmpfs")
    mnt = tempfile.mkdtemp(prefix="kordo-full.")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=24m", "tmpfs", mnt], check=True)
    try:
        db = Database("sqlite", mnt, name="faults_full")
        plant = Plant(tools, db, 10)
        st = plant.station()
        sock = st.connect()
        first = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(3)]
        filler = os.path.join(mnt, "filler")
        subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=64k"], capture_output=True)
        during = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(3, 5)]
        st.stop()
        output = st.output()
        os.remove(filler)
        st2 = plant.station()
        sock2 = st2.connect()
        after = [send_box(sock2, FIRST_PRE_LABEL + i) for i in range(3, 6)]
        st2.stop()
        ok_inv, inv = check_invariants(tools, db)
        said = "full" in output.lower() or "disk" in output.lower() or any("full" in r.lower() for r in during)
        ok = (all(r.startswith("200") for r in first) and not any(r.startswith("200") for r in during)
              and all(r.startswith("200") for r in after) and ok_inv and said)
        seen = (f"boxes while full answered {during[0].strip()[:70]!r}; space freed, next start: 3/3 accepted"
                if ok else f"{first} {during} {after} said={said}")
        return ok, seen, inv
    finally:
        subprocess.run(["umount", "-l", mnt])


def events(tools, db, code):
    return count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.producao_automatica WHERE mensagem_erro LIKE '{code}%'")


def fault_printer_refuses(tools, folder):
    db = Database("sqlite", folder, name="faults_printer_refuses")
    plant = Plant(tools, db, 10)
    plant.printer(free_port())  # nothing listens there
    st = plant.station()
    try:
        sock = st.connect()
        during = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(2)]
    finally:
        st.stop()
    plant.printer(plant.sink.port)
    st2 = plant.station()
    try:
        sock2 = st2.connect()
        after = [send_box(sock2, FIRST_PRE_LABEL + i) for i in range(2, 4)]
    finally:
        st2.stop()
    time.sleep(0.3)
    ok_inv, inv = check_invariants(tools, db)
    both = all(r.startswith("200") and "400: ERROR_9992" in r for r in during)
    ok = (both and all(r.startswith("200") and "400" not in r for r in after) and ok_inv
          and events(tools, db, "ERROR_9992") == 2 and plant.sink.labels >= 2
          and all(recorded(tools, db, FIRST_PRE_LABEL + i) == 1 for i in range(4)))
    seen = ("each box recorded and answered \"200\", then \"400: ERROR_9992\" with an event row; printer back: "
            f"next boxes labelled ({plant.sink.labels} labels)") if ok else f"{during} {after} labels={plant.sink.labels}"
    return ok, seen, inv


class StallingPrinter(LoopbackPrinter):
    """Takes the connection, reads a few bytes of the label, then resets it."""

    def _serve(self, conn):
        conn.recv(16)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()


def fault_printer_stops(tools, folder):
    db = Database("sqlite", folder, name="faults_printer_stops")
    plant = Plant(tools, db, 10)
    stalling = StallingPrinter()
    stalling.start()
    plant.printer(stalling.port)
    st = plant.station()
    try:
        sock = st.connect()
        start = time.monotonic()
        during = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(3)]
        took = time.monotonic() - start
    finally:
        st.stop()
        stalling.close()
    ok_inv, inv = check_invariants(tools, db)
    ok = (all(r.startswith("200") for r in during) and ok_inv
          and all(recorded(tools, db, FIRST_PRE_LABEL + i) == 1 for i in range(3)))
    failed = events(tools, db, "ERROR_9992")
    seen = (f"3 boxes recorded once and answered in {took:.1f} s; {failed} reported ERROR_9992 (the reset came "
            "before or after the label was out)") if ok else f"{during}"
    return ok, seen, inv


FAULTS = {
    "printer refuses connections": fault_printer_refuses,
    "printer stops mid-label (connection reset)": fault_printer_stops,
    "database server killed and restarted": fault_database_server,
    "conveyor disconnects and reconnects": fault_conveyor_reconnects,
    "disk full (SQLite)": fault_disk_full,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--only")
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-faults.")
    rows, failed = [], False
    for name, run in FAULTS.items():
        if a.only and a.only not in name:
            continue
        print(f"== {name}", flush=True)
        try:
            ok, seen, inv = run(tools, folder)
            verdict = "handled" if ok else "NOT HANDLED"
        except Skip as s:
            ok, seen, inv, verdict = True, str(s), "-", "skipped"
        except Exception as e:  # a fault run that breaks is a failure, with its reason
            ok, seen, inv, verdict = False, f"{type(e).__name__}: {e}"[:300], "-", "NOT HANDLED"
        failed |= not ok
        rows.append((name, seen, inv, verdict))
        print(f"   {verdict}: {seen} ({inv})", flush=True)
    print("\n| fault | what the station did | invariants | verdict |\n|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    subprocess.run(["rm", "-rf", folder])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
