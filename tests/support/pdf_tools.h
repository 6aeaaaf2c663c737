#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <stdexcept>

namespace talvora::test {

// Runs one of the poppler tools on a PDF given as bytes and answers its standard output.
// Throws when the tool is missing or fails: a test must not pass on a PDF nobody read.
inline QString popplerOutput(const QString& tool, QStringList arguments, const QByteArray& pdf) {
    QTemporaryFile file(QStringLiteral("receipt-XXXXXX.pdf"));
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        throw std::runtime_error("cannot write the PDF to a temporary file");
    arguments << file.fileName();
    if (tool == QLatin1String("pdftotext"))
        arguments << QStringLiteral("-");
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()))
                .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF, one printed row per line. Shaped Arabic comes back as presentation
// forms inside bidi marks: the compatibility normal form without the marks gives the
// letters as typed. Each Arabic word reads in logical order; a line mixing scripts keeps the
// order of its words on the page.
inline QString pdfText(const QByteArray& pdf) {
    QString text =
        popplerOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdf)
            .normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return text.remove(marks);
}

struct PdfWord {
    QString text;
    QRectF box; // points, from the page's top-left corner
};

// Every word of a PDF with its box.
inline QList<PdfWord> pdfWords(const QByteArray& pdf) {
    const QString html =
        popplerOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdf);
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// The number of pages and the size of the first one, in points.
inline QSizeF pdfPageSize(const QByteArray& pdf, int* pages = nullptr) {
    const QString info = popplerOutput(QStringLiteral("pdfinfo"), {}, pdf);
    const auto size =
        QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(info);
    if (pages)
        *pages = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(info).captured(1).toInt();
    return QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
}

// pdffonts' table: one line per font, name first, "emb" column yes/no.
inline QString pdfFonts(const QByteArray& pdf) {
    return popplerOutput(QStringLiteral("pdffonts"), {}, pdf);
}

} // namespace talvora::test
