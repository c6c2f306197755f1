#!/usr/bin/env python3
"""Faults a plant meets, run black-box against the built station.

Each fault runs the headless kordo-station on the demo plant's Torfresma line
with a conveyor peer and a printer sink written here, apart from the product,
or on its reader-and-scale line with kordo-linesim's reader and scale on
pseudo-terminals; then checks that the station said what happened, recorded
no box twice or by half, and that the next start works. Prints a table; exit 1
when a fault is not handled.

  tests/e2e/faults.py --bin build/bin [--only NAME]

The database-server fault starts a PostgreSQL cluster of its own (it kills
it); the disk-full fault mounts a small tmpfs (root only; skipped otherwise).
"""
import argparse
import csv
import io
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, PRODUCT_CODE, TEMPLATE_LINE, Database, PrinterSink, Station,  # noqa: E402
                   Tools, add_lines, add_pre_labels, box_string, check_invariants, count, free_port,
                   keep_order_open, point_printer, written, LoopbackPrinter)

PG_BIN = "/usr/lib/postgresql/15/bin"
SERIAL_LINE = 5             # the demo plant's line with its own scale (COM1) and reader (COM2)
SERIAL_TEMPLATE = 500001    # a pre-label of that line: product 1001, weighed 10 to 13 kg
SERIAL_FIRST = 5_000_001
ACCEPTED = "Gerado Lote Entrada"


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
        self.ctl("start")

    def ctl(self, action, mode="fast"):
        """pg_ctl start, stop or restart, waiting for it to be done."""
        r = as_pg(f"{PG_BIN}/pg_ctl -D '{self.dir}/data' -l '{self.dir}/log' -w -m {mode} -o \"-p {self.port} -k '{self.dir}' "
                  f"-c listen_addresses=127.0.0.1 -c fsync=off -c timezone=America/Sao_Paulo\" {action}")
        if r.returncode != 0:
            with open(f"{self.dir}/log") as log:
                raise RuntimeError(f"pg_ctl {action} failed: {r.stderr}{log.read()[-1500:]}")

    def kill(self):
        as_pg(f"{PG_BIN}/pg_ctl -D '{self.dir}/data' -m immediate stop")

    def remove(self):
        self.kill()
        subprocess.run(["rm", "-rf", self.dir])


def fault_database_server(tools, folder):
    pg = OwnPostgres()
    try:
        db = Database("postgresql", folder, pg.admin, name="faults_db")
        plant = Plant(tools, db, 40)
        st = plant.station()
        sock = st.connect()
        first = [send_box(sock, FIRST_PRE_LABEL + i) for i in range(5)]
        pg.kill()
        during = send_box(sock, FIRST_PRE_LABEL + 5)
        pg.start()
        # the station waits for the database on the same link and carries on
        # until it is back each box is refused and diverted, and the conveyor goes on with the next one
        # (the same text again would be the same box, which gets no second reply)
        back, p = time.monotonic(), 6
        while True:
            reply = send_box(sock, FIRST_PRE_LABEL + p, timeout=5)
            p += 1
            if reply.startswith("200") or time.monotonic() - back >= 15:
                break
            time.sleep(0.5)
        waited = time.monotonic() - back
        after = [reply] + [send_box(sock, FIRST_PRE_LABEL + q) for q in range(p, p + 3)]
        again = send_box(sock, FIRST_PRE_LABEL + 5)  # the box the conveyor diverted, sent again
        still_running = st.proc.poll() is None
        st.stop()
        ok_inv, inv = check_invariants(tools, db)
        ok = (all(r.startswith("200") for r in first) and during.startswith("500") and still_running
              and st.proc.returncode == 0 and all(r.startswith("200") for r in after) and again.startswith("200")
              and ok_inv and recorded(tools, db, FIRST_PRE_LABEL + 5) == 1)
        seen = (f"box during the outage answered {during.strip()[:70]!r}; station kept running, recorded again "
                f"{waited:.1f} s after the server was back; the diverted box sent again recorded once"
                if ok else f"replies {first} / {during!r} / {after} / {again!r}; running {still_running}")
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


