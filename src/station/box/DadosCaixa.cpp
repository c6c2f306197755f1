#include "DadosCaixa.h"
#include "StringCaixa.h"
#include "station/ErrorCodes.h"

namespace station {

double LeituraCaixa::numeroPreEtiqueta() const
{
    return station::numeroPreEtiqueta(preEtiqueta);
}

void DadosCaixa::definirErro(int codigo)
{
    if (erro.isEmpty()) erro = textoErro(codigo);
}

void DadosCaixa::novaCaixa()
{
    erro.clear();
    leitura = {};
    linha.codigoEmpresa = 0;
    // a box never works on the previous box's product or order
    ordem.idTabelaPcp.reset();
    ordem.idItemTabelaPcp.reset();
    ordem.detalhes.reset();
    ordem.idProcesso = 0;
    pesagem.pesoPadraoReal = 0;
    registro.datas.reset();
    registro.dataValidade.reset();
}

} // namespace station
