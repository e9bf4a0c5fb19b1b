#include "AreaValidator.h"

#include "AreaNumber.h"

#include <QLineEdit>
#include <QToolTip>

namespace {

// Whether a text is a number an area may not have.
bool outOfRange(const QString &text)
{
    const std::optional<double> v = areanumber::parse(text);
    return v && !areanumber::typedAllowed(*v);
}

} // namespace

AreaValidator::AreaValidator(QLineEdit *field) : QValidator(field), m_field(field)
{
    m_accepted = field->text();
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_accepted = text;
        // A number in range again: the refusal no longer applies.
        if (QToolTip::isVisible() && QToolTip::text() == areanumber::typedRange())
            QToolTip::hideText();
    });
    connect(this, &AreaValidator::refused, field, [field](const QString &why) {
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
    });
}

QValidator::State AreaValidator::validate(QString &input, int &) const
{
    if (!outOfRange(input)) return Acceptable;
    // What another program stored stays editable until it is mended.
    if (outOfRange(m_accepted)) return Intermediate;
    emit refused(areanumber::typedRange());
    return Invalid;
}