def wait_until(condition, what, timeout=30):
    """condition()'s first true value, polled until the deadline."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"no {what} within {timeout} s")
        time.sleep(0.05)


def reading(pre_label):
    return f"{PRODUCT_CODE:09d}{pre_label:010d}R1004%"


class SimDevice:
    """A kordo-linesim scale or reader on a pseudo-terminal linked at `link`:
    commands go to its standard input, what it says to a file."""

    def __init__(self, tools, role, link, *args):
        self.link = link
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([tools.path("kordo-linesim"), role, "--pty", link, *args],
                                     stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.islink(link), f"{role} at {link}")

    def output(self):
        return written(self.log)

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def command(self, line):
        """A scale command, once the scale has taken it."""
        done = self.output().count("\npeso ")
        self.send(line)
        wait_until(lambda: self.output().count("\npeso ") > done, f"scale taking {line!r}")

    def unplug(self):
        # The adapter pulled out: its terminal hangs up at once and its device node goes away.
        self.proc.kill()
        self.proc.wait()
        if os.path.islink(self.link):
            os.remove(self.link)

    def close(self):
        """Stopped (SIGTERM), the simulator ends cleanly and takes its link with it."""
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
            if os.path.lexists(self.link):
                raise AssertionError(f"kordo-linesim left its link {self.link} behind")


class SerialLine:
    """The demo plant's reader-and-scale line on SQLite, ready for `boxes` boxes:
    kordo-linesim's scale and reader are its COM1 and COM2, a sink its printer."""

    def __init__(self, tools, folder, name, boxes):
        self.tools = tools
        self.db = Database("sqlite", folder, name=name)
        tools.init(self.db.url)
        add_pre_labels(tools, self.db, SERIAL_LINE, SERIAL_FIRST, boxes, template=SERIAL_TEMPLATE)
        keep_order_open(tools, self.db, boxes, template=SERIAL_TEMPLATE)
        self.sink = PrinterSink()
        self.sink.start()
        point_printer(tools, self.db, self.sink.port)
        self.scale_link = os.path.join(folder, name + "-balanca")
        self.reader_link = os.path.join(folder, name + "-leitor")
        self.scale = self.plug_scale("12,5")
        self.reader = self.plug_reader()
        self.station = None

    def plug_scale(self, kg):
        return SimDevice(self.tools, "scale", self.scale_link, "--peso", kg)

    def plug_reader(self):
        return SimDevice(self.tools, "reader", self.reader_link)

    def start(self):
        self.station = Station(self.tools, self.db, SERIAL_LINE, None, args=("--monitor",),
                               env_extra={"KORDO_PORTAS": f"COM1={self.scale_link};COM2={self.reader_link}"})
        self.wait_said("Aguardando leitura do leitor serial")

    def said(self, text):
        return self.station.output().count(text)

    def wait_said(self, text, times=1, timeout=30):
        try:
            wait_until(lambda: self.said(text) >= times, f"{text!r} ({times}x) from the station", timeout)
        except TimeoutError as e:
            tail = [l for l in self.station.output().splitlines() if "Porta" in l or "Leitura" in l][-6:]
            raise TimeoutError(f"{e}; it said last: " + " | ".join(tail)) from None

    def box(self, pre_label):
        """Reads a pre-label; the (message, string_plc) of the event the station writes for it."""
        self.reader.send(reading(pre_label))
        rows = wait_until(lambda: self.events(pre_label), f"event of pre-label {pre_label}")
        return rows[0]

    def events(self, pre_label):
        out = self.tools.query(self.db.url, "SELECT mensagem_erro, string_plc FROM kordo_pcp.producao_automatica "
                                            "WHERE id_pre_etiqueta = :p AND mensagem_erro NOT LIKE 'ERROR_9992%' "
                                            "ORDER BY id_producao_automatica", p=pre_label)
        return [tuple(r) for r in list(csv.reader(io.StringIO(out)))[1:]]

    def close(self):
        if self.station:
            self.station.stop()
        self.scale.close()
        self.reader.close()
        self.sink.close()


def weighed(pre_label, grams):
    return (ACCEPTED, reading(pre_label) + f"{grams}g")


def refused_unweighed(event, pre_label):
    # Refused as unweighed, with its own reading and no weight of another box.
    return event[0].startswith("ERROR_0002") and event[1] == reading(pre_label)


def fault_scale_silent(tools, folder):
    line = SerialLine(tools, folder, "faults_scale_silent", 3)
    good, silent, back = range(SERIAL_FIRST, SERIAL_FIRST + 3)
    try:
        line.start()
        first = line.box(good)
        line.scale.command("silencio")
        time.sleep(0.5)  # the fault itself: no frame of the last weight is still on its way
        during = line.box(silent)
        line.scale.command("12,8")
        line.scale.command("fala")
        after = line.box(back)
    finally:
        line.close()
    ok_inv, inv = check_invariants(tools, line.db)
    ok = (first == weighed(good, 12500) and refused_unweighed(during, silent) and after == weighed(back, 12800)
          and [recorded(tools, line.db, p) for p in (good, silent, back)] == [1, 0, 1] and ok_inv)
    seen = (f"box read while the scale was silent: event {during[0]!r} with its pre-label and reading "
            f"{during[1]!r} (no weight lent), not recorded; scale speaks again: next box recorded at 12,8 kg"
            if ok else f"{first} / {during} / {after}")
    return ok, seen, inv


