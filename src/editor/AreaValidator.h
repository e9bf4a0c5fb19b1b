#pragma once

#include <QValidator>

class QLineEdit;

// Keeps a floor-area field from taking a number outside the range an area may have (or one that
// is no finite number): the keystroke or paste that would make it one is refused, and the field
// says the range allowed. A text that is no number is left to be refused when the report is
// stored. A field that already shows such a number (read from a file) may be edited freely, so
// that the user can mend it.
class AreaValidator : public QValidator
{
    Q_OBJECT

public:
    explicit AreaValidator(QLineEdit *field);

    State validate(QString &input, int &pos) const override;

signals:
    // A typed number was refused; the text says the range allowed.
    void refused(const QString &why) const;

private:
    QLineEdit *m_field;
    QString m_accepted; // the field's text before the change being validated
};
