#!/usr/bin/env python3
"""The station's full job measured from outside, as a plant would see it.

Runs the built kordo-station (headless) on a Torfresma line of the demo plant,
with a conveyor peer and a label printer sink written here, apart from the
product: each box is sent once the previous reply is back, and the time from
the box's last byte to its reply is taken. Beside it, the floor: the same
statements the station ran, replayed bare in one loop on a copy of the
database as it was before the run (kordo-bench-floor). Then the same with
years of history in the database, and several stations on one PostgreSQL:
each on a product of its own; all on the same product and day, each line on
its own order; and all on one order item.

On PostgreSQL the server's side of a box is counted too: statements
(pg_stat_statements), round trips (a relay that counts them, in a run of its
own), transactions, WAL flushes (pg_stat_wal), the server's CPU, and how long
the transaction holding the product's lot lock lasts (from the server's
statement log, in a run of its own).

  bench/bench.py --bin build/bin [--boxes N] [--repeats R] [--idle S] [--history ROWS]
                 [--stations 1,2,4,8] [--series a,b,c] [--boxes-per-station N]
                 [--pg-admin URL [--pg-log FILE]] [--pg-fast URL] [--out bench/RESULTS.md]
  bench/bench.py --bin build/bin --instructions [--boxes N]

--pg-admin names a durable server (fsync and synchronous commit on, as a plant
runs it) with the right to create databases, pg_stat_statements loaded and its
log in --pg-log; --pg-fast a server without fsync, measured as a second,
marked row. ./run.sh bench starts both and passes them.
"""
import argparse
import datetime
import multiprocessing
import os
import platform
import re
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import types
import urllib.request
from urllib.parse import urlsplit, urlunsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from peers import (FIRST_PRE_LABEL, PRODUCT_CODE, TEMPLATE_LINE, TEMPLATE_PRE_LABEL, Database, Station, Tools,  # noqa: E402
                   add_lines, add_pre_labels, check_invariants, free_port, keep_order_open, point_printer, run_conveyor)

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


def cpu_seconds_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), int(fields[1])


class PgServer:
    """One PostgreSQL cluster as the bench sees it: its processes (other
    clusters on the machine are left out) and the counters a run's cost per box
    is read from."""

    def __init__(self, admin_url, log=None, label="postgresql", durable=True):
        self.admin, self.log, self.label, self.durable = admin_url, log, label, durable
        self.statements = durable  # ./run.sh loads pg_stat_statements on the durable cluster only
        if self.statements:
            self.query("CREATE EXTENSION IF NOT EXISTS pg_stat_statements")
        checkpointer = int(self.query("SELECT pid FROM pg_stat_activity WHERE backend_type = 'checkpointer'"))
        self.postmaster = cpu_seconds_of(checkpointer)[1]

    def query(self, sql, url=None):
        r = subprocess.run(["psql", "-XAtq", "-v", "ON_ERROR_STOP=1", (url or self.admin).replace("postgresql://", "postgres://"),
                            "-c", sql], check=True, capture_output=True, text=True)
        return r.stdout.strip()

    def cpu_seconds(self):
        """CPU of the postmaster and its children that are alive now: a
        backend's share is lost when it ends, so take both readings while the
        stations are connected."""
        total = 0.0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                cpu, parent = cpu_seconds_of(pid)
            except (OSError, IndexError):
                continue
            if int(pid) == self.postmaster or parent == self.postmaster:
                total += cpu
        return total

    def settle(self, db):
        """Waits for the stations' sessions to end: a backend hands its
        counters over as it ends."""
        for _ in range(100):
            if self.query(f"SELECT count(*) FROM pg_stat_activity WHERE datname = '{db.name}' "
                          "AND backend_type = 'client backend'") == "0":
                break
            time.sleep(0.1)
        time.sleep(0.5)  # the WAL writer reports its own syncs on its next round

    def counters(self, db):
        """(transactions ended in the database, WAL syncs of the cluster,
        statements run in the database or None)."""
        calls = (f"(SELECT COALESCE(SUM(calls), 0) FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid "
                 f"WHERE d.datname = '{db.name}')" if self.statements else "NULL")
        row = self.query(f"SELECT (SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = '{db.name}'), "
                         f"(SELECT wal_sync FROM pg_stat_wal), {calls}").split("|")
        return int(row[0]), int(row[1]), (int(row[2]) if row[2] else None)

    @staticmethod
    def delta(before, after, sofar=(0, 0, 0)):
        """What the counters moved from `before` to `after`, added to `sofar`."""
        return tuple(None if a is None or b is None or c is None else c + b - a for a, b, c in zip(before, after, sofar))

    def per_box(self, moved, boxes):
        d = [None if m is None else m / boxes for m in moved]
        return {"transactions": d[0], "wal_flushes": d[1] if self.durable else None, "statements": d[2]}

    def statement_totals(self, db):
        """The database's statements as pg_stat_statements has counted them so
        far: {queryid: (calls, milliseconds, text)}."""
        if not self.statements:
            return {}
        rows = self.query(f"SELECT s.queryid, s.calls, s.total_exec_time, regexp_replace(s.query, '\\s+', ' ', 'g') "
                          f"FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = '{db.name}'")
        totals = {}
        for line in rows.splitlines():
            queryid, calls, ms, sql = line.split("|", 3)
            totals[queryid] = (int(calls), float(ms), sql)
        return totals

    def profile(self, before, after, boxes, top=14):
        """The costliest statements between two statement_totals(): calls and
        milliseconds per box."""
        moved = [(calls - before.get(q, (0, 0.0))[0], ms - before.get(q, (0, 0.0))[1], sql)
                 for q, (calls, ms, sql) in after.items()]
        moved = sorted((m for m in moved if m[0] > 0), key=lambda m: m[1], reverse=True)[:top]
        return [(calls / boxes, ms / boxes, sql) for calls, ms, sql in moved]


