#!/usr/bin/env python3
"""The station's full job measured from outside, as a plant would see it.

Runs the built kordo-station (headless) on a Torfresma line of the demo plant,
with a conveyor peer and a label printer sink written here, apart from the
product: each box is sent once the previous reply is back, and the time from
the box's last byte to its reply is taken. Beside it, the floor: the same
statements the station ran, replayed bare in one loop on a copy of the
database as it was before the run (kordo-bench-floor). Then the same with
years of history in the database, and several stations on one PostgreSQL.

  bench/bench.py --bin build/bin [--boxes N] [--idle S] [--history ROWS]
                 [--stations 1,2,4,8] [--pg-admin URL] [--out bench/RESULTS.md]
  bench/bench.py --bin build/bin --instructions [--boxes N]

PostgreSQL runs need --pg-admin (a URL with the right to create databases;
./run.sh bench starts a throwaway cluster and passes it).
"""
import argparse
import multiprocessing
import os
import platform
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, TEMPLATE_PRE_LABEL, Database, Station, Tools,  # noqa: E402
                   add_lines, add_pre_labels, check_invariants, keep_order_open, point_printer, run_conveyor)

def fill_history(tools, db, rows):
    """Years of a plant's history: boxes produced, their events and pre-labels,
    spread over the past and over orders of their own (closed long ago), with
    ids far above what the run will take."""
    days = 3 * 365
    base = 1_000_000_000
    tools.query(db.url, """
INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
       data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote, peso_liquido)
WITH RECURSIVE n (i) AS (SELECT 0 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :quantos)
SELECT :base + n.i, 'H' || n.i, p.id_linha_producao, p.sequencial_produto, :ordens + MOD(n.i, 5000),
       ADD_DAYS(TRUNC(SYSDATE), -1 - MOD(n.i, :dias)), p.usuario_criacao, 'N', 0, 0, 12.1
  FROM n, kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta = :modelo""", quantos=rows, base=base, dias=days,
                modelo=TEMPLATE_PRE_LABEL, ordens=900000)
    tools.query(db.url, """
INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, id_pre_etiqueta, data_producao, sequencial_produto, peso,
       tipo_movimento, quantidade, tara_total, producao, codigo_almoxarifado, data_etiqueta, usuario_criacao,
       id_tabela_pcp, id_item_tabela_pcp, id_linha_producao)
SELECT pe.id_pre_etiqueta, 'H' || pe.id_pre_etiqueta, pe.id_pre_etiqueta, pe.data_criacao, pe.sequencial_produto, 12.1,
       1, 4, 0.4, 1, 10, pe.data_criacao, pe.usuario_criacao, pe.id_tabela_pcp, NULL, pe.id_linha_producao
  FROM kordo_pcp.pre_etiqueta pe WHERE pe.id_pre_etiqueta >= :base""", base=base)
    tools.query(db.url, """
INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,
       data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)
SELECT pe.id_pre_etiqueta, pe.id_linha_producao, pe.id_pre_etiqueta, pe.id_pre_etiqueta, pe.data_criacao, pe.data_criacao,
       pe.usuario_criacao, 'H', 'Gerado Lote Entrada', pe.id_tabela_pcp
  FROM kordo_pcp.pre_etiqueta pe WHERE pe.id_pre_etiqueta >= :base""", base=base)
    db.settle(tools)


# Reply times leave out each station's first boxes: the first one prepares its
# statements, and PostgreSQL plans a prepared statement afresh for its first
# five runs. The first box's reply time is shown apart.
WARM_UP_BOXES = 10


def steady(latencies):
    return latencies[WARM_UP_BOXES:] if len(latencies) > 10 * WARM_UP_BOXES else latencies


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(q * len(v) + 0.5)) - 1))] if v else float("nan")


