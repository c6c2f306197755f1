#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;
class QWidget;

namespace db { class Query; }

namespace forms {

enum pgStyle { pgSingle, pgWordSearch };

// The rows of a search, read from the statement a window at a time as the
// grid scrolls down, so a large table opens at once. The SEL column of a
// multiple selection is edited here, in memory only.
class ModeloPesquisa : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kJanela = 200;

    explicit ModeloPesquisa(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Runs the statement and reads its first window; the query stays the caller's.
    void abrir(db::Query& consulta);
    void fechar();
    bool aberto() const { return m_consulta != nullptr; }
    // Reads every remaining row (marking all of them needs them).
    void lerTudo();
    bool completo() const { return m_completo; }

    QStringList colunas() const { return m_colunas; }
    int indiceColuna(const QString& nome) const; // any letter case; -1 when absent
    const QStringList& linha(int r) const { return m_linhas.at(r); }

    int colunaSel = -1;   // check box column of a multiple selection
    int colunaAtivo = -1; // rows whose marker is not 1 are drawn red
    bool marcada(int r) const;
    void marcar(int r, bool sel);

    int rowCount(const QModelIndex& pai = {}) const override { return pai.isValid() ? 0 : int(m_linhas.size()); }
    int columnCount(const QModelIndex& pai = {}) const override { return pai.isValid() ? 0 : int(m_colunas.size()); }
    QVariant data(const QModelIndex& i, int papel) const override;
    bool setData(const QModelIndex& i, const QVariant& valor, int papel) override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    QVariant headerData(int secao, Qt::Orientation o, int papel) const override;
    bool canFetchMore(const QModelIndex& pai) const override;
    void fetchMore(const QModelIndex& pai) override;

private:
    void lerJanela();

    db::Query* m_consulta = nullptr;
    QStringList m_colunas;
    QVector<QStringList> m_linhas;
    bool m_completo = true;
};

// What the four search dialogs share: the tool bar with OK and Cancel, the
// word box, the grid over the statement's rows, Enter and Esc, double click.
class TF_PesquisaGlobalBase : public QDialog {
    Q_OBJECT
public:
    ~TF_PesquisaGlobalBase() override;

    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Pesquisa = nullptr; // "B_Localiza" where the dialog calls it so
    QWidget* Panel1 = nullptr;
    QLineEdit* Word_Search = nullptr;
    QTableView* cxGrid1 = nullptr;
    ModeloPesquisa* modelo = nullptr;
    QAction* Pesquisar1 = nullptr;
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;
    QAction* Localizar1 = nullptr;
    int Tag = 0;

    // The operator's search (button, F3, Enter in the word box).
    void B_PesquisaClick();

protected:
    explicit TF_PesquisaGlobalBase(const char* nome, QWidget* parent);

    // Lays the search bar's own controls out after the word box's label.
    QLayout* barraPesquisa() const { return m_barra; }
    QLayout* rodape() const { return m_rodape; }
    // Runs an opening or a search; a failure goes to the application's
    // handler, or ends a running Open when it asked to carry it.
    void executarProtegido(const std::function<void()>& acao);
    // Opens the model over q and makes its first row current.
    void reabrir(db::Query& q);
    int linhaAtual() const;
    // The focus on the word box (its text selected) or on the grid.
    void focarInicio(bool naPalavra);
    // One search as soon as the dialog is up, so it opens listing rows.
    void pesquisarAoMostrar();
    // Shows the dialog modally; an error a slot kept for Open is rethrown.
    int executar();
    virtual void pesquisar() = 0;
    virtual void tituloClicado(int /*coluna*/) {}
    virtual void aoDuploClique();
    virtual void FormShow() = 0;
    virtual void depoisDeAbrir() {}
    virtual void retraduzir();

    bool m_carregaFalhas = false; // failures end Open instead of reaching the handler

    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    QLayout* m_barra = nullptr;
    QLayout* m_rodape = nullptr;
    std::exception_ptr m_falha;
};

// The three dialogs over the caller's SELECT wrapped in a base statement with
// a WHERE marker and an ORDER BY marker: a column and an operator chosen from
// lists, the typed word always a bound parameter.
class PesquisaPorColuna : public TF_PesquisaGlobalBase {
    Q_OBJECT
public:
    struct Perfil {
        QStringList operadores;  // in the dialog's order
        bool okLinhaUnica;       // a search with one row answers at once
        bool reconstroiBase;     // each search starts from the base statement
        bool botaoSoComPalavra;  // the search button waits for a word
    };

    QComboBox* ComboBox1 = nullptr; // column
    QComboBox* ComboBox2 = nullptr; // operator
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;