def fault_serial_unplugged(tools, folder):
    line = SerialLine(tools, folder, "faults_serial_unplugged", 7)
    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 7))
    gone, back = 'Porta de Comunicação "COM1" desconectada', 'Porta de Comunicação "COM1" conectada'
    try:
        line.start()
        line.wait_said(back)
        events = [line.box(boxes[0])]
        # between boxes
        line.scale.unplug()
        line.wait_said(gone)
        events.append(line.box(boxes[1]))
        line.scale = line.plug_scale("12,8")
        line.wait_said(back, 2)
        events.append(line.box(boxes[2]))
        # while a box is on the scale, once its window has frames of its own
        weighing = line.said("status: Lendo Peso...")
        line.reader.send(reading(boxes[3]))
        line.wait_said("status: Lendo Peso...", weighing + 1)
        time.sleep(0.6)  # the fault's moment: the scale has sent this box a few frames (one each 200 ms)
        line.scale.unplug()
        events.append(wait_until(lambda: line.events(boxes[3]), "event of the box on the scale")[0])
        line.scale = line.plug_scale("12,5")
        line.wait_said(back, 3)
        events.append(line.box(boxes[4]))
        # the reader's adapter
        line.reader.unplug()
        line.wait_said('Porta de Comunicação "COM2" desconectada')
        line.reader = line.plug_reader()
        line.wait_said('Porta de Comunicação "COM2" conectada', 2)
        line.scale.command("12,8")  # the next box on the scale: a box needs a weighing of its own
        events.append(line.box(boxes[5]))
        warnings = [l for l in line.station.output().splitlines() if gone in l and "Advertência" in l]
        line.station.stop()
        stopped = line.station.proc.returncode
        line.start()
        events.append(line.box(boxes[6]))
    finally:
        line.close()
    ok_inv, inv = check_invariants(tools, line.db)
    expected = [weighed(boxes[0], 12500), None, weighed(boxes[2], 12800), None, weighed(boxes[4], 12500),
                weighed(boxes[5], 12800), weighed(boxes[6], 12800)]
    as_expected = all(refused_unweighed(e, p) if want is None else e == want
                      for e, p, want in zip(events, boxes, expected))
    ok = (as_expected and stopped == 0 and ok_inv and len(warnings) == 2  # once for each time it was pulled
          and [recorded(tools, line.db, p) for p in boxes] == [1, 0, 1, 0, 1, 1, 1])
    seen = (f"station warns {warnings[0].split('::. ', 1)[-1]!r} once each time, keeps running; boxes read while "
            "the scale is away (between boxes or on the scale) get ERROR_0002, not recorded; scale back on the same "
            "path: next box weighed; reader unplugged and back: next reading taken; normal stop, next start records"
            if ok else f"{events} exit={stopped} warnings={warnings}")
    return ok, seen, inv


FAULTS = {
    "printer refuses connections": fault_printer_refuses,
    "printer stops mid-label (connection reset)": fault_printer_stops,
    "database server killed and restarted": fault_database_server,
    "conveyor disconnects and reconnects": fault_conveyor_reconnects,
    "disk full (SQLite)": fault_disk_full,
    "scale goes silent (reader-and-scale line)": fault_scale_silent,
    "serial adapter unplugged and plugged back": fault_serial_unplugged,
}


def run_table(description, runs, prefix):
    """The fault scripts' runner: --bin BIN [--only NAME]; each run(tools, folder)
    gives (handled, what the station did, invariants). A line per run, then a
    table; 1 when a run was not handled."""
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--only")
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix=prefix)
    rows, failed = [], False
    for name, run in runs.items():
        if a.only and a.only not in name:
            continue
        print(f"== {name}", flush=True)
        try:
            ok, seen, inv = run(tools, folder)
            verdict = "handled" if ok else "NOT HANDLED"
        except Skip as s:
            ok, seen, inv, verdict = True, str(s), "-", "skipped"
        except Exception as e:  # a run that breaks is a failure, with its reason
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
    sys.exit(run_table(__doc__, FAULTS, "kordo-faults."))
