#!/usr/bin/env bash
# Creates the embedded demo plant (SQLite) and shows what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BUILD_DIR:-$PWD/build}/bin
DB=${KORDO_DEMO_DB:-$PWD/demo.db}
URL="sqlite:$DB"

echo "== demo plant in $DB"
"$BIN/kordo-db" init --db "$URL" --demo --force
q() { "$BIN/kordo-db" query --db "$URL" "$1"; echo; }
echo; echo "== production lines (supplier, conveyor endpoint)"
q "SELECT id_linha_producao, descricao, NVL(fornecedor_esteira_automat, '(leitor e balança)') fornecedor FROM kordo_pcp.linha_producao ORDER BY id_linha_producao"
echo "== pre-labels ready to be weighed, per line"
q "SELECT id_linha_producao, COUNT(*) pre_etiquetas FROM kordo_pcp.pre_etiqueta GROUP BY id_linha_producao ORDER BY id_linha_producao"
echo "== server clock, database user, next box number"
q "SELECT SYSDATE agora, USER usuario, kordo_pcp.sq_numero_caixa.nextval proxima_caixa FROM DUAL"
echo "Look around with: $BIN/kordo-db query --db $URL \"SELECT ... FROM kordo_pcp.producao_automatica\""

echo; echo "== a Torfresma line at work: kordo-station on line 2, kordo-linesim as the conveyor"
"$BIN/kordo-station" --db "$URL" --line 2 --workstation DEMO-STATION --max-boxes 5 --idle-exit 30 &
STATION=$!
trap 'kill "$STATION" 2>/dev/null || true' EXIT
"$BIN/kordo-linesim" conveyor --supplier torfresma --port 9102 --demo-db "$URL" --line 2 --count 4 --interval-ms 300 &
CONVEYOR=$!
wait "$CONVEYOR" || true
# a box the conveyor could not weigh: the station answers "400" with the code
"$BIN/kordo-linesim" conveyor --supplier torfresma --port 9102 --box "ERRO3" --reply-timeout-ms 3000 || true
wait "$STATION" || true
trap - EXIT
echo; echo "== what the station recorded"
q "SELECT id_producao_automatica, id_pre_etiqueta, mensagem_erro FROM kordo_pcp.producao_automatica WHERE id_linha_producao = 2 ORDER BY id_producao_automatica"
q "SELECT numero_caixa, id_pre_etiqueta, peso, quantidade FROM kordo_pcp.lote_entrada WHERE id_linha_producao = 2 ORDER BY id_lote_entrada"
