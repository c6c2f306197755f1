-- ERP database objects the automated-production station relies on.
-- Oracle DDL in the restricted form kordo-db translates: tables, indexes and
-- sequences only. The ERP's packages are emulated by kordo-db (see README.md).
-- Foreign keys, checks and triggers of the ERP are left out on purpose.

-- =====================================================================
-- kordo: ERP core
-- =====================================================================

-- ERP settings, exactly one row; one column per setting the station reads.
CREATE TABLE kordo.config_kordo (
  id_config_kordo NUMBER(1) DEFAULT 1 NOT NULL,
  utiliza_rendimento NUMBER(1) DEFAULT 0,
  PRIMARY KEY (id_config_kordo)
);

-- Companies the connected user may work with.
CREATE TABLE kordo.empresas_permitidas (
  codigo_empresa NUMBER NOT NULL,
  PRIMARY KEY (codigo_empresa)
);

-- Scratch lists of values read back as IN lists, one list per chave.
-- Private to each database session (no primary key: a list may repeat values).
CREATE TABLE kordo.clausula_in (
  chave NUMBER NOT NULL,
  numero NUMBER,
  data DATE,
  caracter VARCHAR2(4000)
);
CREATE INDEX kordo.ix_clausula_in_chave ON kordo.clausula_in (chave);

-- Session hand-over rows written by the host ('*BDE*' + key) and other
-- per-session values. Private to each database session; a key may repeat.
CREATE TABLE kordo.kordo_session (
  name VARCHAR2(200) NOT NULL,
  c_value VARCHAR2(4000),
  n_value NUMBER
);
CREATE INDEX kordo.ix_kordo_session_name ON kordo.kordo_session (name);

-- =====================================================================
-- kordo_fis: companies and accounting
-- =====================================================================

-- Companies (plants) with their SIF inspection number and logo.
CREATE TABLE kordo_fis.empresa (
  codigo_empresa NUMBER NOT NULL,
  razao_social VARCHAR2(150) NOT NULL,
  nome_fantasia VARCHAR2(100),
  cnpj VARCHAR2(18),
  cidade VARCHAR2(100),
  uf VARCHAR2(2),
  sif NUMBER,
  logotipo BLOB,
  PRIMARY KEY (codigo_empresa)
);

-- Inconsistencies of a failed online accounting posting.
-- Private to each database session (no primary key: the package fills and empties it).
CREATE TABLE kordo_fis.inconsistencia_contabilizacao (
  codigo_empresa NUMBER,
  data DATE,
  chave VARCHAR2(100),
  especie VARCHAR2(20),
  documento VARCHAR2(60),
  descricao_erro VARCHAR2(4000)
);

-- =====================================================================
-- kordo_mat: materials and stock
-- =====================================================================

-- Materials; a product's material names its default label layout.
CREATE TABLE kordo_mat.material (
  codigo_material NUMBER NOT NULL,
  descricao VARCHAR2(150) NOT NULL,
  codigo_almoxarifado NUMBER,
  id_layout_exp NUMBER,
  ativo NUMBER(1) DEFAULT 1,
  PRIMARY KEY (codigo_material)
);

-- Warehouses (stock rooms) per company.
CREATE TABLE kordo_mat.almoxarifado (
  codigo_almoxarifado NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  PRIMARY KEY (codigo_almoxarifado)
);

-- Material parameters per company (how far ahead a production date may be).
CREATE TABLE kordo_mat.parametro_materiais (
  codigo_empresa NUMBER NOT NULL,
  dias_futuros_estoque NUMBER,
  PRIMARY KEY (codigo_empresa)
);

-- Stock movement types and the species (kind) each one books.
CREATE TABLE kordo_mat.tipo_movimentacao (
  codigo_tipo_movimentacao NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  codigo_especie VARCHAR2(10),
  PRIMARY KEY (codigo_tipo_movimentacao)
);

-- =====================================================================
-- kordo_ven: products, packaging, sales, label layouts
-- =====================================================================

-- Product lines (families of sale); origem is the process origin they belong to.
CREATE TABLE kordo_ven.linha (
  id_linha NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  origem VARCHAR2(1),
  PRIMARY KEY (id_linha)
);

-- Packaging: weight of the box and of the plastic film it may carry.
CREATE TABLE kordo_ven.embalagem (
  id_embalagem NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  peso NUMBER(15,4),
  utiliza_embalagem_plastica NUMBER(1) DEFAULT 0,
  peso_embalagem_plastica NUMBER(15,4),
  PRIMARY KEY (id_embalagem)
);

-- Products. codigo_produto holds digits without leading zeros (the box
-- string carries it zero-padded to 9 digits).
CREATE TABLE kordo_ven.produto (
  sequencial_produto NUMBER NOT NULL,
  codigo_produto VARCHAR2(20) NOT NULL,
  descricao VARCHAR2(150) NOT NULL,
  id_linha NUMBER,
  codigo_material NUMBER,
  id_grupo NUMBER,
  id_embalagem NUMBER,
  codigo_almoxarifado NUMBER,
  tipo_unidade_medida VARCHAR2(1) DEFAULT 'P',
  codigo_unidade_medida VARCHAR2(6),
  peso_bruto NUMBER(15,3),
  peso_liquido NUMBER(15,3),
  tara_producao NUMBER(15,4) DEFAULT 0,
  permite_peso_padrao NUMBER(1) DEFAULT 0,
  tipo_peso_padrao VARCHAR2(1),
  variacao_peso_padrao_minimo NUMBER(15,3),
  variacao_peso_padrao_maximo NUMBER(15,3),
  tipo_classificacao VARCHAR2(10),
  tara_carretilha NUMBER(15,4),
  utiliza_gancheira NUMBER(1) DEFAULT 0,
  tara_gancheira NUMBER(15,4),
  dias_validade NUMBER,
  dias_congelamento NUMBER,
  calcula_validade_sobre VARCHAR2(1) DEFAULT 'E',
  tipo_peca VARCHAR2(10),
  ativo NUMBER(1) DEFAULT 1,
  PRIMARY KEY (sequencial_produto)
);
CREATE UNIQUE INDEX kordo_ven.ux_produto_codigo ON kordo_ven.produto (codigo_produto);
CREATE INDEX kordo_ven.ix_produto_material ON kordo_ven.produto (codigo_material);
CREATE INDEX kordo_ven.ix_produto_grupo ON kordo_ven.produto (id_grupo);

