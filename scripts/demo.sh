#!/usr/bin/env bash
# The station's main job on the embedded demo plant (SQLite): a Torfresma
# conveyor and a reader-and-scale line send good boxes and the usual
# rejections; the station identifies, weighs, lots, records and labels them;
# a printer sink keeps every label. Ends by itself with a summary.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=${BUILD_DIR:-$ROOT/build}/bin
DB=${KORDO_DEMO_DB:-$ROOT/demo.db}
OUT=${KORDO_DEMO_OUT:-$ROOT/demo-out}
URL="sqlite:$DB"
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
q() { "$BIN/kordo-db" query --db "$URL" "$@"; }

rm -rf "$OUT"; mkdir -p "$OUT/labels"
echo "== demo plant in $DB"
"$BIN/kordo-db" init --db "$URL" --demo --force
BASE=$(q "SELECT NVL(MAX(id_producao_automatica), 0) n FROM kordo_pcp.producao_automatica" | tail -1)

# The workstation's label printer is a sink that keeps each label as a file.
PRINTER=$(free_port)
q --param PORTA="127.0.0.1:$PRINTER" "UPDATE kordo_pcp.parametro_balanca SET porta_impressora_1 = :PORTA WHERE estacao = 'DEMO-STATION'" >/dev/null
"$BIN/kordo-linesim" printer --listen "$PRINTER" --out "$OUT/labels" >"$OUT/printer.log" 2>&1 </dev/null &
PIDS+=($!)

echo; echo "== line 2 (Torfresma conveyor): 6 good boxes, the usual rejections, then 8 boxes of varied weights for the shift report"
CONVEYOR=$(free_port)
# The station's status endpoint (the workstation setting KORDO_HTTP, read by the screen and the headless station).
export KORDO_HTTP="127.0.0.1:$(free_port)"
q --param PORTA="$CONVEYOR" "UPDATE kordo_pcp.linha_producao SET port_automatizacao = :PORTA WHERE id_linha_producao = 2" >/dev/null
# With a display the station runs on its screen (KORDO_DEMO_SCREEN=0 keeps it headless, =1 asks for it).
SCREEN=${KORDO_DEMO_SCREEN:-$([ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && echo 1 || echo 0)}
if [ "$SCREEN" = 1 ]; then
  echo "(on the station's screen: it opens on line 2, starts by itself and closes once the line is done)"
  ClientName=DEMO-STATION "$BIN/kordo-host" --db "$URL" --line 2 --start >"$OUT/station-line2.log" 2>&1 </dev/null &
else
  "$BIN/kordo-station" --db "$URL" --line 2 --workstation DEMO-STATION --listen 127.0.0.1 --idle-exit 20 \
    >"$OUT/station-line2.log" 2>&1 </dev/null &
fi
STATION=$!
PIDS+=($STATION)
conveyor() { "$BIN/kordo-linesim" conveyor --supplier torfresma --port "$CONVEYOR" --interval-ms 150 "$@" | grep -E 'resposta|sem resposta' || true; }
conveyor --demo-db "$URL" --line 2 --count 6
FIRST=$(q "SELECT MIN(id_pre_etiqueta) p FROM kordo_pcp.lote_entrada WHERE id_linha_producao = 2" | tail -1)
UNUSED=$(q "SELECT MAX(id_pre_etiqueta) p FROM kordo_pcp.pre_etiqueta pe WHERE id_linha_producao = 2 AND NOT EXISTS (SELECT 1 FROM kordo_pcp.lote_entrada le WHERE le.id_pre_etiqueta = pe.id_pre_etiqueta)" | tail -1)
PRODUCT=$(q "SELECT LPAD(p.codigo_produto, 9, '0') c FROM kordo_pcp.pre_etiqueta pe JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto WHERE pe.id_pre_etiqueta = $FIRST" | tail -1)
box() { printf '%s%010dR1004%%%sg' "$PRODUCT" "$1" "$2"; }
conveyor --box "ERRO3"                      # the conveyor could not weigh the box
conveyor --box "$(box 9999999 12500)"       # a pre-label that does not exist
conveyor --box "$(box "$FIRST" 12500)"      # a box already recorded
conveyor --box "$(box "$UNUSED" 31000)"     # far above the order's weight limit
# Boxes as a real line weighs them, some under the declared net weight, for the shift report's giveaway.
NEXT=$(q "SELECT MIN(id_pre_etiqueta) p FROM kordo_pcp.pre_etiqueta pe WHERE id_linha_producao = 2 AND NOT EXISTS (SELECT 1 FROM kordo_pcp.lote_entrada le WHERE le.id_pre_etiqueta = pe.id_pre_etiqueta)" | tail -1)
for GRAMS in 12350 12480 12550 12620 12410 12580 12700 12450; do
  PRODUCT=$(q "SELECT LPAD(p.codigo_produto, 9, '0') c FROM kordo_pcp.pre_etiqueta pe JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto WHERE pe.id_pre_etiqueta = $NEXT" | tail -1)
  conveyor --box "$(box "$NEXT" "$GRAMS")"
  NEXT=$((NEXT + 1))
done
python3 - "http://$KORDO_HTTP/metrics" "$OUT/metrics.txt" <<'PY' || echo "(no /metrics sample: the endpoint did not answer)"
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as r, open(sys.argv[2], "wb") as f:
    f.write(r.read())
PY
if command -v chromium >/dev/null; then
  PROFILE=$(mktemp -d)
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$PROFILE" --hide-scrollbars --window-size=1100,760 \
    --screenshot="$OUT/status.png" "http://$KORDO_HTTP/" >/dev/null 2>&1 || true
  rm -rf "$PROFILE"
fi
if [ "$SCREEN" = 1 ]; then sleep 3; fi   # a moment to look
kill -TERM "$STATION"                    # Parar (and close the screen)
wait "$STATION" || true
unset KORDO_HTTP

echo; echo "== line 5 (own reader and scale): a box weighed, then a box the silent scale cannot weigh"
READINGS=$(q "SELECT LPAD(p.codigo_produto, 9, '0') || LPAD(pe.id_pre_etiqueta, 10, '0') || 'R1004%' r FROM kordo_pcp.pre_etiqueta pe JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto WHERE pe.id_linha_producao = 5 ORDER BY pe.id_pre_etiqueta" | sed -n '2,3p' | paste -sd,)
mkfifo "$OUT/scale.in"
"$BIN/kordo-linesim" scale --pty "$OUT/balanca" --peso 12,5 <"$OUT/scale.in" >"$OUT/scale.log" 2>&1 &
PIDS+=($!)
exec 7>"$OUT/scale.in"
"$BIN/kordo-linesim" reader --pty "$OUT/leitor" --intervalo 5000 --leituras "$READINGS" </dev/null >"$OUT/reader.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$OUT/balanca" ] && [ -e "$OUT/leitor" ] && break; sleep 0.1; done
KORDO_PORTAS="COM1=$OUT/balanca;COM2=$OUT/leitor" "$BIN/kordo-station" --db "$URL" --line 5 --workstation DEMO-STATION \
  --max-boxes 2 --idle-exit 20 >"$OUT/station-line5.log" 2>&1 </dev/null &
