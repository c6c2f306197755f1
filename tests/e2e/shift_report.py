#!/usr/bin/env python3
"""The shift report, black-box: kordo-station records boxes of varied weights
on the demo plant's Torfresma line (a conveyor written here), then
kordo-host --shift-report writes the CSV and the PDF; every figure is held
against the same rows read with a query of this script's own, the PDF's text
(pdftotext) must carry them, its first page becomes a PNG (pdftoppm) to look
at, and a window that ends before the boxes finds none.

  tests/e2e/shift_report.py --bin build/bin [--out DIR]
"""
import argparse
import csv
import datetime
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import FIRST_PRE_LABEL, PRODUCT_CODE, TEMPLATE_LINE, Station, Tools, torfresma_plant  # noqa: E402

GROSS_GRAMS = [12400, 12450, 12500, 12520, 12550, 12600, 12610, 12700, 12750, 12900, 12480, 12640]
ACCEPTED = "Gerado Lote Entrada"


def box(pre_label, grams):
    return f"{PRODUCT_CODE:09d}{pre_label:010d}R10{4:02d}%{grams}g"


def send(sock, text):
    sock.settimeout(20)
    sock.sendall(text.encode("cp1252"))
    return sock.recv(4096).decode("cp1252", "replace")


def rows(tools, db, sql, **numbers):
    """The result's rows by lower-case column name."""
    return [{k.lower(): v for k, v in r.items()} for r in csv.DictReader(io.StringIO(tools.query(db.url, sql, **numbers)))]


def number(text):
    """A number of the report's CSV (decimal comma) or of kordo-db (decimal point)."""
    return float(text.replace(",", ".")) if text else None