-- Product texts per label language.
CREATE TABLE kordo_ven.produto_pcp (
  sequencial_produto NUMBER NOT NULL,
  id_idioma NUMBER NOT NULL,
  descricao VARCHAR2(250),
  PRIMARY KEY (sequencial_produto, id_idioma)
);

-- Sales orders; the slaughter destination decides lots, samples and piece control.
CREATE TABLE kordo_ven.ordem_venda (
  id_ordem_venda NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  codigo_cliente NUMBER,
  id_destino_abate NUMBER,
  data_emissao DATE,
  situacao VARCHAR2(1) DEFAULT 'A',
  PRIMARY KEY (id_ordem_venda)
);

-- Goods receipts (raw material bought in), parents of traced received items.
CREATE TABLE kordo_ven.recepcao_produto (
  id_recepcao_produto NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  data_recepcao DATE,
  tipo_documento VARCHAR2(10),
  numero_documento VARCHAR2(30),
  PRIMARY KEY (id_recepcao_produto)
);

-- Label and export layouts. novo_layout = 1: a ZPL template per printer
-- resolution filled from the rows of sql; otherwise a field-by-field layout.
CREATE TABLE kordo_ven.layout_exp (
  id_layout_exp NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  prefixo VARCHAR2(30),
  extensao VARCHAR2(10),
  tipo VARCHAR2(1),
  id_idioma NUMBER,
  sql CLOB,
  ativo NUMBER(1) DEFAULT 1,
  novo_layout NUMBER(1) DEFAULT 0,
  layout_etiqueta CLOB,
  layout_etiqueta_300dpi CLOB,
  layout_etiqueta_600dpi CLOB,
  data_utilizacao DATE,
  PRIMARY KEY (id_layout_exp)
);

-- Records (output lines) of a field-by-field layout.
CREATE TABLE kordo_ven.layout_exp_registro (
  id_layout_exp_registro NUMBER NOT NULL,
  id_layout_exp NUMBER NOT NULL,
  ordem NUMBER NOT NULL,
  descricao VARCHAR2(100),
  fixo NUMBER(1) DEFAULT 0,
  PRIMARY KEY (id_layout_exp_registro)
);
CREATE INDEX kordo_ven.ix_layout_exp_reg_layout ON kordo_ven.layout_exp_registro (id_layout_exp, ordem);

-- Fields of a layout record: fixed text, a column of the layout's statement,
-- or a column holding hexadecimal UTF-16LE text (tipo 'U').
CREATE TABLE kordo_ven.layout_exp_campo (
  id_layout_exp_campo NUMBER NOT NULL,
  id_layout_exp_registro NUMBER NOT NULL,
  nome VARCHAR2(60),
  ordem NUMBER NOT NULL,
  tipo VARCHAR2(1) NOT NULL,
  formato VARCHAR2(60),
  tamanho NUMBER,
  conteudo VARCHAR2(4000),
  elimina_espaco_vazio NUMBER(1) DEFAULT 0,
  PRIMARY KEY (id_layout_exp_campo)
);
CREATE INDEX kordo_ven.ix_layout_exp_campo_reg ON kordo_ven.layout_exp_campo (id_layout_exp_registro, ordem);

-- =====================================================================
-- kordo_pec: livestock, slaughter and deboning
-- =====================================================================

-- Livestock parameters per company (EU-enabled plant).
CREATE TABLE kordo_pec.parametros (
  codigo_empresa NUMBER NOT NULL,
  habilitado_ue NUMBER(1) DEFAULT 0,
  PRIMARY KEY (codigo_empresa)
);

-- Slaughter destinations (markets) with their separation-lot, sampling,
-- piece-control and traceability rules. tempo_parada_lote is in days.
CREATE TABLE kordo_pec.destino_abate (
  id_destino_abate NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  sigla VARCHAR2(10),
  id_familia NUMBER,
  mercado_interno NUMBER(1) DEFAULT 0,
  tipo_destino VARCHAR2(1),
  modelo_rastreabilidade VARCHAR2(1),
  utiliza_controle_peca NUMBER(1) DEFAULT 0,
  data_producao_data_abate NUMBER(1) DEFAULT 0,
  utiliza_separacao_lote NUMBER(1) DEFAULT 0,
  qtde_maxima_kg_lote NUMBER(15,3),
  formatacao_lote VARCHAR2(60),
  tempo_parada_lote NUMBER,
  utiliza_coleta_lote NUMBER(1) DEFAULT 0,
  coleta_primeira_caixa_lote NUMBER(1) DEFAULT 0,
  coleta_ultima_caixa_lote NUMBER(1) DEFAULT 0,
  coleta_aleatoria_caixa_lote NUMBER(1) DEFAULT 0,
  qtde_caixa_coleta_lote NUMBER,
  controle_lote_por_op NUMBER(1) DEFAULT 0,
  programado_op NUMBER(1) DEFAULT 0,
  PRIMARY KEY (id_destino_abate)
);

-- Cattle purchase orders (the animals of a slaughter day).
CREATE TABLE kordo_pec.ordem_compra_gado (
  id_ordem_compra_gado NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  data_abate DATE,
  PRIMARY KEY (id_ordem_compra_gado)
);

-- Slaughter lots.
CREATE TABLE kordo_pec.lote_abate (
  id_lote_abate NUMBER NOT NULL,
  id_ordem_compra_gado NUMBER,
  codigo_empresa NUMBER NOT NULL,
  numero_lote VARCHAR2(20),
  data_abate DATE,
  PRIMARY KEY (id_lote_abate)
);
CREATE INDEX kordo_pec.ix_lote_abate_ocg ON kordo_pec.lote_abate (id_ordem_compra_gado);

