"""The plant around a station, written apart from the product: the database
tools, a Torfresma conveyor peer, a raw TCP label printer sink and the
station process. Used by the benchmark and the black-box fault runs; speaks
the wire formats from the other side and shares no code with the station."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import re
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

    def _psql(self, sql, url=None):
        subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", (url or self.pg_admin).replace("postgresql://", "postgres://"),
                        "-c", sql], check=True, capture_output=True)

    def settle(self, tools):
        """As a plant's database stands after a bulk load: statistics taken,
        and the load's write-ahead log folded in (SQLite) or its dead rows
        vacuumed (PostgreSQL), so a run that follows does not pay for them."""
        if self.engine == "sqlite":
            tools.query(self.url, "ANALYZE")
            tools.query(self.url, "PRAGMA wal_checkpoint(TRUNCATE)")
        else:
            self._psql("VACUUM ANALYZE", self.url)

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


def add_pre_labels(tools, db, line, first, count, template=TEMPLATE_PRE_LABEL, product=None, order=None):
    """Copies of the template pre-label on the line; of another product (its
    sequencial_produto) or production order (its id_tabela_pcp) when given."""
    tools.query(db.url, f"""
INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
       data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote)
WITH RECURSIVE n (i) AS (SELECT 0 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :quantos)
SELECT :primeira + n.i, 'B' || (:primeira + n.i), :linha, {'p.sequencial_produto' if product is None else ':produto'},
       {'p.id_tabela_pcp' if order is None else ':ordem'}, p.data_criacao, p.usuario_criacao, p.amostra,
       p.amostra_automatica, p.ultima_etiqueta_lote
  FROM n, kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta = :modelo""", quantos=count, primeira=first, linha=line,
                modelo=template, produto=product or 0, ordem=order or 0)


def keep_order_open(tools, db, boxes, template=TEMPLATE_PRE_LABEL):
    # The order item (kilograms) must not be completed by the run itself.
    tools.query(db.url, "UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = quantidade_produzir + :kg "
                        "WHERE id_tabela_pcp IN (SELECT id_tabela_pcp FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = :modelo)",
                kg=boxes * 100, modelo=template)


def torfresma_plant(tools, folder, boxes):
    """The demo plant on SQLite in `folder`, its Torfresma line ready for
    `boxes` boxes from FIRST_PRE_LABEL on, and a printer sink that keeps
    count: (db, conveyor port, sink)."""
    db = Database("sqlite", folder)
    tools.init(db.url)
    port = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, boxes)
    keep_order_open(tools, db, boxes)
    sink = PrinterSink()
    sink.start()
    point_printer(tools, db, sink.port)
    return db, port, sink


def count(tools, db, sql):
    return int(tools.query(db.url, sql).splitlines()[1])


def check_invariants(tools, db):
    """Each pre-label recorded once, box numbers unique, no box recorded by
    half (a lote_entrada row without its success event, or an event pointing
    at a row that does not exist). Returns (ok, text)."""
    checks = {
        "pre-labels recorded twice": "SELECT COUNT(*) n FROM (SELECT id_pre_etiqueta FROM kordo_pcp.lote_entrada "
                                     "GROUP BY id_pre_etiqueta HAVING COUNT(*) > 1) x",
        "box numbers used twice": "SELECT COUNT(*) n FROM (SELECT numero_caixa FROM kordo_pcp.lote_entrada "
                                  "GROUP BY numero_caixa HAVING COUNT(*) > 1) x",
        "boxes without their event": "SELECT COUNT(*) n FROM kordo_pcp.lote_entrada le WHERE NOT EXISTS (SELECT 1 FROM "
                                     "kordo_pcp.producao_automatica pa WHERE pa.id_lote_entrada = le.id_lote_entrada)",
        "events of boxes that do not exist": "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica pa WHERE pa.id_lote_entrada "
                                             "IS NOT NULL AND NOT EXISTS (SELECT 1 FROM kordo_pcp.lote_entrada le "
                                             "WHERE le.id_lote_entrada = pa.id_lote_entrada)",
    }
    found = {k: count(tools, db, sql) for k, sql in checks.items()}
    bad = [f"{k}: {v}" for k, v in found.items() if v]
    return not bad, ", ".join(bad) if bad else "ok"


class LoopbackPrinter(threading.Thread):
    """A raw TCP printer on loopback; each connection is served on its own thread."""

    def __init__(self, port=0):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]

    def run(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def close(self):
        self.server.close()


class PrinterSink(LoopbackPrinter):
    """Keeps count of the labels (^XA ... ^XZ) and bytes it receives, and with
    `keep` what each connection brought, in arrival order."""

    def __init__(self, port=0, keep=False):
        super().__init__(port)
        self.labels = 0
        self.bytes = 0
        self.keep = keep
        self.jobs = []
        self.lock = threading.Lock()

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
            if self.keep:
                self.jobs.append(data)

    def wait_for(self, labels, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if self.labels >= labels:
                    return True
            time.sleep(0.05)
        return False


def box_string(pre_label, product_code=PRODUCT_CODE):
    return f"{product_code:09d}{pre_label:010d}R10{4:02d}%{BOX_GRAMS}g"


def point_printer(tools, db, port, workstation="DEMO-STATION"):
    """The workstation's first printer port: a raw TCP printer on loopback,
    or (port "GENERIC") the spooler's printer of that name."""
    where = "GENERIC" if port == "GENERIC" else f"127.0.0.1:{int(port)}"
    tools.query(db.url, f"UPDATE kordo_pcp.parametro_balanca SET porta_impressora_1 = '{where}' "
                        f"WHERE estacao = '{workstation}'")


def written(log):
    """What a child process has written so far to the temporary file `log`. The
    child writes at the file offset it shares with us: read without moving it,
    or its next line lands over the first ones."""
    fd = log.fileno()
    return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")


class Station:
    """The headless station on one line; with `screen`, the station's screen
    (kordo-host, offscreen) picking that line and starting by itself."""

    def __init__(self, tools, db, line, port, trace=None, workstation="DEMO-STATION", screen=False, env_extra=None,
                 args=(), wrapper=()):
        env = dict(os.environ)
        env.pop("KORDO_SQL_TRACE", None)
        if trace:
            env["KORDO_SQL_TRACE"] = trace
        env.update(env_extra or {})
        if screen:
            env.update(QT_QPA_PLATFORM="offscreen", ClientName=workstation)
            cmd = [tools.path("kordo-host"), "--db", db.url, "--line", str(line), "--start"]
        else:
            cmd = [tools.path("kordo-station"), "--db", db.url, "--line", str(line), "--workstation", workstation,
                   "--listen", "127.0.0.1"]
        self.port = port
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(list(wrapper) + cmd + list(args), stdout=self.log, stderr=subprocess.STDOUT, env=env)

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
        return written(self.log)


def run_conveyor(sock, pre_labels, product_code=PRODUCT_CODE):
    """Box by box; returns (latencies in ms, replies)."""
    latencies, replies = [], []
    for p in pre_labels:
        data = box_string(p, product_code).encode("cp1252")
        sock.sendall(data)
        sent = time.perf_counter()
        reply = sock.recv(4096)
        latencies.append((time.perf_counter() - sent) * 1000)
        if not reply:
            raise RuntimeError("the station closed the conveyor connection")
        replies.append(reply.decode("cp1252", "replace"))
    return latencies, replies


