#pragma once
#include "GlobalForm5.h"

#include <QPointer>
#include <memory>

class QLabel;
class QStandardItemModel;
class QTableView;

namespace db { class Query; }

namespace forms {

class Relatorio;

// The accounting inconsistencies recorded after a failed online posting, listed
// and printed for the accountant.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    // Reopens Q_Inconsistencia and fills the grid; the number of rows.
    int reabrirInconsistencias();
    // The report over the current rows, header filled in.
    std::unique_ptr<Relatorio> montarRelatorio();

    QString sEmpresaContabil;
    QString sPeriodoContabil;

    QToolButton* B_Imprime = nullptr;
    QTableView* cxGrid1 = nullptr;
    QLabel* rodapeTotal = nullptr;
    std::unique_ptr<db::Query> Q_Inconsistencia;

protected:
    void retraduzir() override;

private:
    void B_ImprimeClick();
    QStandardItemModel* m_modelo = nullptr;
};

// Holds the instance while it is open.
extern QPointer<TF_ProcessarContabilizacaoInconsistencia> F_ProcessarContabilizacaoInconsistencia;

} // namespace forms
