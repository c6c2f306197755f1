#include "DadosCaixa.h"
#include "StringCaixa.h"
#include "station/ErrorCodes.h"

namespace station {

void DadosCaixa::definirErro(int codigo)
{
    if (vERRO.isEmpty()) vERRO = textoErro(codigo);
}

double DadosCaixa::numeroPreEtiqueta() const
{
    return station::numeroPreEtiqueta(FNumeroCaixa);
}

void DadosCaixa::limparDadosCaixa()
{
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FTemperatura.clear();
    FTipoLinha.clear();
    FPecas.clear();
    FPeso.clear();
    FPesoUN.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    numero_op.clear();
    data_producao.reset();
    data_Validade.reset();
    data_abate.reset();
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
    vEmpresa = 0;
    // a box never works on the previous box's product or order
    detalhes.reset();
    ordemProducao.reset();
    idItemTabelaPcp.reset();
}

} // namespace station
