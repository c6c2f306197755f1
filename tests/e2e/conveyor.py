#!/usr/bin/env python3
"""What a Torfresma conveyor, and anyone else on the plant network, may send
the headless station, run black-box with a conveyor peer written here.

On SQLite, and on PostgreSQL when KORDO_TEST_PG_URL (and PGPASSWORD) name a
server: a box torn at random byte positions, two boxes in one segment,
letters in the product code, a NUL byte, other control bytes, a 4,050-byte
message, 300 idle connections, a peer from another address, a line without
a conveyor host, and the station out of descriptors. Each case checks the
replies, the event rows and that the station still runs. Prints a table;
exit 1 when a case fails.

  tests/e2e/conveyor.py --bin build/bin
"""
import argparse
import os
import random
import resource
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, Database, PrinterSink, Station, Tools, add_lines,  # noqa: E402
                   add_pre_labels, box_string, check_invariants, count, keep_order_open, point_printer)

OK = "200: Transação OK"
REFUSED = "400: ERROR_0029: Dados da caixa inválidos"
BOXES = 12
SPARE = box_string(9_999_999).encode("cp1252")  # a box string for messages that must be refused


def replies(sock, expected, timeout=10):
    """The replies until `expected` of them came (they have no terminator:
    each starts with its three-digit code and ': ')."""
    sock.settimeout(timeout)
    data = ""
    end = time.monotonic() + timeout
    while sum(data.count(c + ": ") for c in ("200", "400", "500")) < expected and time.monotonic() < end:
        try:
            chunk = sock.recv(4096)
        except (TimeoutError, OSError):
            break
        if not chunk:
            break
        data += chunk.decode("cp1252", "replace")
    return data


def quiet(sock, wait=0.3):
    """Nothing more comes within `wait` seconds."""
    sock.settimeout(wait)
    try:
        return sock.recv(4096) == b""
    except (TimeoutError, socket.timeout):
        return True
    except OSError:
        return True