class RoundTripCounter(threading.Thread):
    """A relay between the station and PostgreSQL that counts round trips: a
    client speaking again once the server has answered it."""

    def __init__(self, url):
        super().__init__(daemon=True)
        u = urlsplit(url)
        self.target = (u.hostname, u.port)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        netloc = (u.username + "@" if u.username else "") + f"127.0.0.1:{self.listener.getsockname()[1]}"
        self.url = urlunsplit((u.scheme, netloc, u.path, u.query, u.fragment))
        self.round_trips = 0
        self._waker, self._woken = socket.socketpair()
        self.start()

    def run(self):
        sel = selectors.DefaultSelector()
        sel.register(self.listener, selectors.EVENT_READ)
        sel.register(self._woken, selectors.EVENT_READ)
        peer, answered = {}, {}
        while True:
            for key, _ in sel.select():
                sock = key.fileobj
                if sock is self._woken:
                    return
                if sock is self.listener:
                    client, _ = self.listener.accept()
                    server = socket.create_connection(self.target)
                    peer[client], peer[server] = server, client
                    answered[client] = True
                    sel.register(client, selectors.EVENT_READ)
                    sel.register(server, selectors.EVENT_READ)
                    continue
                data = sock.recv(65536)
                if not data:
                    for end in (sock, peer[sock]):
                        sel.unregister(end)
                        end.close()
                    continue
                if sock in answered:
                    if answered[sock]:
                        self.round_trips += 1
                        answered[sock] = False
                else:
                    answered[peer[sock]] = True
                peer[sock].sendall(data)

    def close(self):
        self._waker.send(b"x")
        self.join()
        self.listener.close()


# A statement the server logged: when it ended, its session, how long it ran, its text.
LOGGED = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+) \S+ \[(\d+)\] LOG:  duration: ([\d.]+) ms  "
                    r"(?:statement|execute [^:]*): (.*)$")
LOT_LOCK = re.compile(r"\bFROM kordo_ven\.produto\b.*\bFOR (NO KEY )?UPDATE\b", re.I)
TRANSACTION_END = re.compile(r"^\s*(COMMIT|ROLLBACK|END)\s*;?\s*$", re.I)


def lot_lock_holds(log, offset):
    """Milliseconds from the statement that locks the product's lots to the end
    of its transaction, per transaction, from the server's statement log (the
    station runs prepared statements with the extended protocol: the log names
    each run "execute <name>: <text>")."""
    since, holds = {}, []
    with open(log, errors="replace") as f:
        f.seek(offset)
        for line in f:
            m = LOGGED.match(line)
            if not m:
                continue
            ended = datetime.datetime.strptime(m[1], "%Y-%m-%d %H:%M:%S.%f").timestamp() * 1000
            pid, ms, sql = m[2], float(m[3]), m[4]
            if LOT_LOCK.search(sql):
                since.setdefault(pid, ended - ms)
            elif TRANSACTION_END.match(sql) and pid in since:
                holds.append(ended - since.pop(pid))
    return holds


def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def copy_rows(server, db, copies):
    """For each (table, where, replaced): a copy of the table's rows that
    `where` picks, the columns named in `replaced` taking those SQL
    expressions and every other column its own value. One server call."""
    blocks = []
    for table, where, replaced in copies:
        cases = " ".join(f"WHEN {sql_text(c)} THEN {sql_text(e)}" for c, e in replaced.items())
        blocks.append(f"""
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position),
         string_agg(CASE column_name {cases} ELSE quote_ident(column_name) END, ', ' ORDER BY ordinal_position)
    INTO columns, chosen
    FROM information_schema.columns WHERE table_schema || '.' || table_name = {sql_text(table)};
  EXECUTE format('INSERT INTO %s (%s) SELECT %s FROM %s WHERE %s', {sql_text(table)}, columns, chosen, {sql_text(table)},
                 {sql_text(where)});""")
    server.query("DO $$\nDECLARE columns text; chosen text;\nBEGIN" + "".join(blocks) + "\nEND $$", db.url)


