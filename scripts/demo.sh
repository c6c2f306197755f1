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
