#include "ResultSetXml.h"

#include "AppError.h"
#include "Dataset.h"

#include <QDir>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamWriter>

void writeResultSetXml(const Dataset &ds, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("不能写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("recordset"));
    xml.writeAttribute(QStringLiteral("table"), ds.tableName());
    xml.writeAttribute(QStringLiteral("count"), QString::number(ds.recordCount()));
    xml.writeStartElement(QStringLiteral("fields"));
    for (const Dataset::Column &c : ds.columns()) {
        xml.writeStartElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), c.name);
        xml.writeAttribute(QStringLiteral("type"), c.declaredType);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    QStringList names;
    for (const Dataset::Column &c : ds.columns())
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
    QSqlQuery q = ds.selectColumns(names.join(QLatin1Char(',')));
    const int count = int(ds.columns().size());
    while (q.next()) {
        xml.writeStartElement(QStringLiteral("row"));
        for (int i = 0; i < count; ++i) {
            const QVariant v = q.value(i + 1);
            if (v.isNull())
                continue; // a missing element is a null value
            xml.writeTextElement(ds.columns().at(i).name, v.toString());
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
        throw AppError(QStringLiteral("不能写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