class Plant:
    def __init__(self, tools, db):
        self.tools, self.db = tools, db
        tools.init(db.url)
        self.port = add_lines(tools, db, 1)[TEMPLATE_LINE]
        add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, BOXES)
        keep_order_open(tools, db, BOXES)
        self.sink = PrinterSink()
        self.sink.start()
        point_printer(tools, db, self.sink.port)
        self.next = FIRST_PRE_LABEL

    def box(self):
        self.next += 1
        return box_string(self.next - 1).encode("cp1252")

    def events(self, where):
        return count(self.tools, self.db, f"SELECT COUNT(*) n FROM kordo_pcp.producao_automatica WHERE {where}")

    def recorded(self):
        return count(self.tools, self.db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta >= {FIRST_PRE_LABEL}")

    def station(self, listen="127.0.0.1", env=None):
        return Station(self.tools, self.db, TEMPLATE_LINE, self.port, args=("--monitor", "--listen", listen),
                       env_extra=env)


def case_torn_and_joined(plant, st, rng):
    sock = st.connect()
    data = plant.box()
    cuts = sorted(rng.sample(range(1, len(data)), 5))
    for a, b in zip([0] + cuts, cuts + [len(data)]):
        sock.sendall(data[a:b])
        time.sleep(rng.uniform(0, 0.03))
    torn = replies(sock, 1)
    torn_alone = quiet(sock)
    sock.sendall(plant.box() + plant.box())
    joined = replies(sock, 2)
    sock.close()
    ok = torn == OK and torn_alone and joined == OK + OK
    return ok, f"box torn in 6 pieces -> {torn!r}; two boxes in one segment -> {joined!r}"


def case_letters(plant, st, rng):
    sock = st.connect()
    bad = b"00000A001" + SPARE[9:]
    sock.sendall(bad)
    refused = replies(sock, 1)
    sock.sendall(plant.box())
    after = replies(sock, 1)
    sock.close()
    ok = refused.startswith(REFUSED) and "'00000A001'" in refused and after == OK
    return ok, f"letters in the product code -> {refused!r}; next box -> {after!r}"


def case_control_bytes(plant, st, rng):
    sock = st.connect()
    nul = SPARE[:5] + b"\x00" + SPARE[6:]
    sock.sendall(nul)
    got_nul = replies(sock, 1)
    sock.sendall(b"\x1b[2J\x1b]0;x\x07" + SPARE + b"\r\n")
    got_esc = replies(sock, 1)
    sock.sendall(plant.box())
    after = replies(sock, 1)
    sock.close()
    time.sleep(0.3)
    out = st.output()
    stored = plant.events("SUBSTR(string_plc, 6, 4) = '\\x00' AND mensagem_erro LIKE 'ERROR_0029%byte de controle 0x00%'")
    ok = (got_nul.startswith(REFUSED) and "0x00" in got_nul and got_esc.startswith(REFUSED) and after == OK
          and stored == 1 and "\x1b" not in out and "\\x1b[2J" in out)
    return ok, (f"NUL -> {got_nul[:60]!r}...; ESC sequences -> refused, shown escaped on stdout; "
                f"next box -> {after!r}; event rows with the escaped text: {stored}")


def case_long_message(plant, st, rng):
    sock = st.connect()
    sock.sendall(b"7" * 4050)
    got = replies(sock, 1)
    sock.sendall(plant.box())
    after = replies(sock, 1)
    sock.close()
    cut = plant.events("LENGTH(string_plc) = 4000 AND mensagem_erro LIKE '%cortada%'")
    ok = got.startswith("400: ERROR_") and after == OK and cut == 1
    return ok, f"4,050-byte message -> {got[:50]!r}, event row cut to 4000 and says so; next box -> {after!r}"


def open_fds(st):
    return len(os.listdir(f"/proc/{st.proc.pid}/fd"))


def case_idle_connections(plant, st, rng):
    before = open_fds(st)
    idle = []
    for _ in range(300):
        idle.append(socket.create_connection(("127.0.0.1", plant.port), timeout=5))
    time.sleep(0.5)
    held = open_fds(st) - before
    sock = st.connect()
    sock.sendall(plant.box())
    after = replies(sock, 1)
    sock.close()
    for s in idle:
        s.close()
    ok = held <= 16 and after == OK
    return ok, f"300 idle connections: the station holds {held} of them; a new connection's box -> {after!r}"


def case_out_of_descriptors(plant, st, rng):
    """The station's descriptor limit lowered under it: accepting pauses
    with a back-off (no spinning) and resumes when descriptors are back."""
    pid = st.proc.pid
    limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    used = {int(fd) for fd in os.listdir(f"/proc/{pid}/fd")}
    lowest_free = next(fd for fd in range(len(used) + 1) if fd not in used)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (lowest_free, limits[1]))  # not one more descriptor
    try:
        waiting = [socket.create_connection(("127.0.0.1", plant.port), timeout=5) for _ in range(4)]
        cpu = st.cpu_seconds()
        time.sleep(2)
        spent = st.cpu_seconds() - cpu
    finally:
        resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
    last = waiting[-1]
    last.sendall(plant.box())
    after = replies(last, 1, timeout=15)
    for s in waiting:
        s.close()
    ok = spent < 0.5 and after == OK and "suspensas" in st.output()
    return ok, f"out of descriptors for 2 s: {spent:.2f} s of CPU; descriptors back, the waiting connection's box -> {after!r}"


def case_other_address(plant, st, rng):
    """The line's host is 127.0.0.1; the station listens on every address."""
    st.connect().close()  # listening
    intruder = socket.socket()
    intruder.bind(("127.0.0.2", 0))
    intruder.settimeout(5)
    intruder.connect(("127.0.0.2", plant.port))
    pre_label = plant.next
    try:
        intruder.sendall(plant.box())
        heard = replies(intruder, 1, timeout=2)
    except OSError:
        heard = ""
    intruder.close()
    plant.next = pre_label  # the intruder's pre-label is still free
    time.sleep(0.3)
    sock = st.connect()
    sock.sendall(plant.box())
    after = replies(sock, 1)
    sock.close()
    logged = "127.0.0.2" in st.output()
    ok = heard == "" and after == OK and logged
    return ok, f"a peer on 127.0.0.2 heard {heard!r}, its box not taken, refusal logged: {logged}; the conveyor's box -> {after!r}"


