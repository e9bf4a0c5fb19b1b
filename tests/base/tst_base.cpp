/*
 * Tests the base helpers: GBK text conversion and truncation, reading and rewriting INI files
 * through IniFile, completing two-digit years, formatting and parsing dates, two rounding modes,
 * and how guarded calls and the prompter report messages. Each slot ending in _data fills a table,
 * and Qt Test runs the slot of the same name once per row, reading the columns with QFETCH. File
 * fixtures live in a QTemporaryDir, so every row starts from its own file and leaves nothing
 * behind. A ScriptedPrompter in scope collects the messages shown on this thread, which the tests
 * read back through calls and messageTexts.
 */
#include "AppError.h"
#include "DateText.h"
#include "Gbk.h"
#include "Guard.h"
#include "IniFile.h"
#include "Rounding.h"
#include "ScriptedPrompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// Every private slot runs as one test case, and a data slot always runs before its partner.
class TestBase : public QObject
{
    Q_OBJECT

private:
    // Writes the bytes unchanged, with no line-end conversion. The QFile closes at the end of the
    // scope, so the bytes are on disk before the caller opens the path. qFatal stops the whole
    // run, because every check after a failed fixture would be meaningless.
    static QString writeIni(const QTemporaryDir &dir, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }

private slots:
    // Each row pairs a text with its exact expected bytes. Both directions are checked, so a wrong
    // table entry fails whichever way it is used.
    void gbkRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("appraisal")
            << QStringLiteral("房屋安全鉴定") << QByteArray::fromHex("b7bfceddb0b2c8abbcf8b6a8");
        QTest::newRow("square metre") << QStringLiteral("㎡") << QByteArray::fromHex("a94f");
        QTest::newRow("circled one") << QStringLiteral("①") << QByteArray::fromHex("a2d9");
        QTest::newRow("per mille") << QStringLiteral("‰") << QByteArray::fromHex("a1eb");
        QTest::newRow("wave dash") << QStringLiteral("～") << QByteArray::fromHex("a1ab");
    }
    void gbkRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(gbk::encode(text), bytes);
        QCOMPARE(gbk::decode(bytes), text);
    }

    // With two bytes per ideograph, "ab房屋" needs 6 bytes. A limit of 5 keeps "ab" plus 房 (4 bytes)
    // and drops 屋 instead of keeping half of it. A limit of 3 on "房屋" keeps only 房, and a limit of
    // 0 gives an empty array.
    void gbkTruncationKeepsCharactersWhole()
    {
        QCOMPARE(gbk::encodeTruncated(QStringLiteral("ab房屋"), 5),
                 QByteArray("ab") + gbk::encode(QStringLiteral("房")));
        QCOMPARE(gbk::encodeTruncated(QStringLiteral("房屋"), 3),
                 gbk::encode(QStringLiteral("房")));
        QCOMPARE(gbk::encodeTruncated(QStringLiteral("房屋"), 0), QByteArray());
    }

    // The rows check that section and key match regardless of case, that blanks around keys and
    // values are trimmed, and that +, - and a $ hex prefix are accepted. A value with an inner
    // blank, a fraction, letters, an int overflow or nothing at all falls back to the default.
    // Where a section or key repeats, the first one wins.
    void iniRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected"); // readInteger with default -7

        const QByteArray basic = "[Commond]\r\nAutoSaveTime=12\r\nAutoOpenItem=0\r\n";
        QTest::newRow("plain") << basic << "Commond"
                               << "AutoSaveTime" << 12;
        QTest::newRow("section other case") << basic << "COMMOND"
                                            << "autosavetime" << 12;
        QTest::newRow("missing key") << basic << "Commond"
                                     << "Nothing" << -7;
        QTest::newRow("missing section") << basic << "Misc"
                                         << "AutoSaveTime" << -7;
        // The null QByteArray makes iniRead point at a file that is never created.
        QTest::newRow("no file") << QByteArray() << "Commond"
                                 << "AutoSaveTime" << -7;
        QTest::newRow("blanks around")
            << QByteArray("[Commond]\n  AutoSaveTime =  8  \n") << "Commond"
            << "AutoSaveTime" << 8;
        QTest::newRow("plus sign") << QByteArray("[a]\nk=+5\n") << "a"
                                   << "k" << 5;
        QTest::newRow("minus sign") << QByteArray("[a]\nk=-3\n") << "a"
                                    << "k" << -3;
        QTest::newRow("hex") << QByteArray("[a]\nk=$10\n") << "a"
                             << "k" << 16;
        QTest::newRow("inner blank") << QByteArray("[a]\nk=1 2\n") << "a"
                                     << "k" << -7;
        QTest::newRow("fraction") << QByteArray("[a]\nk=1.5\n") << "a"
                                  << "k" << -7;
        QTest::newRow("letters") << QByteArray("[a]\nk=1a\n") << "a"
                                 << "k" << -7;
        QTest::newRow("too big") << QByteArray("[a]\nk=99999999999\n") << "a"
                                 << "k" << -7;
        QTest::newRow("empty value") << QByteArray("[a]\nk=\n") << "a"
                                     << "k" << -7;
        QTest::newRow("duplicate section, first wins")
            << QByteArray("[a]\nk=1\n[b]\nk=9\n[A]\nk=2\n") << "a"
            << "k" << 1;
        QTest::newRow("duplicate key, first wins") << QByteArray("[a]\nk=1\nK=2\n") << "a"
                                                   << "k" << 1;
        QTest::newRow("key in later section not seen") << QByteArray("[a]\nx=1\n[b]\nk=3\n") << "a"
                                                       << "k" << -7;
        // Blanks and tabs before the bracket and inside it are dropped, text after the closing
        // bracket is ignored, and a trailing lone carriage return does no harm.
        QTest::newRow("header with blanks and text after")
            << QByteArray(" \t[ Page ZONE \t]  ;x]\r\nk=6\r\n\r") << "page zone"
            << "K" << 6;
        QTest::newRow("Chinese section, ideographic blank")
            << QByteArray("[\xa1\xa1\xd2\xb3\xc3\xe6]\r\nk=7\r\n") << QStringLiteral("页面") << "k"
            << 7;
        QTest::newRow("comment") << QByteArray("[a]\n;k=4\nk=5\n") << "a"
                                 << "k" << 5;
        // The explicit length keeps the bytes after the embedded zero byte, which the C-string
        // constructor would stop at.
        QTest::newRow("binary garbage")
            << QByteArray("\xff\xfe\x00\x81\x30[\x01\x02\n=\xfe\xff\n", 14) << "a"
            << "k" << -7;
    }
    // The same row also checks readBool. When the integer falls back, readBool gives its default
    // true; otherwise any nonzero value reads as true, so -3 gives true.
    void iniRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(int, expected);
        QTemporaryDir dir;
        // Only the null array of the "no file" row picks a path that was never written. The "empty
        // value" row still writes a file.
        const QString path =
            file.isNull() ? dir.filePath(QStringLiteral("none.ini")) : writeIni(dir, file);
        IniFile ini(path);
        QCOMPARE(ini.readInteger(section, key, -7), expected);
        QCOMPARE(ini.readBool(section, key, true), expected == -7 ? true : expected != 0);
    }

    // The expected bytes show that the untouched lines and the GBK comment are kept, and that LF
    // becomes CRLF. A new key goes at the end of its section, before the blank line. A matched key
    // is rewritten in the spelling passed in, while the header keeps the file's spelling. A
    // missing section is appended at the end.
    void iniWriteKeepsOtherLinesAndUsesCrlf()
    {
        QTemporaryDir dir;
        const QByteArray before = QByteArray(
            "; note \xb7\xbf\n[Commond]\nAutoSaveTime=7\nOther=x y\n\n[Misc]\nIsPrintSoftMess=0\n");
        const QString path = writeIni(dir, before);
        IniFile ini(path);
        ini.writeString(QStringLiteral("commond"), QStringLiteral("OpenFileName"),
                        QStringLiteral("/data/房屋.had"));
        ini.writeInteger(QStringLiteral("MISC"), QStringLiteral("isprintsoftmess"), 1);
        ini.writeString(QStringLiteral("PageSetup"), QStringLiteral("PageStyle"),
                        QStringLiteral("A4"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected =
            QByteArray("; note \xb7\xbf\r\n[Commond]\r\nAutoSaveTime=7\r\nOther=x "
                       "y\r\nOpenFileName=/data/") +
            gbk::encode(QStringLiteral("房屋")) +
            ".had\r\n\r\n[Misc]\r\nisprintsoftmess=1\r\n[PageSetup]\r\nPageStyle=A4\r\n";
        QCOMPARE(f.readAll(), expected);
        // A fresh reader proves the GBK-encoded path decodes back to the same text.
        IniFile again(path);
        QCOMPARE(
            again.readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString()),
            QStringLiteral("/data/房屋.had"));
    }

    // Reading back false against a default of true shows the value was really stored in the newly
    // created file. A write into a missing folder throws AppError, and reading that path
    // afterwards gives the default 3.
    void iniWriteCreatesFileAndReportsFailure()
    {
        QTemporaryDir dir;
        IniFile created(dir.filePath(QStringLiteral("new.ini")));
        created.writeBool(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), false);
        QCOMPARE(IniFile(created.path())
                     .readBool(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), true),
                 false);

        IniFile nowhere(dir.filePath(QStringLiteral("missing/dir/x.ini")));
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 nowhere.writeInteger(QStringLiteral("a"), QStringLiteral("k"), 1));
        QCOMPARE(nowhere.readInteger(QStringLiteral("a"), QStringLiteral("k"), 3), 3);
    }

    // For 2024 the rows put the cut between 53 and 54: 24 + 29 = 53 maps to 2053, 54 and 60 map to
    // the 1900s, and 3 maps to 2003. A four-digit year passes through unchanged.
    void twoDigitYear_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("currentYear");
        QTest::addColumn<int>("expected");
        QTest::newRow("54 in 2024") << 54 << 2024 << 1954;
        QTest::newRow("53 in 2024") << 53 << 2024 << 2053;
        QTest::newRow("03 in 2024") << 3 << 2024 << 2003;
        QTest::newRow("60 in 2024") << 60 << 2024 << 1960;
        QTest::newRow("four digits kept") << 1999 << 2024 << 1999;
    }
    void twoDigitYear()
    {
        QFETCH(int, written);
        QFETCH(int, currentYear);
        QFETCH(int, expected);
        QCOMPARE(datetext::completeYear(written, currentYear), expected);
    }

    // Every pattern must format 5 March 2004 as shown, and parse must read that same text back to
    // the same date.
    void dateFormats_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chinese") << datetext::ChineseDate << QStringLiteral("2004年3月5日");
        QTest::newRow("chinese padded")
            << datetext::ChineseDatePadded << QStringLiteral("2004年03月05日");
        QTest::newRow("short") << datetext::ShortDate << QStringLiteral("2004-03-05");
        QTest::newRow("us") << datetext::UsDate << QStringLiteral("03/05/2004");
        QTest::newRow("dotted") << datetext::DottedDate << QStringLiteral("2004.03.05");
    }
    void dateFormats()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(datetext::format(QDate(2004, 3, 5), pattern), expected);
        // parse returns an optional date-time, so -> takes the date part. Here 2024 only matters
        // for two-digit years.
        QCOMPARE(datetext::parse(expected, 2024)->date(), QDate(2004, 3, 5));
    }

    // An invalid expected value means parse must return an empty optional. When no time is given,
    // the time is midnight. "03-5-6" goes through year completion, so in 2024 it gives 2003.
    void dateParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid = no date
        QTest::newRow("storage") << "2004-03-05 14:30:00"
                                 << QDateTime(QDate(2004, 3, 5), QTime(14, 30));
        QTest::newRow("two-digit year") << "03-5-6" << QDateTime(QDate(2003, 5, 6), QTime(0, 0));
        QTest::newRow("no date") << "明天" << QDateTime();
        // The impossible date and the hour 25 must be rejected rather than rolled over into a
        // later day.
        QTest::newRow("31 February") << "2004-02-31" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("bad time") << "2004-03-05 25:00" << QDateTime();
    }
    void dateParsing()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto got = datetext::parse(text, 2024);
        QCOMPARE(got.has_value(), expected.isValid());
        if (got) QCOMPARE(*got, expected);
    }

    // Banker's rounding sends ties to the even neighbour (2.5→2, 3.5→4, -2.5→-2). The other mode
    // sends ties away from zero (2.5→3, -2.5→-3). Values that are not ties round the same way in
    // both.
    void rounding_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("bankers");
        QTest::addColumn<qint64>("away");
        QTest::newRow("2.5") << 2.5 << qint64(2) << qint64(3);
        QTest::newRow("3.5") << 3.5 << qint64(4) << qint64(4);
        QTest::newRow("-2.5") << -2.5 << qint64(-2) << qint64(-3);
        QTest::newRow("2.4999") << 2.4999 << qint64(2) << qint64(2);
        QTest::newRow("2.51") << 2.51 << qint64(3) << qint64(3);
    }
    void rounding()
    {
        QFETCH(double, x);
        QFETCH(qint64, bankers);
        QFETCH(qint64, away);
        QCOMPARE(bankersRound(x), bankers);
        QCOMPARE(roundHalfAwayFromZero(x), away);
    }

    // guarded returns true when the callable returns and false when it throws. An AppError shows
    // its own message; any other exception shows the failure text passed in. The first recorded
    // call carries the application caption, and the second uses the error icon.
    void guardShowsMessageOrFailureText()
    {
        ScriptedPrompter p;
        QVERIFY(guarded([] {}));
        QVERIFY(!guarded([] { throw AppError(QStringLiteral("磁盘已满")); }));
        QVERIFY(!guarded([] { throw std::runtime_error("x"); }, QStringLiteral("移动记录错误!")));
        QCOMPARE(p.messageTexts(),
                 QStringList({QStringLiteral("磁盘已满"), QStringLiteral("移动记录错误!")}));
        QCOMPARE(p.calls.at(0).caption, QStringLiteral("Lumarel房屋安全鉴定管理系统"));
        QCOMPARE(p.calls.at(1).icon, Prompter::Icon::Error);
    }

    // A thread that draws can show no dialog: its messages go to its own log, and the failures
    // it counts are its own, so another thread's check before writing a file is not fooled.
    void messagesOfAnotherThreadGoToItsLog()
    {
        ScriptedPrompter p;
        // The count is per thread, so a snapshot taken here must be unchanged after the other
        // thread has run.
        const int failuresHere = Prompter::failuresShown();
        QStringList logged;
        int failuresThere = -1;
        Prompter::Button answer = Prompter::NoButton;
        // The lambda captures by reference, and join finishes before any captured value is read.
        // The MessageLog lives only inside the thread and gathers what that thread's prompter
        // reports.
        std::thread([&] {
            MessageLog log;
            prompter().warning(QStringLiteral("打印封面错误!"));
            // With no dialog possible, the question is logged and returns the default passed in,
            // No.
            answer = prompter().question(QStringLiteral("替换？"), Prompter::Yes | Prompter::No,
                                         Prompter::No);
            QVERIFY(prompter().saveFileName({}).isEmpty());
            // Across the warning, the question and the save prompt, exactly one failure is counted
            // on that thread.
            failuresThere = Prompter::failuresShown();
            logged = log.messages();
        }).join();
        QCOMPARE(logged, QStringList({QStringLiteral("打印封面错误!"), QStringLiteral("替换？")}));
        QCOMPARE(answer, Prompter::No);
        QCOMPARE(failuresThere, 1);
        QCOMPARE(Prompter::failuresShown(), failuresHere);
        // Nothing from the other thread reached the ScriptedPrompter.
        QCOMPARE(p.calls.size(), 0);
        // On this thread the prompter still reaches p.
        prompter().information(QStringLiteral("这里"));
        QCOMPARE(p.messageTexts(), QStringList({QStringLiteral("这里")}));
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestBase)
#include "tst_base.moc"
