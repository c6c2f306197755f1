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

PostgreSQL runs need --pg-admin (a URL with the right to create databases;
./run.sh bench starts a throwaway cluster and passes it).
"""
import argparse
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import urlsplit, urlunsplit

TEMPLATE_LINE = 2          # the demo plant's Torfresma line
TEMPLATE_PRE_LABEL = 200001
PRODUCT_CODE = 1001
FIRST_PRE_LABEL = 3_000_001
BOX_GRAMS = 12500
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Tools:
    def __init__(self, bin_dir):
        self.bin = os.path.abspath(bin_dir)

    def path(self, name):
        return os.path.join(self.bin, name)

    def query(self, url, sql, **numbers):
        # Only the bench's own integers are put into the text, never outside input.
        for k, v in numbers.items():
            sql = re.sub(rf":{k}\b", str(int(v)), sql)
        r = subprocess.run([self.path("kordo-db"), "query", "--db", url, sql], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"kordo-db query failed: {r.stderr.strip()}\n{sql}")
        return r.stdout

    def init(self, url):
        r = subprocess.run([self.path("kordo-db"), "init", "--db", url, "--demo", "--force"], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"kordo-db init failed: {r.stderr.strip()}")


class Database:
    """One plant database on one engine, and copies of it."""

    def __init__(self, engine, folder, pg_admin=None, name="plant"):
        self.engine = engine
        self.folder = folder
        self.pg_admin = pg_admin
        self.name = name
        if engine == "sqlite":
            self.path = os.path.join(folder, name + ".db")
            self.url = "sqlite:" + self.path
        else:
            self._psql(f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")
            self._psql(f"CREATE DATABASE {name} TEMPLATE template0 ENCODING 'UTF8'")
            self.url = self._with_db(name)

    def _with_db(self, name):
        u = urlsplit(self.pg_admin)
        return urlunsplit((u.scheme, u.netloc, "/" + name, u.query, u.fragment))

    def _psql(self, sql):
        subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", self.pg_admin.replace("postgresql://", "postgres://"), "-c", sql],
                       check=True, capture_output=True)

    def copy(self, name):
        if self.engine == "sqlite":
            c = Database.__new__(Database)
            c.engine, c.folder, c.pg_admin, c.name = self.engine, self.folder, None, name
            c.path = os.path.join(self.folder, name + ".db")
            shutil.copyfile(self.path, c.path)
            c.url = "sqlite:" + c.path
            return c
        c = Database.__new__(Database)
        c.engine, c.folder, c.pg_admin, c.name = self.engine, self.folder, self.pg_admin, name
        c._psql(f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")
        c._psql(f"CREATE DATABASE {name} TEMPLATE {self.name}")
        c.url = c._with_db(name)
        return c

    def drop(self):
        if self.engine == "sqlite":
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(self.path + suffix):
                    os.remove(self.path + suffix)
        else:
            self._psql(f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)")


def add_lines(tools, db, count):
    """Lines 2 and 101.. as Torfresma lines of their own: same product, order
    item and day, each with its own conveyor port. Returns {line: port}."""
    lines = {TEMPLATE_LINE: free_port()}
    for k in range(1, count):
        lines[100 + k] = free_port()
    for line, port in lines.items():
        if line != TEMPLATE_LINE:
            tools.query(db.url, """
INSERT INTO kordo_pcp.linha_producao SELECT :nova, codigo_empresa, descricao || ' ' || :nova, ativa, codigo_almoxarifado_producao,
       utiliza_esteira_automatizada, fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem,
       tipo_processo, codigo_fabrica, desativar_controle_pc_produz, permite_selecionar_op, lote_abate_etiqueta_op_destino,
       informar_qtde_pecas, possui_etapas_producao, localiza_op_said_prod_codbarra, identifica_produto_produzir,
       permite_alt_dt_impres_sd_prd, pre_etiqueta_id_tabela_pcp, imprime_etiqueta_erro, id_layout_pre_etq_produto,
       id_layout_pre_etq_quantidade, id_layout_etq_entrada_desossa, id_layout_pre_etq_erro
  FROM kordo_pcp.linha_producao WHERE id_linha_producao = :modelo""", nova=line, modelo=TEMPLATE_LINE)
            tools.query(db.url, "INSERT INTO kordo_pcp.usuario_linha_producao (usuario, id_linha_producao) SELECT USER, :nova FROM DUAL", nova=line)
        tools.query(db.url, "UPDATE kordo_pcp.linha_producao SET port_automatizacao = :porta, host_automatizacao = '127.0.0.1' "
                            "WHERE id_linha_producao = :linha", porta=port, linha=line)
    return lines


def add_pre_labels(tools, db, line, first, count):
    tools.query(db.url, """
INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
       data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote)
WITH RECURSIVE n (i) AS (SELECT 0 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :quantos)
SELECT :primeira + n.i, 'B' || (:primeira + n.i), :linha, p.sequencial_produto, p.id_tabela_pcp, p.data_criacao,
       p.usuario_criacao, p.amostra, p.amostra_automatica, p.ultima_etiqueta_lote
  FROM n, kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta = :modelo""", quantos=count, primeira=first, linha=line,
                modelo=TEMPLATE_PRE_LABEL)


def keep_order_open(tools, db, boxes):
    # The order item (kilograms) must not be completed by the run itself.
    tools.query(db.url, "UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = quantidade_produzir + :kg "
                        "WHERE id_tabela_pcp IN (SELECT id_tabela_pcp FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = :modelo)",
                kg=boxes * 100, modelo=TEMPLATE_PRE_LABEL)


def fill_history(tools, db, rows):
    """Years of a plant's history: boxes produced, their events and pre-labels,
    spread over the past, with ids far above what the run will take."""
    days = 3 * 365
    base = 1_000_000_000
    tools.query(db.url, """
INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
       data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote, peso_liquido)
WITH RECURSIVE n (i) AS (SELECT 0 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :quantos)
SELECT :base + n.i, 'H' || n.i, p.id_linha_producao, p.sequencial_produto, p.id_tabela_pcp,
       ADD_DAYS(TRUNC(SYSDATE), -1 - MOD(n.i, :dias)), p.usuario_criacao, 'N', 0, 0, 12.1
  FROM n, kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta = :modelo""", quantos=rows, base=base, dias=days,
                modelo=TEMPLATE_PRE_LABEL)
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
    tools.query(db.url, "ANALYZE" if db.engine == "sqlite" else "SELECT 1 FROM DUAL")


class PrinterSink(threading.Thread):
    """A raw TCP label printer: counts labels (^XA ... ^XZ) and bytes."""

    def __init__(self):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]
        self.labels = 0
        self.bytes = 0
        self.lock = threading.Lock()

    def run(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        data = b""
        with conn:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
        with self.lock:
            self.bytes += len(data)
            self.labels += data.upper().count(b"^XZ")

    def close(self):
        self.server.close()


def box_string(pre_label):
    return f"{PRODUCT_CODE:09d}{pre_label:010d}R10{4:02d}%{BOX_GRAMS}g"


class Station:
    def __init__(self, tools, db, line, port, printer_port, trace=None, workstation="BENCH"):
        env = dict(os.environ)
        env.pop("KORDO_SQL_TRACE", None)
        if trace:
            env["KORDO_SQL_TRACE"] = trace
        if printer_port:
            env["KORDO_PORTAS"] = f"LPT1=tcp://127.0.0.1:{printer_port}"
        self.port = port
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([tools.path("kordo-station"), "--db", db.url, "--line", str(line),
                                      "--workstation", workstation, "--listen", "127.0.0.1"],
                                     stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def connect(self, timeout=30):
        end = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("the station ended before listening:\n" + self.output())
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                return s
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def peak_memory_kb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")


def run_conveyor(sock, pre_labels):
    """Box by box; returns (latencies in ms, replies)."""
    latencies, replies = [], []
    for p in pre_labels:
        data = box_string(p).encode("cp1252")
        sock.sendall(data)
        sent = time.perf_counter()
        reply = sock.recv(4096)
        latencies.append((time.perf_counter() - sent) * 1000)
        if not reply:
            raise RuntimeError("the station closed the conveyor connection")
        replies.append(reply.decode("cp1252", "replace"))
    return latencies, replies


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(q * len(v) + 0.5)) - 1))] if v else float("nan")


def measure_station(tools, db, boxes, idle_s, trace=None, first=FIRST_PRE_LABEL):
    """One station, one line: the full job per box, then an idle spell."""
    lines = add_lines(tools, db, 1)
    add_pre_labels(tools, db, TEMPLATE_LINE, first, boxes)
    keep_order_open(tools, db, boxes)
    before = db.copy(db.name + "_floor") if trace else None
    sink = PrinterSink()
    sink.start()
    st = Station(tools, db, TEMPLATE_LINE, lines[TEMPLATE_LINE], sink.port, trace=trace)
    result = {}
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
            "boxes": boxes, "seconds": elapsed, "rate": boxes / elapsed,
            "p50": percentile(lat, 0.50), "p99": percentile(lat, 0.99),
            "peak_mb": st.peak_memory_kb() / 1024, "idle_pct": 100 * idle_cpu / idle_wall,
            "labels": sink.labels, "label_bytes": sink.bytes,
        }
        sock.close()
    finally:
        st.stop()
        sink.close()
    if trace:
        r = subprocess.run([tools.path("kordo-bench-floor"), before.url, trace, str(boxes)], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("floor replay failed: " + r.stderr)
        fields = r.stdout.split()
        result["floor_rate"] = float(fields[fields.index("boxes_per_s") + 1])
        result["ratio"] = result["floor_rate"] / result["rate"]
        before.drop()
    return result


def measure_many(tools, db, stations, boxes_each):
    """N stations, each on its own line, same product, order item and day."""
    lines = add_lines(tools, db, stations)
    first = FIRST_PRE_LABEL
    plan = {}
    for line in lines:
        add_pre_labels(tools, db, line, first, boxes_each)
        plan[line] = range(first, first + boxes_each)
        first += boxes_each
    keep_order_open(tools, db, boxes_each * stations)
    sink = PrinterSink()
    sink.start()
    running = [Station(tools, db, line, port, sink.port, workstation=f"BENCH-{line}") for line, port in lines.items()]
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
        barrier.wait()
        start = time.perf_counter()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        for s in socks:
            s.close()
    finally:
        for st in running:
            st.stop()
        sink.close()
    accepted = sum(sum(1 for r in replies if r.startswith("200")) for _, replies in outcome.values())
    lat = [x for l, _ in outcome.values() for x in l]
    return {"stations": stations, "accepted": accepted, "sent": stations * boxes_each, "rate": accepted / elapsed,
            "per_station": accepted / elapsed / stations, "p99": percentile(lat, 0.99)}


def check_invariants(tools, db):
    """Each pre-label recorded once; box numbers unique."""
    dup_pre = tools.query(db.url, "SELECT COUNT(*) n FROM (SELECT id_pre_etiqueta FROM kordo_pcp.lote_entrada "
                                  "GROUP BY id_pre_etiqueta HAVING COUNT(*) > 1) x").splitlines()[1]
    dup_box = tools.query(db.url, "SELECT COUNT(*) n FROM (SELECT numero_caixa FROM kordo_pcp.lote_entrada "
                                  "GROUP BY numero_caixa HAVING COUNT(*) > 1) x").splitlines()[1]
    return int(dup_pre) == 0 and int(dup_box) == 0, f"pre-labels recorded twice: {dup_pre}, box numbers used twice: {dup_box}"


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
    a = ap.parse_args()
    tools = Tools(a.bin)
    engines = ["sqlite"] + (["postgresql"] if a.pg_admin else [])
    folder = tempfile.mkdtemp(prefix="kordo-bench.")
    report = [f"# Benchmark results\n", f"Machine: {machine()}  ", f"Run: {time.strftime('%Y-%m-%d %H:%M:%S %Z')}, "
              f"{a.boxes} boxes per run, idle spell {a.idle:.0f} s, history {a.history:,} boxes\n"]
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
                r.update(label=label, engine=engine, history=hist, invariants="ok" if ok else why)
                rows.append(r)
                print("   " + ", ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}" for k, v in r.items()), flush=True)
                db.drop()
        report.append("## One station, full job per accepted box\n")
        report.append("| database | boxes/s | reply p50 ms | reply p99 ms | peak MB | idle CPU % | labels | floor boxes/s | station/floor | invariants |")
        report.append("|---|---|---|---|---|---|---|---|---|---|")
        for r in rows:
            report.append(f"| {r['label']} | {r['rate']:.0f} | {r['p50']:.2f} | {r['p99']:.2f} | {r['peak_mb']:.0f} | "
                          f"{r['idle_pct']:.3f} | {r['labels']} | {r['floor_rate']:.0f} | {r['ratio']:.2f} | {r['invariants']} |")
        report.append("")
        report.append("station/floor is the time per box of the station over the time per box of its own statements "
                      "replayed bare (lower is better; 1.0 means the station adds nothing).\n")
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
            report.append("| stations | boxes/s in all | boxes/s per station | reply p99 ms | accepted/sent | invariants |")
            report.append("|---|---|---|---|---|---|")
            for n in [int(x) for x in a.stations.split(",")]:
                print(f"== {n} stations on PostgreSQL", flush=True)
                db = Database("postgresql", folder, a.pg_admin, name=f"bench_many_{n}")
                tools.init(db.url)
                r = measure_many(tools, db, n, a.boxes_per_station)
                ok, why = check_invariants(tools, db)
                failed |= not ok or r["accepted"] != r["sent"]
                print("   " + str(r), flush=True)
                report.append(f"| {n} | {r['rate']:.0f} | {r['per_station']:.0f} | {r['p99']:.2f} | {r['accepted']}/{r['sent']} | "
                              f"{'ok' if ok else why} |")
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
