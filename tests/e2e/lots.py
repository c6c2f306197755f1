#!/usr/bin/env python3
"""Stations sharing separation lots on one PostgreSQL, black-box.

Two, then four headless kordo-station processes, each on a Torfresma line of
its own, weigh the same product for the same day into the same lots; besides
boxes of their own, every station is sent the same shared pre-labels, each
station in its own random order. A run is made with the unique indexes
kordo-db adds and without them, as on the ERP's own database. Afterwards the
database must hold: one open lot per product and day, lot numbers unique per
day, each lot weighing what its pre-labels weigh, each lot's first box as its
only sample, each pre-label recorded at most once and never by half, and every
box sent either recorded once, a sample, or refused because another station
had it.

  tests/e2e/lots.py --bin build/bin [--seed N]

Needs KORDO_TEST_PG_URL (a PostgreSQL server the run may create databases on;
./run.sh test starts one); skipped without it.
"""
import argparse
import json
import os
import random
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, Database, PrinterSink, Station, Tools, add_lines, add_pre_labels,  # noqa: E402
                   box_string, check_invariants, count, keep_order_open, point_printer)

OWN_BOXES = 10      # per station
SHARED_BOXES = 8    # sent to every station
RUN_SECONDS = 60    # a run that takes longer has hung

# The Torfresma pre-labels go to destination 3: 60 kg lots of 12 kg boxes, the first box of each its sample.
DESTINATION = ("UPDATE kordo_pec.destino_abate SET utiliza_separacao_lote = 1, qtde_maxima_kg_lote = 60, tempo_parada_lote = 1,"
               " controle_lote_por_op = 0, utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 0,"
               " coleta_aleatoria_caixa_lote = 0, qtde_caixa_coleta_lote = 0 WHERE id_destino_abate = 3")

INVARIANTS = {
    "two open lots of one product and day":
        "SELECT COUNT(*) n FROM (SELECT sequencial_produto FROM kordo_pcp.lote_separacao WHERE situacao = 'A'"
        " GROUP BY sequencial_produto, data_lote HAVING COUNT(*) > 1) x",
    "two lots of one day with one number":
        "SELECT COUNT(*) n FROM (SELECT data_lote FROM kordo_pcp.lote_separacao GROUP BY data_lote, sequencia_lote HAVING COUNT(*) > 1) x",
    "lots that do not weigh what their pre-labels weigh":
        "SELECT COUNT(*) n FROM kordo_pcp.lote_separacao l WHERE l.peso_produzido <> (SELECT COALESCE(SUM(p.peso_liquido), 0)"
        " FROM kordo_pcp.pre_etiqueta p WHERE p.id_lote_separacao = l.id_lote_separacao)",
    "lots without exactly one sample, their first box":
        "SELECT COUNT(*) n FROM kordo_pcp.lote_separacao l WHERE 1 <> (SELECT COUNT(*) FROM kordo_pcp.pre_etiqueta p"
        " WHERE p.id_lote_separacao = l.id_lote_separacao AND p.amostra = 'S' AND p.sequencia_etiqueta = 1)",
    "two boxes in one position of a lot":
        "SELECT COUNT(*) n FROM (SELECT id_lote_separacao FROM kordo_pcp.pre_etiqueta WHERE id_lote_separacao IS NOT NULL"
        " GROUP BY id_lote_separacao, sequencia_etiqueta HAVING COUNT(*) > 1) x",
    "samples recorded as boxes":
        "SELECT COUNT(*) n FROM kordo_pcp.lote_entrada le JOIN kordo_pcp.pre_etiqueta p ON p.id_pre_etiqueta = le.id_pre_etiqueta"
        " WHERE p.amostra = 'S'",
}


def destination_reads(traces):
    """(statements that read the destination's lot settings with the
    pre-label's check, statements that read them on their own)."""
    together = alone = 0
    for trace in traces:
        with open(trace) as f:
            for line in f:
                sql = json.loads(line).get("sql", "")
                if "utiliza_separacao_lote" in sql and sql.lstrip().upper().startswith("SELECT"):
                    if "id_lote_entrada_produzido" in sql:
                        together += 1
                    else:
                        alone += 1
    return together, alone


def send(sock, pre_label):
    sock.settimeout(20)
    sock.sendall(box_string(pre_label).encode("cp1252"))
    reply = sock.recv(4096)
    if not reply:
        raise RuntimeError("the station closed the conveyor connection")
    return reply.decode("cp1252", "replace").strip()