    // The condition of an operator on the expression, against :PALAVRA.
    static QString Predicado(const QString& operador, const QString& expressao);
    // The value :PALAVRA takes: LIKE forms escape the word's own wildcards.
    static QString valorPalavra(const QString& operador, const QString& palavra);
    // A column name written as a quoted identifier.
    static QString identificador(const QString& coluna);

protected:
    PesquisaPorColuna(const char* nome, Perfil perfil, QWidget* parent);
    ~PesquisaPorColuna() override;

    void montarSqlBase(const QString& sql);
    void remontarBase();
    // Column list from the statement's columns, less the hidden ones.
    void preencherColunas(const QStringList& ocultas);
    void selecionarPadroes(int defaultField, int defaultOperator);
    // ORDER BY a column, ascending, then the rest of a stable order, replacing
    // what follows the marker.
    void ordenarPor(const QString& coluna);
    void pesquisar() override;
    void tituloClicado(int coluna) override;
    void retraduzir() override;
    // The active filter line, empty when none (5Report only).
    virtual QString filtroAtivo() const { return {}; }
    // Whether the search may run now (5Report asks for a situation first).
    virtual bool podePesquisar() { return true; }

    Perfil m_perfil;
    std::unique_ptr<db::Query> Query;
    QString m_sqlChamador;
    int m_colunasChamador = 0;
};

struct TParametrosPesquisa {
    QString Sql;
    int ResultField = 1;      // 0-based column returned per marked row
    int DefaultField = 2;     // 1-based
    int DefaultOperator = 3;  // 1-based: "Contendo"
    QString nomeCampoAtivo;
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;
    bool EscondeCheckAtivoInativo = false;
};

class TF_PesquisaGlobal5Report : public PesquisaPorColuna {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;

    // The chosen row's texts (every column), or with multiple selection the
    // ResultField text of each marked row; none when cancelled or failed.
    std::optional<QStringList> Open();
    void LimparParametros() { parametrosPesquisa = TParametrosPesquisa(); }

    QWidget* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QWidget* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;

protected:
    void FormShow() override;
    QString filtroAtivo() const override;
    bool podePesquisar() override;
    void aoDuploClique() override;
    void retraduzir() override;

private:
    QStringList resultado() const;
    void marcarTodas(int como); // 1, 0, or -1 to invert
    QString m_colunaAtivo;
};

// Open(SQL, ResultField, DefaultField, DefaultOperator, Style): the value of
// column ResultField (1-based) of the chosen row.
class TF_PesquisaGlobal2 : public PesquisaPorColuna {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);
    std::optional<QString> Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                pgStyle style);

protected:
    TF_PesquisaGlobal2(const char* nome, Perfil perfil, QWidget* parent);
    std::optional<QString> abrirComum(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                      pgStyle style, const QString& orderField);
    void FormShow() override;
};

// As TF_PesquisaGlobal2, with an ORDER BY column, ROWID kept out of sight, a
// single-row search answered at once, and no search until the operator asks.
class TF_PesquisaGlobal5 : public TF_PesquisaGlobal2 {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);
    std::optional<QString> Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                pgStyle style, const QString& orderField = QString());

protected:
    void FormShow() override;
    void depoisDeAbrir() override;
};

// The caller's own statement, with the parameter :WordSearch, searched by
// content, beginning or end; a column title sorts by that column.
class TF_PesquisaGlobal : public TF_PesquisaGlobalBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal() override;

    std::unique_ptr<db::Query> Query; // the caller sets its text and parameters
    bool WordSearch = true;
    int ResultField = 1; // 1-based

    // The ResultField value of the chosen row; none when cancelled.
    std::optional<QString> Open();
    // The chosen row's columns, 1-based.
    QString Results(int indice) const;

    QRadioButton* RadioConteudo = nullptr;
    QRadioButton* RadioIniciado = nullptr;
    QRadioButton* RadioFinalizado = nullptr;

    void OrdenarGridPorColuna(int coluna);

protected:
    void pesquisar() override;
    void FormShow() override;
    void tituloClicado(int coluna) override { OrdenarGridPorColuna(coluna); }
    void retraduzir() override;

private:
    QStringList m_resultados;
    QLabel* m_modo = nullptr;
};

// Created with the library's other shared forms, freed by LibExit.
extern QPointer<TF_PesquisaGlobal> F_PesquisaGlobal;
extern QPointer<TF_PesquisaGlobal2> F_PesquisaGlobal2;
extern QPointer<TF_PesquisaGlobal5> F_PesquisaGlobal5;
extern QPointer<TF_PesquisaGlobal5Report> F_PesquisaGlobal5Report;

} // namespace forms