-- Carcass registrations at slaughter, with the badge (cracha) and print marks.
CREATE TABLE kordo_pec.registro_abate (
  id_registro_abate NUMBER NOT NULL,
  id_lote_abate NUMBER,
  codigo_empresa NUMBER NOT NULL,
  data_abate DATE NOT NULL,
  cracha VARCHAR2(30),
  imprimiu NUMBER(1) DEFAULT 0,
  segunda_via NUMBER(1) DEFAULT 0,
  usuario_segunda_via VARCHAR2(30),
  PRIMARY KEY (id_registro_abate)
);
CREATE INDEX kordo_pec.ix_registro_abate_data ON kordo_pec.registro_abate (codigo_empresa, data_abate);
CREATE INDEX kordo_pec.ix_registro_abate_lote ON kordo_pec.registro_abate (id_lote_abate);

-- Carcass weighings on the carcass lines, with their classification result.
CREATE TABLE kordo_pec.carcaca_pesagem (
  id_carcaca_pesagem NUMBER NOT NULL,
  id_registro_abate NUMBER,
  id_linha_producao NUMBER,
  id_item_tabela_pcp NUMBER,
  banda NUMBER,
  peso NUMBER(15,3),
  resultado_classificacao VARCHAR2(2),
  data_pesagem DATE,
  PRIMARY KEY (id_carcaca_pesagem)
);
CREATE INDEX kordo_pec.ix_carcaca_pesagem_item ON kordo_pec.carcaca_pesagem (id_item_tabela_pcp);
CREATE INDEX kordo_pec.ix_carcaca_pesagem_reg ON kordo_pec.carcaca_pesagem (id_registro_abate);

-- Deboning entry weighings of a production order (raw material in).
CREATE TABLE kordo_pec.pesagem_desossa (
  id_pesagem_desossa NUMBER NOT NULL,
  id_ordem_producao NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  peso NUMBER(15,3),
  data_pesagem DATE,
  PRIMARY KEY (id_pesagem_desossa)
);
CREATE INDEX kordo_pec.ix_pesagem_desossa_op ON kordo_pec.pesagem_desossa (id_ordem_producao);

-- Raw material returned to stock from a deboning production order.
CREATE TABLE kordo_pec.entrada_desossa_retorno (
  id_entrada_desossa_retorno NUMBER NOT NULL,
  id_ordem_producao NUMBER NOT NULL,
  peso_retorno NUMBER(15,3),
  data_retorno DATE,
  PRIMARY KEY (id_entrada_desossa_retorno)
);
CREATE INDEX kordo_pec.ix_entrada_des_ret_op ON kordo_pec.entrada_desossa_retorno (id_ordem_producao);

-- =====================================================================
-- kordo_pcp: production planning and control
-- =====================================================================

-- Production parameters per company: movement types, shift start
-- (hora_inicio_dia, time of day in a DATE), trolley/hanger tares, default order.
CREATE TABLE kordo_pcp.parametros (
  codigo_empresa NUMBER NOT NULL,
  producao NUMBER,
  reprocessamento NUMBER,
  reclassificacao NUMBER,
  miudos NUMBER,
  desossa NUMBER,
  hora_inicio_dia DATE,
  atualiza_tara_embalagem NUMBER(1) DEFAULT 0,
  informar_layout_reprocesso NUMBER(1) DEFAULT 0,
  impressao_automatica_producao NUMBER(1) DEFAULT 0,
  impressao_automatica_miudos NUMBER(1) DEFAULT 0,
  impressao_automatica_tendal NUMBER(1) DEFAULT 0,
  sql_carne_com_osso VARCHAR2(4000),
  utiliza_estocagem_producao NUMBER(1) DEFAULT 0,
  utiliza_estocagem_miudos NUMBER(1) DEFAULT 0,
  tipo_mov_industrializado NUMBER,
  tara_carretilha NUMBER(15,4),
  tara_gancheira NUMBER(15,4),
  desmontar_pallet_ler_etq_exp NUMBER(1) DEFAULT 0,
  imprime_lote_abate_testeira NUMBER(1) DEFAULT 0,
  utiliza_controle_paradas NUMBER(1) DEFAULT 0,
  utiliza_controle_producao NUMBER(1) DEFAULT 0,
  id_motivo_estorno NUMBER,
  id_tabela_pcp NUMBER,
  PRIMARY KEY (codigo_empresa)
);

-- Which piece type a product returns to stock from deboning, per company.
CREATE TABLE kordo_pcp.parametros_produto_retorno (
  codigo_empresa NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  tipo_peca_retorno VARCHAR2(10),
  PRIMARY KEY (codigo_empresa, sequencial_produto)
);

-- Box numbering per company: numeric picture, and whether the factory code is appended.
CREATE TABLE kordo_pcp.parametro_numero_etiqueta (
  codigo_empresa NUMBER NOT NULL,
  formato_numero_caixa VARCHAR2(30),
  imprime_empresa NUMBER(1) DEFAULT 0,
  PRIMARY KEY (codigo_empresa)
);

-- Production lines: conveyor supplier and endpoint, weighing time (ms),
-- error labels, process type, factory code and order options.
CREATE TABLE kordo_pcp.linha_producao (
  id_linha_producao NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  ativa NUMBER(1) DEFAULT 1,
  codigo_almoxarifado_producao NUMBER,
  utiliza_esteira_automatizada NUMBER(1) DEFAULT 0,
  fornecedor_esteira_automat VARCHAR2(30),
  host_automatizacao VARCHAR2(255),
  port_automatizacao NUMBER,
  timeout_pesagem NUMBER,
  tipo_processo VARCHAR2(2),
  codigo_fabrica VARCHAR2(10),
  desativar_controle_pc_produz NUMBER(1) DEFAULT 0,
  permite_selecionar_op NUMBER(1) DEFAULT 0,
  lote_abate_etiqueta_op_destino NUMBER(1) DEFAULT 0,
  informar_qtde_pecas NUMBER(1) DEFAULT 0,
  possui_etapas_producao NUMBER(1) DEFAULT 0,
  localiza_op_said_prod_codbarra NUMBER(1) DEFAULT 0,
  identifica_produto_produzir NUMBER(1) DEFAULT 0,
  permite_alt_dt_impres_sd_prd NUMBER(1) DEFAULT 0,
  pre_etiqueta_id_tabela_pcp NUMBER(1) DEFAULT 0,
  imprime_etiqueta_erro NUMBER(1) DEFAULT 0,
  id_layout_pre_etq_produto NUMBER,
  id_layout_pre_etq_quantidade NUMBER,
  id_layout_etq_entrada_desossa NUMBER,
  id_layout_pre_etq_erro NUMBER,
  PRIMARY KEY (id_linha_producao)
);
CREATE INDEX kordo_pcp.ix_linha_producao_empresa ON kordo_pcp.linha_producao (codigo_empresa, ativa);