TEMPLATE_PRODUCT = f"(SELECT sequencial_produto FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = {TEMPLATE_PRE_LABEL})"
TEMPLATE_ORDER = f"(SELECT id_tabela_pcp FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = {TEMPLATE_PRE_LABEL})"


def add_products(server, db, count):
    """`count` copies of the template pre-label's product, each with its code,
    translations, return parameters and an item in the same order: products of
    their own for stations that must not share a lot. Returns
    [(sequencial_produto, product code)]."""
    copies = [(9000 + k, 9000 + k) for k in range(1, count + 1)]
    copy_rows(server, db, [
        (table, f"sequencial_produto = {TEMPLATE_PRODUCT}" + (f" AND id_tabela_pcp = {TEMPLATE_ORDER}" if table == "kordo_pcp.item_tabela_pcp" else ""),
         {"sequencial_produto": str(product), "codigo_produto": sql_text(str(code)),
          "id_item_tabela_pcp": f"id_item_tabela_pcp + {1_000_000 * k}"})
        for k, (product, code) in enumerate(copies, start=1)
        for table in ("kordo_ven.produto", "kordo_ven.produto_pcp", "kordo_pcp.parametros_produto_retorno", "kordo_pcp.item_tabela_pcp")])
    return copies


def add_orders(server, db, lines):
    """A production order of its own for each line, as the ERP plans one per
    line and day: a copy of the template pre-label's order, its items (the same
    products) and its start, on the line. Returns {line: id_tabela_pcp}."""
    orders = {line: 900_000 + k for k, line in enumerate(lines, start=1)}
    copy_rows(server, db, [
        (table, f"id_tabela_pcp = {TEMPLATE_ORDER}",
         {"id_tabela_pcp": str(order), "id_linha_producao": str(line), "descricao": f"descricao || ' {line}'",
          "id_item_tabela_pcp": f"id_item_tabela_pcp + {order * 1000}",
          "id_historico_horas_tabela_pcp": f"id_historico_horas_tabela_pcp + {order}",
          "id_ordem_producao": f"id_ordem_producao + {order}"})
        for line, order in orders.items()
        for table in ("kordo_pcp.tabela_pcp", "kordo_pcp.item_tabela_pcp", "kordo_pcp.historico_horas_tabela_pcp",
                      "kordo_pcp.ordem_producao")])
    return orders


# Reply times leave out each station's first boxes: the first one prepares its
# statements, and PostgreSQL plans a prepared statement afresh for its first
# five runs. The first box's reply time is shown apart.
WARM_UP_BOXES = 10


def steady(latencies):
    return latencies[WARM_UP_BOXES:] if len(latencies) > 10 * WARM_UP_BOXES else latencies


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(q * len(v) + 0.5)) - 1))] if v else float("nan")


def measure_station(tools, db, boxes, idle_s, trace=None, first=FIRST_PRE_LABEL, repeats=3, server=None):
    """A generator that yields before each measured run and each floor
    replay, so that several databases' runs can take turns (take_turns());
    its value is the result. One station, one line: the full job per box, run `repeats` times over
    boxes of their own (a fresh station each time), then an idle spell. With a
    trace, the floor replays the statements of the same boxes as many times,
    each on a copy of the database as it was before; the statements are taken
    from a run of their own on a copy, since writing them down costs the station
    time the measured runs must not pay. Rates are the median of the runs;
    reply times are taken over all of them. On PostgreSQL (`server`) the
    counters per box are taken over the measured runs; round trips in the
    traced run, through a relay; the lot lock's hold in a run of its own with
    every statement logged. Runs of their own start on copies of the database,
    which do not count. The server's counters are taken around each measured
    run, so runs of other databases on the same cluster between them do not
    count either."""
    line = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, first, boxes * repeats)
    keep_order_open(tools, db, boxes * repeats)
    result = {}
    befores = []
    if trace:
        befores = [db.copy(f"{db.name}_floor{i}") for i in range(repeats)]
        traced = db.copy(db.name + "_traced")
        relay = RoundTripCounter(traced.url) if server else None
        run_station(tools, traced, line, first, boxes, 0, trace=trace, via=relay.url if relay else None)
        if relay:
            relay.close()
            result["round_trips"] = relay.round_trips / boxes
        traced.drop()
    if server and server.log:
        logged = db.copy(db.name + "_logged")
        server.query(f"ALTER DATABASE {logged.name} SET log_min_duration_statement = 0")
        offset = os.path.getsize(server.log)
        run_station(tools, logged, line, first, boxes, 0)
        holds = steady(lot_lock_holds(server.log, offset))
        logged.drop()
        result.update(lock_ms=statistics.mean(holds) if holds else float("nan"), lock_p99=percentile(holds, 0.99))
    statements = server.statement_totals(db) if server else {}
    moved = (0, 0, 0)
    runs = []
    for i in range(repeats):
        yield
        counted = server.counters(db) if server else None
        runs.append(run_station(tools, db, line, first + i * boxes, boxes, idle_s if i == repeats - 1 else 0, server=server))
        if server:
            server.settle(db)
            moved = server.delta(counted, server.counters(db), moved)
    if server:
        # a station started and stopped with no box: what each run pays apart from its boxes
        counted = server.counters(db)
        start_and_stop(tools, db, line)
        server.settle(db)
        alone = server.delta(counted, server.counters(db))
        result.update(start_alone=alone,
                      boxes_only=server.per_box(tuple(None if m is None or a is None else m - repeats * a
                                                      for m, a in zip(moved, alone)), boxes * repeats))
        result.update(server.per_box(moved, boxes * repeats),
                      server_cpu_ms=statistics.median(r["server_cpu_ms"] for r in runs),
                      profile=server.profile(statements, server.statement_totals(db), boxes * repeats))
    latencies = [x for r in runs for x in steady(r["latencies"])]
    result.update({
        "boxes": boxes, "runs": repeats, "rate": statistics.median(r["rate"] for r in runs),
        "p50": percentile(latencies, 0.50), "p99": percentile(latencies, 0.99),
        "first_ms": statistics.median(r["latencies"][0] for r in runs),
        "station_cpu_ms": statistics.median(r["station_cpu_ms"] for r in runs),
        "worker_ms": statistics.median(r["worker_ms"] for r in runs),
        "peak_mb": max(r["peak_mb"] for r in runs), "idle_pct": runs[-1]["idle_pct"],
        "labels": sum(r["labels"] for r in runs), "label_bytes": sum(r["label_bytes"] for r in runs),
    })
    if trace:
        floors = []
        for before in befores:
            yield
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


