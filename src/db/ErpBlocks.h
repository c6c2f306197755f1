/*
 * Keeps the SQL sent for the ERP's operations as compile-time texts, in two forms: whole PL/SQL
 * blocks, and single statements that each do one step of a block. With the single statements, the
 * calling code must supply the loops, row-count tests and order that the block has inside. The
 * shelf texts of both forms come from the same macros, but the reprocessing and slaughter-lot
 * texts are written out twice, so a change to one form has to be repeated in the other. The named
 * placeholders are the contract with the code that binds them.
 */
#pragma once

// The ERP's PL/SQL blocks as the Oracle server receives them, and the
// statements the emulation of a block shares with it. Lines are separated by
// '\n'; ErpGateway sends them, and the session replays the company on every
// connection it opens.
namespace db::plsql {

// The package keeps the company for the session, and the GET_EMPRESA calls in other queries read
// it back. Package state in Oracle belongs to one session, so a new connection starts without it.
inline constexpr const char* SetEmpresa = "BEGIN KORDO.PKG_KORDO.SET_EMPRESA(:empresa); END;";
// The same switch written as a query, with SET_EMPRESA called as a function, so running it returns
// a row whose EMPRESA column holds the function's result.
inline constexpr const char* SetEmpresaEmulada = "SELECT KORDO.PKG_KORDO.SET_EMPRESA(:empresa) EMPRESA FROM DUAL";

inline constexpr const char* SetNlsParameters = "BEGIN KORDO.SET_NLS_PARAMETERS; END;";

inline constexpr const char* SetarDataUtilizacaoLayout =
    " begin \n"
    "kordo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp);\n"
    " end; ";

inline constexpr const char* SetarPortaSerialBalanca =
    "begin kordo_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(:p_id_parametro_balanca_item, :p_porta); end;";

inline constexpr const char* GravaInconsistencia =
    "BEGIN\n"
    "  KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;\n"
    "END;";

// The DELETE has no WHERE and empties the table for everyone, not just for one company or user.
// The block itself issues no COMMIT, so ending the transaction is left to the caller.
inline constexpr const char* ZeraInconsistencia =
    "BEGIN\n"
    "  KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;\n"
    "  DELETE KORDO_FIS.INCONSISTENCIA_CONTABILIZACAO;\n"
    "END;";

// The package keeps the box and the reason while the flag is 1; the flag
// must drop back to 0 whatever the delete does. "::=" reaches Oracle as ":=".
inline constexpr const char* CancelarLoteEntrada =
    "BEGIN\n"
    "  kordo_pcp.pkg_lote_entrada.v_cancelando_impressao ::= 1;\n"
    "  kordo_pcp.pkg_lote_entrada.v_motivo_nao_impressao ::= :motivo;\n"
    "  BEGIN\n"
    "    DELETE kordo_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada;\n"
    "  EXCEPTION\n"
    "    WHEN OTHERS THEN\n"
    "      kordo_pcp.pkg_lote_entrada.v_cancelando_impressao ::= 0;\n"
    "      RAISE;\n"
    "  END;\n"
    "  kordo_pcp.pkg_lote_entrada.v_cancelando_impressao ::= 0;\n"
    "END;";

// The earlier box of a reprocessing, with its store through the product's material.
inline constexpr const char* LoteAnteriorReprocesso =
    "SELECT l.id_lote_entrada, l.sequencial_produto,\n"
    "       NVL(l.codigo_almoxarifado, m.codigo_almoxarifado) codigo_almoxarifado,\n"
    "       l.numero_caixa, l.data_producao, l.peso, l.tipo_movimento, l.especie_movimento\n"
    "  FROM kordo_pcp.lote_entrada l\n"
    "  JOIN kordo_ven.produto p ON p.sequencial_produto = l.sequencial_produto\n"
    "  LEFT JOIN kordo_mat.material m ON m.codigo_material = p.codigo_material\n"
    " WHERE l.id_lote_entrada = :id_lote_anterior";

// Runs the query of LoteAnteriorReprocesso as a cursor, then marks the box and adds its ledger
// entry from the same row. The store is the box's own when it has one, else the material's: 7 and
// 3 give 7, null and 3 give 3. A missing material only leaves the store null, but a missing box or
// product yields no row, and the block then ends without an error and without changes.
inline constexpr const char* ReprocessarLoteAnterior =
    "DECLARE\n"
    "  CURSOR c IS\n"
    "    SELECT l.id_lote_entrada, l.sequencial_produto,\n"
    "           NVL(l.codigo_almoxarifado, m.codigo_almoxarifado) codigo_almoxarifado,\n"
    "           l.numero_caixa, l.data_producao, l.peso, l.tipo_movimento, l.especie_movimento\n"
    "      FROM kordo_pcp.lote_entrada l\n"
    "      JOIN kordo_ven.produto p ON p.sequencial_produto = l.sequencial_produto\n"
    "      LEFT JOIN kordo_mat.material m ON m.codigo_material = p.codigo_material\n"
    "     WHERE l.id_lote_entrada = :id_lote_anterior;\n"
    "BEGIN\n"
    "  FOR r IN c LOOP\n"
    "    UPDATE kordo_pcp.lote_entrada SET reprocessamento = 1, cancelado = 1\n"
    "     WHERE id_lote_entrada = r.id_lote_entrada;\n"
    "    kordo_pcp.pkg_conta_corrente_lote.incluir(r.id_lote_entrada, NULL, NULL, NULL, NULL, NULL,\n"
    "      r.sequencial_produto, r.codigo_almoxarifado, r.numero_caixa, r.data_producao, r.peso,\n"
    "      r.id_lote_entrada, r.tipo_movimento, r.especie_movimento, NULL, 'S', 0);\n"
    "  END LOOP;\n"
    "END;";

// First half of DesfazerReprocessamento: clears the two flags that ReprocessarLoteAnterior sets.
// An unknown box changes no row and raises no error.
inline constexpr const char* DesfazerReprocessamentoMarcas =
    "UPDATE kordo_pcp.lote_entrada SET reprocessamento = 0, cancelado = 0\n"
    " WHERE id_lote_entrada = :id_lote_anterior";

inline constexpr const char* DesfazerReprocessamentoConta =
    "DELETE kordo_pcp.conta_corrente_lote\n"
    " WHERE id_conta_corrente_lote =\n"
    "       (SELECT MAX(id_conta_corrente_lote) FROM kordo_pcp.conta_corrente_lote\n"
    "         WHERE id_lote_entrada = :id_lote_anterior\n"
    "           AND data_criacao BETWEEN TRUNC(SYSDATE) AND ADD_DAYS(TRUNC(SYSDATE), 0.99999))";

// Both halves in one call. Oracle undoes the work of a block that ends in an unhandled error, so
// the flags are not cleared when the delete fails. :id_lote_anterior appears twice and must carry
// the same box in both places.
inline constexpr const char* DesfazerReprocessamento =
    "BEGIN\n"
    "  UPDATE kordo_pcp.lote_entrada SET reprocessamento = 0, cancelado = 0\n"
    "   WHERE id_lote_entrada = :id_lote_anterior;\n"
    "  DELETE kordo_pcp.conta_corrente_lote\n"
    "   WHERE id_conta_corrente_lote =\n"
    "         (SELECT MAX(id_conta_corrente_lote) FROM kordo_pcp.conta_corrente_lote\n"
    "           WHERE id_lote_entrada = :id_lote_anterior\n"
    "             AND data_criacao BETWEEN TRUNC(SYSDATE) AND ADD_DAYS(TRUNC(SYSDATE), 0.99999));\n"
    "END;";

// An exclusive lock released with the transaction; user lock ids end at
// 1073741823, so the day's number (YYYYMMDD) sits above 1000000000.
inline constexpr const char* TravarNumeracaoLotesSeparacao =
    "DECLARE\n"
    "  r INTEGER;\n"
    "BEGIN\n"
    "  r ::= DBMS_LOCK.REQUEST(1000000000 + :data_lote, DBMS_LOCK.X_MODE, DBMS_LOCK.MAXWAIT, TRUE);\n"
    "  IF r NOT IN (0, 4) THEN\n"
    "    RAISE_APPLICATION_ERROR(-20001, 'Numeração dos lotes de separação indisponível (DBMS_LOCK ' || r || ')');\n"
    "  END IF;\n"
    "END;";

// Adds to the stored count rather than replacing it: 10 plus 3 gives 13, and a null count plus 3
// gives 3. Running it twice therefore counts the pieces twice. Zero rows changed means that the
// pair does not exist yet and InserirLoteEntradaLoteAbate is needed.
inline constexpr const char* SomarLoteEntradaLoteAbate =
    "UPDATE kordo_pcp.lote_entrada_lote_abate SET quantidade_peca = NVL(quantidade_peca, 0) + :quantidade_peca\n"
    " WHERE id_lote_entrada = :id_lote_entrada AND id_lote_abate = :id_lote_abate";

inline constexpr const char* InserirLoteEntradaLoteAbate =
    "INSERT INTO kordo_pcp.lote_entrada_lote_abate (id_lote_entrada_lote_abate, id_lote_entrada, id_lote_abate, quantidade_peca)\n"
    "VALUES (:id_lote_entrada_lote_abate, :id_lote_entrada, :id_lote_abate, :quantidade_peca)";

// Updates first and inserts only when SQL%ROWCOUNT shows that no row matched. The count must be
// read right after the UPDATE, since another SQL statement in between would overwrite it. The new
// row's key has to be bound even when the update succeeds, in which case it goes unused.
inline constexpr const char* GravarLoteEntradaLoteAbate =
    "BEGIN\n"
    "  UPDATE kordo_pcp.lote_entrada_lote_abate SET quantidade_peca = NVL(quantidade_peca, 0) + :quantidade_peca\n"
    "   WHERE id_lote_entrada = :id_lote_entrada AND id_lote_abate = :id_lote_abate;\n"
    "  IF SQL%ROWCOUNT = 0 THEN\n"
    "    INSERT INTO kordo_pcp.lote_entrada_lote_abate (id_lote_entrada_lote_abate, id_lote_entrada, id_lote_abate, quantidade_peca)\n"
    "    VALUES (:id_lote_entrada_lote_abate, :id_lote_entrada, :id_lote_abate, :quantidade_peca);\n"
    "  END IF;\n"
    "END;";

// Shelf slots of a box. The shelves of the type: 'P' those of the product,
// 'A' those without one; any other type has none.
#define KORDO_PRATELEIRAS_DO_TIPO(P)                                                                        \
    "((:tipo_prateleira = 'P' AND " P ".sequencial_produto = :sequencial_produto)\n"                          \
    "  OR (:tipo_prateleira = 'A' AND " P ".sequencial_produto IS NULL))"

// Full when, for some shelf number, its slot with the highest key is taken.
#define KORDO_PRATELEIRAS_CHEIAS(DESTINO)                                                                   \
    "SELECT COUNT(1) " DESTINO " FROM kordo_pcp.item_prateleira i\n"                                         \
    " WHERE i.id_lote_entrada IS NOT NULL\n"                                                                  \
    "   AND i.id_item_prateleira IN (SELECT MAX(i2.id_item_prateleira) FROM kordo_pcp.item_prateleira i2\n"   \
    "         JOIN kordo_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira\n"                         \
    "        WHERE " KORDO_PRATELEIRAS_DO_TIPO("p2") "\n"                                                      \
    "        GROUP BY p2.numero_prateleira)"

// The free slots a box may take, best first. Full shelves: each shelf number's
// lowest free position; otherwise the position after the highest taken one.
#define KORDO_ITENS_PRATELEIRA_LIVRES(CHEIAS)                                                                \
    "SELECT i.id_item_prateleira FROM kordo_pcp.item_prateleira i\n"                                          \
    "  JOIN kordo_pcp.prateleira p ON p.id_prateleira = i.id_prateleira\n"                                    \
    " WHERE " KORDO_PRATELEIRAS_DO_TIPO("p") "\n"                                                              \
    "   AND i.id_lote_entrada IS NULL\n"                                                                      \
    "   AND i.ordem = CASE WHEN " CHEIAS " > 0\n"                                                             \
    "         THEN (SELECT MIN(i2.ordem) FROM kordo_pcp.item_prateleira i2\n"                                 \
    "                 JOIN kordo_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira\n"                  \
    "                WHERE " KORDO_PRATELEIRAS_DO_TIPO("p2") "\n"                                              \
    "                  AND p2.numero_prateleira = p.numero_prateleira AND i2.id_lote_entrada IS NULL)\n"      \
    "         ELSE (SELECT NVL(MAX(i2.ordem), 0) + 1 FROM kordo_pcp.item_prateleira i2\n"                     \
    "                 JOIN kordo_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira\n"                  \
    "                WHERE " KORDO_PRATELEIRAS_DO_TIPO("p2") " AND i2.id_lote_entrada IS NOT NULL) END\n"      \
    " ORDER BY p.corredor, p.numero_prateleira, i.id_item_prateleira"

// The slot gets the newest box with the number (an exempt number repeats);
// a slot another station took meanwhile is left alone.
#define KORDO_OCUPAR_ITEM_PRATELEIRA(ITEM)                                                                   \
    "UPDATE kordo_pcp.item_prateleira\n"                                                                      \
    "   SET id_lote_entrada = (SELECT MAX(l.id_lote_entrada) FROM kordo_pcp.lote_entrada l\n"                 \
    "                           WHERE l.numero_caixa = :numero_caixa)\n"                                      \
    " WHERE id_item_prateleira = " ITEM " AND id_lote_entrada IS NULL"

// Counts the shelf numbers whose last slot is taken. Any result above zero switches the whole type
// to the full rule: with shelves 1 and 2, a taken last slot on shelf 2 alone gives 1. A type other
// than 'P' or 'A' matches no shelf and gives 0.
inline constexpr const char* PrateleirasCheias = KORDO_PRATELEIRAS_CHEIAS("cheias");
// :cheias is the count returned by PrateleirasCheias. At 0, the highest taken position is sought
// over all shelves of the type, so with 4 as the highest only free slots at position 5 qualify,
// and with none taken those at position 1. Above 0, the lowest free position is sought per shelf
// number, so shelf 1 may offer position 3 and shelf 2 position 2.
inline constexpr const char* ItensPrateleiraLivres = KORDO_ITENS_PRATELEIRA_LIVRES(":cheias");
// The changed-row count tells whether the slot was won: 0 means that it was no longer free and the
// next candidate should be tried. The box must already be stored under :numero_caixa, because MAX
// over no rows is null and would leave the slot empty.
inline constexpr const char* OcuparItemPrateleira = KORDO_OCUPAR_ITEM_PRATELEIRA(":id_item_prateleira");

// Does the three shelf steps in one call. Fullness is counted once, then up to three attempts each
// look up the best free slot again and try to take it; losing it to another station leads to the
// next attempt, and finding none leaves the loop quietly. ROWNUM stands outside the sorted query
// because Oracle numbers rows before ORDER BY. The COMMIT runs whether or not a slot was taken and
// also ends any work already pending on the connection, so call it only when that work may become
// permanent.
inline constexpr const char* AtualizarPrateleira =
    "DECLARE\n"
    "  v_cheias NUMBER;\n"
    "BEGIN\n"
    "  " KORDO_PRATELEIRAS_CHEIAS("INTO v_cheias") ";\n"
    "  FOR tentativa IN 1 .. 3 LOOP\n"
    "    DECLARE\n"
    "      v_item NUMBER;\n"
    "    BEGIN\n"
    "      SELECT id_item_prateleira INTO v_item FROM (\n" KORDO_ITENS_PRATELEIRA_LIVRES("v_cheias") "\n"
    "      ) WHERE ROWNUM = 1;\n"
    "      " KORDO_OCUPAR_ITEM_PRATELEIRA("v_item") ";\n"
    "      EXIT WHEN SQL%ROWCOUNT > 0;\n"
    "    EXCEPTION\n"
    "      WHEN NO_DATA_FOUND THEN EXIT;\n"
    "    END;\n"
    "  END LOOP;\n"
    "  COMMIT;\n"
    "END;";

#undef KORDO_PRATELEIRAS_DO_TIPO
#undef KORDO_PRATELEIRAS_CHEIAS
#undef KORDO_ITENS_PRATELEIRA_LIVRES
#undef KORDO_OCUPAR_ITEM_PRATELEIRA

} // namespace db::plsql