def plant(tools, admin, folder, stations):
    """The demo plant with `stations` Torfresma lines, the shared pre-labels
    and each line's own; every run starts from a copy of it."""
    db = Database("postgresql", folder, admin, name="lots_plant")
    tools.init(db.url)
    tools.query(db.url, DESTINATION)
    lines = add_lines(tools, db, stations)
    add_pre_labels(tools, db, 2, FIRST_PRE_LABEL, SHARED_BOXES)
    own, first = {}, FIRST_PRE_LABEL + SHARED_BOXES
    for line in lines:
        add_pre_labels(tools, db, line, first, OWN_BOXES)
        own[line] = list(range(first, first + OWN_BOXES))
        first += OWN_BOXES
    keep_order_open(tools, db, stations * OWN_BOXES + SHARED_BOXES)
    return db, lines, own


def run(tools, folder, template, lines, own, stations, indexes, rng):
    name = f"lots_{stations}_{'idx' if indexes else 'noidx'}"
    traces = [os.path.join(folder, f"{name}_{line}.trace") for line in list(lines)[:stations]]
    db = template.copy(name)
    try:
        if not indexes:
            db._psql("DROP INDEX kordo_pcp.ux_lote_separacao_seq; DROP INDEX kordo_pcp.ux_lote_entrada_pre_etq", db.url)
        lines = dict(list(lines.items())[:stations])
        shared = list(range(FIRST_PRE_LABEL, FIRST_PRE_LABEL + SHARED_BOXES))
        plan = {}
        for line in lines:
            plan[line] = own[line] + shared
            rng.shuffle(plan[line])
        sink = PrinterSink()
        sink.start()
        point_printer(tools, db, sink.port)
        running = {line: Station(tools, db, line, port, trace=trace) for (line, port), trace in zip(lines.items(), traces)}
        replies, errors = {}, []
        try:
            socks = {line: st.connect() for line, st in running.items()}
            barrier = threading.Barrier(len(socks))

            def conveyor(line):
                try:
                    barrier.wait()
                    replies[line] = [(p, send(socks[line], p)) for p in plan[line]]
                except Exception as e:  # noqa: BLE001 - reported below
                    errors.append(f"line {line}: {e}")

            threads = [threading.Thread(target=conveyor, args=(line,), daemon=True) for line in socks]
            start = time.monotonic()
            for t in threads:
                t.start()
            for t in threads:
                t.join(max(1, RUN_SECONDS - (time.monotonic() - start)))
            if any(t.is_alive() for t in threads):
                errors.append(f"the stations did not answer every box within {RUN_SECONDS} s")
            elapsed = time.monotonic() - start
            for s in socks.values():
                s.close()
        finally:
            for st in running.values():
                st.stop()
            sink.close()

        bad = list(errors)
        sent = [(p, r) for rs in replies.values() for p, r in rs]
        for p, r in sent:
            allowed = ("200", "400: ERROR_0020") + (("400: ERROR_0005", "400: ERROR_0018") if p in shared else ())
            if not r.startswith(allowed):
                bad.append(f"pre-label {p}: unexpected reply {r[:80]!r}")
        for what, sql in INVARIANTS.items():
            n = count(tools, db, sql)
            if n:
                bad.append(f"{what}: {n}")
        ok_inv, inv = check_invariants(tools, db)
        if not ok_inv:
            bad.append(inv)
        recorded = count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta >= {FIRST_PRE_LABEL}")
        accepted = sum(1 for _, r in sent if r.startswith("200"))
        if accepted != recorded:
            bad.append(f"{accepted} boxes answered as recorded, {recorded} recorded")
        sent_ids = ", ".join(str(p) for p in sorted({p for p, _ in sent}))
        unsettled = count(tools, db, f"""
SELECT COUNT(*) n FROM kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta IN ({sent_ids})
   AND NOT EXISTS (SELECT 1 FROM kordo_pcp.lote_entrada le WHERE le.id_pre_etiqueta = p.id_pre_etiqueta)
   AND COALESCE(p.amostra, 'N') <> 'S'""")
        if unsettled:
            bad.append(f"{unsettled} pre-labels neither recorded nor a sample")
        together, alone = destination_reads(traces)
        if alone or not together:
            bad.append(f"the destination's lot settings read {together} times with the pre-label's check, {alone} on their own")
        lots = count(tools, db, "SELECT COUNT(*) n FROM kordo_pcp.lote_separacao")
        print(f"{stations} stations, {'with' if indexes else 'without'} our unique indexes: {len(sent)} boxes sent in "
              f"{elapsed:.1f} s, {recorded} recorded, {lots} lots: {'ok' if not bad else 'FAILED'}", flush=True)
        return bad
    finally:
        db.drop()
        for trace in traces:
            if os.path.exists(trace):
                os.remove(trace)