STATION=$!
PIDS+=($STATION)
sleep 8.5; echo silencio >&7            # once the first box is weighed (5 s + 3 s window), the scale falls silent
wait "$STATION" || true
exec 7>&-

echo; echo "== what the station recorded"
q "SELECT id_producao_automatica evento, id_linha_producao linha, id_pre_etiqueta pre_etiqueta, mensagem_erro FROM kordo_pcp.producao_automatica WHERE id_producao_automatica > $BASE ORDER BY id_producao_automatica"
echo
q "SELECT numero_caixa, id_pre_etiqueta, peso, quantidade FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta IN (SELECT id_pre_etiqueta FROM kordo_pcp.producao_automatica WHERE id_producao_automatica > $BASE) ORDER BY id_lote_entrada"

# The shift report of line 2 for the day: per product, boxes, weights, giveaway and the weight distribution.
DAY=$(q "SELECT TO_CHAR(SYSDATE, 'DD/MM/YYYY') d FROM DUAL" | tail -1)
NEXT_DAY=$(q "SELECT TO_CHAR(ADD_DAYS(TRUNC(SYSDATE), 1), 'DD/MM/YYYY') d FROM DUAL" | tail -1)
for EXT in pdf csv; do
  "$BIN/kordo-host" --db "$URL" --shift-report --line 2 --from "$DAY 00:00" --to "$NEXT_DAY 00:00" "$OUT/turno-linha2.$EXT" >/dev/null 2>>"$OUT/turno.log" || true
done

echo; echo "== summary"
TOTAL=$(q "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica WHERE id_producao_automatica > $BASE AND mensagem_erro NOT LIKE 'ERROR_9992%'" | tail -1)
OK=$(q "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica WHERE id_producao_automatica > $BASE AND mensagem_erro = 'Gerado Lote Entrada'" | tail -1)
echo "boxes handled: $TOTAL, accepted: $OK"
echo "rejected, by code:"
q "SELECT SUBSTR(mensagem_erro, 1, 10) codigo, COUNT(*) caixas FROM kordo_pcp.producao_automatica WHERE id_producao_automatica > $BASE AND mensagem_erro <> 'Gerado Lote Entrada' GROUP BY SUBSTR(mensagem_erro, 1, 10) ORDER BY 1" | tail -n +2 | sed 's/^/  /'
LABELS=$(find "$OUT/labels" -type f ! -name '*.png' | wc -l)
echo "labels printed: $LABELS, kept in $OUT/labels"
if command -v npm >/dev/null && "$ROOT/scripts/zpl-png.sh" "$OUT"/labels/* >"$OUT/png.log" 2>&1; then
  echo "label previews (PNG): $OUT/labels/*.png"
else
  echo "label previews: not rendered (needs node and npm; see $OUT/png.log)"
fi
[ -s "$OUT/turno-linha2.pdf" ] && echo "line 2's shift report (giveaway per product, weight distribution): $OUT/turno-linha2.pdf and .csv"
[ -s "$OUT/metrics.txt" ] && echo "the station's /metrics after line 2's run: $OUT/metrics.txt"
[ -s "$OUT/status.png" ] && echo "its status page (/) in a browser: $OUT/status.png"
ClientName=DEMO-STATION "$BIN/kordo-host" --db "$URL" --line 2 --screenshot "$OUT/screen.png" >/dev/null 2>&1 \
  && echo "the station screen on line 2 after its run, the day's boxes in their colours: $OUT/screen.png"
echo "to work the screen yourself: $BIN/kordo-host --db $URL   (pick a line, press Iniciar or F10)"
