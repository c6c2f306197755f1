/*
 * Turns the text parts of a box string into typed values: a part that cannot be read gives 0 or
 * nullopt, except the product code, which throws CaixaInvalida.
 */
#include "StringCaixa.h"
#include "base/NumeroDecimal.h"

namespace station {
namespace {

bool somenteDigitos(const QString& s)
{
    // The loop below would accept empty text, so it is refused here.
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

} // namespace

QString stringCaixaZerada()
{
    return QString(29, QLatin1Char('0')) + QLatin1Char('g');
}

QString codigoProdutoDaParte(const QString& parte)
{
    if (parte.isEmpty()) return {};
    if (!somenteDigitos(parte))
        throw CaixaInvalida(QStringLiteral("'%1' não é um código de produto válido").arg(parte));
    QString codigo = parte;
    while (codigo.size() > 1 && codigo.startsWith(QLatin1Char('0'))) codigo.remove(0, 1);
    return codigo;
}

bool preEtiquetaVazia(const QString& parte)
{
    return parte.isEmpty() || parte == QLatin1String("0000000000");
}

double numeroPreEtiqueta(const QString& parte)
{
    const QString t = parte.trimmed();
    if (t.size() > 10 || !somenteDigitos(t)) return 0;
    return t.toDouble();
}

std::optional<int> pecasDaParte(const QString& parte)
{
    const QString t = parte.trimmed();
    // Nine digits at most keep the value, up to 999999999, inside an int.
    if (!somenteDigitos(t) || t.size() > 9) return std::nullopt;
    return t.toInt();
}

std::optional<double> pesoKgDaParte(const QString& parte)
{
    QString gramas = parte;
    const int g = gramas.indexOf(QLatin1Char('g'));
    // "12500g" becomes "12500", which is divided into 12.5 kg; text without a "g" is read as it
    // is.
    if (g >= 0) gramas.remove(g, 1);
    const auto valor = base::parseNumber(gramas);
    if (!valor) return std::nullopt;
    return *valor / 1000.0;
}

} // namespace station
