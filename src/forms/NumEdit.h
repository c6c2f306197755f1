#pragma once
#include <QLineEdit>

namespace forms {

// A one-line box for a signed decimal number with a fixed number of decimals,
// in the station's number format (decimal comma, point grouping). Unfocused it
// shows the value with thousands separators; typing keeps the text a number.
// A range is in force unless both bounds are 0; leaving the box with a value
// outside it keeps the focus and says so through OnOutOfRange (or a beep).
class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr QChar SeparadorDecimal = QLatin1Char(',');

    explicit TNumEdit(QWidget* parent = nullptr);

    Qt::Alignment Alignment() const { return alignment(); }
    void setAlignment(Qt::Alignment a);
    int Decimals() const { return m_decimals; }
    void setDecimals(int decimals);
    double MaxValue() const { return m_maxValue; }
    void setMaxValue(double v) { m_maxValue = v; }
    double MinValue() const { return m_minValue; }
    void setMinValue(double v) { m_minValue = v; }
    bool ShowSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool mostrar);

    // Digits and the first decimal separator of the text; every other
    // character is ignored, and a leading "-" makes it negative.
    double Value() const;
    void setValue(double v);

    // The value as the box paints it without the focus.
    QString textoFormatado() const;

signals:
    void OnOutOfRange();
    // The focus left with the value in range (also what Enter means to a caller).
    void OnExit();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool foraDaFaixa() const;
    QString textoFixo(double v) const;
    bool tudoSelecionado() const { return selectedText().size() == text().size(); }
    void recusar();

    int m_decimals = 2;
    double m_maxValue = 0;
    double m_minValue = 0;
    bool m_showSeparator = true;
    bool m_focoPeloMouse = false;
};

} // namespace forms