-- Database users linked to the lines they may run (usuario in upper case).
CREATE TABLE kordo_pcp.usuario_linha_producao (
  usuario VARCHAR2(30) NOT NULL,
  id_linha_producao NUMBER NOT NULL,
  PRIMARY KEY (usuario, id_linha_producao)
);
CREATE INDEX kordo_pcp.ix_usuario_linha_linha ON kordo_pcp.usuario_linha_producao (id_linha_producao);

-- Production processes (steps) of the plant.
CREATE TABLE kordo_pcp.processo (
  id_processo NUMBER NOT NULL,
  codigo_empresa NUMBER,
  descricao_processo VARCHAR2(100) NOT NULL,
  ativo NUMBER(1) DEFAULT 1,
  PRIMARY KEY (id_processo)
);

-- Processes of a line: entry/exit weighing 'A' automatic or 'M' manual,
-- grouping and the warehouse that receives the process's production.
CREATE TABLE kordo_pcp.linha_producao_processo (
  id_linha_producao_processo NUMBER NOT NULL,
  id_linha_producao NUMBER NOT NULL,
  id_processo NUMBER NOT NULL,
  sequencia NUMBER,
  pesagem_entrada VARCHAR2(1),
  pesagem_saida VARCHAR2(1),
  agrupar VARCHAR2(10),
  imprimir_etiqueta NUMBER(1) DEFAULT 0,
  codigo_almoxarifado NUMBER,
  PRIMARY KEY (id_linha_producao_processo)
);
CREATE INDEX kordo_pcp.ix_linha_proc_linha ON kordo_pcp.linha_producao_processo (id_linha_producao, sequencia);

-- Product families and groups, for raw-material traceability and yield.
CREATE TABLE kordo_pcp.familia (
  id_familia NUMBER NOT NULL,
  descricao VARCHAR2(100) NOT NULL,
  PRIMARY KEY (id_familia)
);

CREATE TABLE kordo_pcp.grupo (
  id_grupo NUMBER NOT NULL,
  id_familia NUMBER,
  descricao VARCHAR2(100) NOT NULL,
  PRIMARY KEY (id_grupo)
);

-- Raw materials (materials) that feed a family: the yield parameter.
CREATE TABLE kordo_pcp.familia_materia_prima (
  id_familia NUMBER NOT NULL,
  codigo_material NUMBER NOT NULL,
  PRIMARY KEY (id_familia, codigo_material)
);

-- Raw-material products whose deboning entries count for a group's pieces.
CREATE TABLE kordo_pcp.grupo_materia_prima (
  id_grupo NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  PRIMARY KEY (id_grupo, sequencial_produto)
);

-- Composition links between a group and the products made together with it.
CREATE TABLE kordo_pcp.familia_composicao_produto (
  id_grupo NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  PRIMARY KEY (id_grupo, sequencial_produto)
);
CREATE INDEX kordo_pcp.ix_familia_comp_produto ON kordo_pcp.familia_composicao_produto (sequencial_produto);

-- Lot parameters (lot number and lot operation: 'RP' reprocess, 'RC' reclassify).
CREATE TABLE kordo_pcp.parametro_lote (
  id_parametro_lote NUMBER NOT NULL,
  codigo_empresa NUMBER,
  numero_lote VARCHAR2(20),
  operacao_lote VARCHAR2(2),
  descricao VARCHAR2(100),
  PRIMARY KEY (id_parametro_lote)
);
CREATE INDEX kordo_pcp.ix_parametro_lote_numero ON kordo_pcp.parametro_lote (numero_lote);

-- Production orders (OP). situacao 'A' open; data_programacao null = generic order.
CREATE TABLE kordo_pcp.tabela_pcp (
  id_tabela_pcp NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  descricao VARCHAR2(150),
  id_linha_producao NUMBER,
  data_programacao DATE,
  situacao VARCHAR2(1) DEFAULT 'A',
  prioridade NUMBER,
  origem VARCHAR2(1),
  operacao VARCHAR2(2),
  data_producao DATE,
  data_abate DATE,
  data_etiqueta DATE,
  sexo VARCHAR2(1),
  data_fechamento DATE,
  data_encerramento DATE,
  usuario_criacao VARCHAR2(30),
  data_criacao DATE,
  PRIMARY KEY (id_tabela_pcp)
);
CREATE INDEX kordo_pcp.ix_tabela_pcp_linha_data ON kordo_pcp.tabela_pcp (id_linha_producao, data_programacao);
CREATE INDEX kordo_pcp.ix_tabela_pcp_data ON kordo_pcp.tabela_pcp (data_programacao, codigo_empresa);