def two_orders(tools, template, lines, own):
    """Lots controlled per order, two lines each weighing 8 boxes of 12 kg for
    an order of its own of the same product, destination and day, planned at
    100 kg: they share the lots, and each order is recorded to 96 kg."""
    db = template.copy("lots_orders")
    try:
        line_a, line_b = list(lines)[:2]
        tools.query(db.url, "UPDATE kordo_pec.destino_abate SET controle_lote_por_op = 1, qtde_maxima_kg_lote = 100,"
                            " utiliza_coleta_lote = 0 WHERE id_destino_abate = 3")
        tools.query(db.url, "INSERT INTO kordo_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, descricao, id_linha_producao,"
                            " data_programacao, situacao, prioridade, origem, operacao, data_producao, data_abate)"
                            " SELECT 5012, codigo_empresa, 'OP 5012', :linha, data_programacao, situacao, prioridade, origem, operacao,"
                            " data_producao, data_abate FROM kordo_pcp.tabela_pcp WHERE id_tabela_pcp = 5002", linha=line_b)
        tools.query(db.url, "INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                            " prioridade_producao, id_processo, tipo_unidade_medida, quantidade_produzir, tolerancia, limite_minimo_peso,"
                            " limite_maximo_peso, qtd_minima_pecas, qtd_maxima_pecas, id_parametro_lote, id_ordem_venda, id_idioma,"
                            " id_layout_exp, codigo_almoxarifado) SELECT 50121, 5012, sequencial_produto, situacao, prioridade_producao,"
                            " id_processo, tipo_unidade_medida, quantidade_produzir, tolerancia, limite_minimo_peso, limite_maximo_peso,"
                            " qtd_minima_pecas, qtd_maxima_pecas, id_parametro_lote, id_ordem_venda, id_idioma, id_layout_exp,"
                            " codigo_almoxarifado FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 50021")
        tools.query(db.url, "INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao,"
                            " data_inicio, usuario) SELECT 9012, 5012, situacao, data_inicio, usuario"
                            " FROM kordo_pcp.historico_horas_tabela_pcp WHERE id_tabela_pcp = 5002")
        tools.query(db.url, "UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = 100 WHERE id_item_tabela_pcp IN (50021, 50121)")
        tools.query(db.url, "UPDATE kordo_pcp.pre_etiqueta SET id_tabela_pcp = 5012 WHERE id_linha_producao = :linha", linha=line_b)
        sink = PrinterSink()
        sink.start()
        point_printer(tools, db, sink.port)
        a, b = Station(tools, db, line_a, lines[line_a]), Station(tools, db, line_b, lines[line_b])
        replies = []
        try:
            sa, sb = a.connect(), b.connect()
            for pa, pb in zip(own[line_a][:8], own[line_b][:8]):
                replies += [send(sa, pa), send(sb, pb)]
            sa.close()
            sb.close()
        finally:
            a.stop()
            b.stop()
            sink.close()
        weights = tools.query(db.url, "SELECT id_tabela_pcp, SUM(peso) kg FROM kordo_pcp.lote_entrada WHERE id_tabela_pcp IN (5002, 5012)"
                                      " GROUP BY id_tabela_pcp ORDER BY id_tabela_pcp").split()[1:]
        bad = [f"reply {r[:80]!r}" for r in replies if not r.startswith("200")]
        if weights != ["5002,96", "5012,96"]:
            bad.append(f"recorded per order: {weights}")
        print(f"two lines, two orders of 100 kg sharing lots: {sum(r.startswith('200') for r in replies)} of {len(replies)}"
              f" boxes recorded, per order {weights}: {'ok' if not bad else 'FAILED'}", flush=True)
        return bad
    finally:
        db.drop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    admin = os.environ.get("KORDO_TEST_PG_URL")
    if not admin:
        print("skipped: KORDO_TEST_PG_URL is not set")
        return 0
    print(f"seed {a.seed}", flush=True)
    rng = random.Random(a.seed)
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-lots.")
    failures = []
    template, lines, own = plant(tools, admin, folder, 4)
    try:
        for stations in (2, 4):
            for indexes in (True, False):
                failures += [f"{stations} stations, indexes {indexes}: {b}"
                             for b in run(tools, folder, template, lines, own, stations, indexes, rng)]
        failures += [f"two orders: {b}" for b in two_orders(tools, template, lines, own)]
    finally:
        template.drop()
    os.rmdir(folder)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