def report(tools, db, first, last, out_file):
    r = subprocess.run([tools.path("kordo-host"), "--db", db.url, "--shift-report", "--line", str(TEMPLATE_LINE),
                        "--from", first, "--to", last, out_file], capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if r.returncode != 0:
        raise RuntimeError(f"kordo-host --shift-report failed: {r.stderr}")


def expected_figures(tools, db, first_id):
    """Per product code, from the run's rows, computed here."""
    accepted = rows(tools, db, """
SELECT p.codigo_produto codigo, NVL(le.peso_padrao_real, le.peso) liquido, NVL(p.peso_liquido, 0) declarado
  FROM kordo_pcp.producao_automatica pa JOIN kordo_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada
  JOIN kordo_ven.produto p ON p.sequencial_produto = le.sequencial_produto
 WHERE pa.id_producao_automatica > :primeiro AND pa.id_linha_producao = :linha AND pa.mensagem_erro = 'Gerado Lote Entrada'""",
                    primeiro=first_id, linha=TEMPLATE_LINE)
    refused = rows(tools, db, """
SELECT p.codigo_produto codigo, pa.mensagem_erro mensagem
  FROM kordo_pcp.producao_automatica pa LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = pa.id_pre_etiqueta
  LEFT JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto
 WHERE pa.id_producao_automatica > :primeiro AND pa.id_linha_producao = :linha AND pa.mensagem_erro <> 'Gerado Lote Entrada'
   AND pa.mensagem_erro NOT LIKE 'ERROR_9992%'""",
                   primeiro=first_id, linha=TEMPLATE_LINE)
    figures = {}
    for r in accepted:
        f = figures.setdefault(r["codigo"], {"weights": [], "declared": number(r["declarado"]), "refused": {}})
        f["weights"].append(number(r["liquido"]))
    for r in refused:
        f = figures.setdefault(r["codigo"], {"weights": [], "declared": None, "refused": {}})
        code = r["mensagem"][:10]
        f["refused"][code] = f["refused"].get(code, 0) + 1
    for f in figures.values():
        w, d = f["weights"], f["declared"]
        f["total"] = sum(w)
        f["mean"] = statistics.mean(w) if w else 0
        f["stdev"] = statistics.stdev(w) if len(w) > 1 else 0
        f["giveaway"] = sum(x - d for x in w) if d and w else None
        f["giveaway_pct"] = f["giveaway"] / (d * len(w)) * 100 if f["giveaway"] is not None else None
        f["under"] = sum(1 for x in w if round(x * 1000) < round(d * 1000)) if d else 0
    return figures


def close(got, want, tolerance):
    return (got is None and want is None) or (got is not None and want is not None and abs(got - want) <= tolerance)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", help="keep the report's CSV, PDF and first page as PNG here")
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-shift.")
    out = a.out or folder
    os.makedirs(out, exist_ok=True)
    failures = []
    try:
        db, port, sink = torfresma_plant(tools, folder, len(GROSS_GRAMS))
        first_id = int(rows(tools, db, "SELECT NVL(MAX(id_producao_automatica), 0) n FROM kordo_pcp.producao_automatica")[0]["n"])
        # The window is taken from the database's own clock, as the rows are stamped.
        now = rows(tools, db, "SELECT TO_CHAR(SYSDATE, 'DD/MM/YYYY HH24:MI') agora FROM DUAL")[0]["agora"]
        start = datetime.datetime.strptime(now, "%d/%m/%Y %H:%M")
        before = (start - datetime.timedelta(hours=2)).strftime("%d/%m/%Y %H:%M")
        until = (start + datetime.timedelta(hours=2)).strftime("%d/%m/%Y %H:%M")

        st = Station(tools, db, TEMPLATE_LINE, port)
        try:
            sock = st.connect()
            replies = [send(sock, box(FIRST_PRE_LABEL + i, g)) for i, g in enumerate(GROSS_GRAMS)]
            replies.append(send(sock, box(FIRST_PRE_LABEL, 12500)))       # already recorded
            replies.append(send(sock, box(9_999_999, 12500)))             # no such pre-label
        finally:
            st.stop()
        # A box the plant's sampling rule picks is refused with ERROR_0020: it counts as a refusal.
        if (any(not r.startswith(("200", "400: ERROR_0020")) for r in replies[:-2])
                or [r[:14] for r in replies[-2:]] != ["400: ERROR_000"] * 2):
            failures.append(f"replies {replies}")

        csv_file, pdf_file = os.path.join(out, "turno.csv"), os.path.join(out, "turno.pdf")
        report(tools, db, before, until, csv_file)
        report(tools, db, before, until, pdf_file)
        want = expected_figures(tools, db, first_id)
        with open(csv_file, encoding="utf-8") as f:
            got = {r["produto"]: r for r in csv.DictReader(f, delimiter=";")}
        if set(got) != set(want):
            failures.append(f"products {sorted(got)} but the rows have {sorted(want)}")
        for code, w in want.items():
            g = got.get(code)
            if not g:
                continue
            refused = dict(x.split("=") for x in g["recusas_por_codigo"].split()) if g["recusas_por_codigo"] else {}
            checks = [
                ("accepted", int(g["aceitas"]) == len(w["weights"])),
                ("refused by code", {k: int(v) for k, v in refused.items()} == w["refused"]),
                ("total", close(number(g["liquido_total_kg"]), w["total"], 0.0005)),
                ("mean", close(number(g["media_kg"]), w["mean"], 0.0005)),
                ("stdev", close(number(g["desvio_padrao_kg"]), w["stdev"], 0.0005)),
                ("declared", close(number(g["declarado_kg"]), w["declared"] or None, 0.0005)),
                ("giveaway kg", close(number(g["giveaway_kg"]), w["giveaway"], 0.0005)),
                ("giveaway %", close(number(g["giveaway_pct"]), w["giveaway_pct"], 0.005)),
                ("under declared", int(g["abaixo_do_declarado"]) == w["under"]),
            ]
            bad = [name for name, ok in checks if not ok]
            if bad:
                failures.append(f"product {code or '(none)'}: {bad}: report {g}, rows {w}")
        main_product = want.get(str(PRODUCT_CODE), {})
        if len(main_product.get("weights", [])) < len(GROSS_GRAMS) - 2 or not main_product.get("under"):
            failures.append(f"the run should have about {len(GROSS_GRAMS)} boxes of {PRODUCT_CODE}, some under the declared weight: "
                            f"{main_product}")

        text = subprocess.run(["pdftotext", "-layout", pdf_file, "-"], capture_output=True, text=True).stdout
        fmt = lambda v: f"{v:,.3f}".replace(",", "X").replace(".", ",").replace("X", ".")  # noqa: E731
        for what in ("Relatório de turno", fmt(main_product["total"]), fmt(main_product["mean"]),
                     fmt(main_product["stdev"]), fmt(main_product["giveaway"]), "ERROR_0005", "ERROR_0004",
                     "Distribuição do peso líquido", "declarado"):
            if what not in text:
                failures.append(f"the PDF does not show {what!r}")
        png = os.path.join(out, "turno")
        subprocess.run(["pdftoppm", "-r", "80", "-png", "-f", "1", "-l", "2", pdf_file, png], check=True)

        empty = os.path.join(folder, "vazio.csv")
        report(tools, db, before, (start - datetime.timedelta(hours=1)).strftime("%d/%m/%Y %H:%M"), empty)
        with open(empty, encoding="utf-8") as f:
            if len(f.read().strip().splitlines()) != 1:
                failures.append("a window before the boxes still lists products")
        bad = subprocess.run([tools.path("kordo-host"), "--db", db.url, "--shift-report", "--line", "2", "--from", until,
                              "--to", before, os.path.join(folder, "x.pdf")], capture_output=True, text=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        if bad.returncode != 2:
            failures.append(f"an end before the start was taken: {bad.returncode} {bad.stderr}")
        print(f"shift report: {len(main_product['weights'])} boxes of {PRODUCT_CODE} (giveaway {fmt(main_product['giveaway'])} kg, "
              f"{main_product['under']} under the declared weight), {sum(sum(w['refused'].values()) for w in want.values())} refusals, CSV and PDF equal to the rows; "
              f"pages as PNG: {png}-1.png")
    finally:
        if not a.out:
            shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    print("shift report: " + ("ok" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