-- Items of a production order: product, quantity (kg for 'P', boxes for 'U'),
-- weight and piece limits, tares, label layout, lot and sales order.
-- situacao 'A' open, 'P' paused, 'C' concluded.
CREATE TABLE kordo_pcp.item_tabela_pcp (
  id_item_tabela_pcp NUMBER NOT NULL,
  id_tabela_pcp NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  situacao VARCHAR2(1) DEFAULT 'A',
  prioridade_producao NUMBER,
  id_processo NUMBER,
  tipo_unidade_medida VARCHAR2(1) DEFAULT 'P',
  quantidade_produzir NUMBER(15,3),
  quantidade_produzida NUMBER(15,3) DEFAULT 0,
  tolerancia NUMBER(7,3),
  limite_minimo_peso NUMBER(15,3),
  limite_maximo_peso NUMBER(15,3),
  qtd_minima_pecas NUMBER,
  qtd_maxima_pecas NUMBER,
  tara_ordem_producao NUMBER(15,4),
  tara_embalagem NUMBER(15,4),
  id_parametro_lote NUMBER,
  id_ordem_venda NUMBER,
  sequencial_pedido NUMBER,
  id_idioma NUMBER,
  dias_validade NUMBER,
  id_layout_exp NUMBER,
  id_layout_exp_reprocesso NUMBER,
  codigo_almoxarifado NUMBER,
  fator_rastreabilidade_desossa NUMBER(15,4),
  PRIMARY KEY (id_item_tabela_pcp)
);
CREATE INDEX kordo_pcp.ix_item_tabela_pcp_op ON kordo_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX kordo_pcp.ix_item_tabela_pcp_prod ON kordo_pcp.item_tabela_pcp (sequencial_produto, situacao);
CREATE INDEX kordo_pcp.ix_item_tabela_pcp_ov ON kordo_pcp.item_tabela_pcp (id_ordem_venda);

-- Start/stop history of a production order (production control).
-- situacao 'I' started, 'P' paused, 'F' finished; data_fim null while in force.
CREATE TABLE kordo_pcp.historico_horas_tabela_pcp (
  id_historico_horas_tabela_pcp NUMBER NOT NULL,
  id_tabela_pcp NUMBER NOT NULL,
  situacao VARCHAR2(1) NOT NULL,
  data_inicio DATE NOT NULL,
  data_fim DATE,
  usuario VARCHAR2(30),
  PRIMARY KEY (id_historico_horas_tabela_pcp)
);
CREATE INDEX kordo_pcp.ix_hist_horas_tpcp ON kordo_pcp.historico_horas_tabela_pcp (id_tabela_pcp, data_inicio);

-- Deboning production orders opened under a production order, per line.
CREATE TABLE kordo_pcp.ordem_producao (
  id_ordem_producao NUMBER NOT NULL,
  id_tabela_pcp NUMBER NOT NULL,
  id_linha_producao NUMBER,
  codigo_empresa NUMBER NOT NULL,
  data_producao DATE,
  situacao VARCHAR2(1) DEFAULT 'A',
  PRIMARY KEY (id_ordem_producao)
);
CREATE INDEX kordo_pcp.ix_ordem_producao_tpcp ON kordo_pcp.ordem_producao (id_tabela_pcp);

-- Device parameters of a workstation (estacao, upper case) per company:
-- default scale settings, barcode readers, pH meter, carcass classifier,
-- label printers and their ZPL resolution ('1' 203, '2' 300, '3' 600 dpi),
-- and the OPC tags of an Asuan PLC.
CREATE TABLE kordo_pcp.parametro_balanca (
  id_parametro_balanca NUMBER NOT NULL,
  codigo_empresa NUMBER NOT NULL,
  estacao VARCHAR2(60) NOT NULL,
  balanca VARCHAR2(60),
  armazena_buffer NUMBER(1),
  porta VARCHAR2(30),
  sleep NUMBER,
  caracter_estab VARCHAR2(5),
  caracter_zerada VARCHAR2(5),
  mascara_string_peso VARCHAR2(60),
  utiliza_estabilizacao_balanca NUMBER(1),
  utiliza_estabilizacao_balancao NUMBER(1),
  tamanho_string NUMBER,
  numero_decimais NUMBER,
  casas_decimais_arredonda_peso NUMBER,
  inicio_string NUMBER,
  fim_string NUMBER,
  posicoes_peso NUMBER,
  posicoes_estab NUMBER,
  quantidade_verificacao_peso NUMBER,
  variacao_verificacao_peso NUMBER(15,3),
  bits_segundos NUMBER,
  bits_dados NUMBER,
  bits_parada NUMBER(3,1),
  paridade VARCHAR2(20),
  controle_fluxo VARCHAR2(20),
  intervalo_peso NUMBER,
  porta_leitor VARCHAR2(30),
  tipo_leitor VARCHAR2(30),
  string_inicio_leitor VARCHAR2(20),
  string_fim_leitor VARCHAR2(20),
  bits_segundos_leitor NUMBER,
  bits_dados_leitor NUMBER,
  bits_parada_leitor NUMBER(3,1),
  paridade_leitor VARCHAR2(20),
  controle_fluxo_leitor VARCHAR2(20),
  enviar_feedback_leitor_serial NUMBER(1),
  ativa_leitor_2 NUMBER(1),
  porta_leitor_2 VARCHAR2(30),
  tipo_leitor_2 VARCHAR2(30),
  string_inicio_leitor_2 VARCHAR2(20),
  string_fim_leitor_2 VARCHAR2(20),
  bits_segundos_leitor_2 NUMBER,
  bits_dados_leitor_2 NUMBER,
  bits_parada_leitor_2 NUMBER(3,1),
  paridade_leitor_2 VARCHAR2(20),
  controle_fluxo_leitor_2 VARCHAR2(20),
  env_feedback_leitor_serial_2 NUMBER(1),
  utiliza_leitor_ph NUMBER(1),
  porta_leitor_ph VARCHAR2(30),
  tipo_leitor_ph VARCHAR2(30),
  bits_segundos_leitor_ph NUMBER,
  bits_dados_leitor_ph NUMBER,
  bits_parada_leitor_ph NUMBER(3,1),
  paridade_leitor_ph VARCHAR2(20),
  controle_fluxo_leitor_ph VARCHAR2(20),
  string_inicio_leitor_ph VARCHAR2(20),
  string_fim_leitor_ph VARCHAR2(20),
  tamanho_medicao_ph NUMBER,
  posicao_inicio_medicao_ph NUMBER,
  numero_decimais_medicao_ph NUMBER,
  usa_spool_impressao_etiqueta NUMBER(1),
  terminal_sem_porta_serial NUMBER(1) DEFAULT 0,
  utiliza_rfid NUMBER(1),
  equip_clas_confirmacao_auto NUMBER(1),
  equip_clas_carc_ini_str VARCHAR2(20),
  equip_clas_carc_fim_str VARCHAR2(20),
  equip_clas_porta VARCHAR2(30),
  equip_clas_bits_segundos NUMBER,
  equip_clas_bits_dados NUMBER,
  equip_clas_bits_parada NUMBER(3,1),
  equip_clas_paridade VARCHAR2(20),
  equip_clas_controle_fluxo VARCHAR2(20),
  equip_clas_inicio_toucinho NUMBER,
  equip_clas_tamanho_toucinho NUMBER,
  equip_clas_inicio_lombo NUMBER,
  equip_clas_tamanho_lombo NUMBER,
  equip_clas_inicio_pcm NUMBER,
  equip_clas_tamanho_pcm NUMBER,
  trocar_prod_balanca_zerada NUMBER(1),
  terminal_dif NUMBER(1),
  porta_impressora_1 VARCHAR2(255),
  porta_impressora_2 VARCHAR2(255),
  resolucao_impressora_zebra VARCHAR2(1),
  plc_comunicacao VARCHAR2(30),
  plc_tag_server VARCHAR2(100),
  plc_tag_identificador VARCHAR2(100),
  plc_tag_read_item1 VARCHAR2(100),
  plc_tag_write_item1 VARCHAR2(100),
  PRIMARY KEY (id_parametro_balanca)
);
CREATE UNIQUE INDEX kordo_pcp.ux_parametro_balanca_estacao ON kordo_pcp.parametro_balanca (codigo_empresa, estacao);

