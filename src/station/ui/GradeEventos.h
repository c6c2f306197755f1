#pragma once
#include <QAbstractTableModel>
#include <QDate>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVariant>
#include <vector>

namespace station::ui {

// The day's box events of one line (id 0: all lines), newest first.
class ModeloEventos : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Coluna { Registro, Serial, Produto, Descricao, PesoBruto, Tara, PesoLiquido, Qtd, OP, Numero, Mensagem, NumeroColunas };

    using QAbstractTableModel::QAbstractTableModel;

    // Reruns the statement; throws db::DatabaseError and keeps the old rows then.
    void carregar(const QDate& dataCriacao, double idLinhaProducao);

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel) const override;

    QString mensagem(int linha) const;
    static int largura(Coluna c);

private:
    std::vector<std::vector<QVariant>> m_linhas; // one value per column, as read
};

// Paints a row by the error code of its message, in the colours of the legend's
// swatches (the one place those colours are kept).
class DelegateErros : public QStyledItemDelegate {
    Q_OBJECT
public:
    DelegateErros(QWidget* amostraCaixaUtilizada, QWidget* amostraErrosGerais, QObject* pai);

protected:
    void initStyleOption(QStyleOptionViewItem* opcao, const QModelIndex& indice) const override;

private:
    QPointer<QWidget> m_caixaUtilizada;
    QPointer<QWidget> m_errosGerais;
};

} // namespace station::ui