def measure_station(tools, db, boxes, idle_s, trace=None, first=FIRST_PRE_LABEL, repeats=3):
    """One station, one line: the full job per box, run `repeats` times over
    boxes of their own (a fresh station each time), then an idle spell. With a
    trace, the floor replays the statements of the same boxes as many times,
    each on a copy of the database as it was before; the statements are taken
    from a run of their own on a copy, since writing them down costs the station
    time the measured runs must not pay. Rates are the median of the runs;
    reply times are taken over all of them."""
    line = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, first, boxes * repeats)
    keep_order_open(tools, db, boxes * repeats)
    befores = []
    if trace:
        befores = [db.copy(f"{db.name}_floor{i}") for i in range(repeats)]
        traced = db.copy(db.name + "_traced")
        run_station(tools, traced, line, first, boxes, 0, trace=trace)
        traced.drop()
    runs = [run_station(tools, db, line, first + i * boxes, boxes, idle_s if i == repeats - 1 else 0)
            for i in range(repeats)]
    latencies = [x for r in runs for x in steady(r["latencies"])]
    result = {
        "boxes": boxes, "runs": repeats, "rate": statistics.median(r["rate"] for r in runs),
        "p50": percentile(latencies, 0.50), "p99": percentile(latencies, 0.99),
        "first_ms": statistics.median(r["latencies"][0] for r in runs),
        "peak_mb": max(r["peak_mb"] for r in runs), "idle_pct": runs[-1]["idle_pct"],
        "labels": sum(r["labels"] for r in runs), "label_bytes": sum(r["label_bytes"] for r in runs),
    }
    if trace:
        floors = []
        for before in befores:
            r = subprocess.run([tools.path("kordo-bench-floor"), before.url, trace, str(boxes)], capture_output=True, text=True)
            before.drop()
            if r.returncode != 0:
                raise RuntimeError("floor replay failed: " + r.stderr)
            fields = r.stdout.split()
            floors.append(float(fields[fields.index("boxes_per_s") + 1]))
        print("   costliest statements, replayed bare:\n" + "".join("     " + l + "\n" for l in r.stderr.splitlines()), end="", flush=True)
        result["floor_rate"] = statistics.median(floors)
        result["ratio"] = result["floor_rate"] / result["rate"]
    return result