-- Scale models: reading routine ('G' generic) and frame layout.
CREATE TABLE kordo_pcp.balanca (
  id_balanca NUMBER NOT NULL,
  descricao_balanca VARCHAR2(100),
  nome_modelo_balanca VARCHAR2(60),
  rotina VARCHAR2(5),
  forma_envio_peso NUMBER,
  posicao_inicio_seq_pesagem NUMBER,
  tamanho_seq_pesagem NUMBER,
  PRIMARY KEY (id_balanca)
);

-- Scales of a workstation. A non-null column overrides the workstation row.
-- comunicacao 'S' serial on porta, 'I' TCP on ip:ip_porta; padrao = 1 default scale.
CREATE TABLE kordo_pcp.parametro_balanca_item (
  id_parametro_balanca_item NUMBER NOT NULL,
  id_parametro_balanca NUMBER NOT NULL,
  id_balanca NUMBER,
  padrao NUMBER(1) DEFAULT 0,
  comunicacao VARCHAR2(1),
  ip VARCHAR2(60),
  ip_porta NUMBER,
  detectar_porta_serial NUMBER(1) DEFAULT 0,
  tamanho_buffer NUMBER,
  comando_leitura_balanca NUMBER,
  protocolo_captura_peso NUMBER,
  forma_envio_peso NUMBER,
  posicao_inicio_seq_pesagem NUMBER,
  tamanho_seq_pesagem NUMBER,
  armazena_buffer NUMBER(1),
  porta VARCHAR2(30),
  sleep NUMBER,
  caracter_estab VARCHAR2(5),
  caracter_zerada VARCHAR2(5),
  mascara_string_peso VARCHAR2(60),
  utiliza_estabilizacao_balanca NUMBER(1),
  tamanho_string NUMBER,
  numero_decimais NUMBER,
  casas_decimais_arredonda_peso NUMBER,
  inicio_string NUMBER,
  fim_string NUMBER,
  posicoes_peso NUMBER,
  posicoes_estab NUMBER,
  quantidade_verificacao_peso NUMBER,
  variacao_verificacao_peso NUMBER(15,3),
  bits_segundos NUMBER,
  bits_dados NUMBER,
  bits_parada NUMBER(3,1),
  paridade VARCHAR2(20),
  controle_fluxo VARCHAR2(20),
  intervalo_peso NUMBER,
  PRIMARY KEY (id_parametro_balanca_item)
);
CREATE INDEX kordo_pcp.ix_param_bal_item_param ON kordo_pcp.parametro_balanca_item (id_parametro_balanca, padrao);