def take_turns(measures):
    """Runs measure_station() generators: first each one's preparation, one
    after another, then their runs in turns, one of each per round, so that
    what the bench compares ran side by side on a machine whose speed drifts
    over minutes. Their results, in order."""
    results = [None] * len(measures)
    waiting = list(range(len(measures)))
    while waiting:
        for i in list(waiting):
            try:
                next(measures[i])
            except StopIteration as done:
                results[i] = done.value
                waiting.remove(i)
    return results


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


class EchoConveyor:
    """A station that does nothing but answer: in a process of its own, it
    replies to each box string at once with the station's reply, so the same
    conveyor peer against it measures what the exchange alone costs a box
    (loopback, the peer, and waking the processes on each side)."""
    REPLY = "200: Transação OK".encode("cp1252")

    def __init__(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.port = listener.getsockname()[1]
        self.process = multiprocessing.get_context("fork").Process(target=self._serve, args=(listener,), daemon=True)
        self.process.start()
        listener.close()

    def _serve(self, listener):
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while conn.recv(4096):
            conn.sendall(self.REPLY)

    def close(self):
        self.process.join()


def measure_io_alone(boxes, label_bytes, repeats):
    """The station's two exchanges of a box done bare by this harness, each
    the median ms per box of `repeats` runs: the conveyor's box and reply
    against EchoConveyor, and a label of the station's size sent to the
    printer sink on a connection of its own, as the station sends one."""
    exchange, label = [], []
    job = b"^XA" + b"F" * max(0, label_bytes - 6) + b"^XZ"
    for _ in range(repeats):
        echo = EchoConveyor()
        with socket.create_connection(("127.0.0.1", echo.port), timeout=10) as sock:  # as Station.connect()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            start = time.perf_counter()
            run_conveyor(sock, range(FIRST_PRE_LABEL, FIRST_PRE_LABEL + boxes))
            exchange.append(1000 * (time.perf_counter() - start) / boxes)
        echo.close()
        sink = SinkProcess()
        start = time.perf_counter()
        for _ in range(boxes):
            with socket.create_connection(("127.0.0.1", sink.port)) as s:
                s.sendall(job)
        label.append(1000 * (time.perf_counter() - start) / boxes)
        sink.close()
        if sink.labels != boxes:
            raise RuntimeError(f"the printer sink took {sink.labels} of {boxes} labels")
    return statistics.median(exchange), statistics.median(label)


def reply_seconds(status):
    """The station's own count of boxes answered and their time in the worker,
    from taking the box to handing its reply (its /metrics)."""
    with urllib.request.urlopen(f"http://{status}/metrics", timeout=10) as r:
        values = dict(l.rsplit(" ", 1) for l in r.read().decode().splitlines() if l and not l.startswith("#"))
    return float(values["kordo_resposta_segundos_sum"]), float(values["kordo_resposta_segundos_count"])


def start_and_stop(tools, db, line):
    """The station started on its line and stopped once its conveyor is connected."""
    sink = SinkProcess()
    point_printer(tools, db, sink.port)
    st = Station(tools, db, TEMPLATE_LINE, line)
    try:
        st.connect().close()
    finally:
        st.stop()
        sink.close()


def run_station(tools, db, line, first, boxes, idle_s, trace=None, wrapper=(), server=None, via=None):
    """The station on its line over the boxes, each sent once the previous reply
    is back; then idle_s seconds with nothing to do. `via`: the database URL
    the station is given instead of the database's own (a relay)."""
    sink = SinkProcess()
    point_printer(tools, db, sink.port)
    status = f"127.0.0.1:{free_port()}"
    st = Station(tools, types.SimpleNamespace(url=via) if via else db, TEMPLATE_LINE, line, trace=trace, wrapper=wrapper,
                 args=("--http", status))
    try:
        sock = st.connect()
        server_cpu = server.cpu_seconds() if server else 0
        station_cpu = st.cpu_seconds()
        worker0 = reply_seconds(status)
        start = time.perf_counter()
        lat, replies = run_conveyor(sock, range(first, first + boxes))
        elapsed = time.perf_counter() - start
        worker1 = reply_seconds(status)
        station_cpu = st.cpu_seconds() - station_cpu
        server_cpu = server.cpu_seconds() - server_cpu if server else 0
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
            "worker_ms": 1000 * (worker1[0] - worker0[0]) / max(1, worker1[1] - worker0[1]), "server_cpu_ms": 1000 * server_cpu / boxes,
            "station_cpu_ms": 1000 * station_cpu / boxes,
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
             "FROM pg_stat_activity WHERE datname = '{name}' AND backend_type = 'client backend'")

    def __init__(self, server, db):
        # from the server's own database: its queries are no transactions of the stations' database
        super().__init__(daemon=True)
        self.totals = [0, 0, 0]
        self.proc = subprocess.Popen(["psql", "-XAtq", server.admin.replace("postgresql://", "postgres://")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdin.write(self.QUERY.format(name=db.name) + " \\watch 0.02\n")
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


# The many-station series: what the stations share besides the server.
SERIES = {
    "a": "every station a product of its own",
    "b": "all on the same product and day, each line on a production order of its own, as the ERP plans them: "
         "one separation lot and one product lock for all",
    "c": "all on the same product, day and order item: the same, and the item's closing counts every line's boxes",
}


def measure_many(tools, db, stations, boxes_each, server, series):
    """N stations, each on its own line, sharing what the series (SERIES)
    says. Where their time goes (database or station), whose CPU the run took,
    and the server's counters per box."""
    lines = add_lines(tools, db, stations)
    products = [(None, PRODUCT_CODE)] + (add_products(server, db, stations - 1) if series == "a" else [(None, PRODUCT_CODE)] * (stations - 1))
    keep_order_open(tools, db, boxes_each * stations)
    # the template's line keeps the template's order; the copies take its raised quantities
    orders = add_orders(server, db, [l for l in lines if l != TEMPLATE_LINE]) if series == "b" else {}
    first = FIRST_PRE_LABEL
    plan = {}
    for line, (product, code) in zip(lines, products):
        add_pre_labels(tools, db, line, first, boxes_each, product=product, order=orders.get(line))
        plan[line] = (range(first, first + boxes_each), code)
        first += boxes_each
    sink = SinkProcess()
    point_printer(tools, db, sink.port)
    counted = server.counters(db)
    running = [Station(tools, db, line, port) for line, port in lines.items()]
    outcome = {}
    try:
        socks = [st.connect() for st in running]
        barrier = threading.Barrier(len(running) + 1)

        def conveyor(sock, line):
            barrier.wait()
            outcome[line] = run_conveyor(sock, *plan[line])

        threads = [threading.Thread(target=conveyor, args=(s, line)) for s, line in zip(socks, lines)]
        for t in threads:
            t.start()
        sampler = SessionSampler(server, db)
        sampler.start()
        cpu0 = (server.cpu_seconds(), sum(st.cpu_seconds() for st in running), sum(os.times()[:2]) + sink.cpu_seconds())
        barrier.wait()
        start = time.perf_counter()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        cpu1 = (server.cpu_seconds(), sum(st.cpu_seconds() for st in running), sum(os.times()[:2]) + sink.cpu_seconds())
        sessions = sampler.stop()
        for s in socks:
            s.close()
    finally:
        for st in running:
            st.stop()
        sink.close()
    server.settle(db)
    accepted = sum(sum(1 for r in replies if r.startswith("200")) for _, replies in outcome.values())
    lat = [x for l, _ in outcome.values() for x in steady(l)]
    cpu_ms = [1000 * (b - a) / max(accepted, 1) for a, b in zip(cpu0, cpu1)]
    result = {"stations": stations, "accepted": accepted, "sent": stations * boxes_each, "rate": accepted / elapsed,
              "per_station": accepted / elapsed / stations, "p99": percentile(lat, 0.99), "sessions": sessions,
              "cpu_ms_database": cpu_ms[0], "cpu_ms_stations": cpu_ms[1], "cpu_ms_harness": cpu_ms[2]}
    result.update(server.per_box(server.delta(counted, server.counters(db)), max(accepted, 1)))
    return result


def count_instructions(tools, folder, boxes, history=0):
    """Instructions the station's worker runs per box (valgrind's callgrind,
    collecting only inside the worker's box loop), on SQLite, with `history`
    boxes of history in the database. Unlike times on a shared virtual machine
    they repeat from run to run, so two builds compare."""
    db = Database("sqlite", folder, name=f"bench_instructions_{history}")
    tools.init(db.url)
    if history:
        fill_history(tools, db, history)
    line = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, boxes)
    keep_order_open(tools, db, boxes)
    out = os.path.join(folder, "callgrind.out")
    run_station(tools, db, line, FIRST_PRE_LABEL, boxes, 0, wrapper=[
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
        "--toggle-collect=station::worker::TThreadLeitura::Passagem*"])
    totals = subprocess.run(["callgrind_annotate", out], capture_output=True, text=True, check=True).stdout
    total = next(int(l.split()[0].replace(",", "")) for l in totals.splitlines() if "PROGRAM TOTALS" in l)
    db.drop()
    os.remove(out)
    return total / boxes


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    # the cores this run may use: a run pinned with taskset measures a smaller machine
    cores = len(os.sched_getaffinity(0))
    shown = f"{cores} cores" if cores == os.cpu_count() else f"{cores} of its {os.cpu_count()} cores (taskset)"
    return f"{platform.node()}: {shown} ({cpu}), {mem:.0f} GiB, {platform.platform()}"


def fmt(v, digits=2):
    return "–" if v is None or v != v else f"{v:.{digits}f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--boxes", type=int, default=800)
    ap.add_argument("--repeats", type=int, default=3, help="measured runs (and floor replays) per database")
    ap.add_argument("--idle", type=float, default=10)
    ap.add_argument("--history", type=int, default=100_000, help="boxes of history; 0: no runs with history")
    ap.add_argument("--stations", default="1,2,4,8")
    ap.add_argument("--series", default=",".join(SERIES), help="; ".join(f"{k}: {v}" for k, v in SERIES.items()))
    ap.add_argument("--boxes-per-station", type=int, default=300)
    ap.add_argument("--instruction-boxes", type=int, default=200, help="0: no instruction counts")
    ap.add_argument("--pg-admin", help="a durable server, pg_stat_statements loaded")
    ap.add_argument("--pg-log", help="the durable server's log, for the lot lock's hold")
    ap.add_argument("--pg-fast", help="a server without fsync, measured as a second, marked row")
    ap.add_argument("--out")
    ap.add_argument("--instructions", action="store_true",
                    help="only count the worker's instructions per box on SQLite (needs valgrind)")
    a = ap.parse_args()
    tools = Tools(a.bin)
    if a.instructions:
        folder = tempfile.mkdtemp(prefix="kordo-bench.")
        try:
            for hist in sorted({0, a.history}) if a.history else [0]:
                print(f"instructions per box in the worker's box loop, {hist:,} boxes of history: "
                      f"{count_instructions(tools, folder, a.boxes, hist):,.0f}", flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return 0
    servers = {}
    if a.pg_admin:
        servers["postgresql"] = PgServer(a.pg_admin, a.pg_log)
    if a.pg_fast:
        servers["postgresql, fsync off"] = PgServer(a.pg_fast, label="postgresql, fsync off", durable=False)
    # (label, engine, server, history): the fast server only empty, it is not how a plant runs
    setups = []
    for engine, server in [("sqlite", None)] + [(s.label, s) for s in servers.values()]:
        for hist in ([0, a.history] if a.history and (server is None or server.durable) else [0]):
            setups.append((engine + (f" + {hist:,} boxes of history" if hist else ""), engine, server, hist))
    folder = tempfile.mkdtemp(prefix="kordo-bench.")
    report = [f"# Benchmark results\n", f"Machine: {machine()}  ", f"Run: {time.strftime('%Y-%m-%d %H:%M:%S %Z')}, "
              f"{a.boxes} boxes per run, {a.repeats} runs and {a.repeats} floor replays per database (the databases' runs and replays "
              f"in turns), idle spell {a.idle:.0f} s, "
              f"history {a.history:,} boxes, {a.boxes_per_station} boxes per station in the many-station runs, "
              f"load average before the run {os.getloadavg()[0]:.1f}  ",
              "postgresql: PostgreSQL 15 as a plant runs it (fsync and synchronous commit on, the rest default); "
              "postgresql, fsync off: as the tests run it, not durable, for comparison only.\n"]
    failed = False
    try:
        databases, measures = [], []
        for label, engine, server, hist in setups:
            print(f"== {label}", flush=True)
            db = Database("sqlite" if server is None else "postgresql", folder, server.admin if server else None,
                          name=f"bench_{len(databases)}")
            tools.init(db.url)
            if hist:
                t0 = time.perf_counter()
                fill_history(tools, db, hist)
                print(f"   history filled in {time.perf_counter() - t0:.0f} s", flush=True)
            databases.append(db)
            measures.append(measure_station(tools, db, a.boxes, a.idle, trace=os.path.join(folder, f"trace_{db.name}.jsonl"),
                                            repeats=a.repeats, server=server))
        print(f"== {len(setups)} databases, their runs in turns", flush=True)
        rows = take_turns(measures)
        for (label, engine, server, hist), db, r in zip(setups, databases, rows):
            ok, why = check_invariants(tools, db)
            failed |= not ok
            r.update(label=label, engine=engine, history=hist, invariants=why)
            print(f"   {label}: " + ", ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}"
                                             for k, v in r.items() if k != "profile"), flush=True)
            db.drop()
        report.append("## One station, full job per accepted box\n")
        report.append("| database | boxes/s | reply p50 ms | reply p99 ms | station CPU ms per box | first box ms | peak MB | idle CPU % | labels, all runs | floor boxes/s | station/floor | station beyond the floor, ms per box | "
                      "of it, in the worker | of it, outside the worker | invariants |")
        report.append("|---" * 15 + "|")
        for r in rows:
            report.append(f"| {r['label']} | {r['rate']:.0f} | {r['p50']:.2f} | {r['p99']:.2f} | {r['station_cpu_ms']:.2f} | {r['first_ms']:.0f} | {r['peak_mb']:.0f} | "
                          f"{r['idle_pct']:.3f} | {r['labels']} | {r['floor_rate']:.0f} | {r['ratio']:.2f} | "
                          f"{1000 / r['rate'] - 1000 / r['floor_rate']:.2f} | {r['worker_ms'] - 1000 / r['floor_rate']:.2f} | "
                          f"{1000 / r['rate'] - r['worker_ms']:.2f} | {r['invariants']} |")
        report.append("")
        report.append("station/floor is the time per box of the station over the time per box of its own statements "
                      "replayed bare on the same server (lower is better; 1.0 means the station adds nothing); beside it, the "
                      "difference of the two times per box: what the station's own job adds to a box (its conveyor's "
                      "exchange, the label printed over TCP, its own code), however fast the engine is; split by the station's own "
                      "count (its /metrics) of the time from the worker taking a box to its handing the reply: in the worker "
                      "beyond the statements (its code and the label), and outside it (the link's thread, the hand-offs "
                      "between the threads, the loopback and the conveyor peer). Station CPU: "
                      "the station's process, all its threads, while the boxes ran; on SQLite the engine's work is in it, on "
                      "PostgreSQL the server's is apart (below). Reply times "
                      f"leave out the first {WARM_UP_BOXES} boxes of a run, whose statements are prepared and planned for the "
                      "first time; boxes/s counts them.\n")
        print("== the station's exchanges alone", flush=True)
        exchange_ms, label_ms = measure_io_alone(a.boxes, sum(r["label_bytes"] for r in rows) // max(1, sum(r["labels"] for r in rows)),
                                                 a.repeats)
        report.append(f"The station's two exchanges of a box done bare by the bench, with nothing behind them (medians of "
                      f"{a.repeats} runs of {a.boxes} boxes): the conveyor's box and reply against a peer that answers at once, "
                      f"{exchange_ms:.2f} ms per box, to set beside the time outside the worker; a label of the station's size "
                      f"sent to the printer sink on a connection of its own, {label_ms:.2f} ms, a part of the time in the worker.\n")
        pg_rows = [r for r in rows if r["engine"] != "sqlite"]
        if pg_rows:
            report.append("## On the server, per accepted box\n")
            report.append("| database | statements | round trips | transactions | WAL flushes | server CPU ms | "
                          "lot lock held ms, mean | lot lock held ms, p99 |")
            report.append("|---" * 8 + "|")
            for r in pg_rows:
                report.append(f"| {r['label']} | {fmt(r.get('statements'), 1)} | {fmt(r.get('round_trips'), 1)} | "
                              f"{fmt(r.get('transactions'))} | {fmt(r.get('wal_flushes'))} | {fmt(r['server_cpu_ms'])} | "
                              f"{fmt(r.get('lock_ms'))} | {fmt(r.get('lock_p99'))} |")
            report.append("")
            report.append("Statements: every statement the server ran in the database (pg_stat_statements, transaction commands "
                          "included), over the measured runs, the station's start included. Round trips: times the station "
                          "spoke to the server again after an answer, counted by a relay in a run of its own. Transactions: "
                          "committed and rolled back in the database (pg_stat_database). WAL flushes: the cluster's WAL syncs "
                          "(pg_stat_wal; none without fsync). Server CPU: the cluster's processes while the boxes ran. Lot lock "
                          "held: from the statement that locks the product's lots to the end of its transaction, from the "
                          "server's statement log in a run of its own (the log's times are to the millisecond).\n")
            for r in pg_rows:
                if r.get("start_alone") and r["boxes_only"]["wal_flushes"] is not None:  # the durable server's rows
                    s, t, w = r["start_alone"][2], r["start_alone"][0], r["start_alone"][1]
                    b = r["boxes_only"]
                    report.append(f"{r['label']}: a station started and stopped with no box (a run of its own) makes "
                                  f"{'–' if s is None else s} statements, {t} transactions and {w} WAL flushes; each "
                                  f"measured run pays them once. Taken out, the boxes' own: {fmt(b['statements'], 1)} "
                                  f"statements, {fmt(b['transactions'])} transactions and {fmt(b['wal_flushes'])} WAL "
                                  "flushes per box (the rest of the WAL flushes: the server's own background work).\n")
            for r in pg_rows:
                if r.get("profile"):
                    report.append(f"### Where the statements go: {r['label']}\n")
                    report.append("| calls per box | server ms per box | statement |")
                    report.append("|---|---|---|")
                    for calls, ms, sql in r["profile"]:
                        report.append(f"| {calls:.2f} | {ms:.3f} | `{sql[:150].replace('|', '¦')}` |")
                    report.append("")
        if a.history or a.instruction_boxes:
            report.append("## Cost growth with history\n")
            report.append("| database | µs per box, empty | µs per box, with history | growth |")
            report.append("|---|---|---|---|")
        for engine in sorted({r["engine"] for r in rows}, key=[r["engine"] for r in rows].index):
            e = [r for r in rows if r["engine"] == engine]
            if len(e) == 2:
                base, hist = 1e6 / e[0]["rate"], 1e6 / e[1]["rate"]
                report.append(f"| {engine} | {base:.0f} | {hist:.0f} | {100 * (hist / base - 1):+.1f} % |")
        if a.instruction_boxes:
            print("== instructions per box (callgrind, SQLite)", flush=True)
            counts = [count_instructions(tools, folder, a.instruction_boxes, h) for h in ([0, a.history] if a.history else [0])]
            report.append(f"| sqlite, instructions per box in the worker (callgrind, {a.instruction_boxes} boxes) | "
                          f"{counts[0]:,.0f} | " + (f"{counts[1]:,.0f} | {100 * (counts[1] / counts[0] - 1):+.1f} % |"
                                                     if len(counts) == 2 else "– | – |"))
        report.append("")
        if "postgresql" in servers:
            server = servers["postgresql"]
            report.append("## Stations on one durable PostgreSQL, each on its own line\n")
            report.append("".join(f"Series {k}: {v}. " for k, v in SERIES.items())
                          + f"Each row is the median of {a.repeats} runs by boxes/s in all, the runs of all rows in turns; "
                          "accepted/sent and invariants are over all of them.\n")
            report.append("| series | stations | boxes/s in all | boxes/s per station | reply p99 ms | accepted/sent | invariants | "
                          + " | ".join(f"sessions: {s} %" for s in SessionSampler.STATES)
                          + " | CPU ms per box: database | stations | harness | transactions per box | WAL flushes per box |")
            report.append("|---" * 15 + "|")
            points = [(series, int(n)) for series in a.series.split(",") for n in a.stations.split(",")]
            runs = {point: [] for point in points}
            for turn in range(a.repeats):
                for series, n in points:
                    print(f"== series {series}: {n} stations on PostgreSQL, run {turn + 1} of {a.repeats}", flush=True)
                    db = Database("postgresql", folder, server.admin, name=f"bench_many_{series}{n}")
                    tools.init(db.url)
                    r = measure_many(tools, db, n, a.boxes_per_station, server, series)
                    ok, why = check_invariants(tools, db)
                    failed |= not ok or r["accepted"] != r["sent"]
                    print("   " + str(r), flush=True)
                    runs[(series, n)].append((r, why))
                    db.drop()
            for series, n in points:
                taken = runs[(series, n)]
                r = sorted((r for r, _ in taken), key=lambda r: r["rate"])[len(taken) // 2]
                why = next((w for _, w in taken if w != "ok"), "ok")
                report.append(f"| {series} | {n} | {r['rate']:.0f} | {r['per_station']:.0f} | {r['p99']:.2f} | "
                              f"{sum(t['accepted'] for t, _ in taken)}/{sum(t['sent'] for t, _ in taken)} | {why} | "
                              + " | ".join(f"{r['sessions'][s]:.0f}" for s in SessionSampler.STATES)
                              + f" | {r['cpu_ms_database']:.2f} | {r['cpu_ms_stations']:.2f} | {r['cpu_ms_harness']:.2f} | "
                              f"{fmt(r['transactions'])} | {fmt(r['wal_flushes'])} |")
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
