-- Oracle behaviour that orafce leaves out, and the emulated ERP package
-- functions that statements call inside SQL. Installed by kordo-db init into
-- the schema compat (first on every connection's search path) and the ERP schemas.
CREATE SCHEMA IF NOT EXISTS compat;

-- TRUNC of a timestamp stays a timestamp (orafce's goes through timestamptz).
CREATE OR REPLACE FUNCTION compat.trunc(v timestamp) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE AS $$ SELECT date_trunc('day', v)::timestamp(0) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v timestamp, fmt text) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE upper(fmt)
      WHEN 'MM' THEN date_trunc('month', v) WHEN 'MONTH' THEN date_trunc('month', v)
      WHEN 'YYYY' THEN date_trunc('year', v) WHEN 'YEAR' THEN date_trunc('year', v)
      WHEN 'HH24' THEN date_trunc('hour', v) WHEN 'HH' THEN date_trunc('hour', v)
      WHEN 'MI' THEN date_trunc('minute', v)
      ELSE date_trunc('day', v) END::timestamp(0) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v numeric) RETURNS numeric
  LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.trunc(v) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v numeric, d numeric) RETURNS numeric
  LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.trunc(v, d::int) $$;

-- KORDO.PKG_KORDO: the session's current company lives in a session setting
CREATE OR REPLACE FUNCTION kordo.pkg_kordo__set_empresa(p_empresa numeric) RETURNS numeric
  LANGUAGE sql AS $$ SELECT nullif(set_config('kordo.empresa', coalesce(p_empresa::text, ''), false), '')::numeric $$;
CREATE OR REPLACE FUNCTION kordo.pkg_kordo__get_empresa() RETURNS numeric
  LANGUAGE sql STABLE AS $$ SELECT nullif(current_setting('kordo.empresa', true), '')::numeric $$;


-- KORDO.PKG_ERRO.MENSAGEM_ERRO: the operator's text for a server message
-- (same rules as the SQLite emulation).
CREATE OR REPLACE FUNCTION kordo.pkg_erro__mensagem_erro(p_mensagem text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text;
BEGIN
  IF p_mensagem IS NULL THEN RETURN NULL; END IF;
  IF p_mensagem ~* '(ORA-00001|UNIQUE constraint failed|duplicate key value)' THEN
    RETURN 'Registro já cadastrado. Verifique os dados informados.';
  ELSIF p_mensagem ~* '(ORA-01400|ORA-01407|NOT NULL constraint failed|null value in column)' THEN
    RETURN 'Informação obrigatória não preenchida.';
  ELSIF p_mensagem ~* '(ORA-02291|ORA-02292|FOREIGN KEY constraint failed|violates foreign key constraint)' THEN
    RETURN 'Registro relacionado a outras informações. Operação não permitida.';
  ELSIF p_mensagem ~* '(ORA-00054|ORA-00060|database is locked|deadlock detected|could not obtain lock)' THEN
    RETURN 'Registro em uso por outro usuário. Tente novamente em alguns instantes.';
  ELSIF p_mensagem ~* '(ORA-03113|ORA-03114|ORA-12541|ORA-12170|server closed the connection|could not connect to server)' THEN
    RETURN 'Sem comunicação com o banco de dados. Verifique a rede e tente novamente.';
  END IF;
  m := substring(p_mensagem from 'ORA-20[0-9]{3}:[[:space:]]*([^\n]*?)[[:space:]]*(?:ORA-[0-9]{5}|\n|$)');
  IF m IS NOT NULL AND m <> '' THEN RETURN m; END IF;
  m := regexp_replace(p_mensagem, '^[[:space:]]*ORA-[0-9]{5}:[[:space:]]*', '');
  RETURN nullif(btrim(split_part(m, E'\n', 1), E' \t\r'), '');
END $$;

-- KORDO_VEN.PESO_BRUTO_PRODUTO(product, net, pieces, packages, order tare):
-- net + per package (order tare, else the packaging's weight, plus plastic
-- film) + the product's production tare per piece. Null for an unknown product.
CREATE OR REPLACE FUNCTION kordo_ven.peso_bruto_produto(p_sequencial_produto numeric, p_peso_liquido numeric,
    p_qtd_pecas numeric, p_qtd_embalagens numeric, p_tara_ordem numeric) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  v numeric;
BEGIN
  SELECT (CASE WHEN coalesce(p_tara_ordem, 0) = 0 THEN coalesce(e.peso, 0) ELSE p_tara_ordem END
          + CASE WHEN coalesce(e.utiliza_embalagem_plastica, 0) = 1 THEN coalesce(e.peso_embalagem_plastica, 0) ELSE 0 END)
         * coalesce(p_qtd_embalagens, 1)
         + coalesce(p_qtd_pecas, 0) * coalesce(p.tara_producao, 0)
    INTO v
    FROM kordo_ven.produto p LEFT JOIN kordo_ven.embalagem e ON e.id_embalagem = p.id_embalagem
   WHERE p.sequencial_produto = p_sequencial_produto;
  IF NOT FOUND THEN RETURN NULL; END IF;
  RETURN round(coalesce(p_peso_liquido, 0) + v, 4);
END $$;

-- KORDO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP: the order's
-- newest production-control state as a word.
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(p_id_tabela_pcp numeric) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  s text;
BEGIN
  SELECT h.situacao INTO s FROM kordo_pcp.historico_horas_tabela_pcp h
   WHERE h.id_tabela_pcp = p_id_tabela_pcp
   ORDER BY h.id_historico_horas_tabela_pcp DESC LIMIT 1;
  RETURN CASE s WHEN 'I' THEN 'Iniciada' WHEN 'P' THEN 'Pausada' WHEN 'F' THEN 'Finalizada' ELSE 'Não Iniciada' END;
END $$;

-- KORDO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE: the lot's label text from its
-- format ({DD} {MM} {AAAA} {AA} {PRODUTO} {SEQ}); "{DD}{MM}{AA}-{SEQ}" by default.
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_lote_separacao__etiqueta_lote(p_data_lote timestamp, p_codigo_produto text,
    p_sequencia_lote numeric, p_formatacao text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  f text := coalesce(nullif(p_formatacao, ''), '{DD}{MM}{AA}-{SEQ}');
  seq text := coalesce(round(p_sequencia_lote)::bigint::text, '');
BEGIN
  IF length(seq) < 3 THEN seq := lpad(seq, 3, '0'); END IF;
  f := replace(f, '{DD}', coalesce(pg_catalog.to_char(p_data_lote, 'DD'), ''));
  f := replace(f, '{MM}', coalesce(pg_catalog.to_char(p_data_lote, 'MM'), ''));
  f := replace(f, '{AAAA}', coalesce(pg_catalog.to_char(p_data_lote, 'YYYY'), ''));
  f := replace(f, '{AA}', coalesce(pg_catalog.to_char(p_data_lote, 'YY'), ''));
  f := replace(f, '{PRODUTO}', coalesce(p_codigo_produto, ''));
  RETURN replace(f, '{SEQ}', seq);
END $$;

-- KORDO_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(order, line): no shift plan
-- is kept here, so every order is visible on every shift.
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_linha_producao__visualizaopturno(p_id_tabela_pcp numeric, p_id_linha_producao numeric)
  RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT 1::numeric $$;