-- Pre-labels printed before packing: one per box, number in the box string.
-- The separation-lot step links a weighed box to its lot and marks samples
-- (amostra 'S'/'N'; data_coleta_amostra set once the sample was collected).
CREATE TABLE kordo_pcp.pre_etiqueta (
  id_pre_etiqueta NUMBER(10) NOT NULL,
  id_alfa VARCHAR2(20),
  id_linha_producao NUMBER,
  sequencial_produto NUMBER,
  id_tabela_pcp NUMBER,
  data_criacao DATE,
  usuario_criacao VARCHAR2(30),
  peso_liquido NUMBER(15,3),
  tara NUMBER(15,4),
  pecas NUMBER,
  id_lote_separacao NUMBER,
  sequencia_etiqueta NUMBER,
  amostra VARCHAR2(1) DEFAULT 'N',
  amostra_automatica NUMBER(1) DEFAULT 0,
  user_separacao_amostra VARCHAR2(30),
  data_separacao_amostra DATE,
  data_coleta_amostra DATE,
  ultima_etiqueta_lote NUMBER(1) DEFAULT 0,
  PRIMARY KEY (id_pre_etiqueta)
);
CREATE INDEX kordo_pcp.ix_pre_etiqueta_alfa ON kordo_pcp.pre_etiqueta (id_alfa);
-- Most pre-labels never join a separation lot. Only those that do are indexed,
-- so that statistics counting years of NULLs never turn the planner away from
-- the index (each box sums its lot's pre-labels).
CREATE INDEX kordo_pcp.ix_pre_etiqueta_lote_sep ON kordo_pcp.pre_etiqueta (id_lote_separacao, sequencia_etiqueta)
  WHERE id_lote_separacao IS NOT NULL;
CREATE INDEX kordo_pcp.ix_pre_etiqueta_op_prod ON kordo_pcp.pre_etiqueta (id_tabela_pcp, sequencial_produto);
CREATE INDEX kordo_pcp.ix_pre_etiqueta_prod_data ON kordo_pcp.pre_etiqueta (sequencial_produto, data_criacao);

-- Separation lots: boxes of one product and production date grouped up to a
-- weight limit. situacao 'A' open, 'F' closed. sequencia_lote numbers the
-- lots of a date over all products.
CREATE TABLE kordo_pcp.lote_separacao (
  id_lote_separacao NUMBER NOT NULL,
  codigo_empresa NUMBER,
  data_lote DATE NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  sequencia_lote NUMBER NOT NULL,
  peso_limite_lote NUMBER(15,3),
  peso_produzido NUMBER(15,3) DEFAULT 0,
  total_amostras NUMBER,
  situacao VARCHAR2(1) DEFAULT 'A',
  PRIMARY KEY (id_lote_separacao)
);
CREATE INDEX kordo_pcp.ix_lote_separacao_prod ON kordo_pcp.lote_separacao (sequencial_produto, data_lote);
-- stations sharing a date must never give two lots the same number
CREATE UNIQUE INDEX kordo_pcp.ux_lote_separacao_seq ON kordo_pcp.lote_separacao (data_lote, sequencia_lote);

-- Production lots: one row per produced box (the stock entry of the box).
-- id_pre_etiqueta is set by the station: its unique index keeps one recorded
-- box per pre-label when several stations weigh on one database.
CREATE TABLE kordo_pcp.lote_entrada (
  id_lote_entrada NUMBER NOT NULL,
  numero_caixa VARCHAR2(30),
  id_pre_etiqueta NUMBER(10),
  data_producao DATE,
  sequencial_produto NUMBER NOT NULL,
  peso NUMBER(15,3),
  tipo_movimento NUMBER,
  especie_movimento VARCHAR2(10),
  data_validade DATE,
  quantidade NUMBER,
  tipo_embalagem VARCHAR2(10),
  tara_total NUMBER(15,4),
  tara_embalagem NUMBER(15,4),
  tara_caixa NUMBER(15,4),
  estorno NUMBER(1) DEFAULT 0,
  segunda_via NUMBER(1) DEFAULT 0,
  reprocessamento NUMBER(1) DEFAULT 0,
  reimpressao NUMBER(1) DEFAULT 0,
  cancelado NUMBER(1) DEFAULT 0,
  producao NUMBER(1) DEFAULT 0,
  liberado NUMBER(1) DEFAULT 0,
  codigo_almoxarifado NUMBER,
  data_etiqueta DATE,
  usuario_criacao VARCHAR2(30),
  id_idioma NUMBER,
  data_impressa DATE,
  data_abate DATE,
  data_congelamento DATE,
  sexo VARCHAR2(1),
  origem VARCHAR2(1),
  nome_terminal VARCHAR2(60),
  id_tabela_pcp NUMBER,
  id_item_tabela_pcp NUMBER,
  id_parametro_lote NUMBER,
  id_linha_producao NUMBER,
  codigo_sif NUMBER,
  id_ordem_venda NUMBER,
  sequencial_pedido NUMBER,
  id_local_producao NUMBER,
  id_pallet NUMBER,
  id_lote_anterior NUMBER,
  peso_padrao_real NUMBER(15,3),
  id_processo NUMBER,
  agruparprocesso VARCHAR2(10),
  utiliza_processo_producao NUMBER(1) DEFAULT 0,
  peso_recipiente NUMBER(15,3),
  qtde_vara NUMBER,
  tara_total_vara NUMBER(15,4),
  id_recipiente_industrial NUMBER,
  id_recepcao_origem NUMBER,
  id_rastreio_origem NUMBER,
  id_item_recepcao_produto NUMBER,
  id_item_lote_devolucao NUMBER,
  PRIMARY KEY (id_lote_entrada)
);
CREATE UNIQUE INDEX kordo_pcp.ux_lote_entrada_pre_etq ON kordo_pcp.lote_entrada (id_pre_etiqueta);
CREATE INDEX kordo_pcp.ix_lote_entrada_caixa ON kordo_pcp.lote_entrada (numero_caixa);
CREATE INDEX kordo_pcp.ix_lote_entrada_item ON kordo_pcp.lote_entrada (id_item_tabela_pcp, producao, peso);
CREATE INDEX kordo_pcp.ix_lote_entrada_op_prod ON kordo_pcp.lote_entrada (id_tabela_pcp, sequencial_produto);
CREATE INDEX kordo_pcp.ix_lote_entrada_rastreio ON kordo_pcp.lote_entrada (id_rastreio_origem);
CREATE INDEX kordo_pcp.ix_lote_entrada_anterior ON kordo_pcp.lote_entrada (id_lote_anterior);

-- Events of the automated production: one row per handled box (success
-- 'Gerado Lote Entrada' or an error text), shown on the station's grid.
CREATE TABLE kordo_pcp.producao_automatica (
  id_producao_automatica NUMBER NOT NULL,
  id_linha_producao NUMBER,
  id_pre_etiqueta NUMBER(10),
  id_lote_entrada NUMBER,
  data_producao DATE,
  data_criacao DATE NOT NULL,
  usuario_criacao VARCHAR2(30),
  string_plc VARCHAR2(4000),
  mensagem_erro VARCHAR2(4000),
  id_tabela_pcp NUMBER,
  origem_automatica NUMBER(1) DEFAULT 1,
  PRIMARY KEY (id_producao_automatica)
);
-- already-produced check: pre-label with a recorded box
CREATE INDEX kordo_pcp.ix_prod_aut_pre_etq ON kordo_pcp.producao_automatica (id_pre_etiqueta, id_lote_entrada);
-- the screen's grid: one day of events, optionally of one line
CREATE INDEX kordo_pcp.ix_prod_aut_data_linha ON kordo_pcp.producao_automatica (data_criacao, id_linha_producao);
CREATE INDEX kordo_pcp.ix_prod_aut_lote_ent ON kordo_pcp.producao_automatica (id_lote_entrada);

-- Slaughter-lot shares of a box (pieces that came from each slaughter lot).
CREATE TABLE kordo_pcp.lote_entrada_lote_abate (
  id_lote_entrada_lote_abate NUMBER NOT NULL,
  id_lote_entrada NUMBER NOT NULL,
  id_lote_abate NUMBER NOT NULL,
  quantidade_peca NUMBER,
  PRIMARY KEY (id_lote_entrada_lote_abate)
);
CREATE UNIQUE INDEX kordo_pcp.ux_lote_ent_lote_abate ON kordo_pcp.lote_entrada_lote_abate (id_lote_entrada, id_lote_abate);

-- Second copies of box labels, with the reason and the workstation.
CREATE TABLE kordo_pcp.segunda_via (
  id_lote_entrada NUMBER,
  id_motivo_segunda_via NUMBER,
  estacao VARCHAR2(60)
);
CREATE INDEX kordo_pcp.ix_segunda_via_lote ON kordo_pcp.segunda_via (id_lote_entrada);

-- Internal labels linked to the box they were packed in.
CREATE TABLE kordo_pcp.etiqueta_interna (
  id_etiqueta_interna NUMBER NOT NULL,
  id_lote_entrada NUMBER,
  sequencial_produto NUMBER,
  codigo_barras VARCHAR2(60),
  data_criacao DATE,
  PRIMARY KEY (id_etiqueta_interna)
);
CREATE INDEX kordo_pcp.ix_etiqueta_interna_lote ON kordo_pcp.etiqueta_interna (id_lote_entrada);

-- Stock ledger of production lots (movements of a box).
-- entrada_saida 'E' in, 'S' out.
CREATE TABLE kordo_pcp.conta_corrente_lote (
  id_conta_corrente_lote NUMBER NOT NULL,
  id_lote_entrada NUMBER NOT NULL,
  id_nota_fiscal NUMBER,
  id_item_nota_fiscal NUMBER,
  id_ordem_venda NUMBER,
  sequencial_pedido NUMBER,
  id_pallet NUMBER,
  sequencial_produto NUMBER,
  codigo_almoxarifado NUMBER,
  numero_caixa VARCHAR2(30),
  data_movimento DATE,
  peso NUMBER(15,3),
  id_lote_entrada_origem NUMBER,
  tipo_movimento NUMBER,
  especie_movimento VARCHAR2(10),
  observacao VARCHAR2(4000),
  entrada_saida VARCHAR2(1),
  estorno NUMBER(1) DEFAULT 0,
  data_criacao DATE,
  usuario_criacao VARCHAR2(30),
  PRIMARY KEY (id_conta_corrente_lote)
);
CREATE INDEX kordo_pcp.ix_conta_corr_lote_lote ON kordo_pcp.conta_corrente_lote (id_lote_entrada, data_criacao);

-- Boxes deleted after their label could not be printed, with the reason
-- (kept by the lote_entrada package while a print is being cancelled).
CREATE TABLE kordo_pcp.etiqueta_nao_impressa (
  id_etiqueta_nao_impressa NUMBER NOT NULL,
  id_lote_entrada NUMBER NOT NULL,
  numero_caixa VARCHAR2(30),
  sequencial_produto NUMBER,
  peso NUMBER(15,3),
  motivo VARCHAR2(4000),
  data_criacao DATE,
  usuario_criacao VARCHAR2(30),
  PRIMARY KEY (id_etiqueta_nao_impressa)
);
CREATE INDEX kordo_pcp.ix_etq_nao_impressa_lote ON kordo_pcp.etiqueta_nao_impressa (id_lote_entrada);

-- Shelves of the cold store; sequencial_produto null = takes any product.
CREATE TABLE kordo_pcp.prateleira (
  id_prateleira NUMBER NOT NULL,
  numero_prateleira NUMBER NOT NULL,
  corredor NUMBER NOT NULL,
  sequencial_produto NUMBER,
  PRIMARY KEY (id_prateleira)
);
CREATE INDEX kordo_pcp.ix_prateleira_produto ON kordo_pcp.prateleira (sequencial_produto);

-- Slots of a shelf; id_lote_entrada null = free.
CREATE TABLE kordo_pcp.item_prateleira (
  id_item_prateleira NUMBER NOT NULL,
  id_prateleira NUMBER NOT NULL,
  ordem NUMBER NOT NULL,
  id_lote_entrada NUMBER,
  PRIMARY KEY (id_item_prateleira)
);
CREATE INDEX kordo_pcp.ix_item_prateleira_prat ON kordo_pcp.item_prateleira (id_prateleira, ordem);
CREATE INDEX kordo_pcp.ix_item_prateleira_lote ON kordo_pcp.item_prateleira (id_lote_entrada);

-- Traced received items (raw material whose production balance is followed).
CREATE TABLE kordo_pcp.recepcao_item_rastreado (
  id_recepcao_item_rastreado NUMBER NOT NULL,
  id_recepcao_produto NUMBER NOT NULL,
  sequencial_produto NUMBER NOT NULL,
  ignorar_recepcao NUMBER(1) DEFAULT 0,
  sif NUMBER,
  lote VARCHAR2(30),
  data_producao DATE,
  data_validade DATE,
  PRIMARY KEY (id_recepcao_item_rastreado)
);
CREATE INDEX kordo_pcp.ix_recep_item_rast_rec ON kordo_pcp.recepcao_item_rastreado (id_recepcao_produto);

-- =====================================================================
-- Sequences
-- =====================================================================

-- box numbers (formatted by parametro_numero_etiqueta)
CREATE SEQUENCE kordo_pcp.sq_numero_caixa START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_lote_entrada START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_producao_automatica START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_lote_entrada_lote_abate START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_lote_separacao START WITH 1;
-- keys the ERP's own routines generate (pre-label printing, lot ledger,
-- cancelled prints, production-order history)
CREATE SEQUENCE kordo_pcp.sq_pre_etiqueta START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_conta_corrente_lote START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_etiqueta_nao_impressa START WITH 1;
CREATE SEQUENCE kordo_pcp.sq_historico_horas_tabela_pcp START WITH 1;
