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
-- (the rules of the SQLite emulation, in the same order).
CREATE OR REPLACE FUNCTION kordo.pkg_erro__mensagem_erro(p_mensagem text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text;
BEGIN
  IF p_mensagem IS NULL THEN RETURN NULL; END IF;
  IF p_mensagem ~* '(ORA-00001|UNIQUE constraint failed|duplicate key value)' THEN
    RETURN 'Registro já cadastrado. Verifique os dados informados.';
  ELSIF p_mensagem ~* '(ORA-01400|ORA-01407|NOT NULL constraint failed|null value in column)' THEN
    RETURN 'Campo obrigatório não informado.';
  ELSIF p_mensagem ~* 'ORA-02291' THEN
    RETURN 'Registro relacionado não encontrado.';
  ELSIF p_mensagem ~* 'ORA-02292' THEN
    RETURN 'Registro não pode ser excluído: existem registros dependentes.';
  ELSIF p_mensagem ~* '(ORA-12899|ORA-01438|value too long|numeric field overflow)' THEN
    RETURN 'Valor maior que o permitido para o campo.';
  ELSIF p_mensagem ~* '(ORA-01722|ORA-06502|invalid input syntax)' THEN
    RETURN 'Valor numérico inválido.';
  ELSIF p_mensagem ~* '(ORA-01830|ORA-01843|ORA-01847|ORA-01861)' THEN
    RETURN 'Data inválida.';
  ELSIF p_mensagem ~* '(ORA-00054|ORA-00060|database is locked|deadlock detected)' THEN
    RETURN 'Registro em uso por outro usuário. Tente novamente.';
  ELSIF p_mensagem ~* '(ORA-01013|canceling statement)' THEN
    RETURN 'Operação cancelada pelo usuário.';
  ELSIF p_mensagem ~* '(ORA-03113|ORA-03114|ORA-12541|ORA-12170)'
     OR (p_mensagem ~* 'connection' AND p_mensagem ~* '(closed|lost|refused)') THEN
    RETURN 'Conexão com o banco de dados perdida. Verifique a rede e entre novamente no sistema.';
  END IF;
  -- an application error of the ERP carries the operator's text after its code
  m := btrim(substring(p_mensagem from 'ORA-20[0-9]{3}: ?([^\n]*)'), E' \t\r\n');
  IF m IS NOT NULL AND m <> '' THEN RETURN m; END IF;
  IF strpos(lower(p_mensagem), 'sequence ') > 0 AND strpos(p_mensagem, 'não existe') > 0 THEN
    RETURN p_mensagem;
  END IF;
  RETURN 'Ocorreu um erro não previsto. Copie as informações técnicas e entre em contato com o suporte.';
END $$;

-- KORDO_VEN.PESO_BRUTO_PRODUTO(product, net, pieces, packages, order tare):
-- net + per package (the order's tare when above 0, else the packaging's
-- weight) + the plastic film per piece (at least one) when the packaging
-- uses it; nulls as 0. Null for an unknown product.
CREATE OR REPLACE FUNCTION kordo_ven.peso_bruto_produto(p_sequencial_produto numeric, p_peso_liquido numeric,
    p_qtd_pecas numeric, p_qtd_embalagens numeric, p_tara_ordem numeric) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  v numeric;
BEGIN
  SELECT (CASE WHEN coalesce(p_tara_ordem, 0) > 0 THEN p_tara_ordem ELSE coalesce(e.peso, 0) END)
         * coalesce(p_qtd_embalagens, 0)
         + CASE WHEN coalesce(e.utiliza_embalagem_plastica, 0) = 1
                THEN coalesce(e.peso_embalagem_plastica, 0) * greatest(coalesce(p_qtd_pecas, 0), 1) ELSE 0 END
    INTO v
    FROM kordo_ven.produto p LEFT JOIN kordo_ven.embalagem e ON e.id_embalagem = p.id_embalagem
   WHERE p.sequencial_produto = p_sequencial_produto;
  IF NOT FOUND THEN RETURN NULL; END IF;
  RETURN round(coalesce(p_peso_liquido, 0) + v, 4);
END $$;

-- KORDO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP: the order's
-- newest production-control state as a word (a closed 'I' row is a pause).
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(p_id_tabela_pcp numeric) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  s text;
  fim timestamp;
BEGIN
  SELECT h.situacao, h.data_fim INTO s, fim FROM kordo_pcp.historico_horas_tabela_pcp h
   WHERE h.id_tabela_pcp = p_id_tabela_pcp
   ORDER BY h.data_inicio DESC, h.id_historico_horas_tabela_pcp DESC LIMIT 1;
  RETURN CASE WHEN s = 'I' AND fim IS NULL THEN 'Iniciada' WHEN s IN ('I', 'P') THEN 'Pausada'
              WHEN s = 'F' THEN 'Finalizada' ELSE 'Não Iniciada' END;
END $$;

-- KORDO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE: the lot's label text. The
-- format's AAAA, AA, MM, DD, PROD and SEQ (3 digits at least) are replaced in
-- one pass; an empty format is DDMMAAPRODSEQ.
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_lote_separacao__etiqueta_lote(p_data_lote timestamp, p_codigo_produto text,
    p_sequencia_lote numeric, p_formatacao text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  f text := coalesce(nullif(p_formatacao, ''), 'DDMMAAPRODSEQ');
  seq text := coalesce(round(p_sequencia_lote)::bigint::text, '');
  o text := '';
  i int := 1;
BEGIN
  IF length(seq) < 3 THEN seq := lpad(seq, 3, '0'); END IF;
  WHILE i <= length(f) LOOP
    IF pg_catalog.substr(f, i, 4) = 'AAAA' THEN o := o || coalesce(pg_catalog.to_char(p_data_lote, 'YYYY'), ''); i := i + 4;
    ELSIF pg_catalog.substr(f, i, 2) = 'AA' THEN o := o || coalesce(pg_catalog.to_char(p_data_lote, 'YY'), ''); i := i + 2;
    ELSIF pg_catalog.substr(f, i, 2) = 'MM' THEN o := o || coalesce(pg_catalog.to_char(p_data_lote, 'MM'), ''); i := i + 2;
    ELSIF pg_catalog.substr(f, i, 2) = 'DD' THEN o := o || coalesce(pg_catalog.to_char(p_data_lote, 'DD'), ''); i := i + 2;
    ELSIF pg_catalog.substr(f, i, 4) = 'PROD' THEN o := o || coalesce(p_codigo_produto, ''); i := i + 4;
    ELSIF pg_catalog.substr(f, i, 3) = 'SEQ' THEN o := o || seq; i := i + 3;
    ELSE o := o || pg_catalog.substr(f, i, 1); i := i + 1;
    END IF;
  END LOOP;
  RETURN o;
END $$;

-- KORDO_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(order, line): no shift plan
-- is kept here, so every order is visible on every shift.
CREATE OR REPLACE FUNCTION kordo_pcp.pkg_linha_producao__visualizaopturno(p_id_tabela_pcp numeric, p_id_linha_producao numeric)
  RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT 1::numeric $$;

-- TO_CHAR of numbers as an ERP session with NLS_NUMERIC_CHARACTERS ',.' prints
-- them: only D and G follow the setting, '.' and ',' print as themselves.
-- The connection runs with lc_numeric C, so the engine prints D as '.' and G as ','.
CREATE OR REPLACE FUNCTION compat.to_char(n numeric, fmt text, nls text) RETURNS text
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  r text := pg_catalog.to_char(n, fmt);
  f text := upper(fmt);
  chars text := coalesce(substring(nls from '''(..)'''), ',.');
BEGIN
  IF position('G' in f) > 0 THEN r := replace(r, ',', chr(1)); END IF;
  IF position('D' in f) > 0 THEN r := replace(r, '.', substr(chars, 1, 1)); END IF;
  RETURN replace(r, chr(1), substr(chars, 2, 1));
END $$;
CREATE OR REPLACE FUNCTION compat.to_char(n numeric, fmt text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$ SELECT compat.to_char(n, fmt, 'NLS_NUMERIC_CHARACTERS='',.''') $$;
-- Without a picture: the shortest form, decimal comma.
CREATE OR REPLACE FUNCTION compat.to_char(n numeric) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
    SELECT replace(CASE WHEN position('.' in n::text) > 0 THEN rtrim(rtrim(n::text, '0'), '.') ELSE n::text END, '.', ',') $$;