class SinkProcess:
    """A raw TCP label printer on loopback in a process of its own, serving every
    connection from one selector loop. The peer must neither share an
    interpreter lock with the conveyor nor start a thread per label: either
    would put its own cost into the station's reply times."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(256)
        self.port = self.server.getsockname()[1]
        self.labels = self.bytes = 0
        self._control, theirs = multiprocessing.Pipe()
        self.process = multiprocessing.get_context("fork").Process(target=self._serve, args=(theirs,), daemon=True)
        self.process.start()
        self.server.close()

    def _serve(self, control):
        sel = selectors.DefaultSelector()
        self.server.setblocking(False)
        sel.register(self.server, selectors.EVENT_READ)
        sel.register(control, selectors.EVENT_READ)
        received = {}
        stopping = False
        while True:
            events = sel.select(0.2 if stopping else None)
            if not events and stopping:
                control.send((self.labels, self.bytes))
                return
            for key, _ in events:
                if key.fileobj is control:
                    control.recv()
                    stopping = True
                elif key.fileobj is self.server:
                    conn, _ = self.server.accept()
                    conn.setblocking(False)
                    received[conn] = bytearray()
                    sel.register(conn, selectors.EVENT_READ)
                else:
                    chunk = key.fileobj.recv(65536)
                    if chunk:
                        received[key.fileobj] += chunk
                        continue
                    data = received.pop(key.fileobj)
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    self.bytes += len(data)
                    self.labels += data.upper().count(b"^XZ")

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        """Takes what came in until the printer falls quiet, then ends it."""
        if self.process.is_alive():
            self._control.send("stop")
            self.labels, self.bytes = self._control.recv()
        self.process.join()


def run_station(tools, db, line, first, boxes, idle_s, trace=None, wrapper=()):
    """The station on its line over the boxes, each sent once the previous reply
    is back; then idle_s seconds with nothing to do."""
    sink = SinkProcess()
    point_printer(tools, db, sink.port)
    st = Station(tools, db, TEMPLATE_LINE, line, trace=trace, wrapper=wrapper)
    try:
        sock = st.connect()
        start = time.perf_counter()
        lat, replies = run_conveyor(sock, range(first, first + boxes))
        elapsed = time.perf_counter() - start
        ok = sum(1 for r in replies if r.startswith("200"))
        if ok != boxes:
            bad = next(r for r in replies if not r.startswith("200"))
            raise RuntimeError(f"{boxes - ok} boxes not accepted; first reply: {bad}\n{st.output()[-3000:]}")
        time.sleep(0.5)
        cpu0 = st.cpu_seconds()
        t0 = time.perf_counter()
        time.sleep(idle_s)
        idle_cpu = st.cpu_seconds() - cpu0
        idle_wall = time.perf_counter() - t0
        result = {
            "rate": boxes / elapsed, "latencies": lat,
            "peak_mb": st.peak_memory_kb() / 1024, "idle_pct": 100 * idle_cpu / idle_wall if idle_wall > 0 else 0.0,
        }
        sock.close()
    finally:
        st.stop()
        sink.close()
    result.update(labels=sink.labels, label_bytes=sink.bytes)
    return result


class SessionSampler(threading.Thread):
    """Where the stations' busy sessions on the database are, sampled about
    every 20 ms by one psql: waiting on a database lock, working in the
    database, or idle inside a transaction (the station at work while it holds
    one). Idle sessions outside a transaction are left out: the station is at
    work elsewhere or waiting for a box, and its screen's session is one."""
    STATES = ("lock wait", "in database", "station, in transaction")
    QUERY = ("SELECT count(*) FILTER (WHERE wait_event_type = 'Lock') || ' ' || "
             "count(*) FILTER (WHERE state = 'active' AND wait_event_type IS DISTINCT FROM 'Lock') || ' ' || "
             "count(*) FILTER (WHERE state LIKE 'idle in transaction%') "
             "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
             "AND backend_type = 'client backend'")

    def __init__(self, db):
        super().__init__(daemon=True)
        self.totals = [0, 0, 0]
        self.proc = subprocess.Popen(["psql", "-XAtq", db.url.replace("postgresql://", "postgres://")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdin.write(self.QUERY + " \\watch 0.02\n")
        self.proc.stdin.flush()

    def run(self):
        for line in self.proc.stdout:
            fields = line.split()
            if len(fields) == 3:
                self.totals = [t + int(f) for t, f in zip(self.totals, fields)]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.join()
        total = sum(self.totals) or 1
        return {name: 100 * n / total for name, n in zip(self.STATES, self.totals)}


def cpu_of(comm):
    """CPU seconds of every process of that name (the database server's are all "postgres")."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
        except OSError:
            continue
        if head.split("(", 1)[1] == comm:
            fields = tail.split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return total


def measure_many(tools, db, stations, boxes_each):
    """N stations, each on its own line, same product, order item and day; where
    their time goes (database or station) and whose CPU the run took."""
    lines = add_lines(tools, db, stations)
    first = FIRST_PRE_LABEL
    plan = {}
    for line in lines:
        add_pre_labels(tools, db, line, first, boxes_each)
        plan[line] = range(first, first + boxes_each)
        first += boxes_each
    keep_order_open(tools, db, boxes_each * stations)
    sink = SinkProcess()
    point_printer(tools, db, sink.port)
    running = [Station(tools, db, line, port) for line, port in lines.items()]
    outcome = {}
    try:
        socks = [st.connect() for st in running]
        barrier = threading.Barrier(len(running) + 1)

        def conveyor(sock, line):
            barrier.wait()
            outcome[line] = run_conveyor(sock, plan[line])

        threads = [threading.Thread(target=conveyor, args=(s, line)) for s, line in zip(socks, lines)]
        for t in threads:
            t.start()
        sampler = SessionSampler(db)
        sampler.start()
        cpu0 = (cpu_of("postgres"), sum(st.cpu_seconds() for st in running), sum(os.times()[:2]) + sink.cpu_seconds())
        barrier.wait()
        start = time.perf_counter()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        cpu1 = (cpu_of("postgres"), sum(st.cpu_seconds() for st in running), sum(os.times()[:2]) + sink.cpu_seconds())
        sessions = sampler.stop()
        for s in socks:
            s.close()
    finally:
        for st in running:
            st.stop()
        sink.close()
    accepted = sum(sum(1 for r in replies if r.startswith("200")) for _, replies in outcome.values())
    lat = [x for l, _ in outcome.values() for x in steady(l)]
    cpu_ms = [1000 * (b - a) / max(accepted, 1) for a, b in zip(cpu0, cpu1)]
    return {"stations": stations, "accepted": accepted, "sent": stations * boxes_each, "rate": accepted / elapsed,
            "per_station": accepted / elapsed / stations, "p99": percentile(lat, 0.99), "sessions": sessions,
            "cpu_ms_database": cpu_ms[0], "cpu_ms_stations": cpu_ms[1], "cpu_ms_harness": cpu_ms[2]}


def count_instructions(tools, folder, boxes):
    """Instructions the station's worker runs per box (valgrind's callgrind,
    collecting only inside the worker's box loop), on SQLite. Unlike times on a
    shared virtual machine they repeat from run to run, so two builds compare."""
    db = Database("sqlite", folder, name="bench_instructions")
    tools.init(db.url)
    line = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, boxes)
    keep_order_open(tools, db, boxes)
    out = os.path.join(folder, "callgrind.out")
    run_station(tools, db, line, FIRST_PRE_LABEL, boxes, 0, wrapper=[
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
        "--toggle-collect=station::worker::TThreadLeitura::Passagem*"])
    totals = subprocess.run(["callgrind_annotate", out], capture_output=True, text=True, check=True).stdout
    total = next(int(l.split()[0].replace(",", "")) for l in totals.splitlines() if "PROGRAM TOTALS" in l)
    return total / boxes


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{platform.node()}: {os.cpu_count()} cores ({cpu}), {mem:.0f} GiB, {platform.platform()}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--boxes", type=int, default=2000)
    ap.add_argument("--idle", type=float, default=10)
    ap.add_argument("--history", type=int, default=3_000_000)
    ap.add_argument("--stations", default="1,2,4,8")
    ap.add_argument("--boxes-per-station", type=int, default=500)
    ap.add_argument("--pg-admin")
    ap.add_argument("--out")
    ap.add_argument("--instructions", action="store_true",
                    help="only count the worker's instructions per box on SQLite (needs valgrind)")
    a = ap.parse_args()
    tools = Tools(a.bin)
    if a.instructions:
        folder = tempfile.mkdtemp(prefix="kordo-bench.")
        try:
            print(f"instructions per box in the worker's box loop: {count_instructions(tools, folder, a.boxes):,.0f}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return 0
    engines = ["sqlite"] + (["postgresql"] if a.pg_admin else [])
    folder = tempfile.mkdtemp(prefix="kordo-bench.")
    report = [f"# Benchmark results\n", f"Machine: {machine()}  ", f"Run: {time.strftime('%Y-%m-%d %H:%M:%S %Z')}, "
              f"{a.boxes} boxes per run, 3 runs and 3 floor replays per database, idle spell {a.idle:.0f} s, "
              f"history {a.history:,} boxes\n"]
    failed = False
    try:
        rows = []
        for engine in engines:
            for hist in (0, a.history):
                label = f"{engine}" + (f" + {hist:,} boxes of history" if hist else "")
                print(f"== {label}", flush=True)
                db = Database(engine, folder, a.pg_admin, name=f"bench_{engine}_{'h' if hist else 'e'}")
                tools.init(db.url)
                if hist:
                    t0 = time.perf_counter()
                    fill_history(tools, db, hist)
                    print(f"   history filled in {time.perf_counter() - t0:.0f} s", flush=True)
                r = measure_station(tools, db, a.boxes, a.idle, trace=os.path.join(folder, f"trace_{db.name}.jsonl"))
                ok, why = check_invariants(tools, db)
                failed |= not ok
                r.update(label=label, engine=engine, history=hist, invariants=why)
                rows.append(r)
                print("   " + ", ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}" for k, v in r.items()), flush=True)
                db.drop()
        report.append("## One station, full job per accepted box\n")
        report.append("| database | boxes/s | reply p50 ms | reply p99 ms | first box ms | peak MB | idle CPU % | labels, all runs | floor boxes/s | station/floor | invariants |")
        report.append("|---" * 11 + "|")
        for r in rows:
            report.append(f"| {r['label']} | {r['rate']:.0f} | {r['p50']:.2f} | {r['p99']:.2f} | {r['first_ms']:.0f} | {r['peak_mb']:.0f} | "
                          f"{r['idle_pct']:.3f} | {r['labels']} | {r['floor_rate']:.0f} | {r['ratio']:.2f} | {r['invariants']} |")
        report.append("")
        report.append("station/floor is the time per box of the station over the time per box of its own statements "
                      "replayed bare (lower is better; 1.0 means the station adds nothing). Reply times leave out the first "
                      f"{WARM_UP_BOXES} boxes of a run, whose statements are prepared and planned for the first time; "
                      "boxes/s counts them.\n")
        report.append("## Cost growth with history\n")
        report.append("| database | µs per box, empty | µs per box, with history | growth |")
        report.append("|---|---|---|---|")
        for engine in engines:
            e = [r for r in rows if r["engine"] == engine]
            base, hist = 1e6 / e[0]["rate"], 1e6 / e[1]["rate"]
            report.append(f"| {engine} | {base:.0f} | {hist:.0f} | {100 * (hist / base - 1):+.1f} % |")
        report.append("")
        if a.pg_admin:
            report.append("## Stations on one PostgreSQL, each on its own line, same product and day\n")
            report.append("| stations | boxes/s in all | boxes/s per station | reply p99 ms | accepted/sent | invariants | "
                          + " | ".join(f"sessions: {s} %" for s in SessionSampler.STATES)
                          + " | CPU ms per box: database | stations | harness |")
            report.append("|---" * 12 + "|")
            for n in [int(x) for x in a.stations.split(",")]:
                print(f"== {n} stations on PostgreSQL", flush=True)
                db = Database("postgresql", folder, a.pg_admin, name=f"bench_many_{n}")
                tools.init(db.url)
                r = measure_many(tools, db, n, a.boxes_per_station)
                ok, why = check_invariants(tools, db)
                failed |= not ok or r["accepted"] != r["sent"]
                print("   " + str(r), flush=True)
                report.append(f"| {n} | {r['rate']:.0f} | {r['per_station']:.0f} | {r['p99']:.2f} | {r['accepted']}/{r['sent']} | "
                              f"{why} | " + " | ".join(f"{r['sessions'][s]:.0f}" for s in SessionSampler.STATES)
                              + f" | {r['cpu_ms_database']:.2f} | {r['cpu_ms_stations']:.2f} | {r['cpu_ms_harness']:.2f} |")
                db.drop()
            report.append("")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    text = "\n".join(report) + "\n"
    print(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