def case_no_host(plant, rng):
    plant.tools.query(plant.db.url, "UPDATE kordo_pcp.linha_producao SET host_automatizacao = NULL "
                                    "WHERE id_linha_producao = :l", l=TEMPLATE_LINE)
    st = plant.station()
    try:
        time.sleep(1.5)
        try:
            socket.create_connection(("127.0.0.1", plant.port), timeout=2).close()
            refused = False
        except OSError:
            refused = True
        running = st.proc.poll() is None
        said = [l for l in st.output().splitlines() if "status:" in l and "Host de automação não informado" in l]
    finally:
        st.stop()
        plant.tools.query(plant.db.url, "UPDATE kordo_pcp.linha_producao SET host_automatizacao = '127.0.0.1' "
                                        "WHERE id_linha_producao = :l", l=TEMPLATE_LINE)
    ok = refused and running and bool(said)
    return ok, f"line without a host: connection refused {refused}, station running {running}, status {said[:1]}"


CASES = [case_torn_and_joined, case_letters, case_control_bytes, case_long_message, case_idle_connections,
         case_out_of_descriptors]


def run_engine(tools, engine, folder, pg_admin, rng):
    db = Database(engine, folder, pg_admin, name="e2e_conveyor")
    plant = Plant(tools, db)
    rows = []

    def record(name, run):
        try:
            ok, seen = run()
        except Exception as e:  # a case that breaks is a failure, with its reason
            ok, seen = False, f"{type(e).__name__}: {e}"[:300]
        rows.append((engine, name, seen, "ok" if ok else "FAILED"))
        print(f"   {engine} {name}: {'ok' if ok else 'FAILED'}: {seen}", flush=True)

    st = plant.station(env={"KORDO_CONVEYOR_IDLE_SECONDS": "60"})
    try:
        for case in CASES:
            record(case.__name__[5:], lambda: case(plant, st, rng))
        running = st.proc.poll() is None
    finally:
        st.stop()
    rows.append((engine, "station still running", "after every case" if running else st.output()[-300:],
                 "ok" if running else "FAILED"))
    st = plant.station(listen="0.0.0.0")
    try:
        record("other_address", lambda: case_other_address(plant, st, rng))
    finally:
        st.stop()
    record("no_host", lambda: case_no_host(plant, rng))
    ok_inv, inv = check_invariants(tools, db)
    rows.append((engine, "invariants", inv, "ok" if ok_inv else "FAILED"))
    recorded = plant.recorded()
    expected = plant.next - FIRST_PRE_LABEL
    rows.append((engine, "boxes recorded", f"{recorded} of the {expected} good boxes sent",
                 "ok" if recorded == expected else "FAILED"))
    plant.sink.close()
    db.drop()
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    tools = Tools(a.bin)
    rng = random.Random(a.seed)
    print(f"seed {a.seed}", flush=True)
    folder = tempfile.mkdtemp(prefix="kordo-conveyor.")
    engines = [("sqlite", None)]
    if os.environ.get("KORDO_TEST_PG_URL"):
        engines.append(("postgresql", os.environ["KORDO_TEST_PG_URL"]))
    else:
        print("KORDO_TEST_PG_URL not set: SQLite only", flush=True)
    rows = []
    try:
        for engine, admin in engines:
            rows += run_engine(tools, engine, folder, admin, rng)
    finally:
        subprocess.run(["rm", "-rf", folder])
    print("\n| engine | case | what the station did | verdict |\n|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    return 0 if all(r[3] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
